// Closing the main window with text that was not saved asks first (Save, Discard, Cancel),
// for the editor and for every code view window it opened; saved, loaded or unedited text
// goes without a question, and so do the compare window's scratch fields.

#include "code_windows/code_view_window.h"
#include "code_windows/diff_window.h"
#include "window_test_support.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const QString kCaption = QStringLiteral("Unsaved Code");
const QString kEditorQuestion = QStringLiteral(
    "The Master Code editor has changes that were not saved.\nDo you want to save them?");
const QString kViewQuestion = QStringLiteral(
    "The code in this window has changes that were not saved.\nDo you want to save them?");
const QString kSaveCaption = QStringLiteral("Save Code");
const QString kSaveFilter = QStringLiteral("Python Files (*.py)");
const QString kTitle = QStringLiteral("Nuvrel: Code Tools - Main");

}  // namespace

class TestClosingUnsaved : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void editorAsksOnlyWhenUnsaved_data();
    void editorAsksOnlyWhenUnsaved();
    void editorAnswers_data();
    void editorAnswers();
    void codeViewWindowsAskToo();
    void compareFieldsNeverAsk();

private:
    void loadFile(const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestClosingUnsaved::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
}

void TestClosingUnsaved::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

void TestClosingUnsaved::loadFile(const QByteArray &bytes)
{
    const QString path = writeFixtureFile(dir->filePath("loaded.py"), bytes);
    dialogs->expect("open", "Select Python file", "Python Files (*.py)", path);
    window->selectFileButton->click();
}

void TestClosingUnsaved::editorAsksOnlyWhenUnsaved_data()
{
    // What happens to the editor before the window is closed, step by step: "type" (keys
    // typed), "paste", "load" (Select File), "undo", "save" (Save Code As), "clear".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("asks");

    QTest::newRow("untouched") << QStringList{} << false;
    QTest::newRow("loaded") << QStringList{"load"} << false;
    QTest::newRow("typed, then saved") << QStringList{"type", "save"} << false;
    QTest::newRow("edited and undone") << QStringList{"load", "type", "undo"} << false;
    QTest::newRow("typed over a loaded file, then loaded another")
        << QStringList{"load", "type", "load"} << false;
    QTest::newRow("typed into the empty editor") << QStringList{"type"} << true;
    QTest::newRow("pasted into the empty editor") << QStringList{"paste"} << true;
    QTest::newRow("loaded, then edited") << QStringList{"load", "type"} << true;
    QTest::newRow("saved, then edited") << QStringList{"type", "save", "type"} << true;
    // Undo brought back text that no file holds.
    QTest::newRow("a load undone") << QStringList{"type", "load", "undo"} << true;
    QTest::newRow("loaded, then cleared") << QStringList{"load", "clear"} << true;
}

void TestClosingUnsaved::editorAsksOnlyWhenUnsaved()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, asks);
    CodeEdit *editor = window->masterCodeTextEdit;
    for (const QString &step : steps) {
        if (step == QLatin1String("type")) {
            editor->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor, "x = 1");
        } else if (step == QLatin1String("paste")) {
            editor->insertPlainText("pasted = True\n");
        } else if (step == QLatin1String("load")) {
            loadFile("loaded = 1\n");
        } else if (step == QLatin1String("undo")) {
            window->undoButton->click();
        } else if (step == QLatin1String("save")) {
            dialogs->expect("save", kSaveCaption, kSaveFilter, dir->filePath("saved.py"));
            QVERIFY(window->saveCodeAs());
        } else if (step == QLatin1String("clear")) {
            window->clearCodeButton->click();
        }
    }
    // The title says nothing of it.
    QCOMPARE(window->windowTitle(), kTitle);
    if (asks)
        dialogs->expectUnsaved(kCaption, kEditorQuestion, QMessageBox::Cancel);
    QCOMPARE(window->close(), !asks);
    QCOMPARE(window->isVisible(), asks);
    QVERIFY(dialogs->allAnswered());
}

void TestClosingUnsaved::editorAnswers_data()
{
    QTest::addColumn<QString>("answer");
    // "save": the path the save dialog answers, relative to the folder; empty: cancelled.
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<bool>("closes");

    QTest::newRow("save") << "save" << "out.py" << true;
    QTest::newRow("save to a folder fails") << "save" << "folder.py" << false;
    QTest::newRow("save cancelled") << "save" << "" << false;
    QTest::newRow("discard") << "discard" << "" << true;
    QTest::newRow("cancel") << "cancel" << "" << false;
}

void TestClosingUnsaved::editorAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QString, savePath);
    QFETCH(bool, closes);
    QVERIFY(QDir(dir->path()).mkdir("folder.py"));
    loadFile("class A:\n    pass\n");
    window->masterCodeTextEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(window->masterCodeTextEdit, "x = 'mine'");
    const QString typed = window->masterCodeTextEdit->toPlainText();

    const QMessageBox::StandardButton button =
        answer == QLatin1String("save")      ? QMessageBox::Save
        : answer == QLatin1String("discard") ? QMessageBox::Discard
                                             : QMessageBox::Cancel;
    dialogs->expectUnsaved(kCaption, kEditorQuestion, button);
    const QString path = savePath.isEmpty() ? QString() : dir->filePath(savePath);
    if (button == QMessageBox::Save)
        dialogs->expect("save", kSaveCaption, kSaveFilter, path);
    QCOMPARE(window->close(), closes);
    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), typed);
    QCOMPARE(dialogs->parents.at(1), window);  // after the open dialog's
    if (savePath == QLatin1String("out.py"))
        QCOMPARE(readBytes(path), typed.toUtf8());
    if (savePath == QLatin1String("folder.py")) {
        const QString status = window->statusBar()->currentMessage();
        QVERIFY2(status.startsWith("Could not save the code to " + path), qPrintable(status));
    }
    if (closes)
        return;
    // Kept open, it asks again next time; once saved, it does not.
    dialogs->expectUnsaved(kCaption, kEditorQuestion, QMessageBox::Save);
    dialogs->expect("save", kSaveCaption, kSaveFilter, dir->filePath("later.py"));
    QVERIFY(window->close());
    QCOMPARE(readBytes(dir->filePath("later.py")), typed.toUtf8());
}

// Closing the main window asks each code view window with edits, over that window; a cancel
// keeps every window open, and a window answered Discard asks again the next time.
void TestClosingUnsaved::codeViewWindowsAskToo()
{
    window->showCodeView("run", "def run(self):\n    pass");
    window->showCodeView("stop", "def stop(self):\n    pass");
    window->showCodeView("go", "def go(self):\n    pass");
    QList<CodeViewWindow *> views = window->findChildren<CodeViewWindow *>();
    QCOMPARE(views.size(), 3);
    for (CodeViewWindow *view : views)
        QVERIFY(QTest::qWaitForWindowExposed(view));
    CodeViewWindow *edited1 = views[0];
    CodeViewWindow *edited2 = views[2];  // views[1] stays as it opened
    edited1->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edited1->textEdit, " # one");
    edited2->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edited2->textEdit, " # two");

    dialogs->expectUnsaved(kCaption, kViewQuestion, QMessageBox::Discard);
    dialogs->expectUnsaved(kCaption, kViewQuestion, QMessageBox::Cancel);
    QVERIFY(!window->close());
    QCOMPARE(dialogs->parents, (QList<QWidget *>{edited1, edited2}));
    for (CodeViewWindow *view : views)
        QVERIFY(view->isVisible());
    QVERIFY(window->isVisible());
    QCOMPARE(edited2->textEdit->toPlainText(), QStringLiteral("def go(self):\n    pass # two"));

    // Saved this time: every window goes with the main window.
    dialogs->parents.clear();
    const QString path = dir->filePath("one.py");
    dialogs->expectUnsaved(kCaption, kViewQuestion, QMessageBox::Discard);
    dialogs->expectUnsaved(kCaption, kViewQuestion, QMessageBox::Save);
    dialogs->expect("save", kSaveCaption, kSaveFilter, path);
    QVERIFY(window->close());
    QCOMPARE(readBytes(path), QByteArray("def go(self):\n    pass # two"));
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(window->findChildren<CodeViewWindow *>().isEmpty());
}

// Edits in the compare window are scratch: closing it, or the main window, asks nothing.
void TestClosingUnsaved::compareFieldsNeverAsk()
{
    window->openCompareWindow();
    QPointer<DiffWindow> compare = window->diffWindow;
    QVERIFY(QTest::qWaitForWindowExposed(compare));
    QTest::keyClicks(compare->textEdit1, "left = 1");
    QTest::keyClicks(compare->textEdit2, "right = 2");
    QVERIFY(compare->close());
    QTRY_VERIFY(!compare);

    window->openCompareWindow();
    QTest::keyClicks(window->diffWindow->textEdit1, "left = 1");
    QVERIFY(window->close());
}

QTEST_MAIN(TestClosingUnsaved)
#include "test_closing_unsaved.moc"
