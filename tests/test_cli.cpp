// nuvrel-outline --check, driven as a process: the lines it prints, their order, the exit
// status, and how files are read (BOM, line ends, invalid UTF-8, NUL, missing files); hostile
// inputs: huge files, devices, FIFOs, names that are not text, a failing output; and --recover.

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "outline_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTool = QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline");

// Marks a file that the row names but does not create.
const QByteArray kMissing = QByteArrayLiteral("\x01<missing>");

constexpr qint64 kMB = qint64(1) << 20;
constexpr qint64 kGB = qint64(1) << 30;

// Creates `name` (raw bytes, not necessarily text) in `dir` holding `contents`, then, when
// `size` is larger, extends it to `size` bytes as a sparse file (a hole, no data written).
// Returns an empty text on success, else what went wrong.
QString createFile(const QTemporaryDir &dir, const QByteArray &name, const QByteArray &contents,
                   qint64 size)
{
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return QStringLiteral("cannot create the file");
    const bool written = ::write(fd, contents.constData(), size_t(contents.size()))
                         == contents.size();
    const bool extended = size <= contents.size() || ::ftruncate(fd, size) == 0;
    struct stat info {};
    const bool sparse = ::fstat(fd, &info) == 0 && qint64(info.st_blocks) * 512 < 16 * kMB;
    ::close(fd);
    if (!written || !extended)
        return QStringLiteral("cannot write the file");
    if (!sparse) {
        ::unlink(path.constData());
        return QStringLiteral("no sparse files in the temporary folder");
    }
    return QString();
}

// Reads the process's standard output until it holds `expected` or `ms` pass.
QByteArray readUntil(QProcess &process, const QByteArray &expected, int ms)
{
    QByteArray out;
    const QDeadlineTimer deadline(ms);
    while (!out.contains(expected) && !deadline.hasExpired()) {
        if (process.bytesAvailable() == 0)
            process.waitForReadyRead(int(deadline.remainingTime()));
        out += process.readAllStandardOutput();
    }
    return out;
}

}  // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kTool).isExecutable(),
                 qPrintable(kTool + QStringLiteral(" is missing: build nuvrel-outline first")));
    }

    void check_data()
    {
        QTest::addColumn<QList<QByteArray>>("contents");  // one file each, in argument order
        QTest::addColumn<QStringList>("expected");  // a pattern per output line; {0} = file 0
        QTest::addColumn<int>("exitCode");

        using Files = QList<QByteArray>;
        QTest::newRow("valid") << Files{"class A:\n    def f(self):\n        x = 1\n"}
                               << QStringList{"{0}: ok"} << 0;
        QTest::newRow("empty file") << Files{""} << QStringList{"{0}: ok"} << 0;
        // Read as the program reads: the BOM goes, CR LF and lone CR become LF.
        QTest::newRow("BOM, CRLF and CR") << Files{"\xEF\xBB\xBFif x:\r\n    y = 1\r    z = 2\r\n"}
                                          << QStringList{"{0}: ok"} << 0;
        QTest::newRow("error on line 2")
            << Files{"x = 1\ndef f(:\n"} << QStringList{"{0}:2:7: syntax error: invalid syntax"}
            << 1;
        // Columns count code points, not bytes: 'ä' and 'ü' are two bytes each.
        QTest::newRow("column after non-ASCII")
            << Files{"s = \"\xC3\xBC\" $\n"} << QStringList{"{0}:1:9: syntax error: .+"} << 1;
        QTest::newRow("unclosed bracket")
            << Files{"\xC3\xA4 = (1,\n"} << QStringList{"{0}:1:5: syntax error: .+"} << 1;
        QTest::newRow("NUL byte")
            << Files{QByteArray("x = 1\0\n", 7)}
            << QStringList{"{0}:\\d+:\\d+: syntax error: source code cannot contain null bytes"}
            << 1;
        QTest::newRow("invalid UTF-8")
            << Files{"x = '\xFF'\n"}
            << QStringList{"{0}: cannot read: .*\\b5\\b.*"} << 2;
        QTest::newRow("invalid UTF-8 after a long ASCII run")
            << Files{"x = 'abcdefghij\xC3\xA4\xFF'\n"}
            << QStringList{"{0}: cannot read: .*\\b17\\b.*"} << 2;
        QTest::newRow("missing file") << Files{kMissing}
                                      << QStringList{"{0}: cannot read: .+"} << 2;
        // Every file gets its line, in argument order; the worst status wins.
        QTest::newRow("ok then error")
            << Files{"x = 1\n", "x = = 1\n", "y = 2\n"}
            << QStringList{"{0}: ok", "{1}:1:\\d+: syntax error: .+", "{2}: ok"} << 1;
        QTest::newRow("unreadable beats error")
            << Files{kMissing, "x = = 1\n", "y = 2\n"}
            << QStringList{"{0}: cannot read: .+", "{1}:1:\\d+: syntax error: .+", "{2}: ok"}
            << 2;
        QTest::newRow("error after unreadable")
            << Files{"x = (\n", "\xC0\x80"}
            << QStringList{"{0}:1:\\d+: syntax error: .+", "{1}: cannot read: .+"} << 2;
    }

    void check()
    {
        QFETCH(QList<QByteArray>, contents);
        QFETCH(QStringList, expected);
        QFETCH(int, exitCode);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList files;
        for (int i = 0; i < contents.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("file%1.py").arg(i));
            files << path;
            if (contents[i] == kMissing)
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(contents[i]), qint64(contents[i].size()));
        }

        const OutlineRun run = runOutline(QStringList{QStringLiteral("--check")} + files);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QStringList lines = run.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.takeLast(), QString());  // the output ends with a line feed
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            QString pattern = expected[i];
            for (int f = 0; f < files.size(); ++f)
                pattern.replace(QStringLiteral("{%1}").arg(f),
                                QRegularExpression::escape(files[f]));
            const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
            QVERIFY2(re.match(lines[i]).hasMatch(),
                     qPrintable(QStringLiteral("line %1: \"%2\" does not match \"%3\"")
                                    .arg(i + 1).arg(lines[i], pattern)));
        }
        QCOMPARE(run.exitCode, exitCode);
    }

    // --recover: a file that does not parse keeps its error line (or object) and status,
    // and gets the outline or symbols of its recovered parse besides; a file that parses
    // gets what it gets without.
    void recover_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("out");  // {0} = the file
        QTest::addColumn<QString>("err");
        QTest::addColumn<int>("exitCode");

        const QByteArray broken = "class A:\n    def a(self):\n        x = foo(1,\n"
                                  "    def b(self):\n        z = 3\n";
        const QString error = QStringLiteral("{0}:3:16: syntax error: '(' was never closed\n");
        const QString outline = QStringLiteral("== {0}\n"
                                               "Name   Type      Line  Parent\n"
                                               "A      Class     1     N/A\n"
                                               "  a    Method    2     N/A\n"
                                               "  b    Method    4     N/A\n"
                                               "    z  Variable  5     N/A\n");
        const QString symbols = QStringLiteral("{0}:1: Class A\n{0}:2: Method A.a\n"
                                               "{0}:4: Method A.b\n{0}:5: Variable A.b.z\n");
        QTest::newRow("outline") << QStringList{"--recover"} << broken << error + outline
                                 << QString() << 1;
        QTest::newRow("outline without --recover")
            << QStringList{} << broken << error << QString() << 1;
        QTest::newRow("outline of a valid file")
            << QStringList{"--recover"} << QByteArray("class A:\n    pass\n")
            << QStringLiteral("== {0}\nName  Type      Line  Parent\nA     Class     1     N/A\n")
            << QString() << 0;
        QTest::newRow("symbols") << QStringList{"--symbols", "--recover"} << broken << symbols
                                 << error << 1;
        QTest::newRow("symbols without --recover")
            << QStringList{"--symbols"} << broken << QString() << error << 1;
        QTest::newRow("symbols, JSON")
            << QStringList{"--recover", "--symbols", "--json"}
            << QByteArray("class A:\n    def a(self\n")
            << QStringLiteral("{\"file\": \"{0}\", \"line\": 1, \"kind\": \"Class\", "
                              "\"path\": [\"A\"]}\n"
                              "{\"file\": \"{0}\", \"line\": 2, \"kind\": \"Method\", "
                              "\"path\": [\"A\", \"a\"]}\n")
            << QStringLiteral("{\"file\": \"{0}\", \"ok\": false, \"error\": \"syntax\", "
                              "\"message\": \"'(' was never closed\", \"line\": 2, "
                              "\"column\": 10}\n")
            << 1;
    }

    void recover()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, contents);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file.py"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
        file.close();
        const OutlineRun run = runOutline(options + QStringList{path});
        QCOMPARE(run.out, QString(out).replace(QStringLiteral("{0}"), path));
        QCOMPARE(run.err, QString(err).replace(QStringLiteral("{0}"), path));
        QCOMPARE(run.exitCode, exitCode);
    }

    // --json --recover: the error object of a file that does not parse carries its
    // recovered records and tree as a valid file's object does.
    void recoverJson()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("file.py"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("class A:\n    def a(self)\n        x = 1\n    def b(self):\n"
                   "        y = 2\n");
        file.close();
        const OutlineRun run = runOutline({QStringLiteral("--json"), QStringLiteral("--recover"),
                                          path});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(o.value(QLatin1String("ok")), QJsonValue(false));
        QCOMPARE(o.value(QLatin1String("error")), QJsonValue(QStringLiteral("syntax")));
        QCOMPARE(o.value(QLatin1String("message")), QJsonValue(QStringLiteral("expected ':'")));
        QCOMPARE(o.value(QLatin1String("line")), QJsonValue(2));
        QCOMPARE(o.value(QLatin1String("column")), QJsonValue(16));
        QCOMPARE(o.value(QLatin1String("recovered")), QJsonValue(true));
        const QJsonArray methods = o.value(QLatin1String("classes")).toArray()[0]
                                       .toObject().value(QLatin1String("methods")).toArray();
        QCOMPARE(methods.size(), 2);
        QCOMPARE(methods[0].toObject().value(QLatin1String("variables")).toArray().size(), 1);
        const QJsonArray tree = o.value(QLatin1String("tree")).toArray();
        QCOMPARE(tree.size(), 1);
        QCOMPARE(tree[0].toObject().value(QLatin1String("children")).toArray().size(), 2);

        // Without --recover, the error object alone, as before.
        const OutlineRun plain = runOutline({QStringLiteral("--json"), path});
        QCOMPARE(plain.exitCode, 1);
        const QJsonObject p = QJsonDocument::fromJson(plain.out.toUtf8()).object();
        QVERIFY(!p.contains(QLatin1String("recovered")));
        QVERIFY(!p.contains(QLatin1String("tree")));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no files") << QStringList{"--check"};
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.py"};
        QTest::newRow("unknown option after files") << QStringList{"--check", "a.py", "-x"};
        QTest::newRow("--recover with --check") << QStringList{"--check", "--recover", "a.py"};
    }

    // Bad usage prints the usage on stderr, nothing on stdout, and exits with 2.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const OutlineRun run = runOutline(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(QStringLiteral("usage:")), qPrintable(run.err));
    }

    // A bad --jobs says what is wrong with it, in the outline modes and --git-diff alike.
    void jobsMessages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");  // the first line on stderr
        const QString positive = QStringLiteral("nuvrel-outline: --jobs needs a positive number");
        QTest::newRow("zero") << QStringList{"--jobs", "0", "a.py"} << positive;
        QTest::newRow("negative") << QStringList{"--jobs", "-3", "a.py"} << positive;
        QTest::newRow("not a number") << QStringList{"--jobs", "many", "a.py"} << positive;
        QTest::newRow("missing") << QStringList{"a.py", "--jobs"} << positive;
        QTest::newRow("too large")
            << QStringList{"--jobs", "100000", "a.py"}
            << "nuvrel-outline: --jobs 100000 is too large (the maximum is 1024)";
        QTest::newRow("beyond any integer")
            << QStringList{"--check", "--jobs", "99999999999999999999999", "a.py"}
            << "nuvrel-outline: --jobs 99999999999999999999999 is too large (the maximum is "
               "1024)";
        QTest::newRow("too large, --git-diff")
            << QStringList{"--git-diff", "--jobs", "100000", "HEAD"}
            << "nuvrel-outline: --jobs 100000 is too large (the maximum is 1024)";
    }

    void jobsMessages()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const OutlineRun run = runOutline(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err.section('\n', 0, 0), message);
        QVERIFY2(run.err.contains(QStringLiteral("\nusage: ")), qPrintable(run.err));
    }

    void hostileInputs_data()
    {
        QTest::addColumn<QByteArray>("name");      // created in an empty folder; "" = none
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("size");          // a larger size makes the file sparse
        QTest::addColumn<QString>("device");       // given instead of a file
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("expected");  // the whole standard output
        QTest::addColumn<int>("exitCode");

        const QByteArray ok = "x = 1\n";
        const QString check = QStringLiteral("--check");
        // The size is checked before anything is read: no file of gigabytes is made.
        QTest::newRow("one byte over the limit")
            << QByteArray("big.py") << ok << 256 * kMB + 1 << QString() << check
            << QByteArray("big.py: cannot read: file too large (257 MB; the limit is 256 MB)\n")
            << 2;
        QTest::newRow("over 2 GiB")
            << QByteArray("big.py") << ok << 3 * kGB << QString() << check
            << QByteArray("big.py: cannot read: file too large (3072 MB; the limit is 256 MB)\n")
            << 2;
        QTest::newRow("over 4 GiB, not taken modulo 4 GiB")
            << QByteArray("big.py") << ok << 4 * kGB + ok.size() << QString() << check
            << QByteArray("big.py: cannot read: file too large (4097 MB; the limit is 256 MB)\n")
            << 2;
        QTest::newRow("JSON: over the limit")
            << QByteArray("big.py") << ok << 3 * kGB << QString() << QStringLiteral("--json")
            << QByteArray("{\"file\": \"big.py\", \"ok\": false, \"error\": \"read\", "
                          "\"message\": \"file too large (3072 MB; the limit is 256 MB)\"}\n")
            << 2;
        // No size to check: read in chunks up to the limit, then given up.
        QTest::newRow("endless device") << QByteArray() << QByteArray() << qint64(0)
            << QStringLiteral("/dev/zero") << check
            << QByteArray("/dev/zero: cannot read: file too large (more than 256 MB; "
                          "the limit is 256 MB)\n")
            << 2;
        QTest::newRow("empty device") << QByteArray() << QByteArray() << qint64(0)
            << QStringLiteral("/dev/null") << check << QByteArray("/dev/null: ok\n") << 0;

        // Names are opened by their bytes; in text each name stays on one line, escaped.
        QTest::newRow("UTF-8 name as it is") << QByteArray("\xC3\xA4.py") << ok << qint64(0)
            << QString() << check << QByteArray("\xC3\xA4.py: ok\n") << 0;
        QTest::newRow("name not UTF-8") << QByteArray("\xFF\xC3.py") << ok << qint64(0)
            << QString() << check << QByteArray("\\xff\\xc3.py: ok\n") << 0;
        QTest::newRow("newline in name") << QByteArray("a\nb.py") << ok << qint64(0)
            << QString() << check << QByteArray("a\\nb.py: ok\n") << 0;
        QTest::newRow("tab, control character, backslash")
            << QByteArray("t\tc\x01\x7F\\.py") << QByteArray("x = = 1\n") << qint64(0)
            << QString() << check
            << QByteArray("t\\tc\\x01\\x7f\\\\.py:1:5: syntax error: invalid syntax\n") << 1;
        QTest::newRow("outline: newline in name") << QByteArray("a\nb.py") << ok << qint64(0)
            << QString() << QString() << QByteArray("== a\\nb.py\n(no classes)\n") << 0;
        QTest::newRow("outline: unreadable, name not UTF-8")
            << QByteArray("\xFF.py") << QByteArray("\xFF") << qint64(0) << QString()
            << QString()
            << QByteArray("\\xff.py: cannot read: not valid UTF-8 (byte offset 0)\n") << 2;
        // JSON escapes as JSON does; a byte that is not UTF-8 is the surrogate U+DC00 + byte,
        // as in Python's os.fsdecode.
        QTest::newRow("JSON: name not UTF-8, newline")
            << QByteArray("\xFF\n.py") << QByteArray("\xFF") << qint64(0) << QString()
            << QStringLiteral("--json")
            << QByteArray("{\"file\": \"\\udcff\\n.py\", \"ok\": false, \"error\": \"read\", "
                          "\"message\": \"not valid UTF-8 (byte offset 0)\"}\n")
            << 2;
        const QByteArray oneClass("class A:\n    pass\n");
        QTest::newRow("symbols: name not UTF-8, newline")
            << QByteArray("\xFF\n.py") << oneClass << qint64(0) << QString()
            << QStringLiteral("--symbols") << QByteArray("\\xff\\n.py:1: Class A\n") << 0;
        QTest::newRow("symbols JSON: name not UTF-8")
            << QByteArray("\xFF.py") << oneClass << qint64(0) << QString()
            << QStringLiteral("--symbols --json")
            << QByteArray("{\"file\": \"\\udcff.py\", \"line\": 1, \"kind\": \"Class\", "
                          "\"path\": [\"A\"]}\n")
            << 0;
    }

    void hostileInputs()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, contents);
        QFETCH(qint64, size);
        QFETCH(QString, device);
        QFETCH(QString, mode);
        QFETCH(QByteArray, expected);
        QFETCH(int, exitCode);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QTemporaryDir cannot remove a name that is not text: the row's file goes first.
        struct Remove {
            QByteArray path;
            ~Remove() { ::unlink(path.constData()); }
        } remove{QFile::encodeName(dir.path()) + '/' + name};
        QProcess process;
        process.setWorkingDirectory(dir.path());
        if (name.isEmpty()) {
            process.start(kTool, QStringList{mode, device});
        } else {
            const QString problem = createFile(dir, name, contents, size);
            if (problem == QStringLiteral("no sparse files in the temporary folder"))
                QSKIP(qPrintable(problem));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // A name that is not text cannot be an argument of QProcess: the shell's glob
            // hands over the bytes.
            process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" $1 *"), kTool,
                           mode});
        }
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.readAllStandardOutput(), expected);
        QCOMPARE(process.exitCode(), exitCode);
    }

    // A file that blocks (a FIFO with no writer yet) cannot hold back the lines before it.
    void fifoAfterGoodFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString good = dir.filePath(QStringLiteral("good.py"));
        const QString fifo = dir.filePath(QStringLiteral("fifo.py"));
        QVERIFY(createFile(dir, "good.py", "x = 1\n", 0).isEmpty());
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

        QProcess process;
        process.start(kTool, {QStringLiteral("--check"), good, fifo});
        const QByteArray goodLine = QFile::encodeName(good) + ": ok\n";
        QCOMPARE(readUntil(process, goodLine, 10000), goodLine);
        QCOMPARE(process.state(), QProcess::Running);  // still waiting for a writer

        // Give the FIFO a writer once the tool waits for one (without blocking should the
        // tool never get there) and let the run end.
        int fd = -1;
        const QDeadlineTimer deadline(10000);
        while (fd < 0 && !deadline.hasExpired()) {
            fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                QTest::qWait(10);
        }
        QVERIFY2(fd >= 0, "the tool does not open the FIFO");
        QCOMPARE(::write(fd, "y = 2\n", 6), ssize_t(6));
        ::close(fd);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.readAllStandardOutput(), QFile::encodeName(fifo) + ": ok\n");
        QCOMPARE(process.exitCode(), 0);
    }

    void writeErrors_data()
    {
        QTest::addColumn<QString>("output");  // "/dev/full", or a pipe closed by the reader
        QTest::addColumn<QString>("sigpipe");  // how the tool handles SIGPIPE (env's option)
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("err");  // the whole standard error
        QTest::addColumn<int>("exitCode");    // -1: ended by a signal
        const QByteArray full = "nuvrel-outline: write error: No space left on device\n";
        const QStringList check{"--check"};
        QTest::newRow("full device") << "/dev/full" << "--default-signal=PIPE" << check
                                     << full << 2;
        QTest::newRow("full device, JSON") << "/dev/full" << "--default-signal=PIPE"
                                           << QStringList{"--json"} << full << 2;
        QTest::newRow("full device, --help") << "/dev/full" << "--default-signal=PIPE"
                                             << QStringList{"--help"} << full << 2;
        // One job writes straight out; several hand each file's output over in order.
        QTest::newRow("full device, one job") << "/dev/full" << "--default-signal=PIPE"
                                              << QStringList{"--jobs", "1", "--check"} << full
                                              << 2;
        QTest::newRow("full device, three jobs, JSON")
            << "/dev/full" << "--default-signal=PIPE" << QStringList{"--jobs", "3", "--json"}
            << full << 2;
        QTest::newRow("closed pipe, SIGPIPE ignored")
            << "pipe" << "--ignore-signal=PIPE" << check
            << QByteArray("nuvrel-outline: write error: Broken pipe\n") << 2;
        QTest::newRow("closed pipe, SIGPIPE ignored, three jobs")
            << "pipe" << "--ignore-signal=PIPE" << QStringList{"--jobs", "3", "--check"}
            << QByteArray("nuvrel-outline: write error: Broken pipe\n") << 2;
        // As the standard tools: the signal ends the run without a word.
        QTest::newRow("closed pipe, SIGPIPE as usual") << "pipe" << "--default-signal=PIPE"
                                                       << check << QByteArray() << -1;
    }

    // A failed write is reported once, on standard error, and the run fails.
    void writeErrors()
    {
        QFETCH(QString, output);
        QFETCH(QString, sigpipe);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, err);
        QFETCH(int, exitCode);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(createFile(dir, "good.py", "x = 1\n", 0).isEmpty());
        // More output than a pipe holds, so the writes go on after the reader has gone.
        QStringList files;
        for (int i = 0; i < 5000; ++i)
            files << dir.filePath(QStringLiteral("good.py"));
        QProcess process;
        QProcess reader;  // reads nothing and ends, closing the pipe
        if (output == QStringLiteral("pipe")) {
            process.setStandardOutputProcess(&reader);
            reader.start(QStringLiteral("true"), QStringList());
            QVERIFY(reader.waitForFinished(10000));
        } else {
            process.setStandardOutputFile(output);
        }
        process.start(QStringLiteral("env"), QStringList{sigpipe, kTool} + options + files);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.readAllStandardError(), err);
        QCOMPARE(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 exitCode);
    }

    void informationOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out");  // a pattern for the whole standard output
        const QString usage = QStringLiteral("usage: nuvrel-outline [\\s\\S]*--version[\\s\\S]*");
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("--help names the symbols, the jobs and folders")
            << QStringList{"--help"}
            << QStringLiteral("usage: [\\s\\S]*--symbols[\\s\\S]*--jobs N[\\s\\S]*DIR[\\s\\S]*");
        // All the usage lines first, the statuses of every mode last.
        QTest::newRow("--help gives --diff's usage with the others")
            << QStringList{"--help"}
            << QStringLiteral("usage: nuvrel-outline [^\n]*\n"
                              "(                      [^\n]*\n)*"
                              "       nuvrel-outline --diff \\[--json\\] [^\n]*OLD NEW\n"
                              "(       nuvrel-outline [^\n]*\n)*"
                              "       nuvrel-outline --help [^\n]*\n"
                              "(  [^\n]*\n)+"
                              "exit status: [^\n]*\n[^\n]*with --diff[^\n]*\n"
                              "([^ \n][^\n]*\n)*");
        QTest::newRow("--help after a mode and files")
            << QStringList{"--check", "missing.py", "--help"} << usage;
        QTest::newRow("--version") << QStringList{"--version"}
                                   << QStringLiteral("nuvrel-outline \\d+\\.\\d+\\.\\d+\n");
    }

    // --help and --version print on standard output, read no file and exit with 0.
    void informationOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        const OutlineRun run = runOutline(args);
        QCOMPARE(run.err, QString());
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(out))
                     .match(run.out).hasMatch(),
                 qPrintable(run.out));
        QCOMPARE(run.exitCode, 0);
    }

    // A file literally named like an option can still be checked after "--".
    void dashDashEndsOptions()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("--check")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pass\n");
        file.close();
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(kTool, {QStringLiteral("--check"), QStringLiteral("--"),
                              QStringLiteral("--check")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QStringLiteral("--check: ok\n"));
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
