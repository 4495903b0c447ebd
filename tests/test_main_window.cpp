// The main window driven through its real controls on the offscreen platform.

#include "code_windows/code_view_window.h"
#include "widgets/line_number_margin.h"
#include "widgets/python_highlighter.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <numeric>

namespace {

const char *const kFixture =
    "class A:\n"                      // 1
    "    def run(self):\n"            // 2
    "        n = 0\n"                 // 3
    "        for i in range(3):\n"    // 4
    "            n += i\n"            // 5
    "        return n\n"              // 6
    "\n"                              // 7
    "\n"                              // 8
    "class B:\n"                      // 9
    "    def stop(self):\n"           // 10
    "        (m) = 1\n";              // 11: no "m =" in the text, so not located

// Passed with every expected open dialog below, so a change of the caption or the filter in the
// window needs just these two constants changed.
const QString kOpenCaption = QStringLiteral("Select Python file");
const QString kOpenFilter = QStringLiteral("Python Files (*.py)");

// The tree's rows in display order, one "name|type|line|parent|depth" text per entry.
QStringList treeRows(QTreeWidget *tree)
{
    // Walks depth first, parent before children, whether or not a branch is expanded. Two results
    // compare equal when the rows have the same text and nesting, even if the items were rebuilt
    // in between, so equality shows unchanged content and not an untouched tree. Column 4 is left
    // out because its button is a widget and not item text.
    QStringList rows;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3),
                            QString::number(depth)}
                    .join(QLatin1Char('|'));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

// Types text key by key; a line feed is a press of Return.
void typeText(QWidget *widget, const QString &text)
{
    // A trailing line feed yields an empty last piece, so "class C:\n    pass\n" is three pieces:
    // two presses of Return with text before each and no keys after the second.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(widget, Qt::Key_Return);
        QTest::keyClicks(widget, lines[i]);
    }
}

// The central layout top to bottom, one text per item; a row lists its items.
QStringList layoutOutline(QLayout *layout)
{
    // A spacer or nested layout has no widget. The casts take that null pointer and give null
    // back, so such an item falls through to the spacer test or to "?". The check box and the push
    // buttons share the QAbstractButton branch, which is why "Live Update" appears among the
    // captions.
    auto describe = [](QLayoutItem *item) -> QString {
        QWidget *widget = item->widget();
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text().isEmpty() ? QStringLiteral("empty label") : label->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            return QStringLiteral("line edit \"%1\"").arg(edit->placeholderText());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            return button->text();
        if (qobject_cast<QTextEdit *>(widget))
            return QStringLiteral("editor");
        if (qobject_cast<QComboBox *>(widget))
            return QStringLiteral("theme selector");
        if (qobject_cast<QTreeWidget *>(widget))
            return QStringLiteral("result tree");
        // A frame that is not a sunken horizontal line gets no text of its own and ends as "?", so
        // a changed separator shows up as a difference in the outline.
        if (auto *frame = qobject_cast<QFrame *>(widget)) {
            if (frame->frameShape() == QFrame::HLine && frame->frameShadow() == QFrame::Sunken)
                return QStringLiteral("sunken line");
        }
        if (item->spacerItem())
            return QStringLiteral("spacer");
        return QStringLiteral("?");
    };
    QStringList outline;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Just horizontal rows are opened up. A nested layout of another kind has no widget and
        // comes out as "?" from describe().
        auto *row = qobject_cast<QHBoxLayout *>(item->layout());
        if (!row) {
            outline << describe(item);
            continue;
        }
        QStringList parts;
        for (int j = 0; j < row->count(); ++j) {
            const QString part = describe(row->itemAt(j));
            // Inside a row the stretch factor replaces the bare word "spacer", so the outline also
            // pins which item takes the spare width: "row: Master Code, stretch 1, Live Update".
            parts << (part == QLatin1String("spacer")
                          ? QStringLiteral("stretch %1").arg(row->stretch(j))
                          : part);
        }
        outline << QStringLiteral("row: ") + parts.join(QStringLiteral(", "));
    }
    return outline;
}

QList<CodeViewWindow *> codeWindows(MainWindow *window)
{
    // The search follows QObject parenthood, so a code window is counted as long as it is a
    // descendant of the main window.
    return window->findChildren<CodeViewWindow *>();
}

}  // namespace

// Qt Test makes one object of this class and runs init() before and cleanup() after every test
// function, and again for every data row. Each run therefore gets a freshly opened window, while
// dir and the files in it last for the whole program. A typical test queues the answer to a file
// dialog, clicks a real button or sends keys, and then compares editor, tree, status bar and
// cursor. Functions ending in _data() supply the rows that the function of the same name fetches.
class TestMainWindow : public QObject, protected MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithItsControls();
    void selectFileFillsEditorAndTree_data();
    void selectFileFillsEditorAndTree();
    void viewCodeShowsEntryCode_data();
    void viewCodeShowsEntryCode();
    void viewCodeOpensIndependentWindows();
    void cancelledDialogChangesNothing();
    void unreadableFileKeepsEditor_data();
    void unreadableFileKeepsEditor();
    void emptyFileKeepsTree();
    void syntaxErrorFileKeepsTree();
    void updateCodeTreeOnEmptyEditorEmptiesTree();
    void clearCodeWithLiveUpdateOff();
    void undoAndRedoWorkOnEditor();
    void liveUpdateOffLeavesTreeAlone();
    void liveUpdateReanalysesEveryEdit();
    void liveUpdateRebuildsOncePerEdit();
    void liveUpdateBadEditKeepsTree();
    void syntaxErrorMessageGoesOnceTheTextParses_data();
    void syntaxErrorMessageGoesOnceTheTextParses();
    void liveUpdateSameWithHighlighting_data();
    void liveUpdateSameWithHighlighting();
    void navigationMovesCursor_data();
    void navigationMovesCursor();
    void navigationNeedsLiveUpdate();
    void navigationPastEndGoesToEnd();
    void rebuildCollapsesAndClearsSelection();
    void shownRowsHaveButtons();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    void loadFixture();

    // Shared by all tests in the run: a file written by one is still there for the next, and a
    // repeated name is written again. The name "missing.py" must stay unused, because one row
    // relies on that file not existing.
    QTemporaryDir dir;
};

// Returns the path to hand to the expected dialog, so that the file exists before the window is
// told to open it.
QString TestMainWindow::writeFile(const QString &name, const QByteArray &bytes)
{
    return writeFixtureFile(dir.filePath(name), bytes);
}

// The answer is queued before the click, because the click itself asks for the file. By the time
// this returns, the editor and the tree are filled, and the tests go on without waiting. Live
// Update is left as the caller set it.
void TestMainWindow::loadFixture()
{
    const QString path = writeFile(QStringLiteral("fixture.py"), kFixture);
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    window->selectFileButton->click();
}

// A failure here keeps the test body from running, so the tests use window and dialogs without
// checking them first.
void TestMainWindow::init()
{
    QVERIFY(dir.isValid());
    QVERIFY(openWindow());
}

// Turns a dialog that was announced but never asked for into a failure. Without this a test could
// pass although its click had not reached the file dialog.
void TestMainWindow::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
}

// Pins the state of a new window before any input. Other tests build on it: they click Live Update
// once to turn it on, which works because the box starts unchecked.
void TestMainWindow::startsWithItsControls()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Nuvrel: Code Tools - Main"));
    QCOMPARE(window->geometry(), QRect(100, 100, 1050, 800));
    QCOMPARE(window->minimumSize(), QSize(800, 600));
    QCOMPARE(window->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(window->font().pointSize(), 10);
    QCOMPARE(window->masterCodeLabel->text(), QStringLiteral("Master Code"));
    QVERIFY(!window->liveUpdateCheckBox->isChecked());
    QVERIFY(!window->liveUpdateCheckBox->isTristate());
    QVERIFY(window->masterCodeTextEdit->toPlainText().isEmpty());

    QStringList captions;
    for (QPushButton *button : window->nineButtons()) {
        captions << button->text();
        QCOMPARE(button->styleSheet(),
                 QStringLiteral("QPushButton {background-color: #3c3f41; color: #ccc; "
                                "border: 1px solid #555;} QPushButton:hover "
                                "{background-color: #555;}"));
    }
    // Comparing the whole list checks the captions, their order and their number in one step.
    QCOMPARE(captions, (QStringList{"Load Project", "Select File", "Export Info", "Clear Code",
                                    "Update Code Tree", "Undo", "Redo", "Select/Deselect All",
                                    "Syntax Highlighter: OFF"}));
    // The window and the tree carry no style sheet while "Light Mode" is selected; the nine
    // buttons have their own from the start.
    QVERIFY(window->styleSheet().isEmpty());
    QVERIFY(window->resultTree->styleSheet().isEmpty());

    // With 15 themes the last index is 14, so the check of itemText(14) also fixes which theme
    // ends the list.
    QCOMPARE(window->themeSelector->count(), 15);
    QCOMPARE(window->themeSelector->currentText(), QStringLiteral("Light Mode"));
    QCOMPARE(window->themeSelector->itemText(14), QStringLiteral("Aurora"));

    QTreeWidget *tree = window->resultTree;
    QCOMPARE(tree->topLevelItemCount(), 0);
    QStringList headers;
    for (int column = 0; column < tree->columnCount(); ++column)
        headers << tree->headerItem()->text(column);
    QCOMPARE(headers, (QStringList{"Name", "Type", "Line", "Parent", "View Code"}));
    // The last column stretches to the tree's right edge, so it is at least its 100 pixels.
    const int widths[] = {300, 100, 70, 200};
    for (int column = 0; column < 4; ++column)
        QCOMPARE(tree->columnWidth(column), widths[column]);
    QVERIFY(tree->columnWidth(4) >= 100);

    QCOMPARE(layoutOutline(window->centralWidget()->layout()),
             (QStringList{"row: Master Code, stretch 1, Live Update", "editor",
                          "row: Load Project, Select File, Export Info, Clear Code, "
                          "Update Code Tree",
                          "sunken line",
                          "row: Undo, Redo, Select/Deselect All, Syntax Highlighter: OFF, "
                          "theme selector",
                          "row: line edit \"Filter entries\", empty label",
                          "result tree"}));
}

void TestMainWindow::selectFileFillsEditorAndTree_data()
{
    // With Live Update on the text change runs a second analysis: the outcome is the same.
    QTest::addColumn<bool>("liveUpdate");
    QTest::newRow("Live Update off") << false;
    QTest::newRow("Live Update on") << true;
}

void TestMainWindow::selectFileFillsEditorAndTree()
{
    QFETCH(bool, liveUpdate);
    if (liveUpdate)
        window->liveUpdateCheckBox->click();
    loadFixture();
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(kFixture));
    QCOMPARE(window->currentFilePath(), dir.filePath(QStringLiteral("fixture.py")));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Selected file: ") + dir.filePath(QStringLiteral("fixture.py")));
    // The fixture has two assignments to n and a loop variable i, yet n has one row, at the line
    // where it is first set, and i has none. The entry m is listed although its line could not be
    // found, with "N/A" in its place.
    QCOMPARE(treeRows(window->resultTree),
             (QStringList{"A|Class|1|N/A|0", "run|Method|2|N/A|1", "n|Variable|3|N/A|2",
                          "B|Class|9|N/A|0", "stop|Method|10|N/A|1",
                          "m|Variable|N/A|N/A|2"}));
    QVERIFY(!window->resultTree->topLevelItem(0)->isExpanded());
}

void TestMainWindow::viewCodeShowsEntryCode_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("firstLine");  // the margin numbers the lines as the file does
    QTest::newRow("class") << "A"
                           << "class A:\n    def run(self):\n        n = 0\n"
                              "        for i in range(3):\n            n += i\n"
                              "        return n"
                           << 1;
    QTest::newRow("method") << "run"
                            << "    def run(self):\n        n = 0\n"
                               "        for i in range(3):\n            n += i\n"
                               "        return n"
                            << 2;
    QTest::newRow("variable") << "n" << "        n = 0" << 3;
    QTest::newRow("last method") << "stop" << "    def stop(self):\n        (m) = 1" << 10;
    QTest::newRow("variable not located") << "m" << "Variable context not directly available."
                                          << 1;
}

void TestMainWindow::viewCodeShowsEntryCode()
{
    QFETCH(QString, entry);
    QFETCH(QString, code);
    QFETCH(int, firstLine);
    loadFixture();
    QTreeWidget *tree = window->resultTree;
    // Buttons are promised for shown rows, so both levels above the variables are opened before
    // itemWidget() is asked. An item under a collapsed parent may have none yet.
    tree->topLevelItem(0)->setExpanded(true);
    tree->topLevelItem(0)->child(0)->setExpanded(true);
    tree->topLevelItem(1)->setExpanded(true);
    tree->topLevelItem(1)->child(0)->setExpanded(true);

    QTreeWidgetItem *item = findEntry(tree, entry);
    QVERIFY(item);
    auto *button = qobject_cast<QPushButton *>(tree->itemWidget(item, 4));
    QVERIFY2(button, "a shown row has its View Code button");
    QCOMPARE(button->text(), QStringLiteral("View Code"));
    QCOMPARE(button->size(), QSize(80, 22));
    // The caption belongs to the button alone. Text in the cell as well would be drawn behind it.
    QVERIFY(item->text(4).isEmpty());

    QTest::mouseClick(button, Qt::LeftButton);
    const QList<CodeViewWindow *> windows = codeWindows(window);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->windowTitle(), QStringLiteral("Nuvrel: Coding Tools - ") + entry);
    QCOMPARE(windows.first()->textEdit->toPlainText(), code);
    QVERIFY(windows.first()->isVisible());
    QVERIFY(!windows.first()->isModal());
    // The margin's numbers are read once the window is on screen, since they describe the lines it
    // shows.
    QVERIFY(QTest::qWaitForWindowExposed(windows.first()));
    std::vector<int> numbers;
    for (const LineNumberMargin::Number &number :
         windows.first()->textEdit->lineNumberMargin()->numbersShown())
        numbers.push_back(number.line);
    // One number per line of code, which is one more than the line feeds. For "stop" the code has
    // one line feed and firstLine is 10, so the margin must show 10 and 11.
    std::vector<int> expected(static_cast<std::size_t>(code.count('\n') + 1));
    std::iota(expected.begin(), expected.end(), firstLine);
    QCOMPARE(numbers, expected);
}

// Two clicks on the same button give two windows, each with its own copy of the text, and neither
// is linked back to the editor.
void TestMainWindow::viewCodeOpensIndependentWindows()
{
    loadFixture();
    QTreeWidget *tree = window->resultTree;
    auto *button = qobject_cast<QPushButton *>(tree->itemWidget(tree->topLevelItem(0), 4));
    QVERIFY(button);
    button->click();
    button->click();
    QList<CodeViewWindow *> windows = codeWindows(window);
    QCOMPARE(windows.size(), 2);

    // Editing one window touches neither the other, the editor nor the tree.
    const QStringList rowsBefore = treeRows(tree);
    // With everything selected, the first key typed replaces the old text, so this window ends up
    // with none of class A.
    windows[0]->textEdit->selectAll();
    typeText(windows[0]->textEdit, QStringLiteral("class Z:\n    def zz(self): pass"));
    QCOMPARE(windows[1]->textEdit->toPlainText().left(8), QStringLiteral("class A:"));
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(kFixture));
    QCOMPARE(treeRows(tree), rowsBefore);

    // The button keeps the text of the entry it was made for, also after later edits.
    window->masterCodeTextEdit->setPlainText(QStringLiteral("class C:\n    pass\n"));
    button->click();
    windows = codeWindows(window);
    QCOMPARE(windows.size(), 3);
    QCOMPARE(windows.last()->textEdit->toPlainText().left(8), QStringLiteral("class A:"));
}

// An empty path is the dialog's answer for a cancel. Text, tree and message stay as they were, but
// currentFilePath() does become empty, so code that uses the path cannot assume it still names the
// loaded file.
void TestMainWindow::cancelledDialogChangesNothing()
{
    loadFixture();
    const QStringList rowsBefore = treeRows(window->resultTree);
    const QString statusBefore = window->statusBar()->currentMessage();
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, QString());
    window->selectFileButton->click();
    QVERIFY(window->currentFilePath().isEmpty());
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(kFixture));
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
    QCOMPARE(window->statusBar()->currentMessage(), statusBefore);
}

void TestMainWindow::unreadableFileKeepsEditor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // null: the file does not exist
    QTest::addColumn<QString>("reason");
    // A null byte array marks a file that is not to be written. It differs from an empty one,
    // which would stand for an existing file of no bytes.
    QTest::newRow("missing") << "missing.py" << QByteArray() << "No such file";
    // The offset counts from 0: x, space, =, space and the quote take bytes 0 to 4, so the first
    // bad byte is at 5.
    QTest::newRow("not UTF-8") << "latin1.py" << QByteArray("x = '\xe9t\xe9'\n")
                               << "not valid UTF-8 (byte offset 5)";
    // The length is given because the constructor would otherwise stop at the NUL. The first line
    // has 6 bytes and the second 8, which makes 14. Columns count from 1, unlike the byte offset
    // above: "y = " fills columns 1 to 4 and the NUL stands in column 5.
    QTest::newRow("NUL") << "nul.py" << QByteArray("x = 1\ny = \0 2\n", 14)
                         << "NUL character (line 2, column 5)";
}

// A file that cannot be read must be refused before anything in the window is replaced. The
// message has to name both the path and the reason, as the editor still shows the earlier text.
void TestMainWindow::unreadableFileKeepsEditor()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    loadFixture();
    // The user's own edits must survive as well as the loaded text.
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("# mine"));
    const QString typed = window->masterCodeTextEdit->toPlainText();
    const QStringList rowsBefore = treeRows(window->resultTree);

    const QString path = bytes.isNull() ? dir.filePath(name) : writeFile(name, bytes);
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    window->selectFileButton->click();

    QCOMPARE(window->masterCodeTextEdit->toPlainText(), typed);
    // The typed text can still be undone, which shows that the editor was not filled again with
    // the same text: that would have reset its history.
    QVERIFY(window->masterCodeTextEdit->document()->isUndoAvailable());
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
    const QString status = window->statusBar()->currentMessage();
    QVERIFY2(status.contains(path) && status.contains(reason), qPrintable(status));
}

// Opening an empty file does empty the editor but leaves the old rows in the tree. This differs
// from Update Code Tree on an empty editor, which removes them, as
// updateCodeTreeOnEmptyEditorEmptiesTree() checks.
void TestMainWindow::emptyFileKeepsTree()
{
    loadFixture();
    const QStringList rowsBefore = treeRows(window->resultTree);
    const QString path = writeFile(QStringLiteral("empty.py"), QByteArray(""));
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    window->selectFileButton->click();
    QVERIFY(window->masterCodeTextEdit->toPlainText().isEmpty());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("No code provided for analysis."));
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
}

// The file is readable, so its text goes into the editor, but it does not parse. Tree and analyzer
// then still belong to the text loaded before.
void TestMainWindow::syntaxErrorFileKeepsTree()
{
    loadFixture();
    const QStringList rowsBefore = treeRows(window->resultTree);
    const analysis::PythonCodeAnalyzer *analyzerBefore = window->currentAnalyzer();
    const QByteArray bad = "class Bad:\n    def f(self:\n        pass\n";
    const QString path = writeFile(QStringLiteral("bad.py"), bad);
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    window->selectFileButton->click();
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(bad));
    const QString status = window->statusBar()->currentMessage();
    QVERIFY2(status.startsWith(QStringLiteral("Syntax error in code: ")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("(line 2, column")), qPrintable(status));
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
    // Compares the pointers: a failed analysis must leave the very same analyzer in place and not
    // install a new one.
    QCOMPARE(window->currentAnalyzer(), analyzerBefore);
}

// With Live Update off, clearing the editor leaves the rows alone; it is the button that removes
// them. The "Selected file" message outlives both steps.
void TestMainWindow::updateCodeTreeOnEmptyEditorEmptiesTree()
{
    loadFixture();
    window->masterCodeTextEdit->clear();
    window->updateCodeTreeButton->click();
    QCOMPARE(window->resultTree->topLevelItemCount(), 0);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Selected file: ") + dir.filePath(QStringLiteral("fixture.py")));
}

void TestMainWindow::clearCodeWithLiveUpdateOff()
{
    loadFixture();
    window->clearCodeButton->click();
    QVERIFY(window->masterCodeTextEdit->toPlainText().isEmpty());
    // Undone, the text comes back whole (test_undoable_replacements goes through it).
    QVERIFY(window->masterCodeTextEdit->isUndoAvailable());
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
    // sourceCode() still gives the fixture although the editor is empty, so it follows the last
    // analysis and not the editor. Tree and source stay in step until the button runs the next
    // analysis.
    QCOMPARE(window->sourceCode(), QString::fromUtf8(kFixture));
    window->updateCodeTreeButton->click();
    QCOMPARE(window->resultTree->topLevelItemCount(), 0);
}

// Keys typed in a row are merged into one undo step, so one click removes all of "x = 1" and one
// click brings it back.
void TestMainWindow::undoAndRedoWorkOnEditor()
{
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("x = 1"));
    window->undoButton->click();
    QVERIFY(window->masterCodeTextEdit->toPlainText().isEmpty());
    window->redoButton->click();
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("x = 1"));
}

// The typed text would parse and give a third class, so unchanged rows can only mean that no
// analysis took it up.
void TestMainWindow::liveUpdateOffLeavesTreeAlone()
{
    loadFixture();
    const QStringList rowsBefore = treeRows(window->resultTree);
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    typeText(window->masterCodeTextEdit, QStringLiteral("class C:\n    pass\n"));
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
}

void TestMainWindow::liveUpdateReanalysesEveryEdit()
{
    loadFixture();
    window->liveUpdateCheckBox->click();
    QVERIFY(window->liveUpdateCheckBox->isChecked());
    // Loading the file may leave undo steps of its own. This count is where the undo loop below
    // has to stop; going further would undo the load and the comparison with the fixture would
    // fail.
    const int loadedSteps = window->masterCodeTextEdit->document()->availableUndoSteps();
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("class C"));
    // "class C" alone does not parse yet; the colon completes it.
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
    typeText(window->masterCodeTextEdit, QStringLiteral(":\n    pass"));
    QCOMPARE(window->resultTree->topLevelItemCount(), 3);
    QCOMPARE(window->resultTree->topLevelItem(2)->text(0), QStringLiteral("C"));
    QCOMPARE(window->resultTree->topLevelItem(2)->text(2), QStringLiteral("12"));

    // Undo runs through the same road; Clear Code empties the tree.
    while (window->masterCodeTextEdit->document()->availableUndoSteps() > loadedSteps)
        window->undoButton->click();
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(kFixture));
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
    window->clearCodeButton->click();
    QCOMPARE(window->resultTree->topLevelItemCount(), 0);
}

// Live Update is switched on, off and on again before the edit. If switching it on added a second
// connection without the first having been removed, a single key would rebuild the tree twice.
void TestMainWindow::liveUpdateRebuildsOncePerEdit()
{
    loadFixture();
    window->liveUpdateCheckBox->click();
    window->liveUpdateCheckBox->click();
    window->liveUpdateCheckBox->click();
    QVERIFY(window->liveUpdateCheckBox->isChecked());
    // Created after the clicks, so it counts rebuilds caused by edits and none caused by the check
    // box. A rebuild shows as a model reset.
    QSignalSpy rebuilds(window->resultTree->model(), &QAbstractItemModel::modelReset);
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    // A space on the empty last line still leaves text that parses. That is needed here, because
    // an edit that does not parse keeps the old tree and would count as no rebuild.
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Space);
    QCOMPARE(rebuilds.count(), 1);

    // Off again: edits do not rebuild at all.
    window->liveUpdateCheckBox->click();
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Space);
    QCOMPARE(rebuilds.count(), 1);
}

void TestMainWindow::liveUpdateBadEditKeepsTree()
{
    loadFixture();
    window->liveUpdateCheckBox->click();
    const QStringList rowsBefore = treeRows(window->resultTree);
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    // The first two keys, "d" and "de", still parse as plain names, so the tree may be rebuilt on
    // the way, but with the same rows. From "def" on the text no longer parses and the last good
    // tree stays.
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("def broken(:"));
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: ")));
    QCOMPARE(treeRows(window->resultTree), rowsBefore);
}

// "Syntax error in code: ..." stays only while it holds: the next analysis that parses takes
// it away, whichever way it runs. A message of another kind stays.
void TestMainWindow::syntaxErrorMessageGoesOnceTheTextParses_data()
{
    QTest::addColumn<QString>("how");  // "live update", "F5" or "button"
    QTest::newRow("live update") << "live update";
    QTest::newRow("F5") << "F5";
    QTest::newRow("Update Code Tree") << "button";
}

void TestMainWindow::syntaxErrorMessageGoesOnceTheTextParses()
{
    QFETCH(QString, how);
    loadFixture();
    const QString selected = window->statusBar()->currentMessage();
    QVERIFY(selected.startsWith(QStringLiteral("Selected file: ")));
    // For the "live update" row this does nothing on purpose: the key typed just before has
    // already run the analysis. The other two rows need this explicit step.
    const auto analyse = [&] {
        if (how == QLatin1String("F5"))
            QTest::keyClick(window->masterCodeTextEdit, Qt::Key_F5);
        else if (how == QLatin1String("button"))
            window->updateCodeTreeButton->click();
    };
    window->liveUpdateCheckBox->setChecked(how == QLatin1String("live update"));
    // Without a syntax error the message stays.
    window->masterCodeTextEdit->setFocus();
    analyse();
    QCOMPARE(window->statusBar()->currentMessage(), selected);

    QTest::keyClicks(window->masterCodeTextEdit, "(");
    analyse();
    QVERIFY2(window->statusBar()->currentMessage().startsWith("Syntax error in code: "),
             qPrintable(window->statusBar()->currentMessage()));
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Backspace);
    analyse();
    // The bar ends up empty. The "Selected file" message that the syntax error replaced is not
    // brought back.
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
}

void TestMainWindow::liveUpdateSameWithHighlighting_data()
{
    QTest::addColumn<bool>("highlighting");
    QTest::newRow("highlighting on") << true;
    QTest::newRow("highlighting off") << false;
}

// Highlighting only changes how the text looks: with it on, every edit runs one analysis,
// the colouring that goes on in idle time runs none, and undo steps are the same as without.
void TestMainWindow::liveUpdateSameWithHighlighting()
{
    QFETCH(bool, highlighting);
    window->setPythonHighlighting(highlighting);
    CodeEdit *editor = window->masterCodeTextEdit;
    // Long enough that the colouring of an edit at the top goes on in idle time, once the
    // lines were laid out in the window. The first line is empty: the keys typed there make
    // a statement of their own.
    QString text = QStringLiteral("\nclass A:\n    def f(self):\n");
    // Three times the number of lines coloured in one run, so one run cannot finish the text and
    // some work is left for idle time.
    for (int i = 0; i < 3 * PythonHighlighter::kLinesPerRun; ++i)
        text += QStringLiteral("        x%1 = %1\n").arg(i);
    editor->setPlainText(text);
    // Waits in the event loop until the last line has been laid out. Then the colouring is
    // completed at once, so nothing is pending from the load when the keys are typed.
    QTRY_VERIFY(editor->document()->lastBlock().layout()->lineCount() > 0);
    editor->highlighter()->finishPendingLines();
    window->liveUpdateCheckBox->click();
    // The spies start after the text is set and Live Update is on, so the counts below begin at 0
    // and hold the typed keys alone.
    QSignalSpy changes(editor, &QTextEdit::textChanged);
    QSignalSpy rebuilds(window->resultTree->model(), &QAbstractItemModel::modelReset);

    // "z", "z " and "z = ''" parse; the rest do not. The last key opens a string that runs
    // over every line after it.
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("z = '''"));
    // Seven keys make seven text changes. Three of the resulting texts parse, so there are three
    // rebuilds; the other four keep the tree.
    QCOMPARE(changes.count(), 7);
    QCOMPARE(rebuilds.count(), 3);
    // With highlighting on, the opened string changes the colour of every line below, so lines
    // must still be waiting. With it off nothing may wait. Once the wait below ends, the same
    // counts show that the colouring neither reported a text change nor rebuilt the tree.
    QCOMPARE(editor->highlighter()->hasPendingLines(), highlighting);
    QTRY_VERIFY(!editor->highlighter()->hasPendingLines());
    QCOMPARE(changes.count(), 7);
    QCOMPARE(rebuilds.count(), 3);
    QCOMPARE(editor->toPlainText(), QStringLiteral("z = '''") + text);

    // The seven keys form one undo step, so one click restores the whole text. That is the eighth
    // change and, as the text parses again, the fourth rebuild. Colouring must not have added a
    // step of its own.
    QCOMPARE(editor->document()->availableUndoSteps(), 1);
    window->undoButton->click();
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(changes.count(), 8);
    QCOMPARE(rebuilds.count(), 4);
    QVERIFY(!editor->document()->isUndoAvailable());
    QTRY_VERIFY(!editor->highlighter()->hasPendingLines());
    QCOMPARE(changes.count(), 8);
}

// The target is the start of the line and not the name: "run" is indented by four, yet column 0 is
// expected.
void TestMainWindow::navigationMovesCursor_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");  // from 0, in the line
    QTest::newRow("class") << "B" << 9 << 0;
    QTest::newRow("method") << "run" << 2 << 0;
    QTest::newRow("variable") << "n" << 3 << 0;
    // Its line shows "N/A": the cursor stays where it was, in line 5 after "    ".
    QTest::newRow("variable not located") << "m" << 5 << 4;
}

void TestMainWindow::navigationMovesCursor()
{
    QFETCH(QString, entry);
    QFETCH(int, line);
    QFETCH(int, column);
    loadFixture();
    window->liveUpdateCheckBox->click();
    QTextEdit *editor = window->masterCodeTextEdit;
    QTextCursor start(editor->document()->findBlockByNumber(4));
    start.setPosition(start.position() + 4);
    editor->setTextCursor(start);

    QTreeWidget *tree = window->resultTree;
    // A widget has keyboard focus only while its window is active. Without this wait the last
    // check could fail for reasons unrelated to navigation.
    QVERIFY(QTest::qWaitForWindowActive(window));
    tree->setFocus();
    tree->expandAll();
    QTreeWidgetItem *item = findEntry(tree, entry);
    QVERIFY(item);
    tree->setCurrentItem(item);
    const QTextCursor cursor = editor->textCursor();
    QCOMPARE(cursor.blockNumber() + 1, line);
    QCOMPARE(cursor.positionInBlock(), column);
    QVERIFY(!cursor.hasSelection());
    QVERIFY2(tree->hasFocus(), "keyboard focus stays in the tree");
}

// The counterpart of navigationMovesCursor(): the item does become the current one, so the
// selection worked, but with Live Update off the cursor stays at the end.
void TestMainWindow::navigationNeedsLiveUpdate()
{
    loadFixture();
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    const int end = window->masterCodeTextEdit->textCursor().position();
    QTreeWidgetItem *run = findEntry(window->resultTree, QStringLiteral("run"));
    QVERIFY(run);
    window->resultTree->setCurrentItem(run);
    QCOMPARE(window->resultTree->currentItem(), run);
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), end);
}

void TestMainWindow::navigationPastEndGoesToEnd()
{
    loadFixture();
    window->liveUpdateCheckBox->click();
    // Replace the text with one that does not parse: the tree keeps entries of the old text,
    // whose lines are now past the end.
    QTextCursor paste(window->masterCodeTextEdit->document());
    paste.select(QTextCursor::Document);
    // The edit block joins the removal and the insertion into one text change. Without it Live
    // Update would first analyse an empty text, which empties the tree, and no entry of the old
    // text would be left to select.
    paste.beginEditBlock();  // one edit, as a paste over the whole text is
    paste.removeSelectedText();
    paste.insertText(QStringLiteral("x = ("));
    paste.endEditBlock();
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
    window->masterCodeTextEdit->moveCursor(QTextCursor::Start);
    QTreeWidgetItem *stop = findEntry(window->resultTree, QStringLiteral("stop"));
    QVERIFY(stop);
    window->resultTree->setCurrentItem(stop);
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), 5);

    // Lines count from 1, so 0 lies before the text and leads to its start; a number far too large
    // leads to the end.
    window->navigateToLine(0);
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), 0);
    window->navigateToLine(1000000);
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), 5);
}

void TestMainWindow::rebuildCollapsesAndClearsSelection()
{
    loadFixture();
    window->liveUpdateCheckBox->click();
    window->resultTree->topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem *n = findEntry(window->resultTree, QStringLiteral("n"));
    QVERIFY(n);
    // Selecting n also moves the editor's cursor, because Live Update is on. The cursor is
    // therefore put at the end after this and not before.
    window->resultTree->setCurrentItem(n);
    QVERIFY(!window->resultTree->selectedItems().isEmpty());
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    const int end = window->masterCodeTextEdit->textCursor().position();
    // The space still parses, so the tree is rebuilt and the old items are gone: n must not be
    // used from here on.
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Space);
    QVERIFY(window->resultTree->selectedItems().isEmpty());
    QVERIFY(!window->resultTree->topLevelItem(0)->isExpanded());
    // The cursor has moved by the typed space and nothing else. Losing the current item during a
    // rebuild must not count as a choice in the tree and send the cursor elsewhere.
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), end + 1);
}

void TestMainWindow::shownRowsHaveButtons()
{
    // Many classes, so most rows are out of sight at first.
    QByteArray code;
    for (int i = 0; i < 300; ++i)
        code += "class K" + QByteArray::number(i) + ":\n    def m(self):\n        v = 1\n";
    const QString path = writeFile(QStringLiteral("many.py"), code);
    dialogs->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    window->selectFileButton->click();
    QTreeWidget *tree = window->resultTree;
    QCOMPARE(tree->topLevelItemCount(), 300);

    // Walks the rows from the top of the view down to its lower edge and returns the first
    // complaint, or an empty string if there is none. Comparing with an empty string makes a
    // failing test print that complaint. At least four rows must have been seen, so a view without
    // rows cannot pass.
    auto checkShownRows = [tree] {
        int shown = 0;
        const int bottom = tree->viewport()->height();
        for (QTreeWidgetItem *item = tree->itemAt(0, 0);
             item && tree->visualItemRect(item).top() < bottom; item = tree->itemBelow(item)) {
            ++shown;
            auto *button = qobject_cast<QPushButton *>(tree->itemWidget(item, 4));
            if (!button)
                return QStringLiteral("row %1 has no button").arg(item->text(0));
            // Row and button are both measured in the viewport's coordinates. A button left behind
            // at an old scroll position would miss its row.
            if (tree->visualItemRect(item).intersected(button->geometry()).isEmpty())
                return QStringLiteral("button of %1 is not on its row").arg(item->text(0));
        }
        return shown > 3 ? QString() : QStringLiteral("too few rows shown: %1").arg(shown);
    };
    QCOMPARE(checkShownRows(), QString());

    // From here on the view changes in turn by scrolling, expanding and growing. Each brings rows
    // into sight that had no need of a button before, and the check follows directly, without
    // waiting for the event loop.
    tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
    QCOMPARE(checkShownRows(), QString());

    QTreeWidgetItem *last = tree->topLevelItem(299);
    last->setExpanded(true);
    last->child(0)->setExpanded(true);
    tree->scrollToItem(last->child(0)->child(0));
    QCOMPARE(checkShownRows(), QString());

    window->resize(window->width(), window->height() + 300);
    QCOMPARE(checkShownRows(), QString());

    // The deepest row's button opens its own line.
    auto *button = qobject_cast<QPushButton *>(tree->itemWidget(last->child(0)->child(0), 4));
    QVERIFY(button);
    button->click();
    QCOMPARE(codeWindows(window).size(), 1);
    QCOMPARE(codeWindows(window).first()->textEdit->toPlainText(),
             QStringLiteral("        v = 1"));
}

// Supplies main(), which creates the application object before the tests run. The generated file
// included after it is needed because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
