// nuvrel-outline --check, driven as a process: the lines it prints, their order, the exit
// status, and how files are read (BOM, line ends, invalid UTF-8, NUL, missing files).

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "outline_process.h"

namespace {

const QString kTool = QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline");

// Marks a file that the row names but does not create.
const QByteArray kMissing = QByteArrayLiteral("\x01<missing>");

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

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no files") << QStringList{"--check"};
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.py"};
        QTest::newRow("unknown option after files") << QStringList{"--check", "a.py", "-x"};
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
