// File > Save Code As... (Ctrl+Shift+S): the editor's text written whole through the save
// dialog, a cancelled dialog writing nothing, and failed writes reported with the old file
// left as it was.

#include "window_test_support.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const QString kCaption = QStringLiteral("Save Code");
const QString kFilter = QStringLiteral("Python Files (*.py)");

// Limits the size of files this process writes while it lives: a write past the limit
// fails (EFBIG) as on a full disk, also for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

}  // namespace

class TestSaveCodeAs : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesEditorText_data();
    void writesEditorText();
    void shortcutAndMenuItem();
    void cancelWritesNothing();
    void failureIsReported_data();
    void failureIsReported();
    void failedWriteKeepsOldFile();

private:
    QString status() const { return window->statusBar()->currentMessage(); }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestSaveCodeAs::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
}

void TestSaveCodeAs::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

void TestSaveCodeAs::writesEditorText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("old");  // the file's bytes before; null: no file
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << "class A:\n    def run(self):\n        n = 0\n" << QByteArray()
                              << QByteArray("class A:\n    def run(self):\n        n = 0\n");
    QTest::newRow("replaces a longer file") << "x = 1" << QByteArray(5000, 'x')
                                            << QByteArray("x = 1");
    QTest::newRow("UTF-8, no BOM") << "s = 'h\u00e9'\n" << QByteArray()
                                   << QByteArray("s = 'h\xC3\xA9'\n");
    QTest::newRow("empty editor") << QString() << QByteArray("old\n") << QByteArray("");
}

void TestSaveCodeAs::writesEditorText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);

    const QString path = dir->filePath("out.py");
    if (!old.isNull())
        writeFixtureFile(path, old);
    window->masterCodeTextEdit->setPlainText(text);
    dialogs->expect("save", kCaption, kFilter, path);
    window->saveCodeAs();
    QCOMPARE(readBytes(path), bytes);
    QCOMPARE(status(), QStringLiteral("Code saved to %1").arg(path));
    // Saving changes neither the editor nor what the next analysis reads.
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), text);
}

void TestSaveCodeAs::shortcutAndMenuItem()
{
    window->masterCodeTextEdit->setPlainText(QStringLiteral("typed = True\n"));
    const QString viaKeys = dir->filePath("keys.py");
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    dialogs->expect("save", kCaption, kFilter, viaKeys);
    QTest::keyClick(window->masterCodeTextEdit, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(readBytes(viaKeys), QByteArray("typed = True\n"));

    QAction *item = nullptr;
    for (QAction *top : window->menuBar()->actions()) {
        if (top->menu() && top->text() == QLatin1String("&File")) {
            for (QAction *action : top->menu()->actions()) {
                if (action->text() == QLatin1String("Save Code As..."))
                    item = action;
            }
        }
    }
    QVERIFY(item);
    const QString viaMenu = dir->filePath("menu.py");
    dialogs->expect("save", kCaption, kFilter, viaMenu);
    item->trigger();
    QCOMPARE(readBytes(viaMenu), QByteArray("typed = True\n"));
}

void TestSaveCodeAs::cancelWritesNothing()
{
    window->masterCodeTextEdit->setPlainText(QStringLiteral("x = 1\n"));
    window->statusBar()->showMessage(QStringLiteral("before"));
    dialogs->expect("save", kCaption, kFilter, QString());
    window->saveCodeAs();
    QVERIFY(QDir(dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QCOMPARE(status(), QStringLiteral("before"));
}

void TestSaveCodeAs::failureIsReported_data()
{
    // Tests run as root, so permissions do not stop a write: these paths fail for anyone.
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing folder") << "no/such/folder/out.py";
    QTest::newRow("path is a folder") << "folder.py";
    QTest::newRow("a file where a folder should be") << "blocker/out.py";
}

void TestSaveCodeAs::failureIsReported()
{
    QFETCH(QString, relativePath);
    QVERIFY(QDir(dir->path()).mkdir("folder.py"));
    writeFixtureFile(dir->filePath("blocker"), "keep\n");
    window->masterCodeTextEdit->setPlainText(QStringLiteral("x = 1\n"));
    const QString path = dir->filePath(relativePath);
    dialogs->expect("save", kCaption, kFilter, path);
    window->saveCodeAs();
    const QString prefix = QStringLiteral("Could not save the code to %1: ").arg(path);
    QVERIFY2(status().startsWith(prefix) && status().size() > prefix.size(),
             qPrintable(status()));
    QVERIFY(QFileInfo(dir->filePath("folder.py")).isDir());
    QCOMPARE(readBytes(dir->filePath("blocker")), QByteArray("keep\n"));
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("x = 1\n"));
}

// A write that fails part-way (here: past the file size limit, as on a full disk) leaves
// the file that was there whole, and no half-written file beside it.
void TestSaveCodeAs::failedWriteKeepsOldFile()
{
    const QString path = dir->filePath("old.py");
    writeFixtureFile(path, "old = 1\n");
    window->masterCodeTextEdit->setPlainText(QString(100000, QLatin1Char('x')));
    dialogs->expect("save", kCaption, kFilter, path);
    {
        FileSizeLimit limit(4096);
        QVERIFY(limit.ok());
        window->saveCodeAs();
    }
    QVERIFY2(status().startsWith(QStringLiteral("Could not save the code to %1: ").arg(path)),
             qPrintable(status()));
    QCOMPARE(readBytes(path), QByteArray("old = 1\n"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"old.py"});
}

QTEST_MAIN(TestSaveCodeAs)
#include "test_save_code_as.moc"
