// Saving and exporting onto a real full file system (a tiny tmpfs), and with the sync or the
// rename failing: the failure is reported and the old file stays byte for byte as it was; an
// overwritten file keeps its owner, group and permissions; what cannot be replaced whole (a
// FIFO, a hard-linked or read-only file, a link loop) is refused and left as it was.

#include "code_windows/code_view_window.h"
#include "window_test_support.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <dlfcn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The system call a full disk cannot make fail, named while a test wants it to fail with EIO.
const char *failingCall = nullptr;

bool failing(const char *call)
{
    if (!failingCall || std::strcmp(failingCall, call) != 0)
        return false;
    errno = EIO;
    return true;
}

}  // namespace

// This program's fsync and rename come before the C library's for every library it loads
// (Qt's QSaveFile renames through its own copy of rename), as an LD_PRELOAD shim would.
extern "C" int fsync(int fd)
{
    if (failing("fsync"))
        return -1;
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (failing("rename"))
        return -1;
    static const auto real =
        reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

namespace {

const QString kSaveCodeCaption = QStringLiteral("Save Code");
const QString kSaveCodeFilter = QStringLiteral("Python Files (*.py)");
const QString kExportCaption = QStringLiteral("Save File");
const QString kExportFilter = QStringLiteral("Text Files (*.txt)");

const QFileDevice::Permissions kOldPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;

// Old content that differs from anything the tests write, in every byte position.
QByteArray oldContent()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3000; ++i)
        bytes += "old line " + QByteArray::number(i) + "\n";
    return bytes;
}

// A Python text of `classes` classes: as many entries in the tree, one export line each.
QString manyClasses(int classes)
{
    QString text;
    for (int i = 0; i < classes; ++i)
        text += QStringLiteral("class Exported_class_number_%1:\n    pass\n").arg(i);
    return text;
}

// Fills the file system of `folder` with a filler file until no byte more fits, then gives
// `leaveFree` bytes of it back.
bool fillUp(const QString &folder, qint64 leaveFree)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray chunk(4096, 'f');
    while (filler.write(chunk) == chunk.size()) {
    }
    filler.close();
    return leaveFree == 0 || filler.resize(std::max<qint64>(0, filler.size() - leaveFree));
}

// The owner, group and other bits; the "user" ones depend on who runs the test.
QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path)
           & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden,
                                  QDir::Name);
}

}  // namespace

class TestSafeSaving : public QObject, protected MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void fullDiskSaveKeepsOldFile_data();
    void fullDiskSaveKeepsOldFile();
    void fullDiskExportKeepsOldFile_data();
    void fullDiskExportKeepsOldFile();
    void overwriteKeepsPermissions_data();
    void overwriteKeepsPermissions();
    void overwriteKeepsOwner();
    void refusedOverwriteLeavesOldFile_data();
    void refusedOverwriteLeavesOldFile();
    void failedSyncOrRenameKeepsOldFile_data();
    void failedSyncOrRenameKeepsOldFile();

private:
    // Puts the old file into the tmpfs and fills the rest; the test is skipped without one.
    QString prepareFullDisk(const QString &name, qint64 leaveFree);
    // The save or export roads, answered with `path`; `text` is the new content's source.
    void saveFromCodeView(const QString &path, const QString &text);
    void exportFromMainWindow(const QString &path, const QString &text);
    void checkOldFileIntact(const QString &path);

    QTemporaryDir mountPoint;
    bool mounted = false;
    QString noMountReason;
};

void TestSafeSaving::initTestCase()
{
    QVERIFY(mountPoint.isValid());
    if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0,
                "size=64k")
        == 0) {
        mounted = true;
    } else {
        noMountReason = QStringLiteral("cannot mount a 64 KiB tmpfs (%1); this needs root")
                            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

void TestSafeSaving::cleanupTestCase()
{
    if (mounted)
        QCOMPARE(::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH), 0);
}

void TestSafeSaving::init()
{
    QVERIFY(openWindow());
    if (mounted) {
        for (const QString &entry : entriesOf(mountPoint.path()))
            QVERIFY(QFile::remove(QDir(mountPoint.path()).filePath(entry)));
    }
}

void TestSafeSaving::cleanup()
{
    QVERIFY2(closeWindow(), "a dialog the test expected was not asked");
}

QString TestSafeSaving::prepareFullDisk(const QString &name, qint64 leaveFree)
{
    if (!mounted)
        return QString();
    const QString path =
        writeFixtureFile(QDir(mountPoint.path()).filePath(name), oldContent());
    if (!QFile::setPermissions(path, kOldPermissions) || !fillUp(mountPoint.path(), leaveFree))
        return QString();
    return path;
}

void TestSafeSaving::saveFromCodeView(const QString &path, const QString &text)
{
    // Opened as the tree's "View Code" opens it, then edited by hand.
    window->showCodeView(QStringLiteral("run"), QStringLiteral("def run(self):\n    pass\n"));
    auto *codeView = window->findChild<CodeViewWindow *>();
    QVERIFY(codeView);
    codeView->textEdit->setPlainText(text);
    dialogs->expect(QStringLiteral("save"), kSaveCodeCaption, kSaveCodeFilter, path);
    QTest::mouseClick(codeView->saveButton, Qt::LeftButton);
}

void TestSafeSaving::exportFromMainWindow(const QString &path, const QString &text)
{
    window->masterCodeTextEdit->setPlainText(text);
    QTest::mouseClick(window->updateCodeTreeButton, Qt::LeftButton);
    QVERIFY(window->resultTree->topLevelItemCount() > 0);
    QTest::mouseClick(window->selectDeselectAllButton, Qt::LeftButton);
    window->statusBar()->showMessage(QStringLiteral("before"));
    dialogs->expect(QStringLiteral("save"), kExportCaption, kExportFilter, path);
    QTest::mouseClick(window->exportInfoButton, Qt::LeftButton);
}

void TestSafeSaving::checkOldFileIntact(const QString &path)
{
    QCOMPARE(readBytes(path), oldContent());
    QCOMPARE(modeOf(path), kOldPermissions);
    // No temporary copy is left behind either.
    QCOMPARE(entriesOf(QFileInfo(path).absolutePath()),
             QStringList({QStringLiteral("filler"), QFileInfo(path).fileName()}));
}

void TestSafeSaving::fullDiskSaveKeepsOldFile_data()
{
    QTest::addColumn<qint64>("leaveFree");
    QTest::addColumn<QString>("text");
    // A short text only fails when the buffered bytes reach the disk; a long one fails
    // part-way, after some of it was written.
    QTest::newRow("short text, nothing free") << qint64(0) << QStringLiteral("x = 'by hand'\n");
    QTest::newRow("long text, some room") << qint64(16384) << manyClasses(2000);
}

void TestSafeSaving::fullDiskSaveKeepsOldFile()
{
    QFETCH(qint64, leaveFree);
    QFETCH(QString, text);
    const QString path = prepareFullDisk(QStringLiteral("old.py"), leaveFree);
    if (!mounted)
        QSKIP(qPrintable(noMountReason));
    QVERIFY(!path.isEmpty());

    saveFromCodeView(path, text);

    auto *codeView = window->findChild<CodeViewWindow *>();
    auto *box = codeView->findChild<QMessageBox *>();
    QVERIFY2(box, "the failed save is reported over the code window");
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), QStringLiteral("Could not save the code to %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    QVERIFY(codeView->isVisible());
    QCOMPARE(codeView->textEdit->toPlainText(), text);
    checkOldFileIntact(path);
}

void TestSafeSaving::fullDiskExportKeepsOldFile_data()
{
    QTest::addColumn<qint64>("leaveFree");
    QTest::addColumn<QString>("text");
    QTest::newRow("one line, nothing free") << qint64(0) << manyClasses(1);
    QTest::newRow("many lines, some room") << qint64(16384) << manyClasses(3000);
}

void TestSafeSaving::fullDiskExportKeepsOldFile()
{
    QFETCH(qint64, leaveFree);
    QFETCH(QString, text);
    const QString path = prepareFullDisk(QStringLiteral("old.txt"), leaveFree);
    if (!mounted)
        QSKIP(qPrintable(noMountReason));
    QVERIFY(!path.isEmpty());

    exportFromMainWindow(path, text);

    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Could not export to %1: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC))));
    checkOldFileIntact(path);
}

void TestSafeSaving::overwriteKeepsPermissions_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<int>("permissions");
    QTest::newRow("save, owner and group may read") << false << int(kOldPermissions);
    QTest::newRow("save, executable script")
        << false << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QTest::newRow("export, owner only")
        << true << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestSafeSaving::overwriteKeepsPermissions()
{
    QFETCH(bool, exporting);
    QFETCH(int, permissions);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath(QStringLiteral("old")), oldContent());
    const auto wanted = QFileDevice::Permissions(permissions);
    QVERIFY(QFile::setPermissions(path, wanted));

    if (exporting)
        exportFromMainWindow(path, manyClasses(2));
    else
        saveFromCodeView(path, QStringLiteral("x = 1\n"));

    QCOMPARE(readBytes(path), exporting ? QByteArray("Exported_class_number_0\n"
                                                     "Exported_class_number_1\n")
                                        : QByteArray("x = 1\n"));
    QCOMPARE(modeOf(path), wanted);
}

void TestSafeSaving::overwriteKeepsOwner()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath(QStringLiteral("theirs.py")), oldContent());
    const QByteArray native = QFile::encodeName(path);
    // "nobody", who must still own and read the file after root saved over it.
    const uid_t owner = 65534;
    const gid_t group = 65534;
    QCOMPARE(::chown(native.constData(), owner, group), 0);
    QCOMPARE(::chmod(native.constData(), 0640), 0);

    saveFromCodeView(path, QStringLiteral("x = 1\n"));

    QVERIFY2(!window->findChild<CodeViewWindow *>()->findChild<QMessageBox *>(),
             "the save succeeds");
    QCOMPARE(readBytes(path), QByteArray("x = 1\n"));
    struct stat status;
    QCOMPARE(::stat(native.constData(), &status), 0);
    QCOMPARE(status.st_uid, owner);
    QCOMPARE(status.st_gid, group);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
}

void TestSafeSaving::refusedOverwriteLeavesOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "it is a FIFO, not a regular file; nothing was written";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a regular file; nothing was written";
    QTest::newRow("hard link") << "hard link"
                               << "the file has 2 hard links, which saving would split (this "
                                  "name a new file, the others the old text); nothing was "
                                  "written";
    QTest::newRow("read-only") << "read-only" << "the file is read-only; nothing was written";
    QTest::newRow("link loop") << "link loop"
                               << QString::fromLocal8Bit(std::strerror(ELOOP));
}

// The file at `path` and what stands beside it are the same after the refused save.
void TestSafeSaving::refusedOverwriteLeavesOldFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("old.py"));
    const QByteArray native = QFile::encodeName(path);
    const QString other = dir.filePath(QStringLiteral("other"));
    const QByteArray otherNative = QFile::encodeName(other);
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0644), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("link loop")) {
        QCOMPARE(::symlink("other", native.constData()), 0);
        QCOMPARE(::symlink("old.py", otherNative.constData()), 0);
    } else {
        writeFixtureFile(path, oldContent());
        if (kind == QLatin1String("hard link"))
            QCOMPARE(::link(native.constData(), otherNative.constData()), 0);
        else
            QCOMPARE(::chmod(native.constData(), 0444), 0);
    }
    struct stat before;
    QCOMPARE(::lstat(native.constData(), &before), 0);
    const QStringList entries = entriesOf(dir.path());

    saveFromCodeView(path, QStringLiteral("x = 1\n"));

    auto *box = window->findChild<CodeViewWindow *>()->findChild<QMessageBox *>();
    QVERIFY2(box, "the refusal is reported over the code window");
    QCOMPARE(box->text(), QStringLiteral("Could not save the code to %1: %2").arg(path, reason));
    struct stat after;
    QCOMPARE(::lstat(native.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_nlink, before.st_nlink);
    if (S_ISREG(after.st_mode))
        QCOMPARE(readBytes(path), oldContent());
    QCOMPARE(entriesOf(dir.path()), entries);
}

void TestSafeSaving::failedSyncOrRenameKeepsOldFile_data()
{
    QTest::addColumn<QString>("call");
    // Some file systems only find out at the sync that the blocks do not fit; the rename is
    // where the new file replaces the old one.
    QTest::newRow("fsync fails") << QStringLiteral("fsync");
    QTest::newRow("rename fails") << QStringLiteral("rename");
}

void TestSafeSaving::failedSyncOrRenameKeepsOldFile()
{
    QFETCH(QString, call);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath(QStringLiteral("old.py")), oldContent());
    const QByteArray failingName = call.toLatin1();
    failingCall = failingName.constData();
    const auto stopFailing = qScopeGuard([] { failingCall = nullptr; });

    saveFromCodeView(path, QStringLiteral("x = 'by hand'\n"));

    auto *box = window->findChild<CodeViewWindow *>()->findChild<QMessageBox *>();
    QVERIFY2(box, "the failed save is reported over the code window");
    QCOMPARE(box->text(), QStringLiteral("Could not save the code to %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(EIO))));
    QCOMPARE(readBytes(path), oldContent());
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("old.py")});
}

QTEST_MAIN(TestSafeSaving)
#include "test_safe_saving.moc"
