// The incremental analysis against analyzeCode of the same text, under every recording
// (filing by depth or by nesting, with and without a recovered tree for a text that does
// not parse), on random edits of a text where runs meet (module functions after a class,
// nested classes, a class inside an `if`), and that an edit walks only its run again.

#include "analysis/incremental_analysis.h"
#include "analysis_dump.h"
#include "incremental_edits.h"

#include <QtTest>

using namespace analysis;

Q_DECLARE_METATYPE(analysis::Filing)

class TestIncrementalAnalysis : public QObject {
    Q_OBJECT

private slots:
    void randomEdits_data();
    void randomEdits();
    void walksOnlyTheEditedRun();
};

namespace {

const char *const kText =
    "\"\"\"Module.\"\"\"\nx = 1\n\ndef early(a):\n    v = a\n    return v\n\n"
    "class A:\n    '''A doc.'''\n    k = 1\n\n    def m(self):\n        self.y = 2\n"
    "        z = 3\n\n    class Inner:\n        def n(self):\n            w = 4\n\n"
    "    def after_inner(self):\n        q = 5\n\ndef module_function():\n    r = 6\n"
    "    def nested():\n        s = 7\n\nif True:\n    class InIf:\n        t = 8\n"
    "u = 9\n\nclass B(A):\n    async def am(self):\n        v2 = 10\n    b = c = 11\n"
    "\n@decorator\nclass C:\n    def c(self): pass\n";

}  // namespace

void TestIncrementalAnalysis::randomEdits_data()
{
    QTest::addColumn<Filing>("filing");
    QTest::addColumn<bool>("recover");
    QTest::newRow("by depth") << Filing::ByDepth << false;
    QTest::newRow("by depth, recovered") << Filing::ByDepth << true;
    QTest::newRow("by nesting") << Filing::ByNesting << false;
    QTest::newRow("by nesting, recovered") << Filing::ByNesting << true;
}

void TestIncrementalAnalysis::randomEdits()
{
    QFETCH(Filing, filing);
    QFETCH(bool, recover);
    AnalysisRecording recording;
    recording.filing = filing;
    recording.recover = recover;
    QRandomGenerator random(35);
    for (int run = 0; run < 30; ++run) {
        std::string text = kText;
        IncrementalAnalysis incremental;
        for (int step = 0; step < 30; ++step) {
            const QString code = QString::fromStdString(text);
            const QString actual = dumpAnalysis(incremental.analyze(code, recording));
            const QString expected = dumpAnalysis(analyzeCode(code, recording));
            if (actual != expected) {
                QCOMPARE(actual, expected);
            }
            // Bytes that are not UTF-8 reach both sides as the same replacement characters.
            incremental::apply(text, incremental::randomEdit(text, random));
        }
    }
}

void TestIncrementalAnalysis::walksOnlyTheEditedRun()
{
    QString text;
    for (int k = 0; k < 100; ++k)
        text += QStringLiteral("class C%1:\n    def m(self):\n        x = %1\n\n").arg(k);
    IncrementalAnalysis incremental;
    incremental.analyze(text, {});
    QCOMPARE(incremental.runCount(), 100);
    QCOMPARE(incremental.walkedRuns(), 100);
    text.insert(text.indexOf(QStringLiteral("x = 50")) + 1, QLatin1Char('y'));
    const QString actual = dumpAnalysis(incremental.analyze(text, {}));
    QCOMPARE(actual, dumpAnalysis(analyzeCode(text, AnalysisRecording{})));
    // The run holding the edit and the one before it, which the parse took up again.
    QVERIFY2(incremental.walkedRuns() <= 2, qPrintable(QString::number(incremental.walkedRuns())));
    // A line added above moves every run below, walking none of them.
    text.insert(0, QLatin1Char('\n'));
    QCOMPARE(dumpAnalysis(incremental.analyze(text, {})),
             dumpAnalysis(analyzeCode(text, AnalysisRecording{})));
    QVERIFY(incremental.walkedRuns() <= 1);
}

QTEST_APPLESS_MAIN(TestIncrementalAnalysis)

#include "test_incremental_analysis.moc"
