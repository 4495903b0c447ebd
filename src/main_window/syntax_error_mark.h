#pragma once
// The mark a syntax error leaves in the editor: a tinted line and a red wavy underline at
// the error's position, as extra selections (the text and its undo history stay as they are).

#include <QList>
#include <QTextEdit>

// The selections marking a syntax error at `line` and `column` (both from 1; the column
// counts code points, as the parser does). A place past the end of the text, or on an empty
// line, is marked at the last character before it; a character outside the BMP is marked
// whole.
QList<QTextEdit::ExtraSelection> syntaxErrorSelections(QTextDocument *document, int line,
                                                       int column);
