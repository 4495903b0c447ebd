// nuvrel-bench index DIR [--runs N] [--jobs N] [--query TEXT]: a whole symbol index of every
// Python file under DIR (walk, read, parse, list, insert), then one popup query over it.
// The query is also timed over copies of the index grown to at least 100,000 symbols.

#include "bench.h"

#include "index/ordered_parallel.h"
#include "index/project_files.h"
#include "index/symbol_index.h"

#include <cstdio>
#include <memory>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: nuvrel-bench index DIR [--runs N] [--jobs N] [--query TEXT]\n");
    return 2;
}

// Fills `index` with every Python file under `dir`, `jobs` files parsed at a time.
void indexFolder(const QString &dir, int jobs, analysis::SymbolIndex *index)
{
    // The first lambda reads and parses file i, and the second stores that result under files[i],
    // so the number i ties a result to its path.
    const QStringList files = analysis::projectPythonFiles(dir);
    analysis::orderedParallel<analysis::PackedFileSymbols>(
        files.size(), jobs, [&](int i) { return analysis::readPackedFileSymbols(files[i]); },
        [&](int i, analysis::PackedFileSymbols result) { index->setFile(files[i], result); });
}

// Counts two bytes for each QChar, as QString holds UTF-16: a path of 40 characters adds 80. The
// strings' own headers and spare capacity are left out.
size_t pathBytes(const QStringList &paths)
{
    size_t bytes = 0;
    for (const QString &path : paths)
        bytes += size_t(path.size()) * 2;
    return bytes;
}

int runIndex(const QStringList &args)
{
    QString dir;
    QString filter = QStringLiteral("get");
    int runs = 5;
    int jobs = 0;
    // An option that takes a value also consumes the argument after it. The first argument that
    // matches no option becomes DIR, and a second one ends in the usage text.
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--runs") && hasValue)
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--jobs") && hasValue)
            jobs = args[++i].toInt();
        else if (args[i] == QLatin1String("--query") && hasValue)
            filter = args[++i];
        else if (dir.isEmpty())
            dir = args[i];
        else
            return usage();
    }
    if (dir.isEmpty())
        return usage();
    // Zero stands for no --jobs given. The count settled here is used for both passes over the
    // files and is the one printed.
    jobs = analysis::jobCount(jobs);

    // Declared outside the timed lambda so that the index of the last run outlives it and serves
    // the queries below. Each run fills a new, empty index.
    std::unique_ptr<analysis::SymbolIndex> index;
    const bench::Timing build = bench::timeRuns(runs, [&] {
        index = std::make_unique<analysis::SymbolIndex>();
        indexFolder(dir, jobs, index.get());
    });
    int matches = 0;
    // At least 20 runs, whatever --runs says: 5 gives 20, 50 stays 50.
    const bench::Timing query = bench::timeRuns(
        std::max(runs, 20), [&] { matches = index->query(filter, 200).total; });

    // The same files again under other names until there are 100,000 symbols or more.
    analysis::SymbolIndex grown;
    const QStringList files = analysis::projectPythonFiles(dir);
    // Without this check a folder with no symbols would never end the loop below, since its copies
    // add nothing to the count.
    if (index->symbolCount() > 0) {
        std::vector<analysis::PackedFileSymbols> results;
        // The results are kept in the order they are handed over and later paired with files by
        // position, so this relies on orderedParallel delivering them in file order.
        analysis::orderedParallel<analysis::PackedFileSymbols>(
            files.size(), jobs, [&](int i) { return analysis::readPackedFileSymbols(files[i]); },
            [&](int, analysis::PackedFileSymbols result) { results.push_back(result); });
        // The count is checked between whole copies only: 30,000 symbols give four copies and
        // 120,000 symbols, while a project already above the limit is copied once.
        for (int copy = 0; grown.symbolCount() < 100000; ++copy) {
            const QString prefix = QStringLiteral("/copy%1").arg(copy);
            for (int i = 0; i < files.size(); ++i)
                grown.setFile(prefix + files[i], results[size_t(i)]);
        }
    }
    int grownMatches = 0;
    const bench::Timing grownQuery = bench::timeRuns(
        std::max(runs, 20), [&] { grownMatches = grown.query(filter, 200).total; });

    const size_t bytes = index->memoryBytes();
    // An index without symbols prints 0 here instead of dividing by zero. Both memory figures are
    // of the real index, not the grown one.
    const double perSymbol = index->symbolCount() ? double(bytes) / index->symbolCount() : 0;
    std::printf("index %s files=%d symbols=%d syntax_errors=%d unreadable=%d jobs=%d runs=%d "
                "median_ms=%.3f min_ms=%.3f query=%s matches=%d query_ms=%.3f "
                "grown_symbols=%d grown_matches=%d grown_query_ms=%.3f "
                "bytes=%zu bytes_per_symbol=%.1f path_bytes=%zu\n",
                qPrintable(dir), index->fileCount(), index->symbolCount(),
                index->syntaxErrorCount(), index->unreadableCount(), jobs, runs, build.medianMs,
                build.minMs, qPrintable(filter), matches, query.medianMs, grown.symbolCount(),
                grownMatches, grownQuery.medianMs, bytes, perSymbol, pathBytes(files));
    return 0;
}

const bench::Registrar registrar("index", runIndex);

}  // namespace
