// `nuvrel-bench incremental FILE [--runs N]`: the incremental parse of a one-character edit
// beside a full parse, on the first 0.2, 1, 2 and 5 MB of FILE (cut at a top-level
// statement; the whole file when it is shorter).
//
// Per size: the full parse (parseModule) timed N times; then N characters typed inside
// names at the same places of the first 0.2 MB, which every size starts with (each checked
// beforehand to leave a text that parses), and each undone, every update timed: median and
// worst, and the bytes the median update parsed. Last, N opening brackets typed and undone:
// the text stops parsing and the rest of it after the edit is parsed as the tail, the dearer
// path. Times are processor time of the thread.

#include "bench.h"

#include "python/incremental.h"
#include "python/parser.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool isNameLetter(char c)
{
    return (c >= 'a' && c <= 'z') || c == '_';
}

// Times are the thread's processor time: other work on the machine does not count.
template <typename F>
double cpuMs(F &&f)
{
    const double start = bench::threadCpuMs();
    f();
    return bench::threadCpuMs() - start;
}

// Types `ch` at `at`, updates, undoes it, updates: the two updates' times.
std::pair<double, double> typeAndUndo(py::IncrementalParse &parse, std::string &text,
                                      std::uint32_t at, char ch, std::size_t *parsedBytes)
{
    text.insert(text.begin() + at, ch);
    const double typed = cpuMs([&] { parse.update(text, py::TextEdit{at, 0, 1}); });
    *parsedBytes = parse.lastChange().parsedBytes;
    text.erase(text.begin() + at);
    return {typed, cpuMs([&] { parse.update(text, py::TextEdit{at, 1, 0}); })};
}

int incrementalCommand(const QStringList &args)
{
    QString file;
    int runs = 0;
    if (!bench::parseFileAndRuns(args, "incremental", &file, &runs))
        return 2;
    const std::optional<QString> read = bench::readText(file, "incremental");
    if (!read)
        return 2;
    const std::string whole = read->toStdString();
    py::IncrementalParse cutter;
    cutter.reset(whole);

    QRandomGenerator random(35);
    std::vector<std::uint32_t> places;
    for (const double mb : {0.2, 1.0, 2.0, 5.0}) {
        // The longest run of whole pieces within the size.
        const auto want = static_cast<std::uint32_t>(mb * 1e6);
        std::uint32_t cut = 0;
        for (const py::IncrementalParse::Piece &piece : cutter.pieces()) {
            if (piece.start + piece.length > want)
                break;
            cut = piece.start + piece.length;
        }
        if (cut == 0 || cutter.pieces().back().region->error)
            cut = static_cast<std::uint32_t>(whole.size());
        std::string text = whole.substr(0, cut);
        std::vector<double> fulls;
        for (int n = 0; n < runs; ++n)
            fulls.push_back(cpuMs([&] { py::parseModule(text); }));

        // Places inside names where a letter typed leaves a text that parses, all in the
        // first size's text, which every size starts with: each size parses the same
        // pieces again, so that what grows with the size shows.
        if (places.empty()) {
            for (int tries = 0; int(places.size()) < runs && tries < runs * 50; ++tries) {
                const std::uint32_t at = 1 + random.bounded(std::uint32_t(text.size() - 2));
                if (!isNameLetter(text[at - 1]) || !isNameLetter(text[at]))
                    continue;
                std::string edited = text;
                edited.insert(edited.begin() + at, 'q');
                if (py::parseModule(edited).ok())
                    places.push_back(at);
            }
        }
        py::IncrementalParse parse;
        parse.reset(text);
        std::vector<double> edits;
        std::vector<double> parsed;
        for (const std::uint32_t at : places) {
            std::size_t bytes = 0;
            const auto [typed, undone] = typeAndUndo(parse, text, at, 'q', &bytes);
            edits.push_back(typed);
            edits.push_back(undone);
            parsed.push_back(double(bytes));
        }
        std::vector<double> brackets;
        for (int n = 0; n < runs; ++n) {
            std::size_t bytes = 0;
            const auto at = random.bounded(std::uint32_t(text.size()));
            brackets.push_back(typeAndUndo(parse, text, at, '(', &bytes).first);
        }
        if (edits.empty()) {
            std::fprintf(stderr, "nuvrel-bench incremental: no place to type in %s\n",
                         QFile::encodeName(file).constData());
            return 2;
        }
        std::printf("incremental bytes=%zu pieces=%zu full_ms=%.3f edit_median_ms=%.4f "
                    "edit_max_ms=%.4f edit_parsed_bytes=%.0f bracket_median_ms=%.3f\n",
                    text.size(), parse.pieces().size(), bench::median(fulls), bench::median(edits),
                    *std::max_element(edits.begin(), edits.end()), bench::median(parsed),
                    bench::median(brackets));
        std::fflush(stdout);
        if (cut == whole.size())
            break;
    }
    return 0;
}

const bench::Registrar registrar("incremental", incrementalCommand);

}  // namespace
