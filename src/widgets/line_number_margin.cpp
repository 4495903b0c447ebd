#include "line_number_margin.h"

#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr int kPaddingLeft = 4;
constexpr int kPaddingRight = 6;
// A change that brings this many characters while the margin is hidden is looked through
// later, if ever (tens of milliseconds for a text of a few megabytes).
constexpr int kScanLaterChars = 65536;

int separatorsIn(const QTextBlock &block)
{
    return static_cast<int>(block.text().count(QChar::LineSeparator));
}

}  // namespace

QTextBlock firstBlockShown(const QTextEdit *editor)
{
    QTextBlock block = editor->cursorForPosition(QPoint(0, 0)).block();
    // Right after a large change the layout can answer its first hit test with a block
    // further down: step back to the first one in sight.
    const int scroll = editor->verticalScrollBar()->value();
    for (QTextBlock previous = block.previous(); previous.isValid();
         previous = previous.previous()) {
        const QTextLayout *layout = previous.layout();
        if (layout->position().y() + layout->boundingRect().height() <= scroll)
            break;
        block = previous;
    }
    return block;
}

LineNumberMargin::LineNumberMargin(QTextEdit *editor) : QWidget(editor), editor_(editor)
{
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    followDocument();
}

void LineNumberMargin::followDocument()
{
    disconnect(changes_);
    disconnect(layoutUpdates_);
    QTextDocument *document = editor_->document();
    changes_ = connect(document, &QTextDocument::contentsChange, this,
                       &LineNumberMargin::noteChange);
    layoutUpdates_ = connect(document->documentLayout(), &QAbstractTextDocumentLayout::update,
                             this, [this] { update(); });
    // One pass over the document's own characters: much faster than a block's text at a
    // time, which a text of 100,000 lines makes a tenth of a second.
    mayHoldSeparators_ = document->toRawText().contains(QChar::LineSeparator);
    scanPending_ = false;
    update();
}

void LineNumberMargin::noteChange(int from, int, int charsAdded)
{
    QTextDocument *document = editor_->document();
    // The whole text replaced: look again from scratch; otherwise only new text can bring
    // separators (the flag stays set once it is: a removal does not rescan the text).
    const bool whole = from == 0 && charsAdded >= document->characterCount() - 1;
    if (whole)
        mayHoldSeparators_ = false;
    if (mayHoldSeparators_ || scanPending_ || charsAdded == 0)
        return;
    if (isHidden() && charsAdded >= kScanLaterChars) {
        scanPending_ = true;
        return;
    }
    const QTextBlock last = document->findBlock(from + charsAdded);
    for (QTextBlock block = document->findBlock(from); block.isValid(); block = block.next()) {
        if (block.text().contains(QChar::LineSeparator)) {
            mayHoldSeparators_ = true;
            break;
        }
        if (block == last)
            break;
    }
}

bool LineNumberMargin::holdsSeparators() const
{
    if (scanPending_) {
        scanPending_ = false;
        mayHoldSeparators_ = false;
        for (QTextBlock block = editor_->document()->firstBlock(); block.isValid();
             block = block.next()) {
            if (block.text().contains(QChar::LineSeparator)) {
                mayHoldSeparators_ = true;
                break;
            }
        }
    }
    return mayHoldSeparators_;
}

int LineNumberMargin::separatorsBefore(int number) const
{
    if (!holdsSeparators())
        return 0;
    int count = 0;
    for (QTextBlock block = editor_->document()->firstBlock();
         block.isValid() && block.blockNumber() < number; block = block.next())
        count += separatorsIn(block);
    return count;
}

int LineNumberMargin::lineCount() const
{
    const QTextDocument *document = editor_->document();
    return document->blockCount() + separatorsBefore(document->blockCount());
}

void LineNumberMargin::setFirstNumber(int number)
{
    firstNumber_ = std::max(number, 1);
}

int LineNumberMargin::widthNeeded() const
{
    int digits = 1;
    for (int n = firstNumber_ - 1 + lineCount(); n >= 10; n /= 10)
        ++digits;
    const QFontMetrics metrics(editor_->font());
    return kPaddingLeft + digits * metrics.horizontalAdvance(QLatin1Char('9')) + kPaddingRight;
}

std::vector<LineNumberMargin::Number> LineNumberMargin::numbersShown() const
{
    std::vector<Number> numbers;
    const QWidget *viewport = editor_->viewport();
    const int scroll = editor_->verticalScrollBar()->value();
    const int height = viewport->height();
    // The margin stands level with the viewport, so viewport rows are margin rows.
    const int offset = viewport->y() - y();
    QTextBlock block = firstBlockShown(editor_);
    if (!block.isValid())
        return numbers;
    int line = firstNumber_ + block.blockNumber() + separatorsBefore(block.blockNumber());
    for (; block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const qreal blockTop = layout->position().y() - scroll;
        if (blockTop >= height)
            break;
        const QString text = holdsSeparators() ? block.text() : QString();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine row = layout->lineAt(i);
            const int start = row.textStart();
            // A row that wraps a line gets no number; one after a separator starts a line.
            if (i > 0 && !(start > 0 && text.size() >= start
                           && text[start - 1] == QChar::LineSeparator))
                continue;
            const int top = static_cast<int>(blockTop + row.y());
            if (top + row.height() > 0 && top < height)
                numbers.push_back({line + static_cast<int>(text.leftRef(start).count(
                                                  QChar::LineSeparator)),
                                   top + offset});
        }
        line += 1 + (holdsSeparators() ? static_cast<int>(text.count(QChar::LineSeparator)) : 0);
    }
    return numbers;
}

void LineNumberMargin::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QPalette &palette = editor_->palette();
    painter.fillRect(event->rect(), palette.color(QPalette::Base));
    painter.setPen(palette.color(QPalette::Text));
    painter.setFont(editor_->font());
    const QFontMetrics metrics(editor_->font());
    const int right = width() - kPaddingRight;
    for (const Number &number : numbersShown()) {
        const QString text = QString::number(number.line);
        painter.drawText(right - metrics.horizontalAdvance(text), number.top + metrics.ascent(),
                         text);
    }
}
