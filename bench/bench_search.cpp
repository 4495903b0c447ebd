// nuvrel-bench search DIR [--symbols N] [--runs N] [--query TEXT]...: Go to Symbol's search
// over an index of DIR's files copied until it holds N symbols (default 1,000,000), each
// copy's names ending in its number so the names are as many and as varied as a project
// that large has. For the first 1, 2, 3 and 6 characters of each query (and the empty
// query that opening the popup searches), one line: the substring search the popup had
// before (querySubstring), the search afresh (query), and the keystroke as the popup does
// it, narrowed from the query one character shorter; each the median wall time and the
// median processor time of the thread.

#include "bench.h"

#include "index/ordered_parallel.h"
#include "index/project_files.h"
#include "index/symbol_index.h"

#include <QSet>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: nuvrel-bench search DIR [--symbols N] [--runs N] "
                         "[--query TEXT]...\n");
    return 2;
}

// A file's symbols with `suffix` after every name.
analysis::PackedFileSymbols renamed(const analysis::PackedFileSymbols &packed,
                                    const QString &suffix)
{
    analysis::FileSymbolsResult result;
    result.state = packed.state;
    result.recovered = packed.recovered;
    for (const analysis::PackedFileSymbols::Symbol &s : packed.symbols) {
        result.symbols.push_back(
            {s.kind, s.depth, packed.names.mid(int(s.nameOffset), s.nameLength) + suffix,
             s.line});
    }
    return analysis::packSymbols(result);
}

struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

// The median wall and thread processor times of `runs` calls of f.
template <typename F>
Times timeBoth(int runs, F &&f)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = bench::threadCpuMs();
        timer.start();
        f();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(bench::threadCpuMs() - cpuStart);
    }
    return {bench::median(wall), bench::median(cpu)};
}

int runSearch(const QStringList &args)
{
    QString dir;
    int target = 1000000;
    int runs = 20;
    QStringList queries;
    for (int i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--runs") && hasValue)
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--symbols") && hasValue)
            target = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--query") && hasValue)
            queries << args[++i];
        else if (dir.isEmpty())
            dir = args[i];
        else
            return usage();
    }
    if (dir.isEmpty())
        return usage();
    if (queries.isEmpty())
        queries << QStringLiteral("get_co") << QStringLiteral("rqhdlr");

    // As the project index reads files: by real nesting, recovering.
    const QStringList files = analysis::projectPythonFiles(dir);
    std::vector<analysis::PackedFileSymbols> results(size_t(files.size()));
    analysis::orderedParallel<analysis::PackedFileSymbols>(
        files.size(), analysis::jobCount(0),
        [&](int i) {
            return analysis::readPackedFileSymbols(files[i], analysis::Filing::ByNesting, true);
        },
        [&](int i, analysis::PackedFileSymbols result) { results[size_t(i)] = std::move(result); });
    analysis::SymbolIndex index;
    QSet<QString> names;
    for (int copy = 0; index.symbolCount() < target; ++copy) {
        const QString suffix = copy ? QString::number(copy) : QString();
        const QString prefix = QStringLiteral("/copy%1").arg(copy);
        bool any = false;
        for (int i = 0; i < files.size() && index.symbolCount() < target; ++i) {
            const analysis::PackedFileSymbols packed = renamed(results[size_t(i)], suffix);
            for (const analysis::PackedFileSymbols::Symbol &s : packed.symbols)
                names.insert(packed.names.mid(int(s.nameOffset), s.nameLength));
            any = any || !packed.symbols.empty();
            index.setFile(prefix + files[i], packed);
        }
        if (!any)
            break;
    }
    std::printf("search %s files=%d symbols=%d names=%d runs=%d\n", qPrintable(dir),
                index.fileCount(), index.symbolCount(), int(names.size()), runs);

    for (const QString &typed : queries) {
        for (const int length : {0, 1, 2, 3, 6}) {
            if (length > typed.size())
                continue;
            const QString query = typed.left(length);
            int substringMatches = 0;
            int matches = 0;
            const Times substring = timeBoth(
                runs, [&] { substringMatches = index.querySubstring(query, 200).total; });
            const Times fresh = timeBoth(runs, [&] { matches = index.query(query, 200).total; });
            // The key as the popup types it: the search of the text before it is done.
            analysis::SymbolSearch search(index);
            bool narrowed = false;
            std::vector<double> wall;
            std::vector<double> cpu;
            for (int r = 0; r < runs; ++r) {
                search.start(typed.left(std::max(length - 1, 0)), 200);
                search.step();
                QElapsedTimer timer;
                const double cpuStart = bench::threadCpuMs();
                timer.start();
                search.start(query, 200);
                search.step();
                wall.push_back(double(timer.nsecsElapsed()) / 1e6);
                cpu.push_back(bench::threadCpuMs() - cpuStart);
                narrowed = search.wasNarrowed();
                if (search.result().total != matches) {
                    std::fprintf(stderr, "nuvrel-bench search: narrowed \"%s\" found %d, "
                                         "afresh %d\n",
                                 qPrintable(query), search.result().total, matches);
                    return 1;
                }
            }
            std::printf("query=\"%s\" length=%d substring_matches=%d substring_ms=%.3f "
                        "substring_cpu_ms=%.3f matches=%d search_ms=%.3f search_cpu_ms=%.3f "
                        "keystroke_ms=%.3f keystroke_cpu_ms=%.3f narrowed=%d\n",
                        qPrintable(query), length, substringMatches, substring.wallMs,
                        substring.cpuMs, matches, fresh.wallMs, fresh.cpuMs,
                        bench::median(wall), bench::median(cpu), int(narrowed));
        }
    }
    return 0;
}

const bench::Registrar registrar("search", runSearch);

}  // namespace
