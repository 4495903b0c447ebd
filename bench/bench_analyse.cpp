// nuvrel-bench analyse FILE [--runs N]: parse, walk and build the whole result-tree data
// (every located line and every "View Code" text) of one file; --nesting files it by real
// nesting, as the window does with Show Real Nesting on.

#include "bench.h"

#include "analysis/analysis_run.h"
#include "analysis/text_file.h"

#include <cstdio>

namespace {

int analyse(const QStringList &args)
{
    QStringList rest = args;
    analysis::AnalysisRecording recording;
    if (rest.removeAll(QStringLiteral("--nesting")) > 0)
        recording.filing = analysis::Filing::ByNesting;
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(rest, "analyse", &file, &runs))
        return 2;
    const analysis::TextReadResult read = analysis::readTextFile(file);
    if (!read.text) {
        std::fprintf(stderr, "nuvrel-bench analyse: %s: %s\n", qPrintable(file),
                     qPrintable(read.error));
        return 2;
    }
    const QString &text = *read.text;
    bool parsed = true;
    size_t entries = 0;
    const bench::Timing t = bench::timeRuns(runs, [&] {
        analysis::AnalysisResult result = analysis::analyzeCode(text, recording);
        parsed = result.analyzer != nullptr;
        if (parsed)
            entries += analysis::buildResultTree(*result.analyzer).size();
    });
    if (!parsed) {
        std::fprintf(stderr, "nuvrel-bench analyse: %s does not parse\n", qPrintable(file));
        return 1;
    }
    std::printf("analyse%s %s bytes=%d runs=%d median_ms=%.3f min_ms=%.3f\n",
                recording.filing == analysis::Filing::ByNesting ? " --nesting" : "",
                qPrintable(file), text.toUtf8().size(), runs, t.medianMs, t.minMs);
    return entries == size_t(-1) ? 1 : 0;  // keeps the work observable
}

const bench::Registrar registrar("analyse", analyse);

}  // namespace
