#include "code_edit.h"

#include "line_number_margin.h"
#include "python_highlighter.h"

#include <QEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

CodeEdit::CodeEdit(QWidget *parent) : SizeLimitedTextEdit(parent)
{
    highlighter_ = new PythonHighlighter(document(), highlightColoursFor(background()), this);
    margin_ = new LineNumberMargin(this);
    margin_->hide();
    connect(document(), &QTextDocument::blockCountChanged, this, &CodeEdit::updateMargin);
}

CodeEdit::~CodeEdit()
{
    // Detaching clears the formats inside an edit block, which would notify a text change
    // from a field that is going away.
    const QSignalBlocker blocker(document());
    delete highlighter_;
}

QColor CodeEdit::background() const
{
    return palette().color(QPalette::Base);
}

void CodeEdit::setHighlighting(bool on)
{
    if (on == highlighter_->isActive())
        return;
    highlighter_->setActive(on);
    const auto [first, last] = blocksShown();
    highlighter_->colourNow(first, last);
}

bool CodeEdit::highlighting() const
{
    return highlighter_->isActive();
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
    // The cursor goes to the start before the edit and stays there while the new text goes
    // in: moved there afterwards, it would first ask where the end of the new text lies,
    // which lays the whole text out at once.
    {
        QTextCursor start(document());
        start.setKeepPositionOnInsert(true);
        setTextCursor(start);
    }
    // One edit block: one undo step, and one change notification (Live Update analyses once,
    // not once per line). The new text goes in after the old before the old goes, and the
    // old goes from its second character on first: the edit's first step then lies away
    // from where the block began, so Qt records the start as where Undo and Redo leave the
    // cursor (not the end of the text, which would have to be laid out).
    const int oldEnd = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    if (!text.isEmpty()) {
        cursor.setPosition(oldEnd);
        cursor.insertText(text);
    }
    for (const int from : {1, 0}) {
        if (oldEnd > from) {
            cursor.setPosition(from);
            cursor.setPosition(from == 0 ? 1 : oldEnd, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();
    QTextCursor start = textCursor();
    start.setKeepPositionOnInsert(false);
    setTextCursor(start);
    ensureCursorVisible();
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
