#pragma once
// How much text the editing fields take. Above a few megabytes Qt's text layout keeps the
// event loop busy for seconds (minutes at 30 MB), and with Live Update each keystroke's
// analysis of the whole text grows too slow to type: such files are refused, and so are
// pastes that would make the text that large.

#include "typing_pause.h"

#include <QTextEdit>
#include <QTimer>

namespace text_size_limit {

// The largest text (in bytes of its file, or characters once read) the fields take.
constexpr qint64 kMaxBytes = 2000000;

// Empty when a text of `size` may go into a field; otherwise the message that says why not,
// "File too large for the editor: N MB (the limit is M MB)." with N to a tenth
// ("Text too large ..." when `what` is "Text").
QString problemWith(qint64 size, const QString &what = QStringLiteral("File"));

// The message for a file of no known size (a FIFO, a device) whose reading passed the
// limit: "File too large for the editor: more than M MB (the limit is M MB)."
QString problemWithStream();

}  // namespace text_size_limit

// A QTextEdit that refuses a paste or drop that would make its text larger than the limit:
// the text stays as it was and refused() carries the message.
//
// Qt lays a long text out in the background, top to bottom; an edit made before it is done
// ends that work, leaving the lines after the edit without layout (no height, out of reach
// of scrolling). The field then lays them out itself, in slices in idle time, which wait
// while the user types.
//
// Qt does that only for a text put in whole (setPlainText); the text of any other edit it
// lays out at once when the edit ends, which for a long text (a file loaded as an undoable
// edit, its undo, a large paste) holds the window for a second or more. The field has such
// an edit laid out in the background too.
//
// A long text can be loaded in slices (loadText): Qt's setPlainText of megabytes holds the
// window for half a second.
class SizeLimitedTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit SizeLimitedTextEdit(QWidget *parent = nullptr);

    // Puts `text` in place of the field's text as setPlainText does (the undo history
    // cleared, no undo step, the cursor at the start), a long text in slices over turns of
    // the event loop, each about kLoadSliceMilliseconds, so the window keeps answering. The
    // field is read-only until textLoaded(); a load under way gives way to a new load, and
    // any other change of the text ends it where it stands.
    void loadText(const QString &text);
    bool isLoading() const { return loading_; }

signals:
    void refused(const QString &message);
    // The whole text of loadText is in the field.
    void textLoaded();

protected:
    void insertFromMimeData(const QMimeData *source) override;

    // Shows `next` (not owned) in place of the field's document, which stays as it is: its
    // text, undo history and layout. A load under way ends where it stands; the field's
    // settings (font, tab stops, wrapping) carry over.
    void showDocument(QTextDocument *next);
    // loadText dropped the undo history; whatever a subclass keeps of it goes too.
    virtual void undoHistoryDropped() {}

private:
    void watchDocument();
    void noteEdit(int from, int removed, int added);
    QMetaObject::Connection documentChanges_;

    // Well within the half second the window may take to answer at most.
    static constexpr double kSliceMilliseconds = 250;
    // Qt's background layout lays out at least a thousand characters every 10 ms.
    static constexpr int kWatchMilliseconds = 100;
    // An edit that brings this many characters is laid out in the background (about 30 ms
    // of layout at once otherwise).
    static constexpr int kBackgroundLayoutChars = 65536;
    // While Qt lays the text out, waits; once it stopped short, lays out one slice of the
    // lines left without layout, from the first of them.
    void layOutRest();
    // The number of the first block from unlaidFrom_ on without layout, -1 for none.
    int firstUnlaidBlock() const;

    TypingPause typing_;
    // Loading in slices: short enough that a key or a click waits no longer.
    static constexpr double kLoadSliceMilliseconds = 30;
    void loadSlice();
    void endLoad(bool restoreUndo = true);

    QString loadingText_;
    int loadedTo_ = 0;
    int loadSliceChars_ = 16384;
    bool loading_ = false;
    bool insertingSlice_ = false;
    bool readOnlyBeforeLoad_ = false;
    bool undoBeforeLoad_ = true;
    bool undoRestorePending_ = false;  // a load ended by another edit; undo comes back after it
    QTimer loadSlice_;
    QTimer layoutRest_;
    int unlaidFrom_ = 0;  // no line before this block number waits for a layout
    bool repairing_ = false;
    int sliceLines_ = 4000;
};
