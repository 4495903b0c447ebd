// The mark a syntax error leaves in the editor: where it lands for a line and column, and
// how the main window sets and clears it.

#include "main_window/syntax_error_mark.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

class TestSyntaxErrorMark : public QObject, protected MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markedCharacter_data();
    void markedCharacter();
    void syntaxErrorIsMarkedAndCleared();
    void markAtEndOfText();
    void markGoesWithReplacedText_data();
    void markGoesWithReplacedText();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);

    QTemporaryDir dir;
};

QString TestSyntaxErrorMark::writeFile(const QString &name, const QByteArray &bytes)
{
    return writeFixtureFile(dir.filePath(name), bytes);
}

void TestSyntaxErrorMark::init()
{
    QVERIFY(dir.isValid());
    QVERIFY(openWindow());
}

void TestSyntaxErrorMark::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
}

void TestSyntaxErrorMark::markedCharacter_data()
{
    // An error's line and column (from 1, the column in code points as the parser counts)
    // and what the mark covers: the tinted line (from 1) and the underlined character.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("markedLine");
    QTest::addColumn<QString>("marked");
    const QString face = QStringLiteral("\U0001F600");  // two UTF-16 units, one column

    QTest::newRow("inside a line") << "a = 1\nb = )\n" << 2 << 5 << 2 << ")";
    QTest::newRow("in the middle of a line") << "a = 1\nb = ) + 1\n" << 2 << 5 << 2 << ")";
    QTest::newRow("after a non-BMP character")
        << "x = '" + face + "' $\n" << 1 << 9 << 1 << "$";
    QTest::newRow("on a non-BMP character, whole")
        << "x = " + face + " " + face + "\n" << 1 << 7 << 1 << face;
    QTest::newRow("end of a line: the character before")
        << "y = (\nz = 1\n" << 1 << 6 << 1 << "(";
    QTest::newRow("column past the end of the line") << "ab\ncd\n" << 1 << 40 << 1 << "b";
    QTest::newRow("end of the text after a non-BMP character, whole")
        << "s = " + face << 1 << 6 << 1 << face;
    QTest::newRow("empty line: the last character before it")
        << "x = (\n\n" << 2 << 1 << 1 << "(";
    QTest::newRow("empty lines after a non-BMP character")
        << "x = [" + face + "\n\n\n" << 3 << 1 << 1 << face;
    QTest::newRow("line past the end of the text") << "x = (\n" << 5 << 1 << 1 << "(";
    QTest::newRow("first line empty") << "\nx = )\n" << 1 << 1 << 1 << "";
    QTest::newRow("empty text") << "" << 1 << 1 << 1 << "";
}

void TestSyntaxErrorMark::markedCharacter()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, markedLine);
    QFETCH(QString, marked);
    QTextDocument document(text);
    const QList<QTextEdit::ExtraSelection> marks = syntaxErrorSelections(&document, line, column);
    QCOMPARE(marks.size(), 2);
    QCOMPARE(marks[0].cursor.blockNumber() + 1, markedLine);
    QVERIFY(marks[0].format.property(QTextFormat::FullWidthSelection).toBool());
    QCOMPARE(marks[1].cursor.block().blockNumber() + 1, markedLine);
    QCOMPARE(marks[1].cursor.selectedText(), marked);
    QCOMPARE(marks[1].format.underlineStyle(), QTextCharFormat::WaveUnderline);
}

void TestSyntaxErrorMark::syntaxErrorIsMarkedAndCleared()
{
    QTextEdit *editor = window->masterCodeTextEdit;
    window->liveUpdateCheckBox->click();
    QTest::keyClicks(editor, QStringLiteral("x = 1"));
    QVERIFY(editor->extraSelections().isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("y = )"));

    const QString text = editor->toPlainText();
    const int undoSteps = editor->document()->availableUndoSteps();
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: ")));
    const QList<QTextEdit::ExtraSelection> marks = editor->extraSelections();
    QCOMPARE(marks.size(), 2);
    // The line: the whole second line, tinted.
    QCOMPARE(marks[0].cursor.blockNumber(), 1);
    QVERIFY(marks[0].format.property(QTextFormat::FullWidthSelection).toBool());
    QVERIFY(marks[0].format.background().color().alpha() < 255);
    // The position: the ')' in column 5, with a red wavy underline.
    QCOMPARE(marks[1].cursor.selectedText(), QStringLiteral(")"));
    QCOMPARE(marks[1].cursor.selectionStart(), text.indexOf(QLatin1Char(')')));
    QCOMPARE(marks[1].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QVERIFY(marks[1].format.underlineColor().red() > 200);

    // Marking changed neither the text nor the undo history.
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(editor->document()->availableUndoSteps(), undoSteps);

    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, QStringLiteral("2"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("x = 1\ny = 2"));
    QVERIFY(editor->extraSelections().isEmpty());
    // The message goes with the mark: the error no longer holds.
    QCOMPARE(window->statusBar()->currentMessage(), QString());
}

void TestSyntaxErrorMark::markAtEndOfText()
{
    // An error reported at the end of the text (an open bracket) still marks a real place.
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->setPlainText(QStringLiteral("x = 1\nz = (1,\n"));
    window->updateCodeTreeButton->click();
    const QList<QTextEdit::ExtraSelection> marks = editor->extraSelections();
    QCOMPARE(marks.size(), 2);
    QVERIFY(marks[1].cursor.hasSelection());
    QVERIFY(marks[1].cursor.selectionEnd() <= editor->toPlainText().size());
}

void TestSyntaxErrorMark::markGoesWithReplacedText_data()
{
    // Texts that replace the marked one without a run that parses: Clear Code with Live
    // Update off, and an empty file ("No code provided for analysis.").
    QTest::addColumn<bool>("loadEmptyFile");
    QTest::newRow("Clear Code") << false;
    QTest::newRow("empty file selected") << true;
}

void TestSyntaxErrorMark::markGoesWithReplacedText()
{
    QFETCH(bool, loadEmptyFile);
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->setPlainText(QStringLiteral("x = (\n"));
    window->updateCodeTreeButton->click();
    QCOMPARE(editor->extraSelections().size(), 2);

    if (loadEmptyFile) {
        const QString path = writeFile(QStringLiteral("empty.py"), "");
        dialogs->expect(QStringLiteral("open"), QStringLiteral("Select Python file"),
                        QStringLiteral("Python Files (*.py)"), path);
        window->selectFileButton->click();
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("No code provided for analysis."));
    } else {
        window->clearCodeButton->click();
    }
    QVERIFY(editor->toPlainText().isEmpty());
    QVERIFY(editor->extraSelections().isEmpty());
}

QTEST_MAIN(TestSyntaxErrorMark)
#include "test_syntax_error_mark.moc"
