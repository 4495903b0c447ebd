#include "code_edit.h"

#include "line_number_margin.h"
#include "python_highlighter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

CodeEdit::CodeEdit(QWidget *parent) : SizeLimitedTextEdit(parent)
{
    // The field keeps its documents itself: Qt's control would delete the one it made as
    // soon as another is shown.
    document()->setParent(this);
    highlighter_ =
        new PythonHighlighter(document(), highlightColoursFor(background()), document());
    margin_ = new LineNumberMargin(this);
    margin_->hide();
    connect(document(), &QTextDocument::blockCountChanged, this, &CodeEdit::updateMargin);
    connect(document(), &QTextDocument::undoCommandAdded, this, [this] { discard(after_); });
}

CodeEdit::~CodeEdit()
{
    // Detaching clears the formats inside an edit block, which would notify a text change
    // from a field that is going away.
    discard(before_);
    discard(after_);
    const QSignalBlocker blocker(document());
    delete highlighter_;
}

void CodeEdit::discard(std::vector<Kept> &texts)
{
    for (Kept &kept : texts)
        deleteQuietly(kept.document);
    texts.clear();
}

void CodeEdit::deleteQuietly(QTextDocument *document)
{
    // Blocked for good rather than by a QSignalBlocker, which would unblock the document
    // after it is gone. Its highlighter goes with it.
    if (!document)
        return;
    document->blockSignals(true);
    delete document;
}

QColor CodeEdit::background() const
{
    return palette().color(QPalette::Base);
}

void CodeEdit::setHighlighting(bool on)
{
    highlighting_ = on;
    if (on == highlighter_->isActive())
        return;
    highlighter_->setActive(on);
    const auto [first, last] = blocksShown();
    highlighter_->colourNow(first, last);
}

bool CodeEdit::highlighting() const
{
    return highlighting_;
}

void CodeEdit::setLineNumbers(bool on)
{
    margin_->setVisible(on);
    updateMargin();
}

bool CodeEdit::lineNumbers() const
{
    return !margin_->isHidden();
}

void CodeEdit::setFirstLineNumber(int number)
{
    margin_->setFirstNumber(number);
    updateMargin();
    margin_->update();
}

void CodeEdit::replaceText(const QString &text)
{
    if (text.isEmpty() && document()->isEmpty())
        return;
    QTextDocument *next = newDocument(text);
    next->setModified(true);
    discard(after_);
    before_.push_back(switchTo(next));
    trimHistory();
}

QTextDocument *CodeEdit::newDocument(const QString &text)
{
    auto *next = new QTextDocument(this);
    // Coloured from the start: attached to an empty document, the highlighter colours the
    // text as it goes in (the first lines at once, the rest in idle time).
    auto *colouring = new PythonHighlighter(next, highlighter_->colours(), next);
    colouring->setActive(highlighting_);
    next->setUndoRedoEnabled(false);
    if (!text.isEmpty())
        QTextCursor(next).insertText(text);
    next->setUndoRedoEnabled(true);
    connect(next, &QTextDocument::blockCountChanged, this, &CodeEdit::updateMargin);
    // A new edit of a text takes away the replacements undone after it, as Qt's history
    // takes away the edits undone.
    connect(next, &QTextDocument::undoCommandAdded, this, [this] { discard(after_); });
    return next;
}

CodeEdit::Kept CodeEdit::switchTo(QTextDocument *next)
{
    // Marks (a syntax error's) belong to the text they were put on.
    setExtraSelections({});
    QTextDocument *previous = document();
    // QTextEdit puts the cursor at the start of a document it is given, nothing selected.
    showDocument(next);
    highlighter_ = next->findChild<PythonHighlighter *>(QString(), Qt::FindDirectChildrenOnly);
    if (highlighter_->isActive() != highlighting_)
        highlighter_->setActive(highlighting_);
    updateColours();
    margin_->followDocument();
    updateMargin();
    ensureCursorVisible();

    Kept kept;
    kept.modified = previous->isModified();
    if (!previous->isUndoAvailable() && !previous->isRedoAvailable()) {
        kept.text = previous->toPlainText();
        deleteQuietly(previous);
        return kept;
    }
    // Shown again, it is laid out anew anyway, in the background, and coloured after.
    previous->findChild<PythonHighlighter *>(QString(), Qt::FindDirectChildrenOnly)
        ->dropColours();
    for (QTextBlock block = previous->firstBlock(); block.isValid(); block = block.next())
        block.layout()->clearLayout();
    kept.document = previous;
    return kept;
}

CodeEdit::Kept CodeEdit::switchTo(Kept &kept)
{
    QTextDocument *next = kept.document;
    if (!next) {
        next = newDocument(kept.text);
        next->setModified(kept.modified);
    }
    return switchTo(next);
}

void CodeEdit::trimHistory()
{
    qint64 chars = 0;
    for (const Kept &kept : before_)
        chars += kept.chars();
    while (before_.size() > 1
           && (replacementsKept() > kReplacementsKept || chars > kCharsKept)) {
        chars -= before_.front().chars();
        std::vector<Kept> oldest{std::move(before_.front())};
        before_.erase(before_.begin());
        discard(oldest);
    }
}

void CodeEdit::undoHistoryDropped()
{
    discard(before_);
    discard(after_);
}

bool CodeEdit::isUndoAvailable() const
{
    return document()->isUndoAvailable() || !before_.empty();
}

bool CodeEdit::isRedoAvailable() const
{
    return document()->isRedoAvailable() || !after_.empty();
}

void CodeEdit::undo()
{
    if (document()->isUndoAvailable()) {
        SizeLimitedTextEdit::undo();
        return;
    }
    if (before_.empty())
        return;
    Kept previous = std::move(before_.back());
    before_.pop_back();
    after_.push_back(switchTo(previous));
}

void CodeEdit::redo()
{
    if (document()->isRedoAvailable()) {
        SizeLimitedTextEdit::redo();
        return;
    }
    if (after_.empty())
        return;
    Kept next = std::move(after_.back());
    after_.pop_back();
    before_.push_back(switchTo(next));
}

void CodeEdit::keyPressEvent(QKeyEvent *event)
{
    // Qt's control would undo in the shown document only.
    const bool undoKey = event->matches(QKeySequence::Undo);
    if (!isReadOnly() && (undoKey || event->matches(QKeySequence::Redo))) {
        if (undoKey)
            undo();
        else
            redo();
        event->accept();
        return;
    }
    SizeLimitedTextEdit::keyPressEvent(event);
}

void CodeEdit::contextMenuEvent(QContextMenuEvent *event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // The menu's Undo and Redo (named by Qt) act on the shown document only.
    for (QAction *action : menu->actions()) {
        const bool undoItem = action->objectName() == QLatin1String("edit-undo");
        if (!undoItem && action->objectName() != QLatin1String("edit-redo"))
            continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, undoItem ? &CodeEdit::undo : &CodeEdit::redo);
        action->setEnabled(!isReadOnly() && (undoItem ? isUndoAvailable() : isRedoAvailable()));
    }
    menu->exec(event->globalPos());
}

void CodeEdit::changeEvent(QEvent *event)
{
    SizeLimitedTextEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        updateColours();
        margin_->update();
        break;
    case QEvent::FontChange:
        // The numbers are drawn in the field's font.
        updateMargin();
        margin_->update();
        break;
    default:
        break;
    }
}

void CodeEdit::resizeEvent(QResizeEvent *event)
{
    SizeLimitedTextEdit::resizeEvent(event);
    updateMargin();
}

void CodeEdit::updateColours()
{
    const HighlightColours colours = highlightColoursFor(background());
    if (colours == highlighter_->colours())
        return;
    highlighter_->setColours(colours);
    const auto [first, last] = blocksShown();
    highlighter_->colourNow(first, last);
}

void CodeEdit::updateMargin()
{
    const int width = lineNumbers() ? margin_->widthNeeded() : 0;
    if (width != marginWidth_) {
        marginWidth_ = width;
        setViewportMargins(width, 0, 0, 0);
    }
    if (width > 0) {
        const QRect area = contentsRect();
        margin_->setGeometry(area.left(), viewport()->y(), width, viewport()->height());
    }
}

std::pair<int, int> CodeEdit::blocksShown() const
{
    const int first = firstBlockShown(this).blockNumber();
    const int last = cursorForPosition(QPoint(0, viewport()->height() - 1)).blockNumber();
    return {first, last};
}
