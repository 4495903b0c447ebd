#pragma once
// Work a field does in idle time on a long text (colouring it, laying it out) waits while the
// user types: each slice of it costs about as much as a keystroke (the document's layout runs
// over every line after the lines it touches), so a key that came behind a slice would wait
// that long, and the key's own work (its differences in the compare window) would share the
// processor with it.

#include <QElapsedTimer>

#include <algorithm>

class TypingPause {
public:
    // How long after a typed edit idle work waits: long enough for the differences of a key to
    // be made and shown on a text at the editor's size limit.
    static constexpr int kMilliseconds = 400;

    // Notes an edit of the document (contentsChange's counts). A few characters are typing;
    // a load, a paste of a block or an undo of one is not, and its own idle work starts at once.
    void noteEdit(int removed, int added)
    {
        if (removed + added <= kTypedCharacters)
            typed_.start();
    }

    // Milliseconds until idle work may go on; 0 when it may now.
    int remaining() const
    {
        if (!typed_.isValid())
            return 0;
        return static_cast<int>(std::max<qint64>(0, kMilliseconds - typed_.elapsed()));
    }

private:
    static constexpr int kTypedCharacters = 256;
    QElapsedTimer typed_;
};
