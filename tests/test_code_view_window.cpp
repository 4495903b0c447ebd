// The code view window: showing, editing and saving a piece of code.

#include "code_windows/code_view_window.h"
#include "fake_dialogs.h"
#include "fixture_files.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// Drives a real CodeViewWindow with simulated keys and clicks, while FakeDialogs stands in for the
// file and unsaved-changes dialogs. Each test starts from a window holding two lines of Python and
// a new temporary folder. A test queues the answers it wants with expect() or expectUnsaved(),
// then acts on the window, since the dialogs are asked during that action. Results are read from
// the saved bytes, the window's visibility and text, and the presence of a QMessageBox child.
// Afterwards cleanup() checks that no queued answer was left over.
const QString kSaveCaption = QStringLiteral("Save Code");
const QString kSaveFilter = QStringLiteral("Python Files (*.py)");

}  // namespace

class TestCodeViewWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsTheCode();
    void savesEditedText();
    void saveReplacesOldContent();
    void cancelledSaveWritesNothing();
    void failedSaveWarnsAndKeepsWindow_data();
    void failedSaveWarnsAndKeepsWindow();
    void closeButtonCloses();
    void closingAsksAboutEdits_data();
    void closingAsksAboutEdits();

private:
    std::unique_ptr<QTemporaryDir> tempDir;  // a fresh folder for every test
    // Handed to the window in init(), so it has to outlive it; cleanup() deletes it last.
    FakeDialogs *dialogs = nullptr;
    QWidget *owner = nullptr;
    // Belongs to owner as its parent, so it is never deleted directly.
    CodeViewWindow *window = nullptr;
};

void TestCodeViewWindow::init()
{
    // Assigning a new QTemporaryDir destroys the previous one, which removes that test's folder
    // and files.
    tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir->isValid());
    dialogs = new FakeDialogs;
    owner = new QWidget;
    window = new CodeViewWindow(QStringLiteral("run"),
                                QStringLiteral("    def run(self):\n        n = 0"), dialogs,
                                owner);
    window->show();
    // The tests send key and mouse events and use windowHandle(), so the window must really be on
    // screen before they start.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestCodeViewWindow::cleanup()
{
    // Has to run while dialogs still exists. It catches a test that queued an answer for a dialog
    // the window never opened.
    QVERIFY2(dialogs->allAnswered(), "an expected dialog was never asked");
    delete owner;  // and with it the window
    owner = nullptr;
    window = nullptr;
    delete dialogs;
    dialogs = nullptr;
}

void TestCodeViewWindow::showsTheCode()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Nuvrel: Coding Tools - run"));
    QCOMPARE(window->geometry(), QRect(100, 100, 600, 400));
    QCOMPARE(window->parentWidget(), owner);
    QVERIFY(!window->isModal());
    QCOMPARE(window->textEdit->toPlainText(), QStringLiteral("    def run(self):\n        n = 0"));
    QVERIFY(!window->textEdit->isReadOnly());
    QCOMPARE(window->saveButton->text(), QStringLiteral("Save"));
    QCOMPARE(window->closeButton->text(), QStringLiteral("Close"));
}

void TestCodeViewWindow::savesEditedText()
{
    // Typing goes in at the cursor, so it is moved behind "n = 0" first. The file is expected to
    // hold just the eight spaces typed before "return n": Return adds no indentation, and saving
    // adds no final newline.
    window->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClick(window->textEdit, Qt::Key_Return);
    QTest::keyClicks(window->textEdit, QStringLiteral("        return n"));
    const QString path = tempDir->filePath(QStringLiteral("out.py"));
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);
    QTest::mouseClick(window->saveButton, Qt::LeftButton);

    QCOMPARE(readBytes(path), QByteArray("    def run(self):\n        n = 0\n        return n"));
    QVERIFY(window->isVisible());
    // findChild() searches the window's children, where a failure warning would appear; a
    // successful save leaves none.
    QVERIFY(!window->findChild<QMessageBox *>());
}

void TestCodeViewWindow::saveReplacesOldContent()
{
    const QString path = tempDir->filePath(QStringLiteral("old.py"));
    {
        // The inner scope closes the file, so all 5000 bytes are on disk before the window writes
        // to the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Far longer than the 32 bytes saved over it: without truncation, a tail of x characters
        // would remain and the comparison would fail.
        file.write(QByteArray(5000, 'x'));
    }
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);
    window->saveButton->click();
    QCOMPARE(readBytes(path), QByteArray("    def run(self):\n        n = 0"));
}

void TestCodeViewWindow::cancelledSaveWritesNothing()
{
    // The null path is the fake dialog's answer for a user who cancelled.
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, QString());
    window->saveButton->click();
    // The folder was created empty by init(), so any entry found here would come from the
    // cancelled save.
    QVERIFY(QDir(tempDir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QVERIFY(!window->findChild<QMessageBox *>());
    QVERIFY(window->isVisible());
}

void TestCodeViewWindow::failedSaveWarnsAndKeepsWindow_data()
{
    // Tests run as root, so permissions do not stop a write: these paths fail for anyone.
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing parent folder") << "no/such/folder/out.py";
    QTest::newRow("path is a folder") << "folder.py";
}

void TestCodeViewWindow::failedSaveWarnsAndKeepsWindow()
{
    QFETCH(QString, relativePath);
    // Made for both rows, though only "path is a folder" saves onto it; the check that it is still
    // a folder then holds in either case.
    QVERIFY(QDir(tempDir->path()).mkdir(QStringLiteral("folder.py")));
    // With everything selected, the first key typed replaces the old code, so the text to be kept
    // after the failure is exactly the typed line.
    window->textEdit->selectAll();
    QTest::keyClicks(window->textEdit, QStringLiteral("x = 'typed by hand'"));
    const QString path = tempDir->filePath(relativePath);
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);
    window->saveButton->click();

    auto *box = window->findChild<QMessageBox *>();
    QVERIFY2(box, "a failed save is reported over the window");
    QVERIFY(box->isVisible());
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY2(box->text().contains(path), qPrintable(box->text()));
    QVERIFY(window->isVisible());
    QCOMPARE(window->textEdit->toPlainText(), QStringLiteral("x = 'typed by hand'"));
    QVERIFY(QFileInfo(tempDir->filePath(QStringLiteral("folder.py"))).isDir());

    // The box does not block; once dismissed the window carries on.
    box->accept();
    // The box may be removed only once events are processed, so this retries while running the
    // event loop instead of checking once.
    QTRY_VERIFY(!window->findChild<QMessageBox *>());
    QVERIFY(window->isVisible());
}

void TestCodeViewWindow::closeButtonCloses()
{
    // Closing may only hide the window: it is still read here, and cleanup() deletes it through
    // owner.
    QTest::mouseClick(window->closeButton, Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

void TestCodeViewWindow::closingAsksAboutEdits_data()
{
    QTest::addColumn<QString>("route");    // "close button", "window close" or "escape"
    QTest::addColumn<QString>("edits");    // "none", "typed", "typed and undone", "saved"
    QTest::addColumn<QString>("answer");   // "save", "discard", "cancel"; "" when not asked
    QTest::addColumn<QString>("savePath");  // for "save": relative; empty: dialog cancelled
    QTest::addColumn<bool>("closes");

    QTest::newRow("unedited, close button") << "close button" << "none" << "" << "" << true;
    QTest::newRow("unedited, escape") << "escape" << "none" << "" << "" << true;
    // Undoing back to the original text counts as unedited, so no question is expected.
    QTest::newRow("edit undone, window close")
        << "window close" << "typed and undone" << "" << "" << true;
    QTest::newRow("saved, escape") << "escape" << "saved" << "" << "" << true;
    QTest::newRow("save, close button") << "close button" << "typed" << "save" << "out.py"
                                        << true;
    QTest::newRow("save fails, window close")
        << "window close" << "typed" << "save" << "folder.py" << false;
    // Cancelling the file dialog after choosing to save also stops the close, so the edits are not
    // lost.
    QTest::newRow("save cancelled, escape") << "escape" << "typed" << "save" << "" << false;
    QTest::newRow("discard, escape") << "escape" << "typed" << "discard" << "" << true;
    QTest::newRow("discard, window close") << "window close" << "typed" << "discard" << ""
                                           << true;
    QTest::newRow("cancel, close button") << "close button" << "typed" << "cancel" << ""
                                          << false;
    QTest::newRow("cancel, window close") << "window close" << "typed" << "cancel" << ""
                                          << false;
}

void TestCodeViewWindow::closingAsksAboutEdits()
{
    QFETCH(QString, route);
    QFETCH(QString, edits);
    QFETCH(QString, answer);
    QFETCH(QString, savePath);
    QFETCH(bool, closes);
    QVERIFY(QDir(tempDir->path()).mkdir(QStringLiteral("folder.py")));

    if (edits != QLatin1String("none")) {
        window->textEdit->moveCursor(QTextCursor::End);
        QTest::keyClicks(window->textEdit, QStringLiteral(" + 1"));
    }
    // Qt merges the four typed characters into one undo step, so a single undo() takes back the
    // whole edit.
    if (edits == QLatin1String("typed and undone"))
        window->textEdit->undo();
    if (edits == QLatin1String("saved")) {
        dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter,
                        tempDir->filePath(QStringLiteral("first.py")));
        // A successful save must clear the modified state, because this row expects no question on
        // closing.
        QVERIFY(window->saveCode());
    }
    // Taken after the edits and before closing, to show that no route or answer alters the text.
    const QString text = window->textEdit->toPlainText();

    if (!answer.isEmpty()) {
        dialogs->expectUnsaved(
            QStringLiteral("Unsaved Code"),
            QStringLiteral("The code in this window has changes that were not saved.\n"
                           "Do you want to save them?"),
            answer == QLatin1String("save")      ? QMessageBox::Save
            : answer == QLatin1String("discard") ? QMessageBox::Discard
                                                 : QMessageBox::Cancel);
    }
    const QString path = savePath.isEmpty() ? QString() : tempDir->filePath(savePath);
    // Answering Save leads to a second dialog for the path, so it is queued after the
    // unsaved-changes question.
    if (answer == QLatin1String("save"))
        dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);

    if (route == QLatin1String("close button"))
        QTest::mouseClick(window->closeButton, Qt::LeftButton);
    else if (route == QLatin1String("window close"))
        window->windowHandle()->close();  // as the window's own close button does
    else
        QTest::keyClick(window->textEdit, Qt::Key_Escape);

    QVERIFY(dialogs->allAnswered());
    QCOMPARE(window->isVisible(), !closes);
    QCOMPARE(window->textEdit->toPlainText(), text);
    if (savePath == QLatin1String("out.py"))
        QCOMPARE(readBytes(path), text.toUtf8());
    // A failed save is reported over the window, which keeps its edits.
    QCOMPARE(window->findChild<QMessageBox *>() != nullptr,
             savePath == QLatin1String("folder.py"));
}

QTEST_MAIN(TestCodeViewWindow)
#include "test_code_view_window.moc"
