// Finding one's way in the result tree: the filter box, Follow Cursor, Expand/Collapse All,
// Keep Expanded Entries, module functions, docstring tooltips and Sort by Name, driven
// through the main window's real controls on the offscreen platform.

#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

const char *const kFixture =
    "def helper():\n"                 // 1
    "    return 1\n"                  // 2
    "\n"                              // 3
    "class Decimal:\n"                // 4
    "    \"\"\"Decimal docs.\"\"\"\n" // 5
    "    def to_eng_string(self):\n"  // 6
    "        text = 1\n"              // 7
    "        return text\n"           // 8
    "    def quantize(self):\n"       // 9
    "        prop = 2\n"              // 10
    "        prop = 3\n"              // 11
    "    def quantize(self):\n"       // 12: a second sibling of one name
    "        other = 4\n"             // 13
    "\n"                              // 14
    "def zeta():\n"                   // 15
    "    pass\n"                      // 16
    "\n"                              // 17
    "class alpha:\n"                  // 18
    "    def Beta(self):\n"           // 19
    "        q = 1\n";                // 20

// Every entry, top-down, whatever is shown.
QList<QTreeWidgetItem *> allEntries(QTreeWidget *tree)
{
    // Walks depth first, so a parent comes before its children and the order is that of the screen
    // with everything open. It goes by the items and not by what is visible, so hidden and
    // collapsed entries are included.
    QList<QTreeWidgetItem *> items;
    // A std::function, because the lambda has to call itself by name and an auto variable cannot
    // be used in its own initializer.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        items << item;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return items;
}

// Joins name and kind, as in "Decimal|Class", so that one comparison checks the order of the
// entries and whether each is a class or a function.
QStringList topLevelNames(QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0) + QLatin1Char('|')
                     + tree->topLevelItem(i)->text(1);
    return names;
}

// Adds the line from column 2, as in "quantize@12", because the two methods named quantize cannot
// be told apart by name.
QStringList childNames(QTreeWidgetItem *item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0) + QLatin1Char('@') + item->child(i)->text(2);
    return names;
}

void moveCursorToLine(QTextEdit *editor, int line)
{
    // textCursor() returns a copy, so moving it has no effect on the editor until setTextCursor()
    // hands it back. Lines count from 1 in these tests and blocks from 0, hence the subtraction.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(editor->document()->findBlockByNumber(line - 1).position() + 2);
    editor->setTextCursor(cursor);
}

}  // namespace

// Every test gets a new window from init(), loads kFixture through loadFixture(), works a control
// and then reads the tree back. Most comparisons go through visibleRows(), which lists the shown
// rows with two spaces of indentation per level, so nesting and visibility are checked together. A
// rebuild replaces the tree's items, so tests that cause one look their entries up again instead
// of keeping pointers. Live Update is switched on where typing is meant to rebuild the tree.
class TestTreeNavigation : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterShowsMatchesWithTheirParents_data();
    void filterShowsMatchesWithTheirParents();
    void clearingTheFilterShowsEveryEntryCollapsed();
    void filterIsAppliedAgainAfterALiveRebuild();
    void filterLeavesChecksRecordsAndEditorAlone();
    void filterBoxShortcutAndEscape();

    void followCursorMarksTheInnermostEntry_data();
    void followCursorMarksTheInnermostEntry();
    void followCursorIsRedoneAfterARebuild();

    void expandAndCollapseAll();
    void keepExpandedEntriesAcrossALiveRebuild();
    void withoutKeepExpandedARebuildCollapses();

    void moduleFunctionsStandAmongClasses();
    void tooltipsShowDocstringsAndLines();
    void sortByNameAndBack();

private:
    // Loads kFixture through Select File.
    void loadFixture(const QByteArray &text = kFixture);
    // One directory for the whole run, removed when the test object goes. The tests share it, and
    // loading a fixture writes the same nav.py again.
    QTemporaryDir dir_;
};

void TestTreeNavigation::init()
{
    QVERIFY(dir_.isValid());
    QVERIFY(openWindow());
}

// The result is checked here as well, so a problem found while closing the window fails the test
// that caused it.
void TestTreeNavigation::cleanup()
{
    QVERIFY(closeWindow());
}

// Goes through the button and its dialog instead of calling the analysis, so the text takes the
// same path as a user's file.
void TestTreeNavigation::loadFixture(const QByteArray &text)
{
    const QString path = writeFixtureFile(dir_.filePath(QStringLiteral("nav.py")), text);
    // The answer has to be queued before the click, because the dialog is asked for while the
    // click is being handled.
    dialogs->expect(QStringLiteral("open"), QStringLiteral("Select Python file"),
                    QStringLiteral("Python Files (*.py)"), path);
    window->selectFileButton->click();
}

// The count is that of matching entries out of the 11, without the parents shown to give them a
// place: "oth" shows three rows but counts "1 of 11".
void TestTreeNavigation::filterShowsMatchesWithTheirParents_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("count");

    QTest::newRow("substring") << "quant"
                               << QStringList{"Decimal", "  quantize", "  quantize"}
                               << "2 of 11";
    QTest::newRow("case-insensitive") << "QUANT"
                                      << QStringList{"Decimal", "  quantize", "  quantize"}
                                      << "2 of 11";
    QTest::newRow("variable under its method")
        << "oth" << QStringList{"Decimal", "  quantize", "    other"} << "1 of 11";
    // A dot splits the filter into parts that are matched along the path from parent to child,
    // each as a piece of a name.
    QTest::newRow("dotted path") << "Decimal.to_eng"
                                 << QStringList{"Decimal", "  to_eng_string"} << "1 of 11";
    // The part before the dot is empty and so matches whatever parent there is; both prop entries
    // pass.
    QTest::newRow("leading dot: any parent")
        << ".prop" << QStringList{"Decimal", "  quantize", "    prop", "    prop"} << "2 of 11";
    // The piece "al" is found in Decimal as well as in alpha, but Decimal has no method containing
    // "be", so one path remains.
    QTest::newRow("three parts") << "al.be.q" << QStringList{"alpha", "  Beta", "    q"}
                                 << "1 of 11";
    // Both pieces exist in the tree, but quantize is not a child of alpha, so nothing is shown.
    QTest::newRow("path that does not hold") << "alpha.quant" << QStringList{} << "0 of 11";
    QTest::newRow("no match") << "zzz" << QStringList{} << "0 of 11";
}

void TestTreeNavigation::filterShowsMatchesWithTheirParents()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, visible);
    QFETCH(QString, count);
    loadFixture();
    // Types one character at a time, so the filter passes through its shorter forms first and the
    // result must not depend on them.
    QTest::keyClicks(window->filterLineEdit, filter);
    QCOMPARE(visibleRows(window->resultTree), visible);
    QCOMPARE(window->filterCountLabel->text(), count);
}

void TestTreeNavigation::clearingTheFilterShowsEveryEntryCollapsed()
{
    loadFixture();
    QTest::keyClicks(window->filterLineEdit, QStringLiteral("prop"));
    // "prop" leaves four rows: Decimal, quantize and the two prop entries. The check makes sure
    // the filter did something before it is cleared.
    QVERIFY(visibleRows(window->resultTree).size() < 5);
    window->filterLineEdit->clear();
    QCOMPARE(visibleRows(window->resultTree), (QStringList{"Decimal", "alpha"}));
    QCOMPARE(window->filterCountLabel->text(), QString());
    // Children of a collapsed entry are missing from visibleRows() whether hidden or not, so the
    // hidden flag is checked entry by entry.
    for (QTreeWidgetItem *item : allEntries(window->resultTree))
        QVERIFY2(!item->isHidden(), qPrintable(item->text(0)));
}

// A rebuild creates new items that know nothing of the filter, so it has to be applied to them
// again without the filter text changing.
void TestTreeNavigation::filterIsAppliedAgainAfterALiveRebuild()
{
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    QTest::keyClicks(window->filterLineEdit, QStringLiteral("quant"));

    // A new method matching the filter, typed at the end of the text.
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->moveCursor(QTextCursor::End);
    // The four leading spaces make this a method of alpha, the last class in the text. That adds
    // one entry and one match, so the count goes from "2 of 11" to "3 of 12".
    QTest::keyClicks(editor, QStringLiteral("    def quantity(self): pass"));
    QCOMPARE(visibleRows(window->resultTree),
             (QStringList{"Decimal", "  quantize", "  quantize", "alpha", "  quantity"}));
    QCOMPARE(window->filterCountLabel->text(), QStringLiteral("3 of 12"));

    // Update Code Tree rebuilds too, and the filter still holds.
    window->updateCodeTreeButton->click();
    // The same five rows as before the click; an unfiltered collapsed tree would show two.
    QCOMPARE(visibleRows(window->resultTree).size(), 5);
}

// Filtering changes what is shown and nothing else: check marks, the analyser's records and the
// editor's text stay as they are.
void TestTreeNavigation::filterLeavesChecksRecordsAndEditorAlone()
{
    loadFixture();
    const QString text = window->masterCodeTextEdit->toPlainText();
    QTest::keyClicks(window->filterLineEdit, QStringLiteral("Beta"));
    // Select/Deselect All works on every entry, shown or hidden.
    window->selectDeselectAllButton->click();
    QTreeWidgetItem *quantize = findEntry(window->resultTree, QStringLiteral("quantize"));
    QVERIFY(quantize);
    // "Beta" hides everything under Decimal. Either the entry or its parent may carry the flag,
    // since hiding a parent takes its children out of view as well.
    QVERIFY(quantize->isHidden() || quantize->parent()->isHidden());
    QCOMPARE(quantize->checkState(0), Qt::Checked);

    window->filterLineEdit->clear();
    for (QTreeWidgetItem *item : allEntries(window->resultTree)) {
        // Entries without a check box have no check state, and checkState() would report them as
        // unchecked, so they are skipped.
        if (item->data(0, Qt::CheckStateRole).isValid())
            QCOMPARE(item->checkState(0), Qt::Checked);
    }
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), text);
    QCOMPARE(window->currentAnalyzer()->classes.size(), std::size_t(2));
}

void TestTreeNavigation::filterBoxShortcutAndEscape()
{
    loadFixture();
    QCOMPARE(window->filterLineEdit->placeholderText(), QStringLiteral("Filter entries"));
    QCOMPARE(window->filterEntriesAction->shortcut(),
             QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_F));
    // Puts the focus elsewhere first, so that finding it in the filter box afterwards is the
    // action's doing.
    window->masterCodeTextEdit->setFocus();
    window->filterEntriesAction->trigger();
    // Focus can arrive through the event loop, so the check is retried for a while instead of made
    // once.
    QTRY_VERIFY(window->filterLineEdit->hasFocus());

    QTest::keyClicks(window->filterLineEdit, QStringLiteral("zzz"));
    QCOMPARE(visibleRows(window->resultTree), QStringList{});
    // Escape has to empty the box and also bring back the entries which "zzz" had hidden.
    QTest::keyClick(window->filterLineEdit, Qt::Key_Escape);
    QCOMPARE(window->filterLineEdit->text(), QString());
    QCOMPARE(visibleRows(window->resultTree), (QStringList{"Decimal", "alpha"}));
}

// The entry expected for a cursor line is the deepest one that covers it; markedLine is the line
// in the entry's column 2, which can lie above the cursor.
void TestTreeNavigation::followCursorMarksTheInnermostEntry_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("marked");  // "" for none
    QTest::addColumn<QString>("markedLine");

    QTest::newRow("class line") << 4 << "Decimal" << "4";
    QTest::newRow("docstring: the class") << 5 << "Decimal" << "4";
    QTest::newRow("variable's located line") << 7 << "text" << "7";
    QTest::newRow("method body") << 8 << "to_eng_string" << "6";
    QTest::newRow("second of two siblings") << 13 << "other" << "13";
    QTest::newRow("a line with two entries of one variable") << 10 << "prop" << "10";
    // The tree shows no module functions unless asked to, so a cursor inside helper has nothing to
    // mark.
    QTest::newRow("module function: no entry") << 2 << "" << "";
    QTest::newRow("blank line between") << 14 << "" << "";
}

void TestTreeNavigation::followCursorMarksTheInnermostEntry()
{
    QFETCH(int, line);
    QFETCH(QString, marked);
    QFETCH(QString, markedLine);
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    // A selected entry that differs from the expected ones, so that a mark which moved the
    // selection would be noticed below.
    QTreeWidgetItem *chosen = findEntry(window->resultTree, QStringLiteral("alpha"));
    QVERIFY(chosen);
    window->resultTree->setCurrentItem(chosen);  // moves the cursor to line 18
    window->followCursorAction->setChecked(true);

    moveCursorToLine(window->masterCodeTextEdit, line);
    // Read after the cursor was placed, to show later that marking did not move it again.
    const int position = window->masterCodeTextEdit->textCursor().position();
    QTreeWidgetItem *item = window->resultTree->markedItem();
    if (marked.isEmpty()) {
        QVERIFY(!item);
    } else {
        QVERIFY(item);
        QCOMPARE(item->text(0), marked);
        QCOMPARE(item->text(2), markedLine);
        QVERIFY(item->font(0).bold());
        // The parents must be open, otherwise the marked entry would be out of sight.
        for (QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            QVERIFY(up->isExpanded());
    }
    // Only the marked entry is bold.
    for (QTreeWidgetItem *other : allEntries(window->resultTree)) {
        // With no marked entry, item is null and the loop requires that nothing in the tree is
        // bold.
        if (other != item)
            QVERIFY2(!other->font(0).bold(), qPrintable(other->text(0)));
    }
    // Neither the tree's selection nor the editor's cursor moved.
    QCOMPARE(window->resultTree->currentItem(), chosen);
    QCOMPARE(window->resultTree->selectedItems(), QList<QTreeWidgetItem *>{chosen});
    QCOMPARE(window->masterCodeTextEdit->textCursor().position(), position);
}

void TestTreeNavigation::followCursorIsRedoneAfterARebuild()
{
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    window->followCursorAction->setChecked(true);
    moveCursorToLine(window->masterCodeTextEdit, 20);
    QVERIFY(window->resultTree->markedItem());
    QCOMPARE(window->resultTree->markedItem()->text(0), QStringLiteral("q"));

    // Each keystroke of a new line rebuilds the tree; the entry of the cursor's line is
    // marked in the new tree.
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Return);
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("        r = 5"));
    QTreeWidgetItem *marked = window->resultTree->markedItem();
    QVERIFY(marked);
    QCOMPARE(marked->text(0), QStringLiteral("r"));
    QCOMPARE(marked->text(2), QStringLiteral("22"));
    QVERIFY(marked->font(0).bold());

    // Off: no mark.
    window->followCursorAction->setChecked(false);
    QVERIFY(!window->resultTree->markedItem());
}

// Triggers both actions from the tree's context menu. That menu is made of the widget's own
// actions, which is what the ActionsContextMenu policy means, so the actions have to be added to
// the tree itself.
void TestTreeNavigation::expandAndCollapseAll()
{
    loadFixture();
    QTreeWidget *tree = window->resultTree;
    const QList<QAction *> contextMenu = tree->actions();
    QVERIFY(contextMenu.contains(window->expandAllAction));
    QVERIFY(contextMenu.contains(window->collapseAllAction));
    QCOMPARE(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(window->expandAllAction->text(), QStringLiteral("Expand All"));
    QCOMPARE(window->collapseAllAction->text(), QStringLiteral("Collapse All"));

    window->expandAllAction->trigger();
    // All 11 entries of the fixture, which means the methods are opened as well and not just the
    // classes.
    QCOMPARE(visibleRows(tree).size(), 11);
    window->collapseAllAction->trigger();
    QCOMPARE(visibleRows(tree), (QStringList{"Decimal", "alpha"}));
}

void TestTreeNavigation::keepExpandedEntriesAcrossALiveRebuild()
{
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    window->keepExpandedAction->setChecked(true);
    QTreeWidget *tree = window->resultTree;
    QTreeWidgetItem *decimal = findEntry(tree, QStringLiteral("Decimal"));
    QVERIFY(decimal);
    decimal->setExpanded(true);
    // Child 2 is the second quantize, after to_eng_string and the first quantize. Only this one is
    // opened, so a restore that went by name alone would open the wrong one or both.
    QTreeWidgetItem *second = decimal->child(2);
    QCOMPARE(second->text(0), QStringLiteral("quantize"));
    second->setExpanded(true);
    tree->setCurrentItem(second->child(0));  // "other": the cursor goes to line 13
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 12);

    // An edit elsewhere (a comment line above everything) rebuilds the tree with Live
    // Update: the text parses again once the line is ended, and every entry moves down.
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("# note"));
    QTest::keyClick(editor, Qt::Key_Return);
    const int cursorAfterEdit = editor->textCursor().position();

    // The first quantize is closed and the second open, as before the edit, although both have
    // moved down by a line.
    QCOMPARE(visibleRows(tree), (QStringList{"Decimal", "  to_eng_string", "  quantize",
                                             "  quantize", "    other", "alpha"}));
    QTreeWidgetItem *current = tree->currentItem();
    QVERIFY(current);
    QCOMPARE(current->text(0), QStringLiteral("other"));
    QCOMPARE(current->text(2), QStringLiteral("14"));  // rebuilt from the edited text
    QCOMPARE(tree->selectedItems().size(), 1);
    // Restoring the selection did not move the editor's cursor.
    QCOMPARE(editor->textCursor().position(), cursorAfterEdit);
}

// The counterpart with the option off: the same kind of rebuild closes Decimal and drops the
// selection. The typed "#" starts a comment, so the entries themselves do not change.
void TestTreeNavigation::withoutKeepExpandedARebuildCollapses()
{
    loadFixture();
    window->liveUpdateCheckBox->setChecked(true);
    QTreeWidgetItem *decimal = findEntry(window->resultTree, QStringLiteral("Decimal"));
    QVERIFY(decimal);
    decimal->setExpanded(true);
    window->resultTree->setCurrentItem(decimal);
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("#"));
    QCOMPARE(visibleRows(window->resultTree), (QStringList{"Decimal", "alpha"}));
    QVERIFY(window->resultTree->selectedItems().isEmpty());
}

void TestTreeNavigation::moduleFunctionsStandAmongClasses()
{
    loadFixture();
    QTreeWidget *tree = window->resultTree;
    QCOMPARE(topLevelNames(tree), (QStringList{"Decimal|Class", "alpha|Class"}));

    window->showModuleFunctionsAction->trigger();
    QCOMPARE(topLevelNames(tree), (QStringList{"helper|Function", "Decimal|Class",
                                               "zeta|Function", "alpha|Class"}));
    QTreeWidgetItem *helper = tree->topLevelItem(0);
    QCOMPARE(helper->text(2), QStringLiteral("1"));
    QCOMPARE(helper->text(3), QStringLiteral("N/A"));
    QCOMPARE(helper->childCount(), 0);
    // The code is stored as item data, without the line break that ends the function's last line.
    QCOMPARE(helper->data(ResultTree::ViewCodeColumn, ResultTree::ViewCodeTextRole).toString(),
             QStringLiteral("def helper():\n    return 1"));

    // They stay through rebuilds, and take part in Select/Deselect All and Export Info.
    window->updateCodeTreeButton->click();
    QCOMPARE(tree->topLevelItemCount(), 4);
    // Looked up again, because the click rebuilt the tree and the earlier pointer belongs to the
    // old items.
    helper = tree->topLevelItem(0);
    helper->setCheckState(0, Qt::Checked);
    const QString exportPath = dir_.filePath(QStringLiteral("export.txt"));
    dialogs->expect(QStringLiteral("save"), QStringLiteral("Save File"),
                    QStringLiteral("Text Files (*.txt)"), exportPath);
    window->exportInfoButton->click();
    // Just helper was checked, so the export holds its name and a line break and nothing of the
    // classes.
    QCOMPARE(readBytes(exportPath), QByteArray("helper\n"));

    // The action is a switch: a second trigger takes the functions out again.
    window->showModuleFunctionsAction->trigger();
    QCOMPARE(topLevelNames(tree), (QStringList{"Decimal|Class", "alpha|Class"}));
}

// Classes show their docstring, a variable shows its source line with the indentation kept, and a
// method without a docstring shows nothing.
void TestTreeNavigation::tooltipsShowDocstringsAndLines()
{
    QByteArray text = kFixture;
    text += "class Long:\n    \"\"\"";
    for (int line = 1; line <= 25; ++line)
        text += "line " + QByteArray::number(line) + "\n";
    text += "\"\"\"\n    def m(self):\n        pass\n";
    loadFixture(text);
    QTreeWidget *tree = window->resultTree;

    QTreeWidgetItem *decimal = findEntry(tree, QStringLiteral("Decimal"));
    QVERIFY(decimal);
    QCOMPARE(decimal->toolTip(0), QStringLiteral("Decimal docs."));
    QTreeWidgetItem *method = findEntry(tree, QStringLiteral("to_eng_string"));
    QVERIFY(method);
    QCOMPARE(method->toolTip(0), QString());  // no docstring
    QTreeWidgetItem *variable = findEntry(tree, QStringLiteral("text"));
    QVERIFY(variable);
    QCOMPARE(variable->toolTip(0), QStringLiteral("        text = 1"));

    QTreeWidgetItem *longClass = findEntry(tree, QStringLiteral("Long"));
    QVERIFY(longClass);
    const QStringList lines = longClass->toolTip(0).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 20);
    QCOMPARE(lines.first(), QStringLiteral("line 1"));
    QCOMPARE(lines.last(), QStringLiteral("line 20"));
}

void TestTreeNavigation::sortByNameAndBack()
{
    loadFixture();
    QTreeWidget *tree = window->resultTree;
    QTreeWidgetItem *decimal = findEntry(tree, QStringLiteral("Decimal"));
    QVERIFY(decimal);
    // The check mark identifies the second quantize after sorting, when its position has changed.
    decimal->child(2)->setCheckState(0, Qt::Checked);  // the second quantize
    decimal->setExpanded(true);

    window->sortByNameAction->trigger();
    // With case ignored, alpha comes before Decimal; a plain character comparison would put the
    // capital D first.
    QCOMPARE(topLevelNames(tree), (QStringList{"alpha|Class", "Decimal|Class"}));
    // Case-insensitive and stable: the two quantize keep their order.
    QCOMPARE(childNames(decimal),
             (QStringList{"quantize@9", "quantize@12", "to_eng_string@6"}));
    // The checked method was child 2 and is now child 1, with its mark. Reading it through the old
    // pointer also requires that sorting moves the existing items instead of building new ones.
    QCOMPARE(decimal->child(1)->checkState(0), Qt::Checked);
    QVERIFY(decimal->isExpanded());

    // A rebuild keeps the order.
    window->updateCodeTreeButton->click();
    QCOMPARE(topLevelNames(tree), (QStringList{"alpha|Class", "Decimal|Class"}));

    window->sortByNameAction->trigger();
    QCOMPARE(topLevelNames(tree), (QStringList{"Decimal|Class", "alpha|Class"}));
    // The rebuild above replaced the items, so the class is fetched anew. With sorting off it is
    // the first entry again and its methods stand in source order.
    decimal = tree->topLevelItem(0);
    QCOMPARE(childNames(decimal),
             (QStringList{"to_eng_string@6", "quantize@9", "quantize@12"}));
}

QTEST_MAIN(TestTreeNavigation)
#include "test_tree_navigation.moc"
