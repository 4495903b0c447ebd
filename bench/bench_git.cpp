// nuvrel-bench git-diff REPO REV REV2 [--runs N]: what `nuvrel-outline --git-diff REV REV2`
// does in REPO, on one thread and in two parts timed apart: reading (finding the Python
// files that differ and reading both sides of each through libgit2) and analysing (both
// sides outlined as the main window analyses its editor, then compared).

#include "bench.h"

#include "compare/git_versions.h"
#include "compare/structure_diff.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

analysis::StructureOutline outlineOf(const analysis::TextReadResult &read)
{
    if (read.text)
        return analysis::outlineStructure(*read.text);
    analysis::StructureOutline outline;
    outline.error = analysis::SideError{analysis::SideErrorKind::Read, read.error};
    return outline;
}

// The process's CPU time since `start`, per run.
double cpuMsPerRun(std::clock_t start, int runs)
{
    return double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC / std::max(runs, 1);
}

int runGitDiff(const QStringList &args)
{
    QStringList given;
    int runs = 0;
    if (!bench::parseFilesAndRuns(args, "git-diff",
                                  {QStringLiteral("REPO"), QStringLiteral("REV"),
                                   QStringLiteral("REV2")},
                                  &given, &runs))
        return 2;
    QString error;
    const std::unique_ptr<analysis::GitRepository> repository =
        analysis::GitRepository::open(QFile::encodeName(given[0]), &error);
    if (!repository) {
        std::fprintf(stderr, "nuvrel-bench git-diff: %s\n", qPrintable(error));
        return 2;
    }
    std::vector<analysis::GitChangedFile> files;
    std::vector<std::pair<analysis::TextReadResult, analysis::TextReadResult>> sides;
    qint64 bytes = 0;
    // CPU time as well as wall time: on a busy machine waiting for a core is not the work.
    std::clock_t cpu = std::clock();
    const bench::Timing reading = bench::timeRuns(runs, [&] {
        files = repository->changedPythonFiles(given[1].toUtf8(), given[2].toUtf8(),
                                               analysis::GitPathspec(), &error)
                    .value_or(std::vector<analysis::GitChangedFile>());
        sides.clear();
        bytes = 0;
        for (const analysis::GitChangedFile &file : files) {
            sides.emplace_back(repository->readSide(file.older),
                               repository->readSide(file.newer));
            bytes += sides.back().second.text.value_or(QString()).size();
        }
    });
    const double readCpuMs = cpuMsPerRun(cpu, runs);
    if (files.empty()) {
        std::fprintf(stderr, "nuvrel-bench git-diff: no Python file differs %s\n",
                     qPrintable(error));
        return 1;
    }
    size_t changes = 0;
    cpu = std::clock();
    const bench::Timing analysing = bench::timeRuns(runs, [&] {
        changes = 0;
        for (const auto &pair : sides) {
            changes += analysis::diffStructure(outlineOf(pair.first), outlineOf(pair.second))
                           .changes.size();
        }
    });
    const double analyseCpuMs = cpuMsPerRun(cpu, runs);
    std::printf("git-diff %s %s..%s files=%zu chars=%lld changes=%zu runs=%d "
                "read_median_ms=%.3f read_cpu_ms=%.3f analyse_median_ms=%.3f "
                "analyse_cpu_ms=%.3f\n",
                qPrintable(given[0]), qPrintable(given[1]), qPrintable(given[2]), files.size(),
                static_cast<long long>(bytes), changes, runs, reading.medianMs, readCpuMs,
                analysing.medianMs, analyseCpuMs);
    return 0;
}

const bench::Registrar registrar("git-diff", runGitDiff);

}  // namespace
