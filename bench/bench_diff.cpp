// nuvrel-bench diff OLD NEW [--runs N]: the structural difference (both texts analysed as
// the main window does, then compared) plus the line difference, of two files read once:
// one comparison from scratch, as when the compare window shows differences of new texts.

#include "bench.h"

#include "analysis/text_comparison.h"
#include "analysis/text_file.h"

#include <cstdio>

namespace {

int runDiff(const QStringList &args)
{
    QStringList files;
    int runs = 0;
    if (!bench::parseFilesAndRuns(args, "diff", {QStringLiteral("OLD"), QStringLiteral("NEW")},
                                  &files, &runs))
        return 2;
    QString texts[2];
    for (int i = 0; i < 2; ++i) {
        const analysis::TextReadResult read = analysis::readTextFile(files[i]);
        if (!read.text) {
            std::fprintf(stderr, "nuvrel-bench diff: %s: %s\n", qPrintable(files[i]),
                         qPrintable(read.error));
            return 2;
        }
        texts[i] = *read.text;
    }
    analysis::TextComparison comparison;
    const bench::Timing t = bench::timeRuns(
        runs, [&] { comparison = analysis::compareTexts(texts[0], texts[1]); });
    const analysis::StructureDiff &structure = comparison.structure;
    const analysis::LineDiff &lines = comparison.lines;
    if (!structure.ok() || lines.error) {
        std::fprintf(stderr, "nuvrel-bench diff: %s\n",
                     lines.error ? qPrintable(*lines.error) : "a side does not parse");
        return 1;
    }
    std::printf("diff %s %s bytes=%d changes=%zu hunks=%zu runs=%d median_ms=%.3f "
                "min_ms=%.3f\n",
                qPrintable(files[0]), qPrintable(files[1]), texts[1].toUtf8().size(),
                structure.changes.size(), lines.hunks.size(), runs, t.medianMs, t.minMs);
    return 0;
}

const bench::Registrar registrar("diff", runDiff);

}  // namespace
