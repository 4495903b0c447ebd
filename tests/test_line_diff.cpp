// Line differences: the runs libgit2's patience diff finds, in the editor's line numbers.

#include "analysis/line_diff.h"

#include <QtTest>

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

}  // namespace

class TestLineDiff : public QObject {
    Q_OBJECT
private slots:
    void hunks_data();
    void hunks();
    void largeTextWithScatteredEdits();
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

QTEST_MAIN(TestLineDiff)
#include "test_line_diff.moc"
