// Tools > "Compare with Last Commit" through the real window, on repositories git makes
// here: when it is offered and why not, and the compare window it opens (HEAD's version on
// the left, the editor's text on the right, the differences shown).

#include "code_windows/diff_window.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kCommitted = "class A:\n"
                              "    def f(self):\n"
                              "        return 1\n";

const QByteArray kOnDisk = "class A:\n"
                           "    def f(self):\n"
                           "        return 2\n";

}  // namespace

class TestCompareLastCommit : public QObject, protected MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offeredWhenHeadHasTheFile_data();
    void offeredWhenHeadHasTheFile();
    void opensHeadBesideTheEditor();
    void failedLoadKeepsTheFileLoadedBefore();
    void headThatLostTheFileIsReported();
    void tooLargeVersionIsRefusedUnread_data();
    void tooLargeVersionIsRefusedUnread();
    void nameNotUtf8FromTheCommandLine();
    void repositoryOfAnotherUser();

private:
    // Runs git in `folder`; fails the test when git fails.
    void git(const QString &folder, const QStringList &args);
    void write(const QString &path, const QByteArray &contents);
    // Loads `path` through Select File.
    void selectFile(const QString &path);
    QAction *action() const { return window->compareWithLastCommitAction; }

    QTemporaryDir dir;
    QString repo;       // a repository with one commit: tracked.py (kCommitted)
    QString emptyRepo;  // a repository without a commit
    QProcessEnvironment env;
};

void TestCompareLastCommit::git(const QString &folder, const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start("git", args);
    QVERIFY2(process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                 && process.exitCode() == 0,
             qPrintable("git " + args.join(' ') + ": " + process.errorString()
                        + process.readAllStandardError()));
}

void TestCompareLastCommit::write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

void TestCompareLastCommit::selectFile(const QString &path)
{
    dialogs->expect("open", "Select Python file", "Python Files (*.py)", path);
    window->selectFile();
}

void TestCompareLastCommit::initTestCase()
{
    QVERIFY(dir.isValid());
    // Neither git nor the window looks for a repository above the temporary folder.
    qputenv("GIT_CEILING_DIRECTORIES", QFile::encodeName(dir.path()));
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    for (const char *who : {"AUTHOR", "COMMITTER"}) {
        env.insert(QString("GIT_%1_NAME").arg(who), "Test");
        env.insert(QString("GIT_%1_EMAIL").arg(who), "test@example.org");
    }
    repo = dir.filePath("repo");
    emptyRepo = dir.filePath("empty");
    QVERIFY(QDir().mkpath(repo + "/pkg") && QDir().mkpath(emptyRepo)
            && QDir().mkpath(dir.filePath("plain")));
    git(repo, {"init", "-q", "."});
    write(repo + "/pkg/tracked.py", kCommitted);
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "one"});
    // The work tree moves on from the commit, and gains a file git does not know.
    write(repo + "/pkg/tracked.py", kOnDisk);
    write(repo + "/untracked.py", kOnDisk);
    git(emptyRepo, {"init", "-q", "."});
    write(emptyRepo + "/new.py", kOnDisk);
    write(dir.filePath("plain/loose.py"), kOnDisk);
}

void TestCompareLastCommit::init()
{
    QVERIFY(openWindow());
}

void TestCompareLastCommit::cleanup()
{
    QVERIFY2(closeWindow(), "a dialog the test expected was not asked");
}

void TestCompareLastCommit::offeredWhenHeadHasTheFile_data()
{
    QTest::addColumn<QString>("file");  // from the temporary folder; empty: none loaded
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tip");  // {} stands for the file's path

    QTest::newRow("nothing loaded")
        << "" << false << "Load a file from a Git work tree to compare it with its last commit";
    QTest::newRow("tracked")
        << "repo/pkg/tracked.py" << true
        << "Compare the editor's text with the last commit's version of {}";
    QTest::newRow("untracked") << "repo/untracked.py" << false
                               << "The last commit has no version of {}";
    QTest::newRow("repository without a commit")
        << "empty/new.py" << false << "The Git repository of {} has no commit yet";
    QTest::newRow("no repository") << "plain/loose.py" << false
                                   << "{} does not lie in a Git work tree";
}

void TestCompareLastCommit::offeredWhenHeadHasTheFile()
{
    QFETCH(QString, file);
    QFETCH(bool, enabled);
    QFETCH(QString, tip);
    const QString path = file.isEmpty() ? QString() : dir.filePath(file);
    if (!path.isEmpty())
        selectFile(path);
    QCOMPARE(action()->isEnabled(), enabled);
    QCOMPARE(action()->toolTip(), tip.replace("{}", path));
}

void TestCompareLastCommit::opensHeadBesideTheEditor()
{
    selectFile(repo + "/pkg/tracked.py");
    // An edit not saved yet is part of what is compared.
    QTextCursor cursor(window->masterCodeTextEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("\n    def g(self):\n        pass\n");
    const QString edited = window->masterCodeTextEdit->toPlainText();

    QVERIFY(action()->isEnabled());
    action()->trigger();
    QPointer<DiffWindow> compare = window->diffWindow;
    QVERIFY(compare);
    QVERIFY(compare->isVisible());
    QCOMPARE(compare->textEdit1->toPlainText(), QString::fromUtf8(kCommitted));
    QCOMPARE(compare->textEdit2->toPlainText(), edited);
    QVERIFY(compare->showDifferencesCheckBox->isChecked());

    // The right field is a copy: editing it leaves the editor alone.
    compare->textEdit2->setPlainText("x = 1\n");
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), edited);
}

void TestCompareLastCommit::failedLoadKeepsTheFileLoadedBefore()
{
    selectFile(repo + "/pkg/tracked.py");
    selectFile(repo + "/missing.py");  // cannot be read: the editor keeps tracked.py
    QVERIFY(window->statusBar()->currentMessage().startsWith("Cannot read file"));
    QVERIFY(action()->isEnabled());
    action()->trigger();
    QVERIFY(window->diffWindow);
    QCOMPARE(window->diffWindow->textEdit1->toPlainText(), QString::fromUtf8(kCommitted));
}

void TestCompareLastCommit::headThatLostTheFileIsReported()
{
    QTemporaryDir own(dir.filePath("lost-XXXXXX"));
    const QString file = own.filePath("gone.py");
    git(own.path(), {"init", "-q", "."});
    write(file, kCommitted);
    git(own.path(), {"add", "-A"});
    git(own.path(), {"commit", "-q", "-m", "one"});
    selectFile(file);
    QVERIFY(action()->isEnabled());

    git(own.path(), {"rm", "-q", "--cached", "gone.py"});
    git(own.path(), {"commit", "-q", "-m", "two"});
    action()->trigger();
    QVERIFY(!window->diffWindow);
    QCOMPARE(window->statusBar()->currentMessage(),
             "The last commit has no version of " + file);
    QVERIFY(!action()->isEnabled());
}

void TestCompareLastCommit::tooLargeVersionIsRefusedUnread_data()
{
    QTest::addColumn<bool>("objectReadable");
    QTest::newRow("the version readable") << true;
    // Only the object's header is left: reading the version would fail, so the refusal
    // shows that its size was told from the header alone.
    QTest::newRow("only the version's header readable") << false;
}

// HEAD's version is too large for the fields: refused with the message a file of its size
// gets, before it is read.
void TestCompareLastCommit::tooLargeVersionIsRefusedUnread()
{
    QFETCH(bool, objectReadable);
    QTemporaryDir own(dir.filePath("large-XXXXXX"));
    const QString file = own.filePath("big.py");
    QByteArray large;
    while (large.size() < 3000000)
        large += "x = 1\n";
    large.truncate(3000000);
    git(own.path(), {"init", "-q", "."});
    write(file, large);
    git(own.path(), {"add", "-A"});
    git(own.path(), {"commit", "-q", "-m", "large"});
    if (!objectReadable) {
        const QByteArray id =
            QCryptographicHash::hash("blob 3000000" + QByteArray(1, '\0') + large,
                                     QCryptographicHash::Sha1)
                .toHex();
        QFile object(own.filePath(".git/objects/" + id.left(2) + '/' + id.mid(2)));
        QVERIFY(object.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(object.resize(128));
    }
    // The editor takes the file as it is now, small again.
    write(file, kOnDisk);
    selectFile(file);
    QVERIFY(action()->isEnabled());
    action()->trigger();
    QVERIFY(!window->diffWindow);
    QCOMPARE(window->statusBar()->currentMessage(),
             "File too large for the editor: 3.0 MB (the limit is 2 MB).");
}

// A name that is not UTF-8, given on the command line as the system's bytes, is found in
// the last commit by those bytes, as nuvrel-outline finds it.
void TestCompareLastCommit::nameNotUtf8FromTheCommandLine()
{
    QTemporaryDir own(dir.filePath("latin-XXXXXX"));
    const QByteArray native = QFile::encodeName(own.path()) + "/lat\xe9.py";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, kCommitted.constData(), size_t(kCommitted.size())),
             ssize_t(kCommitted.size()));
    QCOMPARE(::close(fd), 0);
    // QTemporaryDir cannot name it to remove it.
    const auto removeFile = qScopeGuard([&native] { ::unlink(native.constData()); });
    git(own.path(), {"init", "-q", "."});
    git(own.path(), {"add", "-A"});
    git(own.path(), {"commit", "-q", "-m", "one"});

    QVERIFY(window->openFile(QFile::decodeName(native), native));
    QVERIFY2(action()->isEnabled(), qPrintable(action()->toolTip()));
    action()->trigger();
    QVERIFY(window->diffWindow);
    QCOMPARE(window->diffWindow->textEdit1->toPlainText(), QString::fromUtf8(kCommitted));
}

// Git refuses a repository another user owns: the item says so in git's words, with how to
// allow it, rather than that the file lies in no work tree.
void TestCompareLastCommit::repositoryOfAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a repository to another user");
    QTemporaryDir theirs(dir.filePath("theirs-XXXXXX"));
    const QString file = theirs.filePath("mine.py");
    git(theirs.path(), {"init", "-q", "."});
    write(file, kCommitted);
    git(theirs.path(), {"add", "-A"});
    git(theirs.path(), {"commit", "-q", "-m", "one"});
    QProcess chown;
    chown.start("chown", {"-R", "65534:65534", theirs.path()});
    QVERIFY(chown.waitForFinished(30000) && chown.exitCode() == 0);

    selectFile(file);
    QVERIFY(!action()->isEnabled());
    QCOMPARE(action()->toolTip(),
             "The Git repository of " + file
                 + " belongs to another user: detected dubious ownership in repository at '"
                 + theirs.path()
                 + "'. To add an exception for this directory, call: git config --global "
                   "--add safe.directory "
                 + theirs.path());
}

QTEST_MAIN(TestCompareLastCommit)
#include "test_compare_last_commit.moc"
