// `nuvrel-bench parse FILE [--runs N]`: the full parse of one file (tokens, grammar checks,
// statement tree), timed N times on text read once. `--read-only` reads and converts the
// file and stops: bench/run.sh measures the parse's peak memory as the difference of the
// two runs' peak RSS.

#include "bench.h"

#include "analysis/text_file.h"
#include "python/parser.h"

#include <QFile>

#include <cstdio>
#include <optional>

namespace {

int parseCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool readOnly = args.removeAll(QStringLiteral("--read-only")) > 0;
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
    if (readOnly) {
        std::printf("parse %s bytes=%lld read-only\n", QFile::encodeName(file).constData(),
                    static_cast<long long>(utf8.size()));
        return 0;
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
