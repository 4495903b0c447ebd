#pragma once
// nuvrel-bench: each benchmark registers a subcommand ("parse", "analyse", "refresh").

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

// Runs a subcommand with its arguments (after the subcommand's name); returns the exit code.
using Command = std::function<int(const QStringList &args)>;

// Registers a subcommand at static-initialisation time: `static bench::Registrar r("x", f);`
struct Registrar {
    Registrar(const char *name, Command command);
};

struct Timing {
    double medianMs = 0;
    double minMs = 0;
};

// Times `runs` calls of f and returns the median and the minimum.
template <typename F>
Timing timeRuns(int runs, F &&f)
{
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(std::max(runs, 1)));
    for (int i = 0; i < std::max(runs, 1); ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    Timing t;
    t.medianMs = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    t.minMs = ms.front();
    return t;
}

// Processor time of the calling (GUI) thread, in milliseconds. On a machine shared with
// other work the wall clock also counts the time other processes had the processor; this
// is what the window itself spent.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median of `values` (not empty).
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Parses "FILE [--runs N]"; returns false (after printing usage) on bad arguments.
bool parseFileAndRuns(const QStringList &args, const char *command, QString *file, int *runs);

// Parses exactly `names.size()` files and an optional "--runs N" (default 10); `names` are
// the files' names in the usage line ("OLD", "NEW"). Returns false after printing usage.
bool parseFilesAndRuns(const QStringList &args, const char *command, const QStringList &names,
                       QStringList *files, int *runs);

// The text of `file` as the editor would get it, or nothing after printing the reason
// ("nuvrel-bench COMMAND: ...").
std::optional<QString> readText(const QString &file, const char *command);

}  // namespace bench
