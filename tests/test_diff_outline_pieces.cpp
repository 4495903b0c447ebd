// The outline kept in pieces against the text analysed whole, over this machine's standard
// library: each file, then edits of it through the same outliner (a line break added, a
// character removed, which often leaves a string or a bracket unfinished).

#include "compare/outline_pieces.h"
#include "oracle_required.h"
#include "outline_dump.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QtTest>

using namespace analysis;

class TestDiffOutlinePieces : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary();
};

void TestDiffOutlinePieces::standardLibrary()
{
    const QStringList paths = standardLibraryFiles();
    if (paths.isEmpty())
        SKIP_OR_FAIL("no Python standard library here");

    QRandomGenerator random(20261216);
    int compared = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes || text.size() < 2)
            continue;  // not UTF-8: the programs refuse it before analysing
        for (const Filing filing : {Filing::ByDepth, Filing::ByNesting}) {
            PiecewiseOutliner outliner;
            QString edited = text;
            for (int step = 0; step < 3; ++step) {
                const QString expected = dumpOutline(outlineStructure(edited, filing));
                const QString actual = dumpOutline(outliner.outline(edited, filing));
                if (actual != expected) {
                    qWarning().noquote() << path << "step" << step;
                    const auto difference = firstDifference(actual, expected);
                QCOMPARE(difference.first, difference.second);
                }
                ++compared;
                // The next text: the original with one edit, so the pieces kept before meet
                // a change in one place.
                edited = text;
                const int at = random.bounded(text.size());
                if (step == 0) {
                    const int lineEnd = text.indexOf(QLatin1Char('\n'), at);
                    edited.insert(lineEnd < 0 ? text.size() : lineEnd + 1, QLatin1Char('\n'));
                } else {
                    edited.remove(at, 1);
                }
            }
        }
    }
    QVERIFY2(compared > 1000, qPrintable(QStringLiteral("compared %1 texts").arg(compared)));
}

QTEST_APPLESS_MAIN(TestDiffOutlinePieces)

#include "test_diff_outline_pieces.moc"
