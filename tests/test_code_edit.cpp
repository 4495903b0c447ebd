// The code field: Python highlighting from our own lexer, the colours chosen for the field's
// background, the line-number margin, and that neither changes the text, its undo history or
// its change notifications.

#include "widgets/code_edit.h"
#include "widgets/document_layout.h"
#include "widgets/highlight_colours.h"
#include "widgets/line_number_margin.h"
#include "widgets/python_highlighter.h"
#include "widgets/typing_pause.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The colour roles by the colours the field uses now.
QString roleOf(const HighlightColours &c, const QColor &colour)
{
    const std::pair<QColor, const char *> roles[] = {
        {c.keyword, "kw"},   {c.constant, "const"}, {c.definition, "def"},
        {c.decorator, "deco"}, {c.string, "str"},  {c.field, "field"},
        {c.number, "num"},   {c.comment, "comment"},
    };
    for (const auto &role : roles) {
        if (role.first == colour)
            return role.second;
    }
    return "?" + colour.name();
}

// What the field shows, line by line: each coloured run as "role(text)", lines joined by
// " | ".
QString render(const CodeEdit &edit)
{
    const HighlightColours &colours = edit.highlighter()->colours();
    QStringList lines;
    for (QTextBlock block = edit.document()->firstBlock(); block.isValid();
         block = block.next()) {
        QStringList out;
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            out << roleOf(colours, range.format.foreground().color()) + "("
                    + block.text().mid(range.start, range.length) + ")";
        lines << out.join(' ');
    }
    return lines.join(" | ");
}

QString lines(int count)
{
    QStringList text;
    for (int i = 1; i <= count; ++i)
        text << QString("x%1 = %1  # line").arg(i);
    return text.join('\n');
}

}  // namespace

class TestCodeEdit : public QObject {
    Q_OBJECT

private slots:
    void colouring_data();
    void colouring();
    void stringClosedEarly();
    void longTextColouredInIdleTime();
    void longLoadColouredInIdleTime();
    void editDuringBackgroundLayout();
    void idleColouringWaitsWhileTyping();
    void textUndoAndNotificationsUnchanged();
    void switchingOffAndOn();
    void contrastOnEveryBackground_data();
    void contrastOnEveryBackground();
    void coloursFollowTheBackground();
    void lineNumbers();
    void lineNumbersAfterEdits();
    void lineSeparatorStartsALine();
    void lineSeparatorInALongText_data();
    void lineSeparatorInALongText();
    void firstLineNumber();
    void longReplacementLaidOutInBackground();
    void newTextTakesTypingAtItsStart_data();
    void newTextTakesTypingAtItsStart();
    void undoKeysAndMenuCrossReplacements();
};

void TestCodeEdit::colouring_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("keywords, constants, numbers, comments")
        << "if x and not y:\n    return None, 0x1F  # done"
        << "kw(if) kw(and) kw(not) | kw(return) const(None) num(0x1F) comment(# done)";
    QTest::newRow("definitions and decorators")
        << "@app.route('/')\nasync def run(self): await go()\nclass Point: pass"
        << "deco(@app.route) str('/') | kw(async) kw(def) def(run) kw(await) | "
           "kw(class) def(Point) kw(pass)";
    QTest::newRow("strings with prefixes")
        << "a = b'x' + Rb\"y\" + u'z' + r'\\d'"
        << "str(b'x') str(Rb\"y\") str(u'z') str(r'\\d')";
    QTest::newRow("string over three lines")
        << "s = '''one\ntwo # not a comment\nthree''' + 1"
        << "str('''one) | str(two # not a comment) | str(three''') num(1)";
    QTest::newRow("f-string with fields")
        << "f'{name!r:>{width}} is {age + 1} {{x}}'"
        << "str(f') field({) field(!r:>{) field(}}) str( is ) field({) num(1) field(}) "
           "str( {{x}}')";
    QTest::newRow("untokenizable tail")
        << "x = 1 + \xe2\x82\xac + 2  # c\ny = True"
        << "num(1) | const(True)";
    QTest::newRow("non-ASCII text keeps its place")
        << "\xc3\xa9t\xc3\xa9 = '\xf0\x9f\x99\x82' if True else 2"
        << "str('\xf0\x9f\x99\x82') kw(if) const(True) kw(else) num(2)";
}

void TestCodeEdit::colouring()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CodeEdit edit;
    edit.setPlainText(text);
    QCOMPARE(render(edit), expected);
}

// A string over three lines, then closed early by an edit of its first line: the lines after
// lose the string colour, and undo brings it back.
void TestCodeEdit::stringClosedEarly()
{
    CodeEdit edit;
    edit.setPlainText("s = \"\"\"one\ntwo = 2\nthree\"\"\"\nx = 3");
    QCOMPARE(render(edit), QString("str(\"\"\"one) | str(two = 2) | str(three\"\"\") | num(3)"));

    QTextCursor cursor(edit.document()->firstBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText("\"\"\"");
    QCOMPARE(render(edit), QString("str(\"\"\"one\"\"\") | num(2) | str(\"\"\") | str(x = 3)"));
    edit.undo();
    QCOMPARE(render(edit), QString("str(\"\"\"one) | str(two = 2) | str(three\"\"\") | num(3)"));
}

// A new text is coloured whole at once: its lines are laid out after it anyway. An edit that
// recolours lines laid out before (a string opened at the top) colours the first ones at once
// and the rest in idle time; neither notifies a text change or adds undo steps.
// A text of more lines than one edit colours: the first ones at once, the rest in idle time,
// which notifies no change of the text.
void TestCodeEdit::longLoadColouredInIdleTime()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const int count = PythonHighlighter::kNewLinesPerRun + 2000;
    QSignalSpy changes(&edit, &QTextEdit::textChanged);
    edit.setPlainText(lines(count));
    const auto formatsOf = [&edit](int block) {
        return edit.document()->findBlockByNumber(block).layout()->formats();
    };
    QVERIFY(!formatsOf(0).isEmpty());
    QVERIFY(!formatsOf(PythonHighlighter::kNewLinesPerRun - 1).isEmpty());
    QVERIFY(formatsOf(count - 1).isEmpty());
    QVERIFY(edit.highlighter()->hasPendingLines());
    QTRY_VERIFY_WITH_TIMEOUT(!edit.highlighter()->hasPendingLines(), 30000);
    const auto first = formatsOf(0);
    const auto last = formatsOf(count - 1);
    QCOMPARE(last.size(), first.size());
    for (int i = 0; i < first.size(); ++i)
        QCOMPARE(last[i].format, first[i].format);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(edit.document()->availableUndoSteps(), 0);
    QCOMPARE(edit.toPlainText(), lines(count));
}

void TestCodeEdit::longTextColouredInIdleTime()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const int count = 3 * PythonHighlighter::kLinesPerRun;
    edit.setPlainText(lines(count));
    QSignalSpy changes(&edit, &QTextEdit::textChanged);
    const auto layoutOf = [&edit](int block) {
        return edit.document()->findBlockByNumber(block).layout();
    };
    QVERIFY(!layoutOf(0)->formats().isEmpty());
    QVERIFY(!layoutOf(count - 1)->formats().isEmpty());
    QVERIFY(!edit.highlighter()->hasPendingLines());
    QTRY_VERIFY(layoutOf(count - 1)->lineCount() > 0);
    // The numbers' colour is a red-orange, the strings' a green; plain text is black on
    // white, its edges grey.
    const auto numberPixels = [&edit] {
        const QImage shot = edit.viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += c.red() > c.green() + 40 && c.red() > c.blue() + 40;
            }
        }
        return count;
    };
    QVERIFY(numberPixels() > 0);
    edit.moveCursor(QTextCursor::End);
    const int atEnd = numberPixels();
    QVERIFY(atEnd > 0);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(edit.document()->availableUndoSteps(), 0);

    // A string opened at the top runs through every line: the first ones at once, the rest
    // after, shown in their new colours once coloured.
    QTextCursor cursor(edit.document()->firstBlock());
    cursor.insertText("'''");
    QCOMPARE(changes.count(), 1);
    const auto role = [&edit, &layoutOf](int block) {
        const auto formats = layoutOf(block)->formats();
        return formats.isEmpty() ? QString()
                                 : roleOf(edit.highlighter()->colours(),
                                          formats.first().format.foreground().color());
    };
    QCOMPARE(role(1), QString("str"));
    QCOMPARE(role(count - 1), QString("num"));
    QVERIFY(edit.highlighter()->hasPendingLines());
    QTRY_VERIFY(!edit.highlighter()->hasPendingLines());
    QCOMPARE(role(count - 1), QString("str"));
    QTRY_COMPARE(numberPixels(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(edit.document()->availableUndoSteps(), 1);

    // The colours set in idle time are not left over for the next edit: a key at the end
    // is a change of one character, not of every line from the top to there.
    QSignalSpy contents(edit.document(), &QTextDocument::contentsChange);
    const int at = edit.document()->lastBlock().position();
    QTextCursor(edit.document()->lastBlock()).insertText("x");
    QCOMPARE(contents.count(), 1);
    QCOMPARE(contents.first(), (QVariantList{at, 0, 1}));
}

// An edit made while a long new text is still being laid out in the background leaves
// every line laid out: the lines after it keep their height and can be scrolled to.
void TestCodeEdit::editDuringBackgroundLayout()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const int count = 20000;
    edit.setPlainText(lines(count));
    QTextDocument *document = edit.document();
    QCOMPARE(document->lastBlock().layout()->lineCount(), 0);  // not laid out yet
    QTextCursor(document->firstBlock()).insertText("y = 0\n");
    QTRY_VERIFY(document->lastBlock().layout()->lineCount() > 0);
    const qreal lineHeight = document->firstBlock().layout()->boundingRect().height();
    QVERIFY(edit.verticalScrollBar()->maximum() > (count - 100) * lineHeight);
}

// Keys come before the colouring left for idle time: after a key the lines wait until typing
// pauses, then are coloured as before. (The field is not shown, so nothing else waits.)
void TestCodeEdit::idleColouringWaitsWhileTyping()
{
    CodeEdit edit;
    const int count = 3 * PythonHighlighter::kNewLinesPerRun;
    edit.setPlainText(lines(count));
    const auto formatsOf = [&edit](int block) {
        return edit.document()->findBlockByNumber(block).layout()->formats();
    };
    QVERIFY(edit.highlighter()->hasPendingLines());
    QTextCursor(edit.document()->firstBlock()).insertText("y");
    QTest::qWait(TypingPause::kMilliseconds / 2);
    QVERIFY(formatsOf(count - 1).isEmpty());
    QVERIFY(edit.highlighter()->hasPendingLines());
    QTRY_VERIFY(!edit.highlighter()->hasPendingLines());
    QVERIFY(!formatsOf(count - 1).isEmpty());

    // A load is no typing: its lines are coloured at once in idle time.
    edit.setPlainText(lines(count));
    QVERIFY(edit.highlighter()->hasPendingLines());
    QTRY_VERIFY_WITH_TIMEOUT(!edit.highlighter()->hasPendingLines(),
                             TypingPause::kMilliseconds / 2);
}

// Typing, undo and redo with highlighting on: one notification and one undo step per edit,
// and the plain text is the text typed.
void TestCodeEdit::textUndoAndNotificationsUnchanged()
{
    CodeEdit edit;
    edit.show();
    QSignalSpy changes(&edit, &QTextEdit::textChanged);
    QTest::keyClicks(edit.viewport(), "def f():");
    QCOMPARE(changes.count(), 8);
    QCOMPARE(edit.toPlainText(), QString("def f():"));
    QCOMPARE(render(edit), QString("kw(def) def(f)"));
    const int steps = edit.document()->availableUndoSteps();
    edit.highlighter()->setColours(highlightColoursFor(Qt::black));
    edit.highlighter()->finishPendingLines();
    QCOMPARE(changes.count(), 8);
    QCOMPARE(edit.document()->availableUndoSteps(), steps);
    edit.undo();
    QCOMPARE(changes.count(), 9);
    edit.redo();
    QCOMPARE(changes.count(), 10);
    QCOMPARE(edit.toPlainText(), QString("def f():"));
    QCOMPARE(edit.document()->availableUndoSteps(), steps);
}

void TestCodeEdit::switchingOffAndOn()
{
    CodeEdit edit;
    edit.show();
    edit.setPlainText("x = 1\ns = '''a\nb'''");
    QSignalSpy changes(&edit, &QTextEdit::textChanged);
    edit.setHighlighting(false);
    edit.highlighter()->finishPendingLines();
    QCOMPARE(render(edit), QString(" |  | "));
    // Edits while off are not followed; switching on works the lines out again.
    QTextCursor cursor(edit.document()->firstBlock());
    cursor.insertText("'''");
    edit.setHighlighting(true);
    edit.highlighter()->finishPendingLines();
    QCOMPARE(render(edit), QString("str('''x = 1) | str(s = ''') | str(b''')"));
    QCOMPARE(changes.count(), 1);
}

void TestCodeEdit::contrastOnEveryBackground_data()
{
    // Greys from black to white, and saturated and muted colours of every hue at several
    // lightnesses: the themes' backgrounds are checked through the windows (test_themes).
    QTest::addColumn<QColor>("background");
    for (int grey = 0; grey <= 255; grey += 15)
        QTest::newRow(qPrintable(QString("grey %1").arg(grey))) << QColor(grey, grey, grey);
    for (int hue = 0; hue < 360; hue += 30) {
        for (int saturation : {40, 100}) {
            for (int lightness : {10, 30, 45, 55, 70, 90}) {
                const QColor colour =
                    QColor::fromHslF(hue / 360.0, saturation / 100.0, lightness / 100.0).toRgb();
                QTest::newRow(qPrintable(colour.name())) << colour;
            }
        }
    }
    // The start-up look: the toolkit's own text background.
    QTest::newRow("default") << CodeEdit().background();
}

void TestCodeEdit::contrastOnEveryBackground()
{
    QFETCH(QColor, background);
    QVERIFY(background.isValid());
    const HighlightColours c = highlightColoursFor(background);
    for (const QColor &colour : {c.keyword, c.constant, c.definition, c.decorator, c.string,
                                 c.field, c.number, c.comment}) {
        QVERIFY2(contrastRatio(colour, background) >= 4.5,
                 qPrintable(colour.name() + " on " + background.name()));
    }
}

// The field's colours follow its own style sheet and the window's, whichever sets its
// background.
void TestCodeEdit::coloursFollowTheBackground()
{
    QWidget window;
    auto *edit = new CodeEdit(&window);
    edit->setPlainText("x = 1");
    window.show();
    QCOMPARE(edit->highlighter()->colours(), highlightColoursFor(Qt::white));

    window.setStyleSheet("background-color: #2b2b2b; color: #ccc;");
    QCOMPARE(edit->background(), QColor("#2b2b2b"));
    QCOMPARE(edit->highlighter()->colours(), highlightColoursFor(QColor("#2b2b2b")));
    // The lines in sight are recoloured at once.
    QCOMPARE(render(*edit), QString("num(1)"));
    QCOMPARE(edit->document()->firstBlock().layout()->formats().first().format.foreground()
                 .color(),
             highlightColoursFor(QColor("#2b2b2b")).number);

    edit->setStyleSheet("background-color: #FFF0DB; color: #45322E;");
    QCOMPARE(edit->highlighter()->colours(), highlightColoursFor(QColor("#FFF0DB")));
    edit->setStyleSheet(QString());
    window.setStyleSheet(QString());
    QCOMPARE(edit->highlighter()->colours(), highlightColoursFor(Qt::white));
}

void TestCodeEdit::lineNumbers()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.setLineNumbers(true);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    LineNumberMargin *margin = edit.lineNumberMargin();
    QVERIFY(margin->isVisible());
    const int oneDigit = margin->width();
    QCOMPARE(edit.viewport()->x(), margin->x() + margin->width());

    edit.setPlainText(lines(120));
    QVERIFY(margin->width() > oneDigit);
    const QFontMetrics metrics(edit.font());
    QCOMPARE(margin->width() - oneDigit, 2 * metrics.horizontalAdvance('9'));
    QCOMPARE(edit.viewport()->x(), margin->x() + margin->width());

    std::vector<LineNumberMargin::Number> shown = margin->numbersShown();
    QVERIFY(shown.size() > 5);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i].line, static_cast<int>(i) + 1);
        QTextCursor at(edit.document()->findBlockByNumber(static_cast<int>(i)));
        QCOMPARE(shown[i].top, edit.cursorRect(at).top());
    }

    edit.setLineNumbers(false);
    QVERIFY(!margin->isVisible());
    QCOMPARE(edit.viewport()->x(), edit.contentsRect().x());
}

void TestCodeEdit::lineNumbersAfterEdits()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.setLineNumbers(true);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    LineNumberMargin *margin = edit.lineNumberMargin();
    edit.setPlainText(lines(200));
    const int threeDigits = margin->width();

    // Scrolled down: the first number is the first line in sight.
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    std::vector<LineNumberMargin::Number> shown = margin->numbersShown();
    QCOMPARE(shown.back().line, 200);
    const int firstShown = edit.cursorForPosition(QPoint(0, 0)).blockNumber() + 1;
    QVERIFY(shown.front().line >= firstShown && shown.front().line <= firstShown + 1);

    // Lines removed at the top: the numbers and the width follow.
    edit.verticalScrollBar()->setValue(0);
    QTextCursor cursor(edit.document()->firstBlock());
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 150);
    cursor.removeSelectedText();
    QCOMPARE(edit.document()->blockCount(), 50);
    QVERIFY(margin->width() < threeDigits);
    shown = margin->numbersShown();
    QCOMPARE(shown.front().line, 1);
    QCOMPARE(shown.front().top, edit.cursorRect(QTextCursor(edit.document()->firstBlock())).top());

    // A long line that wraps has one number; the next line gets the next.
    cursor.insertText(QString(300, 'a') + "\n");
    shown = margin->numbersShown();
    QCOMPARE(shown[0].line, 1);
    QCOMPARE(shown[1].line, 2);
    QTextCursor second(edit.document()->findBlockByNumber(1));
    QCOMPARE(shown[1].top, edit.cursorRect(second).top());
    QVERIFY(shown[1].top > shown[0].top + 2 * QFontMetrics(edit.font()).height());
}

// A line separator (Shift+Enter) stays inside its block but ends a line for the parser,
// which the tree's line numbers count: the margin numbers it too.
void TestCodeEdit::lineSeparatorStartsALine()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.setLineNumbers(true);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText("a = 1\nb = 2\nc = 3");
    QTextCursor cursor(edit.document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    QTest::keyClick(edit.viewport(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(edit.document()->blockCount(), 3);
    QCOMPARE(edit.toPlainText().count('\n'), 3);
    std::vector<int> numbers;
    for (const LineNumberMargin::Number &n : edit.lineNumberMargin()->numbersShown())
        numbers.push_back(n.line);
    QCOMPARE(numbers, (std::vector<int>{1, 2, 3, 4}));
    QCOMPARE(edit.lineNumberMargin()->lineCount(), 4);
}

// A long text loaded while the numbers are hidden is looked through for separators only once
// they are shown; shown or not at the load, the count is the same.
void TestCodeEdit::lineSeparatorInALongText_data()
{
    QTest::addColumn<bool>("shownAtLoad");
    QTest::addColumn<bool>("separator");
    QTest::newRow("hidden, separator") << false << true;
    QTest::newRow("hidden, none") << false << false;
    QTest::newRow("shown, separator") << true << true;
}

void TestCodeEdit::lineSeparatorInALongText()
{
    QFETCH(bool, shownAtLoad);
    QFETCH(bool, separator);
    CodeEdit edit;
    edit.resize(400, 300);
    edit.setLineNumbers(shownAtLoad);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const int lines = 20000;
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("v%1 = %1\n").arg(i);
    if (separator)
        text.insert(text.size() - 4, QChar::LineSeparator);
    edit.setPlainText(text);
    edit.setLineNumbers(true);
    LineNumberMargin *margin = edit.lineNumberMargin();
    QCOMPARE(edit.document()->blockCount(), lines + 1);
    QCOMPARE(margin->lineCount(), lines + 1 + (separator ? 1 : 0));
}

// A piece of a file numbers its lines from its first line there; the margin is as wide as
// the largest of those numbers.
void TestCodeEdit::firstLineNumber()
{
    CodeEdit edit;
    edit.resize(400, 300);
    edit.setLineNumbers(true);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText("a = 1\nb = 2\nc = 3");
    LineNumberMargin *margin = edit.lineNumberMargin();
    const int oneDigit = margin->width();

    edit.setFirstLineNumber(98);
    std::vector<int> numbers;
    for (const LineNumberMargin::Number &n : margin->numbersShown())
        numbers.push_back(n.line);
    QCOMPARE(numbers, (std::vector<int>{98, 99, 100}));
    const QFontMetrics metrics(edit.font());
    QCOMPARE(margin->width() - oneDigit, 2 * metrics.horizontalAdvance('9'));
    QCOMPARE(edit.viewport()->x(), margin->x() + margin->width());

    // The numbering belongs to the field, not to its text: a new text keeps it.
    edit.replaceText("x = 1\ny = 2");
    numbers.clear();
    for (const LineNumberMargin::Number &n : margin->numbersShown())
        numbers.push_back(n.line);
    QCOMPARE(numbers, (std::vector<int>{98, 99}));
    QCOMPARE(margin->width() - oneDigit, metrics.horizontalAdvance('9'));
}

// A long text put in by replaceText, and the same edit undone and redone, is laid out as
// setPlainText lays a text out: the part in sight at once, the rest in idle time. Laid out
// whole at the end of the edit, 400 KB held the window for half a second.
void TestCodeEdit::longReplacementLaidOutInBackground()
{
    CodeEdit edit;
    edit.resize(800, 600);
    edit.setLineNumbers(true);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Both long, so that the scroll bar stays: its coming would start a layout over anyway.
    const QString before = lines(20000).replace("line", "before");
    const QString text = lines(20000);
    edit.setPlainText(before);
    QTRY_VERIFY_WITH_TIMEOUT(!layoutUnfinished(*edit.document()), 30000);
    // Each text is a document of its own.
    const auto laidOutInBackground = [&] {
        QTextDocument *document = edit.document();
        QVERIFY(document->firstBlock().layout()->lineCount() > 0);
        QVERIFY(layoutUnfinished(*document));
        QCOMPARE(edit.textCursor().position(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!layoutUnfinished(*document), 30000);
    };

    edit.replaceText(text);
    QCOMPARE(edit.toPlainText(), text);
    laidOutInBackground();
    edit.undo();
    QCOMPARE(edit.toPlainText(), before);
    edit.redo();
    QCOMPARE(edit.toPlainText(), text);
    laidOutInBackground();
    edit.replaceText(QString());
    edit.undo();
    QCOMPARE(edit.toPlainText(), text);
    laidOutInBackground();
}

// A text put in whole, by any of the field's ways and over any text (an empty field
// included), leaves the cursor at its start with nothing selected: the first key typed goes
// in before it. The code view windows and the compare fields load this way.
void TestCodeEdit::newTextTakesTypingAtItsStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("lineCount");

    for (const char *how : {"replaceText", "loadText", "setPlainText"}) {
        for (const int count : {3, 20000}) {
            const QString name = QStringLiteral("%1, %2 lines").arg(how).arg(count);
            QTest::newRow(qPrintable(name + ", empty field")) << how << QString() << count;
            QTest::newRow(qPrintable(name + ", over text")) << how << lines(5) << count;
        }
    }
}

void TestCodeEdit::newTextTakesTypingAtItsStart()
{
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(int, lineCount);
    CodeEdit edit;
    edit.resize(600, 400);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setPlainText(before);
    edit.moveCursor(QTextCursor::End);
    const QString text = lines(lineCount);
    if (how == QLatin1String("replaceText")) {
        edit.replaceText(text);
    } else if (how == QLatin1String("loadText")) {
        edit.loadText(text);
        QTRY_VERIFY_WITH_TIMEOUT(!edit.isLoading(), 30000);
    } else {
        edit.setPlainText(text);
    }
    QCOMPARE(edit.toPlainText(), text);
    QCOMPARE(edit.textCursor().position(), 0);
    QVERIFY(!edit.textCursor().hasSelection());
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_Q);
    QCOMPARE(edit.toPlainText(), QLatin1Char('q') + text);
}

// Ctrl+Z and Ctrl+Shift+Z, and the context menu's items, go through the edits of the text
// shown and on to the text a replacement replaced, as the field's undo() and redo() do.
void TestCodeEdit::undoKeysAndMenuCrossReplacements()
{
    CodeEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    QTest::keyClicks(&edit, "a = 1");
    edit.replaceText(QStringLiteral("b = 2\n"));
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit.toPlainText(), QStringLiteral("a = 1"));
    QCOMPARE(edit.textCursor().position(), 0);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(edit.toPlainText(), QStringLiteral("b = 2\n"));
    QVERIFY(edit.isUndoAvailable());
    QVERIFY(!edit.isRedoAvailable());

    // The standard menu, with its Undo and Redo taken over.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList names;
    for (QAction *action : menu->actions())
        names << action->objectName();
    QVERIFY2(names.contains("edit-undo") && names.contains("edit-redo"),
             qPrintable(names.join(' ')));
    QTimer::singleShot(0, [&edit] {
        QMenu *shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(shown);
        for (QAction *action : shown->actions()) {
            if (action->objectName() == QLatin1String("edit-undo")) {
                QVERIFY(action->isEnabled());
                action->trigger();
            }
        }
        shown->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit.viewport(), &event);
    QCOMPARE(edit.toPlainText(), QStringLiteral("a = 1"));
    QVERIFY(edit.isRedoAvailable());

    // Typing after an undone replacement takes the replacement's redo away, as Qt's history
    // does with undone edits.
    QTest::keyClick(&edit, Qt::Key_X);
    QVERIFY(!edit.isRedoAvailable());
    edit.redo();
    QCOMPARE(edit.toPlainText(), QStringLiteral("xa = 1"));
}

QTEST_MAIN(TestCodeEdit)
#include "test_code_edit.moc"
