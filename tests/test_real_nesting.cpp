// "Show Real Nesting" in the main window: the tree by Python's real nesting and back, View
// Code, the filter, check marks and export, Follow Cursor, Keep Expanded Entries, Sort by
// Name, tooltips, Live Update and the compare window's change list, driven through the
// window's real controls on the offscreen platform.

#include "code_windows/code_view_window.h"
#include "code_windows/diff_window.h"
#include "code_windows/differences_view.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QAbstractItemModel>
#include <QTreeView>
#include <QtTest>

#include <functional>

namespace {

// Loads one small Python text into a new main window for each test and compares what the window
// shows with real nesting off and on. Most tests go through loadFixture(), which answers the file
// dialog; the compare test puts the text into its two editors itself. The option is switched with
// trigger(), which flips it, so a test has to keep track of the state it is in. Expected rows,
// code excerpts and cursor positions are all tied to the line numbers noted beside the text, so a
// line added or removed there shifts them.
const char *const kFixture =
    "import asyncio\n"                       // 1
    "\n"                                     // 2
    "@register\n"                            // 3
    "class Service:\n"                       // 4
    "    \"\"\"Runs jobs.\"\"\"\n"           // 5
    "    retries = 3\n"                      // 6
    "    class Config:\n"                    // 7
    "        timeout = 5\n"                  // 8
    "    async def run(self):\n"             // 9
    "        def step(n):\n"                 // 10
    "            done = n\n"                 // 11
    "            return done\n"              // 12
    "        if self:\n"                     // 13
    "            result = (1,\n"             // 14
    "                      2)\n"             // 15
    "    def stop(self):\n"                  // 16
    "        pass\n"                         // 17
    "\n"                                     // 18
    "def main():\n"                          // 19
    "    count = 0\n";                       // 20

// Every entry, top-down, as "  name|type|line" indented by depth.
QStringList treeRows(QTreeWidget *tree)
{
    // The lambda is held in a std::function because it calls itself for the children. Each level
    // adds two blanks, so "done" at depth 3 gives "      done|Variable|11", and one list
    // comparison checks names, types, lines, order and nesting together.
    QStringList rows;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        rows << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('|')
                    + item->text(1) + QLatin1Char('|') + item->text(2);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

const QStringList kNestedRows = {
    "Service|Class|4",
    "  retries|Attribute|6",
    "  Config|Class|7",
    "    timeout|Attribute|8",
    "  run|Async Method|9",
    "    step|Function|10",
    "      done|Variable|11",
    "    result|Variable|14",
    "  stop|Method|16",
    "main|Function|19",
    "  count|Variable|20",
};

}  // namespace

// Qt Test finds the private slots by name: init() and cleanup() run around every test function and
// every data row, and a slot ending in _data supplies the rows for the slot of the same name
// without it. QObject has to stay the first base class for moc.
class TestRealNesting : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void optionSwitchesTheTreeBothWays();
    void viewCodeShowsTheEntrysOwnLines_data();
    void viewCodeShowsTheEntrysOwnLines();
    void filterFollowsTheRealNesting();
    void checkMarksAndExport();
    void followCursorKeepExpandedAndSort();
    void liveUpdateKeepsTheFiling();
    void compareWindowFollowsTheOption();

private:
    void loadFixture();
    // Searches the current tree on each call, so a call made after a rebuild does not depend on an
    // item pointer from before it.
    QTreeWidgetItem *entry(const QString &name) { return findEntry(window->resultTree, name); }

    // Lives as long as the test object, which is one for the whole run, so the tests share the
    // folder and jobs.py is written again at each load.
    QTemporaryDir dir_;
};

void TestRealNesting::init()
{
    QVERIFY(dir_.isValid());
    QVERIFY(openWindow());
}

// A dialog announced with expect() that never came up makes closeWindow() fail, and with it the
// test.
void TestRealNesting::cleanup()
{
    QVERIFY(closeWindow());
}

void TestRealNesting::loadFixture()
{
    const QString path = writeFixtureFile(dir_.filePath(QStringLiteral("jobs.py")), kFixture);
    // The answer has to be queued before the click, because the click is what asks for the file.
    dialogs->expect(QStringLiteral("open"), QStringLiteral("Select Python file"),
                    QStringLiteral("Python Files (*.py)"), path);
    window->selectFileButton->click();
}

void TestRealNesting::optionSwitchesTheTreeBothWays()
{
    QAction *option = window->showRealNestingAction;
    QVERIFY(option);
    QCOMPARE(option->text(), QStringLiteral("Show Real Nesting"));
    QVERIFY(option->isCheckable());
    // The other tests rely on this start state: their first trigger() turns the option on.
    QVERIFY(!option->isChecked());
    QMenu *view = nullptr;
    for (QAction *menu : window->menuBar()->actions()) {
        if (menu->text() == QStringLiteral("&View"))
            view = menu->menu();
    }
    // "view" stays null when no menu carries that exact text, mnemonic "&" included; the check for
    // it comes first so that a missing menu fails the test instead of crashing it.
    QVERIFY(view && view->actions().contains(option));

    loadFixture();
    // Off: the tree as the filing by depth gives it: the async method is missing, the
    // function nested in it is a method of the latest class, which is the nested one.
    const QStringList byDepth = {
        "Service|Class|4",
        "Config|Class|7",
        "  step|Method|10",
        "    done|Variable|11",
        "  stop|Method|16",
    };
    QCOMPARE(treeRows(window->resultTree), byDepth);

    option->trigger();  // rebuilds at once, from the text of the latest analysis
    QCOMPARE(treeRows(window->resultTree), kNestedRows);
    QCOMPARE(entry(QStringLiteral("step"))->text(3), QStringLiteral("N/A"));
    // Tooltips: a class's docstring, a variable's statement.
    QCOMPARE(entry(QStringLiteral("Service"))->toolTip(0), QStringLiteral("Runs jobs."));
    QCOMPARE(entry(QStringLiteral("result"))->toolTip(0),
             QStringLiteral("            result = (1,\n                      2)"));

    option->trigger();
    QCOMPARE(treeRows(window->resultTree), byDepth);
    // The analyzer's own class list still holds Service and Config after switching there and back.
    // The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(window->currentAnalyzer()->classes.size(), std::size_t(2));
}

void TestRealNesting::viewCodeShowsTheEntrysOwnLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("function nested in an async method")
        << "step" << "        def step(n):\n            done = n\n            return done";
    QTest::newRow("decorated class, from its class line")
        << "Service" << QString::fromUtf8(kFixture).section('\n', 3, 16);
    QTest::newRow("assignment over two lines")
        << "result" << "            result = (1,\n                      2)";
    QTest::newRow("class attribute") << "retries" << "    retries = 3";
}

void TestRealNesting::viewCodeShowsTheEntrysOwnLines()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    // Switched on before any file is loaded, so here the first tree already has to be nested,
    // without a switch afterwards.
    window->showRealNestingAction->trigger();
    loadFixture();
    QTreeWidgetItem *item = entry(name);
    QVERIFY(item);
    window->resultTree->addCodeViewButton(item)->click();
    const QList<CodeViewWindow *> windows = window->findChildren<CodeViewWindow *>();
    // Each data row has its own main window, so exactly one code window can belong to it.
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first()->textEdit->toPlainText(), code);
}

void TestRealNesting::filterFollowsTheRealNesting()
{
    window->showRealNestingAction->trigger();
    loadFixture();
    QTest::keyClicks(window->filterLineEdit, QStringLiteral("Service.run.step.done"));
    QCOMPARE(visibleRows(window->resultTree),
             (QStringList{"Service", "  run", "    step", "      done"}));
    // Only the match itself is counted; the three parents that stay visible to show its path are
    // not.
    QCOMPARE(window->filterCountLabel->text(), QStringLiteral("1 of 11"));
    // Off, there is no such path: the function hangs under the nested class.
    window->showRealNestingAction->trigger();
    // The filter text is still in place, so switching the option has to apply it to the new tree
    // without another key press.
    QCOMPARE(visibleRows(window->resultTree), QStringList());
    window->filterLineEdit->clear();
    QTest::keyClicks(window->filterLineEdit, QStringLiteral("Config.step"));
    QCOMPARE(visibleRows(window->resultTree), (QStringList{"Config", "  step"}));
}

void TestRealNesting::checkMarksAndExport()
{
    window->showRealNestingAction->trigger();
    loadFixture();
    QTreeWidgetItem *run = entry(QStringLiteral("run"));
    QTreeWidgetItem *step = entry(QStringLiteral("step"));
    QTreeWidgetItem *done = entry(QStringLiteral("done"));
    QVERIFY(run && step && done);
    // Entries with children get check boxes, at every depth.
    QCOMPARE(step->checkState(0), Qt::Unchecked);
    // checkState() also returns Unchecked for an item that has no check box, so only the role's
    // data tells the two apart.
    QVERIFY(step->data(0, Qt::CheckStateRole).isValid());
    QVERIFY(!done->data(0, Qt::CheckStateRole).isValid());

    // One level down, one level up.
    step->setCheckState(0, Qt::Checked);
    QCOMPARE(done->checkState(0), Qt::Checked);
    // "run" has two children, and "result" is still unchecked. The partial mark does not climb
    // further, which is why Service stays unchecked.
    QCOMPARE(run->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(entry(QStringLiteral("Service"))->checkState(0), Qt::Unchecked);

    const QString exportPath = dir_.filePath(QStringLiteral("export.txt"));
    dialogs->expect(QStringLiteral("save"), QStringLiteral("Save File"),
                    QStringLiteral("Text Files (*.txt)"), exportPath);
    window->exportInfoButton->click();
    // The partly checked "run" is not exported, only the two fully checked entries, in tree order.
    QCOMPARE(readBytes(exportPath), QByteArray("step\ndone\n"));

    // Select/Deselect All reaches every entry, module functions included.
    window->selectDeselectAllButton->click();
    dialogs->expect(QStringLiteral("save"), QStringLiteral("Save File"),
                    QStringLiteral("Text Files (*.txt)"), exportPath);
    window->exportInfoButton->click();
    QCOMPARE(readBytes(exportPath),
             QByteArray("Service\nretries\nConfig\ntimeout\nrun\nstep\ndone\nresult\nstop\n"
                        "main\ncount\n"));
}

void TestRealNesting::followCursorKeepExpandedAndSort()
{
    window->showRealNestingAction->trigger();
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    QTreeWidget *tree = window->resultTree;

    // Follow Cursor marks the innermost entry holding the line, to any depth.
    window->followCursorAction->setChecked(true);
    QTextEdit *editor = window->masterCodeTextEdit;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->findBlockByNumber(10).position());  // line 11
    editor->setTextCursor(cursor);
    // Stops the test before the next line would dereference a null item.
    QVERIFY(window->resultTree->markedItem());
    QCOMPARE(window->resultTree->markedItem()->text(0), QStringLiteral("done"));
    cursor.setPosition(editor->document()->findBlockByNumber(14).position());  // line 15
    editor->setTextCursor(cursor);
    QCOMPARE(window->resultTree->markedItem()->text(0), QStringLiteral("result"));
    window->followCursorAction->setChecked(false);

    // Selecting an entry moves the cursor to its line.
    tree->setCurrentItem(entry(QStringLiteral("step")));
    QCOMPARE(editor->textCursor().blockNumber(), 9);

    // Keep Expanded Entries brings back deep entries after a rebuild.
    window->keepExpandedAction->setChecked(true);
    // Starting from a fully collapsed tree leaves exactly three entries expanded, so Config can
    // show that the rebuild does not simply expand everything.
    tree->collapseAll();
    entry(QStringLiteral("Service"))->setExpanded(true);
    entry(QStringLiteral("run"))->setExpanded(true);
    entry(QStringLiteral("step"))->setExpanded(true);
    window->updateCodeTreeButton->click();
    QVERIFY(entry(QStringLiteral("step"))->isExpanded());
    QVERIFY(!entry(QStringLiteral("Config"))->isExpanded());

    // Sort by Name at every depth.
    window->sortByNameAction->setChecked(true);
    QTreeWidgetItem *service = entry(QStringLiteral("Service"));
    QStringList children;
    for (int i = 0; i < service->childCount(); ++i)
        children << service->child(i)->text(0);
    QCOMPARE(children, (QStringList{"Config", "retries", "run", "stop"}));
    // "main" before "Service" shows that case is ignored: by character code the capital S would
    // come first.
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("main"));
}

void TestRealNesting::liveUpdateKeepsTheFiling()
{
    window->showRealNestingAction->trigger();
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("    async def later(): total = 1"));
    const QStringList rows = treeRows(window->resultTree);
    QCOMPARE(rows.mid(rows.size() - 3),
             (QStringList{"  count|Variable|20", "  later|Async Function|21",
                          "    total|Variable|21"}));
    // A text that does not parse leaves the tree; switching the option then files the
    // text of the latest analysis that parsed.
    QTest::keyClicks(editor, QStringLiteral(" +"));
    QCOMPARE(treeRows(window->resultTree), rows);
    // The editor now ends in "total = 1 +", while the source checked below has to end before the
    // plus. A blank typed after the 1 still parses, so trimmed() drops one that may be left at the
    // end.
    window->showRealNestingAction->trigger();
    QCOMPARE(treeRows(window->resultTree).first(), QStringLiteral("Service|Class|4"));
    QVERIFY(window->currentAnalyzer()->source_code.trimmed().endsWith(
        QStringLiteral("later(): total = 1")));
}

void TestRealNesting::compareWindowFollowsTheOption()
{
    window->openCompareWindow();
    DiffWindow *compare = window->diffWindow;
    QVERIFY(compare);
    compare->textEdit1->setPlainText(QString::fromUtf8(kFixture));
    compare->textEdit2->setPlainText(
        QString::fromUtf8(kFixture).replace(QStringLiteral("done = n"),
                                            QStringLiteral("done = n + 1")));
    // The comparison runs on a thread of its own: wait until the list shows the fields.
    auto settle = [](DifferencesView *view) {
        // Lets pending events run first, so that an update they trigger has begun before isBusy()
        // is asked. The result is false if the view is still busy after 20 seconds, and the
        // QVERIFY around each call then fails.
        QTest::qWait(0);
        if (view->isShown())
            view->refresh();
        return QTest::qWaitFor([view] { return !view->isBusy(); }, 20000);
    };
    auto changesOf = [](DifferencesView *view) {
        QStringList rows;
        const QAbstractItemModel *model = view->changeList()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            rows << model->index(i, DifferencesView::KindColumn).data().toString()
                        + QLatin1Char(' ')
                        + model->index(i, DifferencesView::IdentityColumn).data().toString();
        return rows;
    };
    compare->showDifferencesCheckBox->setChecked(true);
    QVERIFY(settle(compare->differences));
    QCOMPARE(changesOf(compare->differences),
             (QStringList{"Method Config.step", "Variable Config.step.done"}));
    window->showRealNestingAction->trigger();
    QVERIFY(settle(compare->differences));
    QCOMPARE(changesOf(compare->differences),
             (QStringList{"Async Method Service.run", "Function Service.run.step",
                          "Variable Service.run.step.done"}));
    // A compare window opened while the option is on starts with it.
    window->openCompareWindow();
    // "compare" keeps pointing to the first window, which is needed again at the end.
    QVERIFY(window->diffWindow != compare);
    window->diffWindow->textEdit1->setPlainText(QStringLiteral("async def f():\n    pass\n"));
    window->diffWindow->showDifferencesCheckBox->setChecked(true);
    QVERIFY(settle(window->diffWindow->differences));
    // Only the left side has text, and an async function is the kind that filing by depth left out
    // of the tree. value(0) yields an empty string for an empty list, so a missing change fails
    // the comparison instead of reading out of range.
    QCOMPARE(changesOf(window->diffWindow->differences).value(0),
             QStringLiteral("Async Function f"));
    window->showRealNestingAction->trigger();
    // The first window is no longer window->diffWindow, yet it has to follow the switch: the
    // option reaches earlier compare windows as well as the latest.
    QVERIFY(settle(compare->differences));
    QCOMPARE(changesOf(compare->differences),
             (QStringList{"Method Config.step", "Variable Config.step.done"}));
}

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestRealNesting)
#include "test_real_nesting.moc"
