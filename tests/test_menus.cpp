// The menu bar: its items and shortcuts, and each item reaching its operation.

#include "code_windows/code_view_window.h"
#include "code_windows/diff_window.h"
#include "widgets/line_number_margin.h"
#include "widgets/python_highlighter.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The action `text` of the menu titled `menu`, or null.
QAction *menuAction(MainWindow *window, const QString &menu, const QString &text)
{
    for (QAction *top : window->menuBar()->actions()) {
        // Titles are matched with their mnemonic ampersand, so callers pass "&File" rather than
        // "File". An action on the bar that opens no menu is skipped before its items are read.
        if (!top->menu() || top->text() != menu)
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

}  // namespace

// Qt Test calls init and cleanup around each test slot, and around each data row of items(), so no
// test sees text, check marks or windows left by another. QObject has to stay the first base, as
// moc requires.
class TestMenus : public QObject, protected MainWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Qt Test pairs this slot with items() by the _data suffix, so the two must be renamed
    // together.
    void items_data();
    void items();
    void fileItems();
    void quitClosesWindow();
    void editItems();
    void liveUpdateFollowsCheckBox();
    void updateCodeTree();
    void compareFilesOpensWindows();
    void highlightAndLineNumbersReachEveryField();
    void monospaceFontReachesEveryField();
    void browsingMenusKeepsStatusMessage();

private:
    QAction *item(const QString &menu, const QString &text)
    {
        QAction *action = menuAction(window, menu, text);
        // qFail records the failure but does not leave the calling slot, so the null still goes
        // back to the caller. items() verifies the pointer before using it.
        if (!action)
            QTest::qFail(qPrintable(menu + " > " + text + " is missing"), __FILE__, __LINE__);
        return action;
    }
};

void TestMenus::init()
{
    QVERIFY(openWindow());
}

void TestMenus::cleanup()
{
    QVERIFY2(closeWindow(), "a dialog the test expected was not asked");
}

void TestMenus::items_data()
{
    // Columns must be declared before the first row, and each row streams its values in this order
    // and with these types; a string literal is stored as a QString.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::newRow("select file") << "&File" << "Select File..." << QKeySequence("Ctrl+O");
    QTest::newRow("save code as") << "&File" << "Save Code As..." << QKeySequence("Ctrl+Shift+S");
    // An empty QKeySequence is a requirement too: the comparison in items() fails if the item
    // gains a shortcut.
    QTest::newRow("load project") << "&File" << "Load Project..." << QKeySequence();
    QTest::newRow("export info") << "&File" << "Export Info..." << QKeySequence("Ctrl+E");
    QTest::newRow("quit") << "&File" << "Quit" << QKeySequence("Ctrl+Q");
    QTest::newRow("undo") << "&Edit" << "Undo" << QKeySequence();
    QTest::newRow("redo") << "&Edit" << "Redo" << QKeySequence();
    QTest::newRow("clear code") << "&Edit" << "Clear Code" << QKeySequence();
    QTest::newRow("select all") << "&Edit" << "Select/Deselect All" << QKeySequence();
    QTest::newRow("live update") << "&View" << "Live Update" << QKeySequence();
    QTest::newRow("update tree") << "&View" << "Update Code Tree" << QKeySequence("F5");
    QTest::newRow("highlight") << "&View" << "Highlight Python" << QKeySequence();
    QTest::newRow("line numbers") << "&View" << "Line Numbers" << QKeySequence();
    QTest::newRow("monospace") << "&View" << "Monospace Code Font" << QKeySequence();
    QTest::newRow("compare") << "&Tools" << "Compare Files..." << QKeySequence();
}

void TestMenus::items()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QAction *action = item(menu, text);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), shortcut);
    // Rows carry no checkable column; this list stands in for it. A new checkable item needs an
    // entry here as well as a row, and an item not listed must not be checkable.
    const QStringList checkable = {"Live Update", "Highlight Python", "Line Numbers",
                                   "Monospace Code Font"};
    QCOMPARE(action->isCheckable(), checkable.contains(text));
}

void TestMenus::fileItems()
{
    // The expectation is queued before the trigger because the item asks for its file while
    // trigger() runs; allAnswered() is checked straight afterwards, with no waiting.
    dialogs->expect("open", "Select Python file", "Python Files (*.py)", QString());
    item("&File", "Select File...")->trigger();
    QVERIFY(dialogs->allAnswered());

    dialogs->expect("directory", "Select Project Folder", QString(), QString());
    item("&File", "Load Project...")->trigger();
    QVERIFY(dialogs->allAnswered());

    item("&File", "Export Info...")->trigger();  // empty tree: nothing checked
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No items selected."));
}

void TestMenus::quitClosesWindow()
{
    // Without this check, a window that was never shown would pass the test below.
    QVERIFY(window->isVisible());
    item("&File", "Quit")->trigger();
    QVERIFY(!window->isVisible());
}

void TestMenus::editItems()
{
    QTextEdit *editor = window->masterCodeTextEdit;
    // Typing through key events puts the text on the undo stack, which setPlainText would reset.
    // The document merges consecutive typing into one step, so a single Undo removes all of "abc".
    QTest::keyClicks(editor, "abc");
    item("&Edit", "Undo")->trigger();
    QCOMPARE(editor->toPlainText(), QString());
    item("&Edit", "Redo")->trigger();
    QCOMPARE(editor->toPlainText(), QStringLiteral("abc"));
    item("&Edit", "Clear Code")->trigger();
    QCOMPARE(editor->toPlainText(), QString());

    editor->setPlainText("class A:\n    def m(self):\n        pass\n");
    // Live update starts off, so the new text reaches the tree only through this item.
    item("&View", "Update Code Tree")->trigger();
    // topLevelItem returns null for an empty tree, hence the check before use. Class A is the top
    // item and its method m is child 0.
    QTreeWidgetItem *a = window->resultTree->topLevelItem(0);
    QVERIFY(a);
    item("&Edit", "Select/Deselect All")->trigger();
    QCOMPARE(a->checkState(0), Qt::Checked);
    QCOMPARE(a->child(0)->checkState(0), Qt::Checked);
    // The same item works as a toggle: with everything checked, the second trigger clears the
    // marks.
    item("&Edit", "Select/Deselect All")->trigger();
    QCOMPARE(a->checkState(0), Qt::Unchecked);
}

void TestMenus::liveUpdateFollowsCheckBox()
{
    QAction *live = item("&View", "Live Update");
    QVERIFY(!live->isChecked());
    live->trigger();
    QVERIFY(window->liveUpdateCheckBox->isChecked());
    // The check box's own operation ran: edits now rebuild the tree.
    window->masterCodeTextEdit->setPlainText("class A:\n    pass\n");
    // Both directions are tested: the item drives the check box here, and clicking the check box
    // moves the item's mark further down.
    QCOMPARE(window->resultTree->topLevelItemCount(), 1);

    window->liveUpdateCheckBox->click();
    QVERIFY(!live->isChecked());
    window->masterCodeTextEdit->setPlainText("class A:\n    pass\nclass B:\n    pass\n");
    // The text now holds two classes, so a count still at 1 shows that the edit did not rebuild
    // the tree.
    QCOMPARE(window->resultTree->topLevelItemCount(), 1);

    window->liveUpdateCheckBox->click();
    QVERIFY(live->isChecked());
    live->trigger();
    QVERIFY(!window->liveUpdateCheckBox->isChecked());
}

void TestMenus::updateCodeTree()
{
    window->masterCodeTextEdit->setPlainText("class A:\n    pass\nclass B:\n    pass\n");
    // The count of 0 shows that setting the text alone built nothing, so the 2 items below come
    // from the menu item.
    QCOMPARE(window->resultTree->topLevelItemCount(), 0);
    item("&View", "Update Code Tree")->trigger();
    QCOMPARE(window->resultTree->topLevelItemCount(), 2);
}

void TestMenus::compareFilesOpensWindows()
{
    QVERIFY(!window->diffWindow);
    item("&Tools", "Compare Files...")->trigger();
    // A QPointer turns null when its window is destroyed, which lets the end of the test watch for
    // the deletion.
    QPointer<DiffWindow> first = window->diffWindow;
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), window);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());

    item("&Tools", "Compare Files...")->trigger();
    // diffWindow follows the latest compare window; the earlier one is reachable only through
    // first and as a child of the main window.
    QVERIFY(window->diffWindow != first.data());
    QVERIFY(first && first->isVisible());  // the earlier one stays open
    QVERIFY(window->diffWindow->isVisible());
    QCOMPARE(window->findChildren<DiffWindow *>().size(), 2);

    // It asks the window's own dialogs.
    dialogs->expect("open", "Select File", "Python Files (*.py);;All Files (*)", QString());
    QTest::mouseClick(window->diffWindow->loadFile1Btn, Qt::LeftButton);
    QVERIFY(dialogs->allAnswered());

    // A closed compare window is gone; closing the latest leaves no stale reference.
    first->close();
    // Deletion may wait for the event loop, so the check is retried while events are processed.
    QTRY_VERIFY(!first);
    // Closing the older window must not clear the reference to the newer one.
    QVERIFY(window->diffWindow);
    window->diffWindow->close();
    QTRY_VERIFY(!window->diffWindow);
    QVERIFY(window->findChildren<DiffWindow *>().isEmpty());
}

// "Highlight Python" and "Line Numbers" start checked and switch every code field of the
// session, open or opened later; compare fields never number their lines.
void TestMenus::highlightAndLineNumbersReachEveryField()
{
    QAction *highlight = item("&View", "Highlight Python");
    QAction *numbers = item("&View", "Line Numbers");
    QVERIFY(highlight->isChecked());
    QVERIFY(numbers->isChecked());

    window->showCodeView("run", "def run(self):\n    return 1");
    item("&Tools", "Compare Files...")->trigger();
    // The search is repeated on each call, so windows opened later in the test are included.
    const auto fields = [this] { return window->findChildren<CodeEdit *>(); };
    const auto numbered = [this] {
        QList<CodeEdit *> numbered{window->masterCodeTextEdit};
        for (CodeViewWindow *view : window->findChildren<CodeViewWindow *>())
            numbered << view->textEdit;
        return numbered;
    };
    // One editor, one code view and the two fields of a compare window make 4. A second view and a
    // second compare window add 1 + 2, giving the 7 expected later.
    QCOMPARE(fields().size(), 4);
    for (CodeEdit *field : fields()) {
        QVERIFY(field->highlighting());
        QCOMPARE(field->lineNumbers(), numbered().contains(field));
    }
    CodeEdit *viewField = window->findChild<CodeViewWindow *>()->textEdit;
    // Syntax colours live in the layout's extra formats, not in the document's text, so that is
    // where they are looked for.
    QVERIFY(!viewField->document()->firstBlock().layout()->formats().isEmpty());

    highlight->trigger();
    numbers->trigger();
    // These windows open while both items are off, so they must pick up the current setting rather
    // than the starting one.
    window->showCodeView("stop", "def stop(self):\n    pass");
    item("&Tools", "Compare Files...")->trigger();
    QCOMPARE(fields().size(), 7);
    for (CodeEdit *field : fields()) {
        QVERIFY(!field->highlighting());
        QVERIFY(!field->lineNumbers());
        // Pending lines are finished first, so that missing formats mean highlighting is off and
        // not merely late. The highlighter object must therefore exist even while switched off.
        field->highlighter()->finishPendingLines();
        for (QTextBlock b = field->document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.layout()->formats().isEmpty());
    }
    // The text and its undo history are the field's own either way.
    QCOMPARE(viewField->toPlainText(), QStringLiteral("def run(self):\n    return 1"));
    QVERIFY(!viewField->document()->isUndoAvailable());

    highlight->trigger();
    numbers->trigger();
    for (CodeEdit *field : fields()) {
        QVERIFY(field->highlighting());
        QCOMPARE(field->lineNumbers(), numbered().contains(field));
    }
    viewField->highlighter()->finishPendingLines();
    QVERIFY(!viewField->document()->firstBlock().layout()->formats().isEmpty());
}

// "Monospace Code Font" starts off: every code field shows the window font. On, every code
// field of the session, open or opened later, takes a fixed-width font at the window font's
// size, kept through themes and the style toggle, and the line numbers with it; off again,
// the window font comes back.
void TestMenus::monospaceFontReachesEveryField()
{
    QAction *monospace = item("&View", "Monospace Code Font");
    QVERIFY(!monospace->isChecked());
    // Copied before anything is switched, this is the reference for size and family in every later
    // check.
    const QFont windowFont = window->font();
    window->showCodeView("run", "def run(self):\n    return 1", 40);
    item("&Tools", "Compare Files...")->trigger();
    const auto fields = [this] { return window->findChildren<CodeEdit *>(); };
    // A failing QCOMPARE returns from this lambda only; the failure is recorded and the slot
    // carries on.
    const auto checkFields = [&](bool fixed, int count) {
        QCOMPARE(fields().size(), count);
        for (CodeEdit *field : fields()) {
            // QFontInfo describes the font actually found on the system, whereas QFont only holds
            // the request.
            const QFontInfo shown(field->font());
            QCOMPARE(shown.fixedPitch(), fixed);
            QCOMPARE(field->font().pointSizeF(), windowFont.pointSizeF());
            if (!fixed)
                QCOMPARE(field->font().family(), windowFont.family());
            // The margin sizes and draws its numbers in the field's font.
            if (field->lineNumbers()) {
                LineNumberMargin *margin = field->lineNumberMargin();
                const QFontMetrics metrics(field->font());
                // The last number decides the width: starting at 9 with two lines, it is 9 - 1 + 2
                // = 10, so two digits are needed although the first number has one.
                const int digits = QString::number(margin->firstNumber() - 1
                                                   + margin->lineCount()).size();
                QCOMPARE(margin->width(), margin->widthNeeded());
                // With a '9' that is 8 pixels wide, two digits need 10 + 2 * 8 = 26 pixels.
                QCOMPARE(margin->widthNeeded(), 10 + digits * metrics.horizontalAdvance('9'));
            }
        }
    };
    checkFields(false, 4);

    monospace->trigger();
    checkFields(true, 4);
    window->showCodeView("stop", "def stop(self):\n    pass", 9);
    item("&Tools", "Compare Files...")->trigger();
    checkFields(true, 7);
    // Themes and the toggle restyle the editor and the window: the font stays.
    window->themeSelector->setCurrentIndex(3);
    window->syntaxHighlighterModeButton->click();
    checkFields(true, 7);

    monospace->trigger();
    checkFields(false, 7);
    // A theme change with the item off must not bring the fixed-width font back.
    window->themeSelector->setCurrentIndex(0);
    checkFields(false, 7);
}

void TestMenus::browsingMenusKeepsStatusMessage()
{
    // A message has to be showing first. Qt sends a status tip event when an action is hovered,
    // and an empty tip would normally clear the status bar.
    item("&File", "Export Info...")->trigger();
    const QString message = QStringLiteral("No items selected.");
    QCOMPARE(window->statusBar()->currentMessage(), message);

    // Walking over every title and item, as the mouse does, leaves the message in place.
    QMenuBar *bar = window->menuBar();
    for (QAction *top : bar->actions()) {
        // Activating a title pops up its menu, which may take a few events, hence the retry below.
        bar->setActiveAction(top);
        QMenu *menu = top->menu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        for (QAction *action : menu->actions())
            menu->setActiveAction(action);
        QCOMPARE(window->statusBar()->currentMessage(), message);
        menu->hide();
    }
    // Checked again once the last menu is hidden, since leaving a menu can also change the status
    // bar.
    QCOMPARE(window->statusBar()->currentMessage(), message);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestMenus)
#include "test_menus.moc"
