#pragma once
// A field for Python code: a QTextEdit (size-limited like every editing field) whose text is
// coloured by PythonHighlighter in colours chosen for the field's current background
// (following its style sheet, the window's and the toggle's), with an optional line-number
// margin on the left. Both only change how the text looks: its plain text, undo history and
// change notifications are a QTextEdit's own.
//
// A whole text put in by replaceText (a file loaded) goes into a document of its own, and
// the one it replaces is kept, untouched, for Undo: one load is one step, and the steps
// typed before it stay behind it. Qt's own history of one document can only grow (the text
// an edit removed stays in its buffer until the history is cleared), so a history of loads
// inside it took megabytes per load that nothing gave back; a kept document that drops off
// the end of the history is deleted with all it holds.

#include "highlight_colours.h"
#include "size_limited_text_edit.h"

#include <vector>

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

    // Replaces the whole text (empty: clears it) as one step the user can undo and redo;
    // setPlainText and clear drop the current text's undo history instead. The text changes
    // once (textChanged once), the cursor goes to the start with nothing selected, and the
    // text counts as modified. Emptying an empty field does nothing.
    void replaceText(const QString &text);

    // Undo and Redo over both kinds of step: the edits of the text shown (Qt's own history),
    // then the replacement that brought it. Undoing or redoing a replacement shows the
    // other text as it was left, with its own history, the cursor at its start. The keys
    // (Ctrl+Z, Ctrl+Shift+Z, ...) and the context menu's items take these too.
    void undo();
    void redo();
    bool isUndoAvailable() const;
    bool isRedoAvailable() const;

    // How far back the history of replacements reaches: at most this many replaced texts,
    // and (one at least) as many as hold together at most kCharsKept characters.
    static constexpr int kReplacementsKept = 20;
    static constexpr int kCharsKept = 8000000;
    // The replaced texts kept for Undo and Redo.
    int replacementsKept() const { return int(before_.size() + after_.size()); }

    // The colouring of the text shown.
    PythonHighlighter *highlighter() const { return highlighter_; }
    LineNumberMargin *lineNumberMargin() const { return margin_; }

    // The background the highlight colours are chosen for.
    QColor background() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void undoHistoryDropped() override;

private:
    // A text kept for Undo or Redo. A document with no history of its own (a file loaded
    // and not edited) is kept as its characters alone: the document takes twenty times as
    // much (a layout object and formats for every line). One with a history is kept whole,
    // without its layout and colours.
    struct Kept {
        QTextDocument *document = nullptr;
        QString text;  // when there is no document
        bool modified = false;
        qint64 chars() const { return document ? document->characterCount() : text.size(); }
    };

    // A document of the field's own holding `text`, with no history, coloured as the field.
    QTextDocument *newDocument(const QString &text);
    // Shows `next` (one of the field's own) with the cursor at its start; returns the text
    // it replaced, kept.
    Kept switchTo(QTextDocument *next);
    // Shows a kept text again.
    Kept switchTo(Kept &kept);
    // Drops the oldest replaced texts beyond the limits.
    void trimHistory();
    static void discard(std::vector<Kept> &texts);
    // Deletes a document that is not shown, without telling anyone it changes or goes.
    static void deleteQuietly(QTextDocument *document);

    // New colours when the background changed, the lines in sight recoloured first.
    void updateColours();
    void updateMargin();
    // The numbers of the first and last blocks in sight.
    std::pair<int, int> blocksShown() const;

    PythonHighlighter *highlighter_ = nullptr;  // the shown document's; each has its own
    bool highlighting_ = true;
    // The texts replacements replaced, oldest first, and those of replacements undone, the
    // last undone last (documents among them are children of the field, detached).
    std::vector<Kept> before_;
    std::vector<Kept> after_;
    LineNumberMargin *margin_ = nullptr;
    int marginWidth_ = 0;
};
