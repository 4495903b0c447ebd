// The rules that pick a project's Python files, on a fixture project in a temporary folder.

#include "index/project_files.h"
#include "index/symbol_index.h"
#include "file_symbols.h"
#include "fixture_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

class TestProjectFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void walksTheProject();
    void rootAsGiven_data();
    void rootAsGiven();
    void skippedPlaceAsRootIsWalked();
    void notAFolder();
    void specialEntries();
    void linksStayInside_data();
    void linksStayInside();
    void pathTooLongIsUnreadable();

private:
    QString write(const QString &relativePath);
    void link(const QString &target, const QString &relativePath);
    QStringList relative(const QStringList &paths) const;

    std::unique_ptr<QTemporaryDir> dir;
};

QString TestProjectFiles::write(const QString &relativePath)
{
    return writeFixtureFile(dir->filePath(relativePath), "x = 1\n");
}

void TestProjectFiles::link(const QString &target, const QString &relativePath)
{
    QVERIFY(QFile::link(target, dir->filePath(relativePath)));
}

QStringList TestProjectFiles::relative(const QStringList &paths) const
{
    QStringList out;
    const QString prefix = dir->path() + QLatin1Char('/');
    for (const QString &path : paths)
        out << (path.startsWith(prefix) ? path.mid(prefix.size()) : QStringLiteral("!") + path);
    return out;
}

void TestProjectFiles::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    write(QStringLiteral("main.py"));
    write(QStringLiteral("Upper.PY"));
    write(QStringLiteral("notes.txt"));
    write(QStringLiteral(".hidden.py"));
    write(QStringLiteral("pkg/__init__.py"));
    write(QStringLiteral("pkg/sub/deep.py"));
    write(QStringLiteral("pkg/sub/deeper/deepest.py"));
    write(QStringLiteral("pkg/__pycache__/deep.cpython-311.py"));
    write(QStringLiteral(".git/hook.py"));
    write(QStringLiteral("venv/pyvenv.cfg"));
    write(QStringLiteral("venv/lib/site.py"));
    write(QStringLiteral("pkg/sub/.env/pyvenv.cfg"));
    // A loop back to the project, a second way into pkg/sub, a link to a file and a
    // dangling link.
    link(dir->path(), QStringLiteral("pkg/sub/deeper/loop"));
    link(dir->filePath(QStringLiteral("pkg/sub")), QStringLiteral("alias"));
    link(dir->filePath(QStringLiteral("main.py")), QStringLiteral("pkg/linked.py"));
    link(dir->filePath(QStringLiteral("gone.py")), QStringLiteral("dangling.py"));
}

void TestProjectFiles::walksTheProject()
{
    // pkg/sub is first reached as "alias", the first way in sorted order; its files are
    // listed there, once.
    QCOMPARE(relative(analysis::projectPythonFiles(dir->path())),
             (QStringList{"Upper.PY", "alias/deep.py", "alias/deeper/deepest.py", "main.py",
                          "pkg/__init__.py", "pkg/linked.py"}));
}

void TestProjectFiles::rootAsGiven_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("first");
    QTest::newRow("trailing separator") << QStringLiteral("pkg/sub/")
                                        << QStringLiteral("pkg/sub/deep.py");
    QTest::newRow("plain") << QStringLiteral("pkg/sub") << QStringLiteral("pkg/sub/deep.py");
}

void TestProjectFiles::rootAsGiven()
{
    QFETCH(QString, root);
    QFETCH(QString, first);
    const QStringList files = analysis::projectPythonFiles(dir->filePath(root));
    QVERIFY(!files.isEmpty());
    QCOMPARE(files.first(), dir->filePath(first));
    // The loop under pkg/sub/deeper leads out of this root, up to the whole fixture: not
    // followed.
    QVERIFY(files.filter(QStringLiteral("loop")).isEmpty());
    QCOMPARE(files.filter(QStringLiteral("deepest.py")).size(), 1);
}

void TestProjectFiles::skippedPlaceAsRootIsWalked()
{
    QCOMPARE(relative(analysis::projectPythonFiles(dir->filePath(QStringLiteral("venv")))),
             QStringList{"venv/lib/site.py"});
    QCOMPARE(relative(analysis::projectPythonFiles(dir->filePath(QStringLiteral(".git")))),
             QStringList{".git/hook.py"});
}

void TestProjectFiles::notAFolder()
{
    QVERIFY(analysis::projectPythonFiles(dir->filePath(QStringLiteral("main.py"))).isEmpty());
    QVERIFY(analysis::projectPythonFiles(dir->filePath(QStringLiteral("none"))).isEmpty());
}

void TestProjectFiles::specialEntries()
{
    // Only regular files: a FIFO is no file, nor is a link to one (reading it would wait
    // for a writer), and a name that is not valid in the file name encoding is passed
    // over, since no path could name it.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("odd")));
    const QByteArray odd = QFile::encodeName(dir->filePath(QStringLiteral("odd")));
    QCOMPARE(::mkfifo((odd + "/pipe.py").constData(), 0600), 0);
    link(dir->filePath(QStringLiteral("odd/pipe.py")), QStringLiteral("odd/pipe_link.py"));
    const QByteArray badName = odd + "/bad\xff.py";
    // QTemporaryDir could not remove it either.
    const auto removeBad = qScopeGuard([&] { ::unlink(badName.constData()); });
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);
    write(QStringLiteral("odd/plain.py"));
    QCOMPARE(relative(analysis::projectPythonFiles(dir->filePath(QStringLiteral("odd")))),
             QStringList{"odd/plain.py"});
}

void TestProjectFiles::linksStayInside_data()
{
    // The project is pkg/; the rest of the fixture lies outside it. "@" is the fixture.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("through");  // what is listed through the link pkg/a_way.py
    QTest::newRow("a folder inside") << QStringLiteral("@/pkg/sub")
                                     << QStringList{"pkg/a_way.py/deep.py",
                                                    "pkg/a_way.py/deeper/deepest.py"};
    QTest::newRow("a file inside") << QStringLiteral("@/pkg/__init__.py")
                                   << QStringList{"pkg/a_way.py"};
    QTest::newRow("the project itself") << QStringLiteral("@/pkg") << QStringList();
    QTest::newRow("a folder beside the project") << QStringLiteral("@/venv/lib") << QStringList();
    QTest::newRow("a file beside the project") << QStringLiteral("@/main.py") << QStringList();
    QTest::newRow("processes (each a way to the root)") << QStringLiteral("/proc")
                                                        << QStringList();
    QTest::newRow("the root") << QStringLiteral("/") << QStringList();
    QTest::newRow("kernel objects") << QStringLiteral("/sys") << QStringList();
    QTest::newRow("devices") << QStringLiteral("/dev") << QStringList();
    QTest::newRow("a device") << QStringLiteral("/dev/null") << QStringList();
}

void TestProjectFiles::linksStayInside()
{
    QFETCH(QString, target);
    QFETCH(QStringList, through);
    target.replace(QLatin1Char('@'), dir->path());
    link(target, QStringLiteral("pkg/a_way.py"));
    QElapsedTimer timer;
    timer.start();
    QStringList folders;
    const QStringList files =
        relative(analysis::projectPythonFiles(dir->filePath(QStringLiteral("pkg")), &folders));
    // The whole file system behind /proc/self/root would take minutes.
    QVERIFY2(timer.elapsed() < 10000, "the walk left the project");
    QCOMPARE(files.filter(QStringLiteral("a_way")), through);
    if (through.size() < 2)
        QCOMPARE(relative(folders).filter(QStringLiteral("a_way")), QStringList());
}

// A file whose path is longer than the system takes whole is listed, and reading it says
// why it cannot be read, so the index counts it as unreadable instead of missing it.
void TestProjectFiles::pathTooLongIsUnreadable()
{
    // Folders of 200 bytes, made one inside the other until the path passes PATH_MAX.
    const QByteArray part(200, 'f');
    QByteArray path = QFile::encodeName(dir->path());
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    while (path.size() < PATH_MAX + 100) {
        QCOMPARE(::mkdirat(fd, part.constData(), 0755), 0);
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        QVERIFY(fd >= 0);
        path += '/' + part;
    }
    const int file = ::openat(fd, "deep.py", O_WRONLY | O_CREAT, 0644);
    ::close(fd);
    QVERIFY(file >= 0);
    QCOMPARE(::write(file, "x = 1\n", 6), ssize_t(6));
    ::close(file);
    const QString deep = QFile::decodeName(path + "/deep.py");

    const QStringList files = analysis::projectPythonFiles(dir->path());
    QVERIFY2(files.contains(deep), "the deep file is listed");
    const analysis::FileSymbolsResult read = readFileSymbols(deep);
    QCOMPARE(read.state, analysis::FileState::CannotRead);
    QCOMPARE(read.readError, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
    // QTemporaryDir cannot remove what it cannot name whole; rm walks by parts.
    QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir->path()}), 0);
}

int main(int argc, char *argv[])
{
    // Every walk here takes milliseconds; one that follows a link loop never ends. Fail
    // within seconds rather than at QtTest's default limit of five minutes.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "20000");
    QCoreApplication app(argc, argv);
    TestProjectFiles test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_project_files.moc"
