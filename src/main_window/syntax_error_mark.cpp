#include "syntax_error_mark.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// Translucent colours, so the mark reads on light and dark backgrounds alike: the tint
// mixes with whatever the editor's background is.
const QColor kLineTint(255, 60, 60, 45);
const QColor kUnderline(235, 40, 40);

// Offset in UTF-16 units of the `column`-th code point (from 1) of `text`, clamped to its end.
int offsetOfColumn(const QString &text, int column)
{
    int offset = 0;
    for (int points = 1; points < column && offset < text.size(); ++points) {
        if (text.at(offset).isHighSurrogate() && offset + 1 < text.size()
            && text.at(offset + 1).isLowSurrogate())
            offset += 2;
        else
            offset += 1;
    }
    return offset;
}

}  // namespace

QList<QTextEdit::ExtraSelection> syntaxErrorSelections(QTextDocument *document, int line,
                                                       int column)
{
    QTextBlock block = document->findBlockByNumber(std::max(line, 1) - 1);
    if (!block.isValid()) {
        block = document->lastBlock();
        column = block.text().size() + 1;
    }
    // An error on an empty line (the end of the text after an open bracket) has nothing to
    // underline: the last character before it stands in.
    while (block.text().isEmpty() && block.previous().isValid()) {
        block = block.previous();
        column = block.text().size() + 1;
    }

    QTextEdit::ExtraSelection lineMark;
    lineMark.cursor = QTextCursor(block);
    lineMark.format.setBackground(kLineTint);
    lineMark.format.setProperty(QTextFormat::FullWidthSelection, true);

    // One character wide; at the end of a line (an unexpected end of line or of the text)
    // the character before stands in, so the underline is always visible.
    const QString text = block.text();
    int start = offsetOfColumn(text, column);
    if (start >= text.size())
        start = std::max(0, text.size() - 1);
    // A character outside the BMP is marked whole, also when it is the one standing in.
    if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
        --start;
    int end = start + 1;
    if (end < text.size() && text.at(start).isHighSurrogate())
        ++end;
    end = std::min(end, static_cast<int>(text.size()));

    QTextEdit::ExtraSelection positionMark;
    positionMark.cursor = QTextCursor(block);
    positionMark.cursor.setPosition(block.position() + start);
    positionMark.cursor.setPosition(block.position() + end, QTextCursor::KeepAnchor);
    positionMark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    positionMark.format.setUnderlineColor(kUnderline);

    return {lineMark, positionMark};
}
