// Line differences: the runs libgit2's patience diff finds, in the editor's line numbers.

#include "compare/line_diff.h"

#include <QRandomGenerator>
#include <QtTest>

#include <git2.h>

using namespace analysis;

namespace {

// "+3 old 2, new 2-4" style: kind, then each side's range ("old 2" one line, "old 2-4"
// several, "old @2" an empty range standing before line 2).
QString describe(const LineHunk &h)
{
    auto range = [](int start, int count) {
        if (count == 0)
            return QStringLiteral("@%1").arg(start);
        if (count == 1)
            return QString::number(start);
        return QStringLiteral("%1-%2").arg(start).arg(start + count - 1);
    };
    const char *kind = h.kind == LineChangeKind::Added     ? "added"
                       : h.kind == LineChangeKind::Removed ? "removed"
                                                           : "changed";
    return QStringLiteral("%1 old %2, new %3")
        .arg(QLatin1String(kind), range(h.oldStart, h.oldCount), range(h.newStart, h.newCount));
}

QString lines(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

// libgit2's patience diff run straight on the UTF-8 texts, each with an LF after it, in the
// editor's line numbers: the line difference compares each line by a short token of its
// own instead, and must find exactly these runs.
QStringList libgit2Runs(const QString &older, const QString &newer)
{
    git_libgit2_init();
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 0;
    options.interhunk_lines = 0;
    options.flags |= GIT_DIFF_PATIENCE | GIT_DIFF_FORCE_TEXT;
    const QByteArray a = older.toUtf8() + '\n';
    const QByteArray b = newer.toUtf8() + '\n';
    QStringList runs;
    auto collect = [](const git_diff_delta *, const git_diff_hunk *hunk, void *payload) {
        LineHunk h;
        h.oldCount = hunk->old_lines;
        h.newCount = hunk->new_lines;
        h.oldStart = hunk->old_start + (h.oldCount == 0 ? 1 : 0);
        h.newStart = hunk->new_start + (h.newCount == 0 ? 1 : 0);
        h.kind = h.oldCount == 0   ? LineChangeKind::Added
                 : h.newCount == 0 ? LineChangeKind::Removed
                                   : LineChangeKind::Changed;
        static_cast<QStringList *>(payload)->append(describe(h));
        return 0;
    };
    const int status = git_diff_buffers(a.constData(), size_t(a.size()), nullptr,
                                        b.constData(), size_t(b.size()), nullptr, &options,
                                        nullptr, nullptr, collect, nullptr, &runs);
    git_libgit2_shutdown();
    if (status < 0)
        return {QStringLiteral("libgit2 failed")};
    return runs;
}

QStringList runsOf(const LineDiff &diff)
{
    if (diff.error)
        return {QStringLiteral("error: ") + *diff.error};
    QStringList got;
    for (const LineHunk &h : diff.hunks)
        got << describe(h);
    return got;
}

}  // namespace

class TestLineDiff : public QObject {
    Q_OBJECT
private slots:
    void hunks_data();
    void hunks();
    void largeTextWithScatteredEdits();
    void sameRunsAsOnTheTexts_data();
    void sameRunsAsOnTheTexts();
    void sameRunsOnRandomEdits();
};

void TestLineDiff::hunks_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("same") << lines("a|b|c") << lines("a|b|c") << QStringList();
    QTest::newRow("both empty") << QString() << QString() << QStringList();
    QTest::newRow("added in the middle")
        << lines("a|b|c") << lines("a|x|y|b|c") << QStringList{"added old @2, new 2-3"};
    QTest::newRow("added at the start")
        << lines("a|b") << lines("x|a|b") << QStringList{"added old @1, new 1"};
    QTest::newRow("added at the end")
        << lines("a|b") << lines("a|b|c") << QStringList{"added old @3, new 3"};
    QTest::newRow("removed")
        << lines("a|b|c|d") << lines("a|d") << QStringList{"removed old 2-3, new @2"};
    QTest::newRow("changed")
        << lines("a|b|c") << lines("a|B|c") << QStringList{"changed old 2, new 2"};
    QTest::newRow("changed, more lines")
        << lines("a|b|c") << lines("a|B1|B2|c") << QStringList{"changed old 2, new 2-3"};
    QTest::newRow("separate runs")
        << lines("a|b|c|d|e") << lines("a|B|c|D|e")
        << QStringList{"changed old 2, new 2", "changed old 4, new 4"};
    // The text after the last LF is a line of its own, as in the editor.
    QTest::newRow("final line feed added")
        << lines("a|b") << lines("a|b|") << QStringList{"added old @3, new 3"};
    QTest::newRow("everything new")
        << QString() << lines("a|b") << QStringList{"changed old 1, new 1-2"};
    // Patience pairs the unique lines: the moved function stays one run each way instead of
    // the blank lines and `pass` lines pairing up across it.
    QTest::newRow("moved block")
        << lines("def f():|    pass||def g():|    pass||def h():|    pass")
        << lines("def g():|    pass||def h():|    pass||def f():|    pass")
        << QStringList{"removed old 1-3, new @1", "added old @9, new 6-8"};
    QTest::newRow("non-ASCII and NUL are lines like any other")
        << QStringLiteral("\u00e9\n\u0000x\nz") << QStringLiteral("\u00e9\n\u0000y\nz")
        << QStringList{"changed old 2, new 2"};
}

void TestLineDiff::hunks()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(QStringList, expected);
    const LineDiff diff = diffLines(older, newer);
    QVERIFY(!diff.error);
    QStringList got;
    for (const LineHunk &h : diff.hunks)
        got << describe(h);
    QCOMPARE(got, expected);
}

// Many lines, a few edits far apart: each edit is found on its own, at its own line.
void TestLineDiff::largeTextWithScatteredEdits()
{
    QStringList older;
    for (int i = 0; i < 20000; ++i)
        older << QStringLiteral("line %1 = %2").arg(i).arg(i % 7);
    QStringList newer = older;
    QStringList expected;
    for (int i = 1000; i < 20000; i += 4000) {
        newer[i] = QStringLiteral("edited %1").arg(i);
        expected << QStringLiteral("changed old %1, new %1").arg(i + 1);
    }
    const LineDiff diff = diffLines(older.join(QLatin1Char('\n')), newer.join(QLatin1Char('\n')));
    QVERIFY(!diff.error);
    QStringList got;
    for (const LineHunk &h : diff.hunks)
        got << describe(h);
    QCOMPARE(got, expected);
}

// Texts where comparing tokens instead of lines could go wrong: at the edges, lines that
// differ only in their last character or in an invisible one, many repeated lines, lines
// much longer than a token, and a lone surrogate (UTF-8 writes it as '?').
void TestLineDiff::sameRunsAsOnTheTexts_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");

    const QString body = lines("def f():|    return 1||def g():|    return 2|");
    const QString repeated = QStringLiteral("x\n").repeated(200);
    QTest::newRow("identical") << body << body;
    QTest::newRow("both empty") << QString() << QString();
    QTest::newRow("empty against one line feed") << QString() << QStringLiteral("\n");
    QTest::newRow("first line only") << body << QStringLiteral("#") + body;
    QTest::newRow("last line only") << body << body + QStringLiteral("x");
    QTest::newRow("final line feed dropped") << body << body.chopped(1);
    QTest::newRow("CRLF against LF") << lines("a\r|b\r|c") << lines("a|b\r|c");
    QTest::newRow("last character differs")
        << lines("abc|abd|abe") << lines("abd|abc|abe");
    QTest::newRow("prefix of another line") << lines("ab|a|abc") << lines("a|ab|abc");
    QTest::newRow("NUL inside") << QStringLiteral("a\n\u0000\nb") << QStringLiteral("a\n\nb");
    QTest::newRow("repeated lines, one added at the start")
        << repeated << QStringLiteral("x\n") + repeated;
    QTest::newRow("repeated lines, one changed in the middle")
        << repeated << repeated.left(200) + QStringLiteral("y") + repeated.mid(201);
    QTest::newRow("long lines") << QString(5000, QLatin1Char('a')) + QStringLiteral("\nb")
                                << QString(5000, QLatin1Char('a')) + QStringLiteral("\nc");
    QTest::newRow("lone surrogate against '?'")
        << QStringLiteral("a\n") + QChar(0xD800) + QStringLiteral("\nb")
        << QStringLiteral("a\n?\nb");
    QTest::newRow("lone surrogate last, against '?'")
        << QStringLiteral("a\nbcd") + QChar(0xDC00) << QStringLiteral("a\nbcd?");
    QTest::newRow("surrogate pair")
        << QStringLiteral("a\n\U0001F600\nb") << QStringLiteral("a\n\U0001F601\nb");
}

void TestLineDiff::sameRunsAsOnTheTexts()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    const QStringList expected = libgit2Runs(older, newer);
    QCOMPARE(runsOf(diffLines(older, newer)), expected);
    QCOMPARE(runsOf(diffLines(older.toUtf8(), newer.toUtf8())), expected);
}

// Random pairs of texts over a handful of lines (so that most lines repeat and patience
// falls back to the classic diff inside runs), with insertions, deletions and changes.
void TestLineDiff::sameRunsOnRandomEdits()
{
    const QStringList pool = {QString(),        QStringLiteral("a"),     QStringLiteral("b"),
                              QStringLiteral("    pass"), QStringLiteral("def f():"),
                              QStringLiteral("x = 1"),    QStringLiteral("x = 1\r"),
                              QStringLiteral("\u00e9")};
    QRandomGenerator random(10);
    for (int round = 0; round < 300; ++round) {
        QStringList older;
        const int count = int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            older << pool[int(random.bounded(pool.size()))];
        QStringList newer = older;
        const int edits = int(random.bounded(6));
        for (int e = 0; e < edits; ++e) {
            const int at = int(random.bounded(newer.size() + 1));
            const QString line = pool[int(random.bounded(pool.size()))];
            switch (random.bounded(3)) {
            case 0:
                newer.insert(at, line);
                break;
            case 1:
                if (at < newer.size())
                    newer.removeAt(at);
                break;
            default:
                if (at < newer.size())
                    newer[at] = line;
                break;
            }
        }
        const QString a = older.join(QLatin1Char('\n'));
        const QString b = newer.join(QLatin1Char('\n'));
        QCOMPARE(runsOf(diffLines(a, b)), libgit2Runs(a, b));
    }
}

QTEST_MAIN(TestLineDiff)
#include "test_line_diff.moc"
