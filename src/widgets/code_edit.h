#pragma once
// A field for Python code: a QTextEdit (size-limited like every editing field) whose text is
// coloured by PythonHighlighter in colours chosen for the field's current background
// (following its style sheet, the window's and the toggle's), with an optional line-number
// margin on the left. Both only change how the text looks: its plain text, undo history and
// change notifications are a QTextEdit's own.

#include "highlight_colours.h"
#include "size_limited_text_edit.h"

class LineNumberMargin;
class PythonHighlighter;

class CodeEdit : public SizeLimitedTextEdit {
    Q_OBJECT

public:
    explicit CodeEdit(QWidget *parent = nullptr);
    ~CodeEdit() override;

    // Python highlighting; on at construction.
    void setHighlighting(bool on);
    bool highlighting() const;

    // The line-number margin; off at construction.
    void setLineNumbers(bool on);
    bool lineNumbers() const;
    // The number the margin gives the first line: a piece cut out of a file numbers its lines
    // as the file does. 1 at construction.
    void setFirstLineNumber(int number);

    // Replaces the whole text (empty: clears it) as one edit the user can undo and redo;
    // setPlainText and clear drop the undo history instead. The text changes once, and the
    // cursor goes to the start, as after setPlainText.
    void replaceText(const QString &text);

    PythonHighlighter *highlighter() const { return highlighter_; }
    LineNumberMargin *lineNumberMargin() const { return margin_; }

    // The background the highlight colours are chosen for.
    QColor background() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // New colours when the background changed, the lines in sight recoloured first.
    void updateColours();
    void updateMargin();
    // The numbers of the first and last blocks in sight.
    std::pair<int, int> blocksShown() const;

    PythonHighlighter *highlighter_ = nullptr;
    LineNumberMargin *margin_ = nullptr;
    int marginWidth_ = 0;
};
