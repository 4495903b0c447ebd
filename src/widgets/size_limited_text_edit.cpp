#include "size_limited_text_edit.h"

#include "document_layout.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace text_size_limit {

QString problemWith(qint64 size, const QString &what)
{
    if (size <= kMaxBytes)
        return QString();
    // Tenths of a megabyte, rounded, but never shown as if within the limit.
    const qint64 tenths = std::max((size + 50000) / 100000, kMaxBytes / 100000 + 1);
    return QStringLiteral("%1 too large for the editor: %2.%3 MB (the limit is %4 MB).")
        .arg(what)
        .arg(tenths / 10)
        .arg(tenths % 10)
        .arg(kMaxBytes / 1000000);
}

QString problemWithStream()
{
    return QStringLiteral("File too large for the editor: more than %1 MB (the limit is %1 MB).")
        .arg(kMaxBytes / 1000000);
}

}  // namespace text_size_limit

SizeLimitedTextEdit::SizeLimitedTextEdit(QWidget *parent) : QTextEdit(parent)
{
    layoutRest_.setSingleShot(true);
    connect(&layoutRest_, &QTimer::timeout, this, &SizeLimitedTextEdit::layOutRest);
    loadSlice_.setSingleShot(true);
    connect(&loadSlice_, &QTimer::timeout, this, &SizeLimitedTextEdit::loadSlice);
    watchDocument();
}

void SizeLimitedTextEdit::watchDocument()
{
    // An edit while the text is still being laid out: whether Qt goes on with it shows a
    // moment later.
    documentChanges_ = connect(document(), &QTextDocument::contentsChange, this,
                               &SizeLimitedTextEdit::noteEdit);
}

void SizeLimitedTextEdit::noteEdit(int, int removed, int added)
{
    if (loading_ && !insertingSlice_) {
        // The text was replaced or changed otherwise: the load stops there. Undo is
        // switched back on once that edit is over (setPlainText would otherwise restore
        // it to the load's "off" as it ends).
        endLoad(false);
        undoRestorePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (undoRestorePending_ && !loading_)
                    document()->setUndoRedoEnabled(undoBeforeLoad_);
                undoRestorePending_ = false;
            },
            Qt::QueuedConnection);
    }
    typing_.noteEdit(removed, added);
    // Told (before the edit's own notice reaches it) that the page changed, Qt's layout
    // starts over in the background, as after setPlainText, and lays out only the part
    // in sight when the edit ends.
    if (added >= kBackgroundLayoutChars && !insertingSlice_)
        document()->setPageSize(document()->pageSize());
    if (layoutRest_.isActive() || !layoutUnfinished(*document()))
        return;
    repairing_ = false;
    unlaidFrom_ = 0;
    unlaidFrom_ = firstUnlaidBlock();
    layoutRest_.start(kWatchMilliseconds);
}

namespace {

// What the field set on its document (the font, tab stops, wrapping, margins), carried to
// a document it shows next. Set only where it differs: each setting lays the text out again.
void carrySettings(const QTextDocument &from, QTextDocument &to)
{
    if (to.defaultFont() != from.defaultFont())
        to.setDefaultFont(from.defaultFont());
    const QTextOption option = from.defaultTextOption();
    const QTextOption had = to.defaultTextOption();
    if (had.tabStopDistance() != option.tabStopDistance() || had.wrapMode() != option.wrapMode()
        || had.alignment() != option.alignment() || had.flags() != option.flags()
        || had.textDirection() != option.textDirection())
        to.setDefaultTextOption(option);
    if (to.documentMargin() != from.documentMargin())
        to.setDocumentMargin(from.documentMargin());
    if (to.indentWidth() != from.indentWidth())
        to.setIndentWidth(from.indentWidth());
    if (to.useDesignMetrics() != from.useDesignMetrics())
        to.setUseDesignMetrics(from.useDesignMetrics());
    if (to.defaultCursorMoveStyle() != from.defaultCursorMoveStyle())
        to.setDefaultCursorMoveStyle(from.defaultCursorMoveStyle());
}

}  // namespace

void SizeLimitedTextEdit::showDocument(QTextDocument *next)
{
    if (loading_)
        endLoad();
    carrySettings(*document(), *next);
    disconnect(documentChanges_);
    layoutRest_.stop();
    repairing_ = false;
    unlaidFrom_ = 0;
    setDocument(next);
    watchDocument();
}

int SizeLimitedTextEdit::firstUnlaidBlock() const
{
    QTextBlock block = document()->findBlockByNumber(unlaidFrom_);
    while (block.isValid() && block.layout()->lineCount() > 0)
        block = block.next();
    return block.isValid() ? block.blockNumber() : -1;
}

void SizeLimitedTextEdit::layOutRest()
{
    const int first = firstUnlaidBlock();
    if (first < 0) {
        repairing_ = false;  // every line laid out
        return;
    }
    if (!repairing_ && first > unlaidFrom_) {
        // Qt's own background layout goes on: watch it again a moment later.
        unlaidFrom_ = first;
        layoutRest_.start(kWatchMilliseconds);
        return;
    }
    // It stopped: the lines from `first` on wait for a layout that is not coming.
    repairing_ = true;
    unlaidFrom_ = first;
    // Keys come first: a slice waits until typing pauses.
    if (const int wait = typing_.remaining()) {
        layoutRest_.start(wait);
        return;
    }
    QTextDocument *doc = document();
    const QTextBlock from = doc->findBlockByNumber(first);
    const QTextBlock last =
        doc->findBlockByNumber(std::min(first + sliceLines_, doc->blockCount()) - 1);
    QElapsedTimer clock;
    clock.start();
    // The layout lays out the lines it is told changed, and runs over the rest.
    doc->markContentsDirty(from.position(),
                           last.position() + last.length() - 1 - from.position());
    // Each slice also runs over every line after it, a cost that does not shrink with the
    // slice: slices grow while they are short and shrink when they get long.
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (ms < kSliceMilliseconds * 0.6)
        sliceLines_ = std::min(sliceLines_ * 3 / 2, 65536);
    else if (ms > kSliceMilliseconds)
        sliceLines_ = std::max(sliceLines_ * 2 / 3, 64);
    layoutRest_.start(0);
}

void SizeLimitedTextEdit::loadText(const QString &text)
{
    if (loading_)
        endLoad();
    undoHistoryDropped();
    readOnlyBeforeLoad_ = isReadOnly();
    if (!undoRestorePending_)  // else still off from the load that was ended
        undoBeforeLoad_ = document()->isUndoRedoEnabled();
    loading_ = true;
    loadingText_ = text;
    loadedTo_ = 0;
    setReadOnly(true);
    loadSlice();
}

void SizeLimitedTextEdit::loadSlice()
{
    // Each slice ends after a line feed (a CR LF is never cut in two, which would make two
    // lines of it), unless a single line is longer than the slice.
    const int size = loadingText_.size();
    int end = std::min(size, loadedTo_ + loadSliceChars_);
    if (end < size) {
        const int lineEnd = loadingText_.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (lineEnd >= loadedTo_) {
            end = lineEnd + 1;
        } else {
            const int next = loadingText_.indexOf(QLatin1Char('\n'), end);
            end = next < 0 ? size : next + 1;
        }
    }
    QElapsedTimer clock;
    clock.start();
    insertingSlice_ = true;
    if (loadedTo_ == 0) {
        // The first slice replaces the text as setPlainText does; the rest go after it as
        // no undo step of their own.
        setPlainText(loadingText_.left(end));
        document()->setUndoRedoEnabled(false);
    } else {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringView(loadingText_).mid(loadedTo_, end - loadedTo_).toString());
    }
    insertingSlice_ = false;
    loadedTo_ = end;
    if (loadedTo_ >= size) {
        endLoad();
        document()->setModified(false);
        emit textLoaded();
        return;
    }
    const double ms = std::max(static_cast<double>(clock.nsecsElapsed()) / 1e6, 0.01);
    const double scaled = loadSliceChars_ * kLoadSliceMilliseconds / ms;
    loadSliceChars_ = std::clamp(static_cast<int>((loadSliceChars_ + scaled) / 2), 1024,
                                  kBackgroundLayoutChars);
    loadSlice_.start(0);
}

void SizeLimitedTextEdit::endLoad(bool restoreUndo)
{
    loadSlice_.stop();
    loading_ = false;
    loadingText_.clear();
    loadedTo_ = 0;
    if (restoreUndo)
        document()->setUndoRedoEnabled(undoBeforeLoad_);
    setReadOnly(readOnlyBeforeLoad_);
}

void SizeLimitedTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source) {
        // What the field would hold afterwards. Rich text (which QTextEdit prefers when it
        // takes it) counts by its markup, an upper bound of the characters it brings.
        const QTextCursor cursor = textCursor();
        const qint64 incoming = acceptRichText() && source->hasHtml() ? source->html().size()
                                                                      : source->text().size();
        const qint64 after = document()->characterCount() - 1
                             - (cursor.selectionEnd() - cursor.selectionStart()) + incoming;
        const QString problem = text_size_limit::problemWith(after, QStringLiteral("Text"));
        if (!problem.isEmpty()) {
            emit refused(problem);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}
