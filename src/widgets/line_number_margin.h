#pragma once
// The margin left of a code field's text that numbers its lines: the lines as the parser
// counts them (a block is a line; a line separator inside a block starts another), each number
// beside the first row of its line, in the field's text colour, as wide as the largest number.

#include <QMetaObject>
#include <QWidget>

#include <vector>

class QTextBlock;
class QTextEdit;

// The first block of `editor`'s text in sight.
QTextBlock firstBlockShown(const QTextEdit *editor);

class LineNumberMargin : public QWidget {
    Q_OBJECT

public:
    // A child of `editor`, which places it (CodeEdit): see widthNeeded.
    explicit LineNumberMargin(QTextEdit *editor);

    // The width the largest line number needs, with a little room on both sides.
    int widthNeeded() const;

    struct Number {
        int line;  // from the first number
        int top;   // the top of its row, in the margin's coordinates
        bool operator==(const Number &o) const { return line == o.line && top == o.top; }
    };
    // The numbers in sight, top to bottom: what paintEvent draws.
    std::vector<Number> numbersShown() const;

    // The number of lines, as the parser counts them.
    int lineCount() const;

    // The number of the first line; 1 at construction.
    void setFirstNumber(int number);
    int firstNumber() const { return firstNumber_; }

    // The editor shows another document (CodeEdit's loads): the margin follows its changes
    // and looks through its text afresh.
    void followDocument();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Notes where line separators may stand, from a change of the text.
    void noteChange(int from, int charsRemoved, int charsAdded);
    // Line separators in the blocks before block number `block`.
    int separatorsBefore(int block) const;
    // Whether any block may hold a line separator; without, a block number is a line number.
    bool holdsSeparators() const;

    QTextEdit *editor_;
    QMetaObject::Connection changes_;
    QMetaObject::Connection layoutUpdates_;
    // What holdsSeparators answers. A large change made while the margin is hidden (a file
    // loaded) is looked through only once the margin needs to know.
    mutable bool mayHoldSeparators_ = false;
    mutable bool scanPending_ = false;
    int firstNumber_ = 1;
};
