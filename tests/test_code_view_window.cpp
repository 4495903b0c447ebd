// The code view window: showing, editing and saving a piece of code.

#include "code_windows/code_view_window.h"
#include "fake_dialogs.h"
#include "fixture_files.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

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

private:
    std::unique_ptr<QTemporaryDir> tempDir;  // a fresh folder for every test
    FakeDialogs *dialogs = nullptr;
    QWidget *owner = nullptr;
    CodeViewWindow *window = nullptr;
};

void TestCodeViewWindow::init()
{
    tempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(tempDir->isValid());
    dialogs = new FakeDialogs;
    owner = new QWidget;
    window = new CodeViewWindow(QStringLiteral("run"),
                                QStringLiteral("    def run(self):\n        n = 0"), dialogs,
                                owner);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestCodeViewWindow::cleanup()
{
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
    window->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClick(window->textEdit, Qt::Key_Return);
    QTest::keyClicks(window->textEdit, QStringLiteral("        return n"));
    const QString path = tempDir->filePath(QStringLiteral("out.py"));
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);
    QTest::mouseClick(window->saveButton, Qt::LeftButton);

    QCOMPARE(readBytes(path), QByteArray("    def run(self):\n        n = 0\n        return n"));
    QVERIFY(window->isVisible());
    QVERIFY(!window->findChild<QMessageBox *>());
}

void TestCodeViewWindow::saveReplacesOldContent()
{
    const QString path = tempDir->filePath(QStringLiteral("old.py"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
    }
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, path);
    window->saveButton->click();
    QCOMPARE(readBytes(path), QByteArray("    def run(self):\n        n = 0"));
}

void TestCodeViewWindow::cancelledSaveWritesNothing()
{
    dialogs->expect(QStringLiteral("save"), kSaveCaption, kSaveFilter, QString());
    window->saveButton->click();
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
    QVERIFY(QDir(tempDir->path()).mkdir(QStringLiteral("folder.py")));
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
    QTRY_VERIFY(!window->findChild<QMessageBox *>());
    QVERIFY(window->isVisible());
}

void TestCodeViewWindow::closeButtonCloses()
{
    QTest::mouseClick(window->closeButton, Qt::LeftButton);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(TestCodeViewWindow)
#include "test_code_view_window.moc"
