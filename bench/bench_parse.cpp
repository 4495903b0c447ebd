// `nuvrel-bench parse FILE [--runs N]`: the full parse of one file (tokens, grammar checks,
// statement tree), timed N times on text read once. `--memory` instead parses once and
// prints the parse's own peak memory: the peak resident set size during the parse minus the
// resident size just before it (Linux: /proc/self/status, peak reset through clear_refs).

#include "bench.h"

#include "analysis/text_file.h"
#include "python/parser.h"

#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A "VmRSS"/"VmHWM"-style field of /proc/self/status in KB, or -1.
long statusKb(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

// Peak memory of one parse in KB (the tree is still alive at the end, as a caller's is).
long parsePeakKb(std::string_view source, bool *ok)
{
    malloc_trim(0);  // what reading freed must not be reused for free
    std::FILE *clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear)
        return -1;
    std::fputs("5", clear);  // resets VmHWM to the current resident size
    std::fclose(clear);
    const long before = statusKb("VmRSS");
    const py::ParseResult result = py::parseModule(source);
    *ok = result.ok();
    const long peak = statusKb("VmHWM");
    return before < 0 || peak < 0 ? -1 : peak - before;
}

int parseCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool memory = args.removeAll(QStringLiteral("--memory")) > 0;
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "parse", &file, &runs))
        return 2;
    QByteArray utf8;
    {
        const analysis::TextReadResult read = analysis::readTextFile(file);
        if (!read.text) {
            std::fprintf(stderr, "nuvrel-bench parse: cannot read %s: %s\n",
                         QFile::encodeName(file).constData(), read.error.toUtf8().constData());
            return 2;
        }
        utf8 = read.text->toUtf8();
    }
    const std::string_view source(utf8.constData(), size_t(utf8.size()));
    if (memory) {
        bool ok = false;
        const long kb = parsePeakKb(source, &ok);
        std::printf("parse %s bytes=%lld peak_kb=%ld\n", QFile::encodeName(file).constData(),
                    static_cast<long long>(utf8.size()), kb);
        return kb < 0 ? 2 : ok ? 0 : 1;
    }

    std::optional<py::SyntaxError> error;
    const bench::Timing timing = bench::timeRuns(runs, [&] {
        const py::ParseResult result = py::parseModule(source);
        if (!result.ok())
            error = result.error;
    });
    std::printf("parse %s bytes=%lld runs=%d median_ms=%.3f min_ms=%.3f\n",
                QFile::encodeName(file).constData(), static_cast<long long>(utf8.size()), runs,
                timing.medianMs, timing.minMs);
    if (error) {
        // A rejected file is timed up to its error only: not a measurement of the parser.
        std::fprintf(stderr, "nuvrel-bench parse: %s:%d:%d: syntax error: %s\n",
                     QFile::encodeName(file).constData(), error->line, error->column,
                     error->message.c_str());
        return 1;
    }
    return 0;
}

const bench::Registrar registrar("parse", parseCommand);

}  // namespace
