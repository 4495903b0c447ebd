#pragma once
// Colours Python code in a text document a line (block) at a time with the tokens of our own
// lexer (py::LineLexer). Each block keeps the lexer's state at its end as its block state, so
// an edit recolours its own line and only those after it whose tokens change (a string
// opened or closed over many lines).
//
// Lines an edit makes (a file loaded or pasted whole) are coloured at once, up to
// kNewLinesPerRun of them: they are laid out after the edit anyway, so colouring them costs
// only the lexer. Lines laid out before whose tokens change (a string opened at the top of a
// long text) are laid out again: one edit does at most kLinesPerRun of them at once. The rest
// of either are coloured in slices in idle time, top to bottom (a file of megabytes does not
// hold the window while it is coloured); lines not reached yet keep the look they had. New colours and switching the colouring off
// work the same way, the lines in sight first; switched on again, it colours from the top.
//
// Only formats change: the text, its undo history and the document's change notifications
// stay as they are. The work in idle time sets formats and block states directly (the
// highlighter's own rehighlight functions would notify a text change). Attach it while the
// document is empty, for the same reason.

#include "highlight_colours.h"
#include "typing_pause.h"
#include "python/line_tokens.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QVector>

#include <array>
#include <climits>
#include <string>
#include <vector>

class QTextBlock;

class PythonHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    static constexpr int kLinesPerRun = 400;
    static constexpr int kNewLinesPerRun = 4000;

    // Colours `document` (not owned; empty when attached) in `colours`.
    PythonHighlighter(QTextDocument *document, const HighlightColours &colours,
                      QObject *parent = nullptr);

    const HighlightColours &colours() const { return colours_; }
    // Recolours every line in new colours (in idle time; see colourNow).
    void setColours(const HighlightColours &colours);

    // Switches the colouring on or off. Off, it costs nothing per edit; switched back on, it
    // colours the whole text again from the top, in idle time. On at construction.
    void setActive(bool active);
    bool isActive() const { return active_; }

    // Colours the blocks numbered from `first` to `last` now, if they wait for idle time with
    // their states known: the lines in sight after new colours or a switch.
    void colourNow(int first, int last);

    // Takes every colour away at once, the layout not told (for a document no field shows:
    // its lines are laid out anew when it is shown again), and switches the colouring off;
    // switched on again, it colours from the top.
    void dropColours();

    // Whether lines wait for idle time.
    bool hasPendingLines() const;
    // Does all waiting work now.
    void finishPendingLines();

protected:
    void highlightBlock(const QString &text) override;

private:
    // Hands an edit to QSyntaxHighlighter, no further than the lines coloured at once.
    void reformat(int from, int removed, int added);
    // The formats of one block's text starting in `state`; `state` becomes its end state.
    void formatRanges(const QString &text, py::LineState &state);
    void formatLine(const QString &text, int from, int to, py::LineState &state);
    // Where formats were set directly, to be laid out again in one pass.
    struct DirtySpan {
        int from = -1;
        int to = -1;
        void add(const QTextBlock &block);
        void relayout(QTextDocument *document) const;
    };
    // Colours `block` from its predecessor's state, setting formats and state directly;
    // the blocks whose formats changed go into `dirty`.
    void colourDirectly(const QTextBlock &block, DirtySpan &dirty);
    // Colours up to `maxLines` waiting lines; returns the milliseconds that laying them
    // out again took.
    double colourPendingSlice(int maxLines);
    void colourInIdleTime();
    void schedule();
    void updateFormats();

    HighlightColours colours_;
    bool active_ = true;
    std::array<QTextCharFormat, 9> formats_;  // by py::PieceKind
    py::LineLexer lexer_;
    std::vector<py::LinePiece> pieces_;
    std::string utf8_;
    std::vector<int> utf16Of_;  // UTF-16 offset (in the line) of each UTF-8 offset, and the end
    std::vector<signed char> kinds_;  // the piece kind over each UTF-16 unit, -1 for none
    QVector<QTextLayout::FormatRange> ranges_;  // formatRanges' result
    int budget_ = kLinesPerRun;  // lines laid out before that the current edit may still colour
    int newBudget_ = kNewLinesPerRun;  // and lines it made
    // Blocks from pendingFrom_ on wait with unknown states; those from recolourFrom_ up to
    // pendingFrom_ have known states and may show old colours. INT_MAX: none.
    int pendingFrom_ = INT_MAX;
    int recolourFrom_ = INT_MAX;
    int sliceLines_ = 64;  // lines per slice of idle time, adjusted to the time they take
    TypingPause typing_;
    QTimer idle_;
};
