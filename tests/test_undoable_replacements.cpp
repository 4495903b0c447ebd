// Every way a file's text replaces the editor's (Select File, a drop, the project panel, Go to
// Symbol) and Clear Code is one edit the user can undo: Undo (button, menu, Ctrl+Z) brings
// the text before back whole, Redo repeats the replacement, and each of them changes the
// text once, so Live Update analyses once.

#include "drop_events.h"
#include "main_window/project_panel.h"
#include "main_window/symbol_popup.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

const QString kTyped = QStringLiteral("class Mine:\n    def keep(self):\n        kept = 1\n");
const QByteArray kLoaded = "import os\n\n\nclass Loaded:\n    def load(self):\n        pass\n";
constexpr int kWaitMs = 20000;

// The tree's top-level names.
QStringList topNames(QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

}  // namespace

class TestUndoableReplacements : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void undoAndRedo_data();
    void undoAndRedo();
    void replacementsUndoInTurn();
    void loadedTextTakesTypingAtItsStart_data();
    void loadedTextTakesTypingAtItsStart();
    void historyOfLoadsIsBounded();

private:
    QAction *editItem(const QString &text) const;
    // Replaces the editor's text by `route`; false when the route could not be taken.
    bool replace(const QString &route, const QString &path);
    void undoOrRedo(const QString &how, bool undo);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestUndoableReplacements::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
}

void TestUndoableReplacements::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

QAction *TestUndoableReplacements::editItem(const QString &text) const
{
    for (QAction *top : window->menuBar()->actions()) {
        if (top->menu() && top->text() == QLatin1String("&Edit")) {
            for (QAction *action : top->menu()->actions()) {
                if (action->text() == text)
                    return action;
            }
        }
    }
    return nullptr;
}

bool TestUndoableReplacements::replace(const QString &route, const QString &path)
{
    if (route == QLatin1String("select file")) {
        dialogs->expect("open", "Select Python file", "Python Files (*.py)", path);
        QTest::mouseClick(window->selectFileButton, Qt::LeftButton);
        return true;
    }
    if (route == QLatin1String("drop"))
        return dropOn(window->masterCodeTextEdit, fileDrag({path}).get());
    if (route == QLatin1String("clear code")) {
        QTest::mouseClick(window->clearCodeButton, Qt::LeftButton);
        return true;
    }
    // Both project routes start from the loaded project.
    dialogs->expect("directory", "Select Project Folder", QString(), dir->path());
    window->loadProjectButton->click();
    if (route == QLatin1String("project panel")) {
        ProjectPanel *panel = window->projectPanel;
        if (!QTest::qWaitFor([&] { return panel->indexOfPath(path).isValid(); }, kWaitMs))
            return false;
        panel->view()->setFocus();
        panel->view()->setCurrentIndex(panel->indexOfPath(path));
        QTest::keyClick(panel->view(), Qt::Key_Return);
        return true;
    }
    // Go to Symbol, once the index is complete.
    if (!QTest::qWaitFor(
            [this] {
                return window->statusBar()->currentMessage().startsWith("Indexed project: ");
            },
            kWaitMs))
        return false;
    window->goToSymbolAction->trigger();
    if (!window->symbolPopup || !window->symbolPopup->isVisible())
        return false;
    QTest::keyClicks(window->symbolPopup->filterEdit, "Loaded");
    QTest::keyClick(window->symbolPopup->filterEdit, Qt::Key_Return);
    return true;
}

void TestUndoableReplacements::undoOrRedo(const QString &how, bool undo)
{
    if (how == QLatin1String("button")) {
        QTest::mouseClick(undo ? window->undoButton : window->redoButton, Qt::LeftButton);
    } else if (how == QLatin1String("menu")) {
        editItem(undo ? "Undo" : "Redo")->trigger();
    } else {
        window->masterCodeTextEdit->setFocus();
        QTest::keyClick(window->masterCodeTextEdit, Qt::Key_Z,
                        undo ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
    }
}

void TestUndoableReplacements::undoAndRedo_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("liveUpdate");
    QTest::addColumn<QString>("how");  // Undo and Redo by "button", "menu" or "keys"

    QTest::newRow("select file") << "select file" << false << "button";
    QTest::newRow("select file, live update") << "select file" << true << "keys";
    QTest::newRow("drop, live update") << "drop" << true << "menu";
    QTest::newRow("project panel") << "project panel" << false << "keys";
    QTest::newRow("go to symbol, live update") << "go to symbol" << true << "button";
    QTest::newRow("clear code") << "clear code" << false << "menu";
    QTest::newRow("clear code, live update") << "clear code" << true << "keys";
}

void TestUndoableReplacements::undoAndRedo()
{
    QFETCH(QString, route);
    QFETCH(bool, liveUpdate);
    QFETCH(QString, how);
    const QString path = writeFixtureFile(dir->filePath("pkg/loaded.py"), kLoaded);
    CodeEdit *editor = window->masterCodeTextEdit;

    // Typed by hand and analysed: this is what must come back.
    window->liveUpdateCheckBox->setChecked(liveUpdate);
    editor->insertPlainText(kTyped);
    window->updateCodeTreeButton->click();
    QCOMPARE(topNames(window->resultTree), QStringList{"Mine"});
    window->statusBar()->showMessage("before");
    QSignalSpy changes(editor, &QTextEdit::textChanged);

    QVERIFY(replace(route, path));
    const bool clear = route == QLatin1String("clear code");
    const QString replaced = clear ? QString() : QString::fromUtf8(kLoaded);
    const QStringList treeAfter = clear ? (liveUpdate ? QStringList() : QStringList{"Mine"})
                                        : QStringList{"Loaded"};
    const QString statusAfter = clear ? QStringLiteral("before") : "Selected file: " + path;
    QCOMPARE(editor->toPlainText(), replaced);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(topNames(window->resultTree), treeAfter);
    QCOMPARE(window->statusBar()->currentMessage(), statusAfter);

    // Undo brings the typed text back whole; only Live Update takes the tree with it.
    undoOrRedo(how, true);
    QCOMPARE(editor->toPlainText(), kTyped);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(topNames(window->resultTree), liveUpdate ? QStringList{"Mine"} : treeAfter);
    QCOMPARE(window->statusBar()->currentMessage(), statusAfter);

    undoOrRedo(how, false);
    QCOMPARE(editor->toPlainText(), replaced);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(topNames(window->resultTree), treeAfter);
    QCOMPARE(window->statusBar()->currentMessage(), statusAfter);
}

// Replacements one after another come undone one at a time, each text back whole.
void TestUndoableReplacements::replacementsUndoInTurn()
{
    const QString first = writeFixtureFile(dir->filePath("first.py"), "first = 1\n");
    const QString second = writeFixtureFile(dir->filePath("second.py"), "second = 2\n");
    CodeEdit *editor = window->masterCodeTextEdit;
    editor->insertPlainText(kTyped);
    QVERIFY(replace("select file", first));
    QVERIFY(replace("drop", second));
    QTest::keyClicks(editor, "# edited ");
    QVERIFY(replace("clear code", QString()));
    QVERIFY(editor->toPlainText().isEmpty());

    const QStringList back{"# edited second = 2\n", "second = 2\n", "first = 1\n", kTyped};
    for (const QString &text : back) {
        window->undoButton->click();
        QCOMPARE(editor->toPlainText(), text);
    }
    window->redoButton->click();
    QCOMPARE(editor->toPlainText(), QStringLiteral("first = 1\n"));
}

// However the text came (and whatever the editor held: an empty editor used to leave the
// whole new text selected), the cursor is at its start with nothing selected, so the first
// key typed goes in before it and takes nothing away.
void TestUndoableReplacements::loadedTextTakesTypingAtItsStart_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("before");  // the editor's text before

    for (const char *route : {"select file", "drop", "project panel", "go to symbol"}) {
        QTest::newRow(route) << route << QString();
        QTest::newRow(qPrintable(QString(route) + ", over text")) << route << kTyped;
    }
    // A load undone brings back the one before it; a load redone comes back.
    QTest::newRow("undo of a load") << "undo" << QString();
    QTest::newRow("redo of a load") << "redo" << QString();
    QTest::newRow("redo of a load, over text") << "redo" << kTyped;
}

void TestUndoableReplacements::loadedTextTakesTypingAtItsStart()
{
    QFETCH(QString, route);
    QFETCH(QString, before);
    const QString path = writeFixtureFile(dir->filePath("pkg/loaded.py"), kLoaded);
    CodeEdit *editor = window->masterCodeTextEdit;
    editor->insertPlainText(before);
    QString expected = QString::fromUtf8(kLoaded);
    if (route == QLatin1String("undo")) {
        const QString other = writeFixtureFile(dir->filePath("other.py"), "other = 1\n");
        QVERIFY(replace("select file", path));
        QVERIFY(replace("select file", other));
        window->undoButton->click();
    } else if (route == QLatin1String("redo")) {
        QVERIFY(replace("select file", path));
        window->undoButton->click();
        QCOMPARE(editor->toPlainText(), before);
        window->redoButton->click();
    } else {
        QVERIFY(replace(route, path));
    }
    QCOMPARE(editor->toPlainText(), expected);
    // Go to Symbol goes on to the start of the symbol's line.
    const int at = route == QLatin1String("go to symbol") ? expected.indexOf("class Loaded") : 0;
    QCOMPARE(editor->textCursor().position(), at);
    QVERIFY(!editor->textCursor().hasSelection());

    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Q);
    QCOMPARE(editor->toPlainText(), expected.insert(at, QLatin1Char('q')));
}

// Loads one after another keep a bounded history: the oldest texts drop off (their memory
// with them), the latest still come back in turn.
void TestUndoableReplacements::historyOfLoadsIsBounded()
{
    CodeEdit *editor = window->masterCodeTextEdit;
    editor->insertPlainText(kTyped);
    const int loads = CodeEdit::kReplacementsKept + 5;
    for (int i = 0; i < loads; ++i) {
        const QString path = writeFixtureFile(dir->filePath(QStringLiteral("f%1.py").arg(i)),
                                              QByteArray("x = ") + QByteArray::number(i) + "\n");
        QVERIFY(replace("select file", path));
    }
    QCOMPARE(editor->replacementsKept(), CodeEdit::kReplacementsKept);
    for (int i = loads - 2; i >= loads - 1 - CodeEdit::kReplacementsKept; --i) {
        QVERIFY(editor->isUndoAvailable());
        window->undoButton->click();
        QCOMPARE(editor->toPlainText(), QStringLiteral("x = %1\n").arg(i));
    }
    QVERIFY(!editor->isUndoAvailable());
    QCOMPARE(editor->replacementsKept(), CodeEdit::kReplacementsKept);

    // Texts at the editor's limit: as many as hold the characters kept, one at least.
    const QByteArray line(99, 'x');
    QByteArray large;
    while (large.size() + 100 <= 1900000)
        large += "#" + line.left(98) + "\n";
    const QString largePath = writeFixtureFile(dir->filePath("large.py"), large);
    for (int i = 0; i < 8; ++i)
        QVERIFY(replace("select file", largePath));
    QCOMPARE(editor->replacementsKept(), CodeEdit::kCharsKept / large.size());
}

QTEST_MAIN(TestUndoableReplacements)
#include "test_undoable_replacements.moc"
