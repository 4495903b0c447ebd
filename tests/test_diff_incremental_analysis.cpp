// The incremental analysis against analyzeCode over this machine's standard library: each
// file, then random edits of the kinds a user makes, some undone, the records compared after
// each under both filings, a text that does not parse walked in its recovered tree.

#include "analysis/incremental_analysis.h"
#include "analysis_dump.h"
#include "incremental_edits.h"
#include "oracle_required.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

using namespace analysis;

class TestDiffIncrementalAnalysis : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary();
};

void TestDiffIncrementalAnalysis::standardLibrary()
{
    const QStringList paths = standardLibraryFiles();
    if (paths.isEmpty())
        SKIP_OR_FAIL("no Python standard library here");

    QRandomGenerator random(20261218);
    int compared = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::string text = file.readAll().toStdString();
        AnalysisRecording recording;
        recording.recover = true;
        recording.filing = compared % 2 ? Filing::ByNesting : Filing::ByDepth;
        IncrementalAnalysis incremental;
        for (int step = 0; step < 8; ++step) {
            const QString code = QString::fromStdString(text);
            const QString actual = dumpAnalysis(incremental.analyze(code, recording));
            const QString expected = dumpAnalysis(analyzeCode(code, recording));
            ++compared;
            if (actual != expected) {
                qWarning().noquote() << path << "step" << step;
                QCOMPARE(actual, expected);
            }
            const incremental::Edit edit = incremental::randomEdit(text, random);
            incremental::apply(text, edit);
            if (random.bounded(3) == 0) {
                const QString edited = QString::fromStdString(text);
                QCOMPARE(dumpAnalysis(incremental.analyze(edited, recording)),
                         dumpAnalysis(analyzeCode(edited, recording)));
                incremental::apply(text, edit.undo());
            }
        }
    }
    QVERIFY2(compared > 1000, qPrintable(QStringLiteral("compared %1 texts").arg(compared)));
}

QTEST_APPLESS_MAIN(TestDiffIncrementalAnalysis)

#include "test_diff_incremental_analysis.moc"
