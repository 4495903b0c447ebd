// nuvrel-outline over folders, `--symbols` and `--jobs`, driven as a process.

#include "outline_process.h"
#include "fixture_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Each test runs the outline program as a separate process through runOutline and compares its
// standard output, standard error and exit code with what the fixture should give. QtTest calls
// init() before every test function, and before each row of those with a _data slot, so every run
// starts from a newly written folder tree. The _data slots supply arguments or source text with
// names relative to that tree, and the tests make them absolute and compare. The jobs test also
// reads two folders of an installed Python 3.11, which must exist on the machine.
class TestCliFolders : public QObject {
    Q_OBJECT

private slots:
    void init();
    void foldersStandForTheirFiles_data();
    void foldersStandForTheirFiles();
    void symbols_data();
    void symbols();
    void symbolsAsJson();
    void jobsGiveTheSameOutput_data();
    void jobsGiveTheSameOutput();
    void badJobs_data();
    void badJobs();

private:
    // Needs init() to have run. QtTest calls a _data slot before init(), so rows can't use this:
    // they hold relative names or the {f} mark, and the test itself fills in the folder.
    QString path(const QString &relative) const { return dir->filePath(relative); }

    // Owns the folder on disk: replacing or destroying the object deletes the tree, including
    // whatever a test wrote into it.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestCliFolders::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    writeFixtureFile(path("proj/main.py"), "class Main:\n    def run(self):\n        x = 1\n");
    writeFixtureFile(path("proj/pkg/__init__.py"), "");
    writeFixtureFile(path("proj/pkg/sub/deep.py"), "def helper():\n    pass\n");
    // The parser stops at the colon, the seventh character, hence the 1:7 expected from --check.
    writeFixtureFile(path("proj/pkg/broken.py"), "def f(:\n");
    // 0xE9 opens a multi-byte sequence in UTF-8, but a quote follows it, so decoding fails at that
    // byte: offset 5, after the five bytes of "s = '".
    writeFixtureFile(path("proj/pkg/latin1.py"), "s = '\xe9'\n");
    // From here to notes.txt, nothing may appear in the output. An empty .py file checks as ok, as
    // __init__.py does, so a folder entered by mistake would show up as an extra line.
    writeFixtureFile(path("proj/pkg/__pycache__/deep.py"), "");
    writeFixtureFile(path("proj/.hidden/secret.py"), "");
    writeFixtureFile(path("proj/env/pyvenv.cfg"), "");
    writeFixtureFile(path("proj/env/lib/site.py"), "");
    writeFixtureFile(path("proj/notes.txt"), "");
    writeFixtureFile(path("single.py"), "class Single:\n    pass\n");
    QDir().mkpath(path("proj/back"));
    // The link leads back to proj itself. Following it would list main.py again as
    // proj/back/loop/main.py, and so on without end. Its parent folder has to exist before the
    // link is made.
    QVERIFY(QFile::link(path("proj"), path("proj/back/loop")));
}

void TestCliFolders::foldersStandForTheirFiles_data()
{
    QTest::addColumn<QStringList>("args");   // relative to the fixture folder
    QTest::addColumn<QStringList>("lines");  // --check's lines, relative likewise

    QTest::newRow("a folder, sorted, skipped places and the loop left out")
        << QStringList{"proj"}
        << QStringList{"proj/main.py: ok", "proj/pkg/__init__.py: ok",
                       "proj/pkg/broken.py:1:7: syntax error: invalid syntax",
                       "proj/pkg/latin1.py: cannot read: not valid UTF-8 (byte offset 5)",
                       "proj/pkg/sub/deep.py: ok"};
    // The trailing slash must not be doubled in the reported path, and a file named twice is
    // reported twice.
    QTest::newRow("files and folders mixed, in argument order")
        << QStringList{"single.py", "proj/pkg/sub/", "single.py"}
        << QStringList{"single.py: ok", "proj/pkg/sub/deep.py: ok", "single.py: ok"};
}

void TestCliFolders::foldersStandForTheirFiles()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    QStringList absolute{"--check"};
    for (const QString &arg : args)
        absolute << path(arg);
    const OutlineRun run = runOutline(absolute);
    const QString prefix = dir->path() + '/';
    // Works on a copy because run is const. Removing the folder prefix leaves the relative names
    // the rows use.
    QCOMPARE(QString(run.out).replace(prefix, QString()).split('\n', Qt::SkipEmptyParts), lines);
    // The first row contains latin1.py and so expects 2; the second has only ok lines and expects
    // 0.
    QCOMPARE(run.exitCode, lines.join('\n').contains("cannot read") ? 2 : 0);
}

void TestCliFolders::symbols_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("lines");  // {f} stands for the file
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("tree order, module functions among the classes, unlocated left out")
        << QByteArray("def first():\n    pass\n"
                      "class A:\n    def m(self):\n        x = 1\n        (y) = 2\n"
                      "        x = 3\n"
                      "def last():\n    pass\n")
        << QStringList{"{f}:1: Function first", "{f}:3: Class A", "{f}:4: Method A.m",
                       "{f}:5: Variable A.m.x", "{f}:5: Variable A.m.x", "{f}:8: Function last"}
        << QString() << 0;
    // A module-level variable is not listed, so the output is empty, yet the run succeeds.
    QTest::newRow("no symbols") << QByteArray("x = 1\n") << QStringList{} << QString() << 0;
    QTest::newRow("non-ASCII names in UTF-8, ASCII ones after them in the path")
        << QByteArray("class Straße:\n    def größe(self):\n        wert_ä = 1\n"
                      "        n = 2\n\n\ndef ascii_after():\n    pass\n")
        << QStringList{"{f}:1: Class Straße", "{f}:2: Method Straße.größe",
                       "{f}:3: Variable Straße.größe.wert_ä", "{f}:4: Variable Straße.größe.n",
                       "{f}:7: Function ascii_after"}
        << QString() << 0;
    QTest::newRow("syntax error: its --check line on stderr")
        << QByteArray("class A:\npass\n") << QStringList{}
        << "{f}:2:1: syntax error: expected an indented block after class definition on line 1"
        << 1;
    QTest::newRow("cannot read: its --check line on stderr")
        << QByteArray("\xff") << QStringList{}
        << "{f}: cannot read: not valid UTF-8 (byte offset 0)" << 2;
}

void TestCliFolders::symbols()
{
    QFETCH(QByteArray, code);
    QFETCH(QStringList, lines);
    QFETCH(QString, err);
    QFETCH(int, exitCode);
    const QString file = writeFixtureFile(path("code.py"), code);
    const OutlineRun run = runOutline({"--symbols", file});
    // Skipping empty parts drops the piece after the last newline, and makes empty output equal an
    // empty list.
    QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts), lines.replaceInStrings("{f}", file));
    QCOMPARE(run.err.trimmed(), err.replace("{f}", file));
    QCOMPARE(run.exitCode, exitCode);
}

void TestCliFolders::symbolsAsJson()
{
    const OutlineRun run =
        runOutline({"--symbols", "--json", path("proj/pkg"), path("proj/main.py")});
    QStringList rows;
    for (const QString &line : run.outLines()) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(line));
        // QJsonObject returns its keys sorted, so this checks the exact set of keys, not the order
        // they were written in.
        QCOMPARE(object.keys(), (QStringList{"file", "kind", "line", "path"}));
        QStringList names;
        // Joined with a slash to show that the path is an array of separate names: a single
        // "Main.run.x" string would not match.
        for (const QJsonValue &name : object["path"].toArray())
            names << name.toString();
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(QFileInfo(object["file"].toString()).fileName(),
                         QString::number(object["line"].toInt()), object["kind"].toString(),
                         names.join('/'));
    }
    QCOMPARE(rows, (QStringList{"deep.py 1 Function helper", "main.py 1 Class Main",
                                "main.py 2 Method Main/run", "main.py 3 Variable Main/run/x"}));
    // The failing files' --json error objects, in order, on stderr.
    const QStringList errors = run.err.split('\n', Qt::SkipEmptyParts);
    // Checked before indexing, since QCOMPARE leaves the function when it fails.
    QCOMPARE(errors.size(), 2);
    const QJsonObject syntax = QJsonDocument::fromJson(errors[0].toUtf8()).object();
    QCOMPARE(syntax["file"].toString(), path("proj/pkg/broken.py"));
    QCOMPARE(syntax["error"].toString(), QStringLiteral("syntax"));
    QCOMPARE(syntax["line"].toInt(), 1);
    const QJsonObject read = QJsonDocument::fromJson(errors[1].toUtf8()).object();
    QCOMPARE(read["file"].toString(), path("proj/pkg/latin1.py"));
    QCOMPARE(read["error"].toString(), QStringLiteral("read"));
    // One file has a syntax error and another cannot be read; the code for the unreadable one
    // wins.
    QCOMPARE(run.exitCode, 2);
}

void TestCliFolders::jobsGiveTheSameOutput_data()
{
    QTest::addColumn<QStringList>("mode");
    QTest::newRow("outline") << QStringList{};
    QTest::newRow("--check") << QStringList{"--check"};
    QTest::newRow("--json") << QStringList{"--json"};
    QTest::newRow("--symbols") << QStringList{"--symbols"};
    QTest::newRow("--symbols --json") << QStringList{"--symbols", "--json"};
}

// Many real files of varied size, with the fixture's failing ones among them.
void TestCliFolders::jobsGiveTheSameOutput()
{
    QFETCH(QStringList, mode);
    // The fixture stands between the two library folders, so its failing files fall in the middle
    // of the work, where results finishing out of order would show.
    const QStringList inputs{"/usr/lib/python3.11/email", path("proj"),
                             "/usr/lib/python3.11/json"};
    const OutlineRun one = runOutline(mode + QStringList{"--jobs", "1"} + inputs);
    // Guards against comparing runs that all printed next to nothing.
    QVERIFY(one.out.size() > 1000);
    QCOMPARE(one.exitCode, 2);
    // More jobs than the cap allows run as the most it allows.
    for (const QString jobs : {"2", "5", "1024"}) {
        const OutlineRun many = runOutline(mode + QStringList{"--jobs", jobs} + inputs);
        // The jobs values are not data rows, so the message has to name the one that failed.
        QVERIFY2(many.out == one.out, qPrintable("--jobs " + jobs + ": standard output differs"));
        QCOMPARE(many.err, one.err);
        QCOMPARE(many.exitCode, one.exitCode);
    }
    // The default, the number of cores, too.
    const OutlineRun cores = runOutline(mode + inputs);
    QVERIFY(cores.out == one.out);
    QCOMPARE(cores.err, one.err);
}

void TestCliFolders::badJobs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("zero") << QStringList{"--jobs", "0", "a.py"};
    QTest::newRow("not a number") << QStringList{"--jobs", "two", "a.py"};
    // Nothing follows --jobs here, so it has no value to take.
    QTest::newRow("missing") << QStringList{"a.py", "--jobs"};
    QTest::newRow("--symbols with --check") << QStringList{"--symbols", "--check", "a.py"};
}

void TestCliFolders::badJobs()
{
    QFETCH(QStringList, args);
    const OutlineRun run = runOutline(args);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // An unreadable file also exits with 2, so the usage text is what shows that the arguments
    // themselves were refused.
    QVERIFY2(run.err.contains("usage:"), qPrintable(run.err));
}

// Creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCliFolders)
#include "test_cli_folders.moc"
