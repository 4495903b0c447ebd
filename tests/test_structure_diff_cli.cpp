// nuvrel-outline --diff, driven as a process: the text lines, the JSON object and the exit
// statuses, as diff(1) gives them.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "outline_process.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Tells files() to make no file. It is a value of its own rather than an empty array, so that
// empty contents remain possible as a real file.
const QByteArray kMissing = QByteArrayLiteral("\x01<missing>");

// Lines in the expected results: A 1, f 2, x 3, p 4, gone 6.
const QByteArray kOld = "class A:\n"
                        "    def f(self):\n"
                        "        x = 1\n"
                        "    def p(self):\n"
                        "        pass\n"
                        "def gone():\n"
                        "    pass\n";

const QByteArray kNew = "import os\n"
                        "class A:\n"
                        "    def f(self):\n"
                        "        x = 2\n"
                        "    def p(self):\n"
                        "        pass\n"
                        "    def p(self, v):\n"
                        "        pass\n";

// About `size` bytes of classes nested `depth` deep, each holding its share of methods with
// a variable each; `tag` goes into every variable's value, so two tags differ everywhere.
QByteArray nestedClasses(int size, int depth, int tag)
{
    QByteArray text;
    // The reserve has some slack because the last method of a class may run past its share.
    text.reserve(size + 4096);
    for (int d = 0; d < depth; ++d) {
        // Four more spaces per level put class C1 inside C0, after the methods of C0, and so on
        // down to the deepest.
        const QByteArray indent(4 * d, ' ');
        text += indent + "class C" + QByteArray::number(d) + ":\n";
        // The end is counted from the start of the whole text, not of the class. For 2000000 bytes
        // and a depth of 98 a share is 20408 bytes: C0 fills the text up to 20408, C1 up to 40816.
        const int end = size / depth * (d + 1);
        for (int m = 0; text.size() < end; ++m) {
            const QByteArray n = QByteArray::number(m);
            // With tag 1 the first method of C0 is `def m0(self):` with the body `v0 = 0 + 1`.
            // Names start again from 0 in each class, where the differing paths keep them apart.
            text += indent + "    def m" + n + "(self):\n" + indent + "        v" + n + " = "
                    + n + " + " + QByteArray::number(tag) + "\n";
        }
    }
    return text;
}

}  // namespace

// Except in names(), which makes its own, the input files lie in the one directory `dir`. files()
// rewrites the same two names there for each row, so a run must have ended before the next call.
class TestStructureDiffCli : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void json_data();
    void json();
    void usage_data();
    void usage();
    void names_data();
    void names();
    void writeError_data();
    void writeError();
    void memoryLimit_data();
    void memoryLimit();

private:
    // Writes the two files (kMissing: not made) and returns their paths.
    QStringList files(const QByteArray &older, const QByteArray &newer);
    QTemporaryDir dir;
};

QStringList TestStructureDiffCli::files(const QByteArray &older, const QByteArray &newer)
{
    QStringList paths;
    const QByteArray contents[] = {older, newer};
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(i == 0 ? "old.py" : "new.py");
        // The directory outlives the row, so an old.py from the row before would still be there
        // when this one asks for a missing file.
        QFile::remove(path);
        if (contents[i] != kMissing) {
            QFile file(path);
            // The function returns a value, which rules out QVERIFY; without its input the test
            // has nothing to run on, so it aborts. `file` is closed at the end of the block,
            // before the program starts.
            if (!file.open(QIODevice::WriteOnly) || file.write(contents[i]) != contents[i].size())
                qFatal("cannot write %s", qPrintable(path));
        }
        // The path is returned for a missing file too, since the program has to be given the name
        // in order to complain about it.
        paths << path;
    }
    return paths;
}

void TestStructureDiffCli::text_data()
{
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QByteArray>("newer");
    QTest::addColumn<QStringList>("expected");  // {0} and {1}: the old and new paths
    QTest::addColumn<int>("exitCode");

    // Status 1 means that differences were found. The class and the first p are one line further
    // down in the new text and do not appear.
    QTest::newRow("changes") << kOld << kNew
                             << QStringList{"changed Method A.f (old line 2, new line 3)",
                                            "changed Variable A.f.x (old line 3, new line 4)",
                                            "added Method A.p#2 (new line 7)",
                                            "removed Function gone (old line 6)"}
                             << 1;
    // Two empty lines in front shift everything by two lines. That gives no output and status 0,
    // the same as for equal files.
    QTest::newRow("moved, not changed") << kOld << "\n\n" + kOld << QStringList() << 0;
    // Status 2 means trouble. The place is written as path:line:column, and column 16 is just past
    // the closing parenthesis.
    QTest::newRow("syntax error in new")
        << kOld << QByteArray("class A:\n    def f(self)\n")
        << QStringList{"{1}:2:16: syntax error: expected ':'"} << 2;
    // Both files are reported, the old one first; a failure on one side does not hide that on the
    // other.
    QTest::newRow("both sides in trouble")
        << kMissing << QByteArray("caf\xE9\n")
        << QStringList{"{0}: cannot read: No such file or directory",
                       "{1}: cannot read: not valid UTF-8 (byte offset 3)"}
        << 2;
}

void TestStructureDiffCli::text()
{
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, newer);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);
    const QStringList paths = files(older, newer);
    const OutlineRun run = runOutline({"--diff", paths[0], paths[1]});
    // The errors about the compared files belong on standard output, as the expected lines show,
    // so standard error has to stay empty even in the failing rows.
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The table cannot hold the paths, which lie in a temporary directory. QFETCH makes a copy for
    // this row, so it can be filled in here.
    for (QString &line : expected)
        line.replace("{0}", paths[0]).replace("{1}", paths[1]);
    QCOMPARE(run.outLines(), expected);
    QCOMPARE(run.exitCode, exitCode);
}

void TestStructureDiffCli::json_data()
{
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QByteArray>("newer");
    QTest::addColumn<QByteArray>("expected");  // the object without "old" and "new"
    QTest::addColumn<int>("exitCode");

    // The side on which a symbol does not exist has a null line; the key is still there. The
    // number of a repeated name is part of the last path element, `p#2`.
    QTest::newRow("changes")
        << kOld << kNew
        << QByteArray(R"({"ok": true, "changes": [
            {"change": "changed", "type": "Method", "path": ["A", "f"],
             "old_line": 2, "new_line": 3},
            {"change": "changed", "type": "Variable", "path": ["A", "f", "x"],
             "old_line": 3, "new_line": 4},
            {"change": "added", "type": "Method", "path": ["A", "p#2"],
             "old_line": null, "new_line": 7},
            {"change": "removed", "type": "Function", "path": ["gone"],
             "old_line": 6, "new_line": null}]})")
        << 1;
    QTest::newRow("moved and renamed")
        << QByteArray("class A:\n    def run(self):\n        n = 1\nclass B:\n    pass\n"
                      "def load(p):\n    return p\n")
        << QByteArray("class A:\n    pass\nclass B:\n    def run(self):\n        n = 1\n"
                      "def read_file(p):\n    return p\n")
        << QByteArray(R"({"ok": true, "changes": [
            {"change": "moved", "type": "Method", "path": ["B", "run"],
             "old_identity": ["A", "run"], "old_line": 2, "new_line": 4},
            {"change": "moved", "type": "Variable", "path": ["B", "run", "n"],
             "old_identity": ["A", "run", "n"], "old_line": 3, "new_line": 5},
            {"change": "renamed", "type": "Function", "path": ["read_file"],
             "old_identity": ["load"], "old_line": 6, "new_line": 6}]})")
        << 1;
    // No change is still a full object, with `ok` true and an empty array, and status 0.
    QTest::newRow("no change")
        << kOld << kOld << QByteArray(R"({"ok": true, "changes": []})") << 0;
    QTest::newRow("syntax error in old")
        << QByteArray("x = (\n") << kNew
        << QByteArray(R"({"ok": false, "side": "old", "error": "syntax",
                          "message": "'(' was never closed", "line": 1, "column": 5})")
        << 2;
    // A read error has no `line` and `column` keys at all, where a syntax error has both.
    QTest::newRow("new unreadable")
        << kOld << kMissing
        << QByteArray(R"({"ok": false, "side": "new", "error": "read",
                          "message": "No such file or directory"})")
        << 2;
    // With both in trouble the object names the old side.
    QTest::newRow("both in trouble")
        << kMissing << QByteArray("def (\n")
        << QByteArray(R"({"ok": false, "side": "old", "error": "read",
                          "message": "No such file or directory"})")
        << 2;
}

void TestStructureDiffCli::json()
{
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, newer);
    QFETCH(QByteArray, expected);
    QFETCH(int, exitCode);
    const QStringList paths = files(older, newer);
    const OutlineRun run = runOutline({"--diff", "--json", paths[0], paths[1]});
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The whole object is on a single line, so a reader can take it line by line.
    QCOMPARE(run.outLines().size(), 1);
    QJsonParseError error;
    const QJsonDocument got = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    // Text that does not parse gives a null document, which is no object; the parser's message
    // then tells why.
    QVERIFY2(got.isObject(), qPrintable(error.errorString()));
    QJsonObject want = QJsonDocument::fromJson(expected).object();
    // A mistake in the JSON of the table would parse to an empty object. This catches it here,
    // before the paths are inserted and the comparison blames the program.
    QVERIFY(!want.isEmpty());
    want.insert("old", paths[0]);
    want.insert("new", paths[1]);
    // Comparing objects ignores the order of the keys and the spacing, which is why the raw text
    // is looked at separately below.
    QCOMPARE(got.object(), want);
    // The keys stand in the documented order.
    QVERIFY2(run.out.startsWith(QStringLiteral("{\"old\": ")), qPrintable(run.out));
    QCOMPARE(run.exitCode, exitCode);
}

// No file of these names is made here: the arguments themselves have to be refused, so the answer
// is the usage text and not a read error.
void TestStructureDiffCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("one file") << QStringList{"--diff", "a.py"};
    QTest::newRow("three files") << QStringList{"--diff", "a.py", "b.py", "c.py"};
    QTest::newRow("with --check") << QStringList{"--diff", "--check", "a.py", "b.py"};
}

void TestStructureDiffCli::usage()
{
    QFETCH(QStringList, args);
    const OutlineRun run = runOutline(args);
    // The same status as for trouble with a file, but here the message goes to standard error and
    // standard output stays empty, in contrast to text().
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("usage: nuvrel-outline --diff"), qPrintable(run.err));
}

void TestStructureDiffCli::names_data()
{
    // One string and not a list, since the shell command in names() splits it into options itself.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("older");  // the contents of a/\xFF\n.py
    QTest::addColumn<QByteArray>("expected");
    // The old file's name is not UTF-8 and holds a newline: opened by its bytes, escaped
    // in text as every mode escapes it, the surrogate U+DC00 + byte in JSON.
    QTest::newRow("text") << "--diff" << QByteArray("\xFF")
                          << QByteArray("a/\\xff\\n.py: cannot read: not valid UTF-8 (byte "
                                        "offset 0)\nnew.py:1:5: syntax error: '(' was never "
                                        "closed\n");
    QTest::newRow("JSON")
        << "--diff --json" << kOld
        << QByteArray(R"({"old": "a/\udcff\n.py", "new": "new.py", "ok": false, "side": "new", )"
                      R"("error": "syntax", "message": "'(' was never closed", "line": 1, )"
                      R"("column": 5})"
                      "\n");
}

void TestStructureDiffCli::names()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, expected);
    QTemporaryDir names;
    QVERIFY(names.isValid());
    QVERIFY(QDir(names.path()).mkdir("a"));
    // Joined as bytes, because a QString could not carry the byte 0xFF through to the file system
    // unchanged.
    const QByteArray oldPath = QFile::encodeName(names.path()) + "/a/\xFF\n.py";
    // QTemporaryDir cannot remove a name that is not text: the file goes first.
    struct Remove {
        // Declared after `names`, so it is destroyed before it, and it also runs when a check
        // below returns early. It keeps its own copy of the path.
        QByteArray path;
        ~Remove() { ::unlink(path.constData()); }
    } remove{oldPath};
    QFile oldFile;
    // QFile takes names as QString, so the file is created by its bytes here and the descriptor
    // handed over. AutoCloseHandle makes the QFile close it.
    const int fd = ::open(oldPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QVERIFY(oldFile.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(oldFile.write(older), older.size());
    oldFile.close();
    QFile newFile(names.filePath("new.py"));
    QVERIFY(newFile.open(QIODevice::WriteOnly));
    // Six bytes with the bracket at column 5, which is the `1:5` of the expected output.
    QCOMPARE(newFile.write("x = (\n"), qint64(6));
    newFile.close();

    // A name that is not text cannot be an argument of QProcess: the shell's glob hands
    // over the bytes.
    QProcess process;
    // Relative names keep the temporary path out of the output, so it can be compared byte for
    // byte with the table.
    process.setWorkingDirectory(names.path());
    // The first argument after the script is `$0`, the program, and `$1` is the mode. `$1` is
    // unquoted on purpose: "--diff --json" has to split into two options. exec puts the program in
    // the shell's place, so the status read below is its own.
    process.start("/bin/sh", {"-c", "exec \"$0\" $1 a/* new.py",
                              NUVREL_BIN_DIR "/nuvrel-outline", mode});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), expected);
    QCOMPARE(process.exitCode(), 2);
}

void TestStructureDiffCli::writeError_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("text") << QStringList{"--diff"};
    QTest::newRow("JSON") << QStringList{"--diff", "--json"};
}

// A failed write is reported once, on standard error, as in every mode, and is trouble.
void TestStructureDiffCli::writeError()
{
    QFETCH(QStringList, options);
    const QStringList paths = files(kOld, kNew);
    QProcess process;
    // Writing to /dev/full fails with "No space left on device", so the program starts normally
    // and fails when its output is written.
    process.setStandardOutputFile("/dev/full");
    process.start(NUVREL_BIN_DIR "/nuvrel-outline", options + paths);
    QVERIFY(process.waitForFinished(30000));
    // The exact comparison also proves that the message appears once. The inputs differ, so
    // without the write error the status would be 1.
    QCOMPARE(process.readAllStandardError(),
             QByteArray("nuvrel-outline: write error: No space left on device\n"));
    // After a crash the exit code has no meaning, so a normal exit is established first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
}




void TestStructureDiffCli::memoryLimit_data()
{
    QTest::addColumn<QByteArray>("older");
    QTest::addColumn<QByteArray>("newer");
    QTest::addColumn<int>("limitMB");
    // 1 means that the comparison was completed and found differences, 2 that the program gave up
    // for lack of memory.
    QTest::addColumn<int>("status");
    // A class's text holds its nested classes': held for every class, they took the size
    // times the depth (2 MB here, 98 deep, would need over 400 MB).
    QTest::newRow("98 nested classes fit")
        << nestedClasses(2000000, 98, 1) << nestedClasses(2000000, 98, 2) << 300 << 1;
    // A single class of some 20 MB against one line: the size of the text alone has to exhaust the
    // 200 MB, with no nesting involved.
    QTest::newRow("memory runs out")
        << nestedClasses(20000000, 1, 1) << QByteArray("x = 1\n") << 200 << 2;
}

// Run under a limit on the address space (the shell's ulimit -v, in KiB).
void TestStructureDiffCli::memoryLimit()
{
    QFETCH(QByteArray, older);
    QFETCH(QByteArray, newer);
    QFETCH(int, limitMB);
    QFETCH(int, status);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer reserves terabytes of address space for its shadow memory at start-up,
    // so no program of this build starts under such a limit at all.
    QSKIP("an address-space limit leaves no room for AddressSanitizer's shadow memory");
#endif
    const QStringList paths = files(older, newer);
    // `&&` keeps the program from running without a limit if ulimit fails. The limit, 300 MB being
    // 307200 KiB, is set in the shell and carried over by exec, so the test process itself is not
    // limited.
    const OutlineRun run = runProcess(
        QStringLiteral("/bin/sh"),
        {"-c", QStringLiteral("ulimit -v %1 && exec \"$0\" --diff \"$1\" \"$2\"")
                   .arg(limitMB * 1024),
         QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"), paths[0], paths[1]},
        120000);
    QCOMPARE(run.exitCode, status);
    if (status == 2) {
        // Running out of memory must end in an orderly message that names both files, not in a
        // crash.
        QCOMPARE(run.err, QStringLiteral("nuvrel-outline: out of memory comparing %1 and %2\n")
                              .arg(paths[0], paths[1]));
    } else {
        QCOMPARE(run.err, QString());
        // The tags differ in all the variables, so a completed comparison has a great many lines;
        // a handful would mean that it was cut short.
        QVERIFY(run.outLines().size() > 1000);
    }
}

QTEST_MAIN(TestStructureDiffCli)
#include "test_structure_diff_cli.moc"
