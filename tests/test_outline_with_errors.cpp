// View > "Outline Code with Errors" through the real window: off, a text that does not
// parse leaves the tree as it was; on, every analysis run of such a text builds the tree
// from what the recovering parse makes of it, while the status bar and the editor's mark
// name the error as before.

#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QtTest>

#include <functional>

namespace {

const QString kCaption = QStringLiteral("Outline Code with Errors");

const QString kText = QStringLiteral(
    "class Shop:\n"
    "    def add(self, item):\n"
    "        count = 1\n"
    "\n"
    "    def total(self):\n"
    "        amount = 0\n"
    "        return amount\n");

// The tree's rows in display order, one "name|type|line" text per entry, indented by depth.
QStringList treeRows(QTreeWidget *tree)
{
    QStringList rows;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        rows << QString(2 * depth, QLatin1Char(' ')) + item->text(0) + QLatin1Char('|')
                    + item->text(1) + QLatin1Char('|') + item->text(2);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}

QAction *findAction(QMenuBar *bar, const QString &caption)
{
    for (QAction *menu : bar->actions()) {
        if (!menu->menu())
            continue;
        for (QAction *action : menu->menu()->actions()) {
            if (action->text() == caption)
                return action;
        }
    }
    return nullptr;
}

}  // namespace

class TestOutlineWithErrors : public QObject, protected MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(openWindow()); }
    void cleanup() { QVERIFY2(closeWindow(), "an expected dialog was never asked"); }

    void offAtStartInTheViewMenu();
    void typingUnclosedBracketAboveMethod_data();
    void typingUnclosedBracketAboveMethod();
    void switchingOnAnalysesTheEditorsText();
    void keepsExpandedEntriesAndChecks();

private:
    QAction *option() { return findAction(window->menuBar(), kCaption); }
    // Puts the text in the editor with Live Update on: the exact tree of kText.
    void startLive();
    // The editor's cursor at the end of line `line` (from 1).
    void cursorToEndOf(int line);
};

void TestOutlineWithErrors::startLive()
{
    window->liveUpdateCheckBox->click();
    window->masterCodeTextEdit->setPlainText(kText);
    QCOMPARE(treeRows(window->resultTree),
             QStringList({"Shop|Class|1", "  add|Method|2", "    count|Variable|3",
                          "  total|Method|5", "    amount|Variable|6"}));
}

void TestOutlineWithErrors::cursorToEndOf(int line)
{
    QTextCursor cursor(window->masterCodeTextEdit->document()->findBlockByNumber(line - 1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    window->masterCodeTextEdit->setTextCursor(cursor);
}

void TestOutlineWithErrors::offAtStartInTheViewMenu()
{
    QAction *action = option();
    QVERIFY(action);
    QVERIFY(action->isCheckable());
    QVERIFY(!action->isChecked());
}

// A call typed key by key on a new line in `add`, its bracket left open, then a line feed:
// with the option on, `total` moves down with its line; off, the tree keeps the lines of the
// last text that parsed.
void TestOutlineWithErrors::typingUnclosedBracketAboveMethod_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QStringList>("whileOpen");

    QTest::newRow("on") << true
                        << QStringList{"Shop|Class|1", "  add|Method|2", "    count|Variable|3",
                                       "  total|Method|7", "    amount|Variable|8"};
    QTest::newRow("off") << false
                         << QStringList{"Shop|Class|1", "  add|Method|2",
                                        "    count|Variable|3", "  total|Method|6",
                                        "    amount|Variable|7"};
}

void TestOutlineWithErrors::typingUnclosedBracketAboveMethod()
{
    QFETCH(bool, on);
    QFETCH(QStringList, whileOpen);
    if (on)
        option()->trigger();
    startLive();
    cursorToEndOf(3);
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Return);
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("        self.log(item,"));
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Return);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Syntax error in code: '(' was never closed (line 4, column 17)"));
    QVERIFY(!window->masterCodeTextEdit->extraSelections().isEmpty());
    QCOMPARE(treeRows(window->resultTree), whileOpen);

    // Closed: the text parses and the exact tree is back, the mark gone.
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral("                 1)"));
    QVERIFY(window->masterCodeTextEdit->extraSelections().isEmpty());
    QCOMPARE(treeRows(window->resultTree),
             QStringList({"Shop|Class|1", "  add|Method|2", "    count|Variable|3",
                          "  total|Method|7", "    amount|Variable|8"}));
}

// A text that does not parse, its tree stale; switching the option on analyses the editor's
// text at once (Live Update off).
void TestOutlineWithErrors::switchingOnAnalysesTheEditorsText()
{
    window->masterCodeTextEdit->setPlainText(kText);
    window->updateCodeTreeButton->click();
    window->masterCodeTextEdit->setPlainText(
        QStringLiteral("class Shop:\n    def add(self, item)\n        count = 1\n\n") + kText);
    window->updateCodeTreeButton->click();
    QCOMPARE(treeRows(window->resultTree).value(3), QStringLiteral("  total|Method|5"));
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: expected ':'")));

    option()->trigger();
    QCOMPARE(treeRows(window->resultTree),
             QStringList({"Shop|Class|1", "  add|Method|2", "    count|Variable|3", "Shop|Class|5",
                          "  add|Method|6", "    count|Variable|7", "  total|Method|9",
                          "    amount|Variable|10"}));
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: expected ':'")));

    // Off again: the tree stays; the next text that does not parse leaves it alone.
    option()->trigger();
    window->masterCodeTextEdit->setPlainText(QStringLiteral("def ("));
    window->updateCodeTreeButton->click();
    QCOMPARE(treeRows(window->resultTree).size(), 8);
}

// A recovered tree is a rebuild like any other: expanded entries stay expanded with Keep
// Expanded Entries, and the check boxes come back as on every rebuild.
void TestOutlineWithErrors::keepsExpandedEntriesAndChecks()
{
    option()->trigger();
    window->keepExpandedAction->setChecked(true);
    startLive();
    QTreeWidgetItem *total = findEntry(window->resultTree, QStringLiteral("total"));
    QVERIFY(total);
    total->setExpanded(true);
    cursorToEndOf(3);
    QTest::keyClicks(window->masterCodeTextEdit, QStringLiteral(" +"));
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: invalid syntax")));
    total = findEntry(window->resultTree, QStringLiteral("total"));
    QVERIFY(total);
    QVERIFY(total->isExpanded());
    QTreeWidgetItem *shop = findEntry(window->resultTree, QStringLiteral("Shop"));
    QCOMPARE(shop->checkState(0), Qt::Unchecked);
}

QTEST_MAIN(TestOutlineWithErrors)
#include "test_outline_with_errors.moc"
