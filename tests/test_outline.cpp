// nuvrel-outline's outline modes, driven as a process: the text outline, the JSON objects
// for files that fail, and the exit status over several files.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "outline_process.h"

namespace {

// The bytes go out unchanged, as no Text flag lets Qt translate line ends, so a test can also
// write content that is not valid UTF-8. The returned path is the spelling the tool is given and
// the one the tests expect back in its output.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    // Leaving the function destroys the QFile, which flushes and closes it, so the process started
    // next reads the whole content.
    return path;
}

// The object on one line of JSON, parsed strictly: JSON allows no raw control character
// (U+0000 to U+001F) inside a string, which Qt's parser lets through.
QJsonObject strictJsonObject(const QString &line)
{
    // This scan has to come before the parse, since Qt would let the raw tab through. A bad
    // character, a parse error and a line that holds no object give the same empty object, so
    // callers test isEmpty().
    for (const QChar c : line) {
        if (c.unicode() < 0x20)
            return QJsonObject();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

}  // namespace

class TestOutline : public QObject {
    Q_OBJECT

private slots:
    void textOutline();
    void jsonForFailures();
    void jsonOfATabIndentedFile();
    void exitStatus_data();
    void exitStatus();
};

void TestOutline::textOutline()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = writeFile(dir, QStringLiteral("a.py"),
                                "class Shape:\n"
                                "    def area(self):\n"
                                "        total = 0\n"
                                "        (hidden) = 1\n"
                                "        return total\n"
                                "def helper():\n"
                                "    pass\n");
    const QString b = writeFile(dir, QStringLiteral("b.py"), "def only():\n    pass\n");
    const OutlineRun run = runOutline({a, b});
    QCOMPARE(run.exitCode, 0);
    // The function helper is not listed because it stands outside a class, and b.py holds nothing
    // but a function, hence "(no classes)". Names are indented two spaces per level. The
    // parenthesized target still gets an entry, with N/A for its line.
    const QStringList expected = {
        "== " + a,
        "Name        Type      Line  Parent",
        "Shape       Class     1     N/A",
        "  area      Method    2     N/A",
        "    total   Variable  3     N/A",
        "    hidden  Variable  N/A   N/A",
        "== " + b,
        "(no classes)",
    };
    QCOMPARE(run.outLines(), expected);
}

void TestOutline::jsonForFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString bad = writeFile(dir, QStringLiteral("bad.py"), "x = (\n");
    // The hex escape ends at the quote, which is no hex digit. The file thus holds the lone byte
    // 0xE9, which opens a three-byte UTF-8 sequence but is followed by an ASCII quote, so the text
    // cannot be decoded.
    const QString latin = writeFile(dir, QStringLiteral("latin.py"), "s = '\xe9'\n");
    const QString good = writeFile(dir, QStringLiteral("good.py"), "x = 1\n");
    const OutlineRun run = runOutline({QStringLiteral("--json"), bad, latin, good});
    QCOMPARE(run.exitCode, 2);
    const QStringList lines = run.outLines();
    QCOMPARE(lines.size(), 3);

    const QJsonObject syntax = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(syntax.value("file").toString(), bad);
    // The default of true makes a missing "ok" key fail here instead of passing as false.
    QCOMPARE(syntax.value("ok").toBool(true), false);
    QCOMPARE(syntax.value("error").toString(), QStringLiteral("syntax"));
    QVERIFY(!syntax.value("message").toString().isEmpty());
    QCOMPARE(syntax.value("line").toInt(), 1);
    QCOMPARE(syntax.value("column").toInt(), 5);

    const QJsonObject read = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QCOMPARE(read.value("error").toString(), QStringLiteral("read"));
    QVERIFY(!read.value("message").toString().isEmpty());
    QVERIFY(!read.contains("line"));

    // The other files still go on.
    const QJsonObject ok = QJsonDocument::fromJson(lines[2].toUtf8()).object();
    QCOMPARE(ok.value("ok").toBool(), true);
    // QJsonObject returns its keys sorted, so the list is alphabetical whatever order the tool
    // writes them in.
    QCOMPARE(ok.keys(), (QStringList{"classes", "file", "functions", "ok", "tree", "variables"}));
}

void TestOutline::jsonOfATabIndentedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray text = "class Tabbed:\n"
                            "\t\"\"\"Docs\twith a tab.\"\"\"\n"
                            "\tdef run(self):\n"
                            "\t\tx = 1\n";
    const QString path = writeFile(dir, QStringLiteral("tabbed.py"), text);
    const OutlineRun run = runOutline({QStringLiteral("--json"), path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outLines().size(), 1);
    const QJsonObject object = strictJsonObject(run.outLines()[0]);
    QVERIFY2(!object.isEmpty(), qPrintable(run.outLines()[0]));
    const QJsonObject tabbed = object.value("tree").toArray().at(0).toObject();
    // trimmed() takes off just the final line feed, as the text starts with a letter. The tabs
    // inside the docstring and before the method must come back unchanged.
    QCOMPARE(tabbed.value("code").toString(), QString::fromUtf8(text).trimmed());
}

void TestOutline::exitStatus_data()
{
    QTest::addColumn<QList<QByteArray>>("contents");  // one file each; empty = missing file
    QTest::addColumn<int>("exitCode");
    using Files = QList<QByteArray>;
    QTest::newRow("all parse") << Files{"x = 1\n", "class A: pass\n"} << 0;
    QTest::newRow("a syntax error") << Files{"x = 1\n", "def\n"} << 1;
    QTest::newRow("unreadable beats a syntax error") << Files{"def\n", QByteArray()} << 2;
    // The worst status wins, not the last one.
    QTest::newRow("a syntax error after an unreadable file") << Files{QByteArray(), "def\n"}
                                                             << 2;
}

void TestOutline::exitStatus()
{
    QFETCH(QList<QByteArray>, contents);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    for (int i = 0; i < contents.size(); ++i) {
        const QString name = QStringLiteral("f%1.py").arg(i);
        // isNull() tells a default-constructed QByteArray from an empty one: the null entry gets a
        // path but no file, so the tool meets a missing file. An empty literal would create a file
        // of zero bytes.
        files << (contents[i].isNull() ? dir.filePath(name) : writeFile(dir, name, contents[i]));
    }
    QCOMPARE(runOutline(files).exitCode, exitCode);
    const OutlineRun json = runOutline(QStringList{QStringLiteral("--json")} + files);
    QCOMPARE(json.exitCode, exitCode);
    // JSON mode owes one line per path, the missing file included.
    QCOMPARE(json.outLines().size(), files.size());
}

QTEST_APPLESS_MAIN(TestOutline)
#include "test_outline.moc"
