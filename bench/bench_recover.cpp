// nuvrel-bench recover FILE...: typing a function back into a file, one character at a
// time, and what the outline shows while the text does not parse.
//
// For each file, the function or method nearest the file's middle (5 to 60 lines long, no
// class inside) is cut out and typed back. At every state the exact parser rejects, the
// outline of the recovering parse and today's kept tree (the outline of the last state that
// parsed) are compared with the original outline outside the typed function, its lines after the
// function moved by the lines typed so far: how many of those definitions (classes,
// methods, module functions) each holds at their current line, the same counting
// variables, and how many entries each shows at a wrong line or that do not exist (entries
// on the lines being typed are the typed function's own and count neither way). The
// recovering and the exact parse of every rejected state are timed, beside the exact parse
// of the file as it was. Then the same with the function nearest the middle that opens
// with a docstring; the states where the typing stands inside a triple-quoted string get
// a row of their own.
//
// `--stress` instead times both parses on texts broken everywhere, each beside the exact
// parse of a valid text of about its size and shape, the three taking turns.

#include "bench.h"

#include "analysis/analysis_run.h"
#include "python/parser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

struct Entry {
    QString key;  // "Type path.of.names"
    int line = 0;
};

// The result tree's entries (module functions among them), located variables only.
std::vector<Entry> entriesOf(analysis::PythonCodeAnalyzer &analyzer)
{
    class Collector : public analysis::TreeEntryVisitor {
    public:
        void enter(analysis::TreeEntry &&e, size_t) override
        {
            path_ << e.name;
            bool ok = false;
            const int line = e.line.toInt(&ok);
            if (ok)
                entries.push_back({analysis::symbolKindName(e.kind) + QLatin1Char(' ')
                                       + path_.join(QLatin1Char('.')),
                                   line});
        }
        void leave() override { path_.removeLast(); }
        bool wantsCode() const override { return false; }
        std::vector<Entry> entries;

    private:
        QStringList path_;
    };
    Collector collector;
    analysis::walkResultTree(analyzer, collector, true);
    return std::move(collector.entries);
}

bool isDefinition(const Entry &e)
{
    return !e.key.startsWith(QLatin1String("Variable "));
}

// The function to type back: the one nearest the middle of the text, 5 to 60 lines long,
// with no class inside (a class defined in a method takes the methods after it while it
// stands, by the filing rules, so its outline changes all the way down by design).
// With `docstring`, the one nearest the middle among those that open with a docstring.
const analysis::FunctionRecord *pickFunction(const analysis::PythonCodeAnalyzer &analyzer,
                                             int lineCount, bool docstring)
{
    const analysis::FunctionRecord *best = nullptr;
    auto consider = [&](const analysis::FunctionRecord &f) {
        const int length = f.end_line - f.start_line + 1;
        if (length < 5 || length > 60 || (docstring && !f.docstring))
            return;
        for (const analysis::ClassRecord &c : analyzer.classes) {
            if (c.start_line > f.start_line && c.start_line <= f.end_line)
                return;
        }
        if (!best || std::abs(f.start_line - lineCount / 2)
                         < std::abs(best->start_line - lineCount / 2))
            best = &f;
    };
    for (const analysis::ClassRecord &c : analyzer.classes)
        for (const analysis::FunctionRecord &m : c.methods)
            consider(m);
    for (const analysis::FunctionRecord &f : analyzer.functions)
        consider(f);
    return best;
}

struct Tally {
    long long states = 0, rejected = 0;
    long long expectedDefinitions = 0, expectedAll = 0;
    long long keptDefinitions[2] = {0, 0}, keptAll[2] = {0, 0}, wrong[2] = {0, 0};
    double exactMs = 0, recoveringMs = 0;
    double validMs = 0;  // the exact parse of the text before the function was cut

    void add(const Tally &o)
    {
        states += o.states;
        rejected += o.rejected;
        expectedDefinitions += o.expectedDefinitions;
        expectedAll += o.expectedAll;
        for (int i = 0; i < 2; ++i) {
            keptDefinitions[i] += o.keptDefinitions[i];
            keptAll[i] += o.keptAll[i];
            wrong[i] += o.wrong[i];
        }
        exactMs += o.exactMs;
        recoveringMs += o.recoveringMs;
        validMs += o.validMs;
    }
    void print(const QString &name) const
    {
        auto share = [](long long part, long long whole) {
            return whole ? 100.0 * double(part) / double(whole) : 100.0;
        };
        std::printf("recover %s states=%lld rejected=%lld "
                    "definitions_kept=%.2f%% (kept tree %.2f%%) "
                    "with_variables_kept=%.2f%% (kept tree %.2f%%) "
                    "wrong_entries=%lld (kept tree %lld) "
                    "exact_ms=%.1f recovering_ms=%.1f ratio=%.2f ratio_to_valid=%.2f\n",
                    qPrintable(name), states, rejected,
                    share(keptDefinitions[0], expectedDefinitions),
                    share(keptDefinitions[1], expectedDefinitions),
                    share(keptAll[0], expectedAll), share(keptAll[1], expectedAll), wrong[0],
                    wrong[1], exactMs, recoveringMs,
                    exactMs > 0 ? recoveringMs / exactMs : 0.0,
                    validMs > 0 ? recoveringMs / validMs : 0.0);
    }
};

double msOf(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Whether `text` ends inside a triple-quoted string (comments and one-line strings read
// over).
bool endsInTripleQuotes(const QString &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('#')) {
            while (i < n && text[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const bool triple = i + 2 < n && text[i + 1] == c && text[i + 2] == c;
            const QString close = triple ? QString(3, c) : QString(c);
            i += close.size();
            for (;;) {
                if (i >= n)
                    return triple;
                if (text[i] == QLatin1Char('\\')) {
                    i += 2;
                } else if (text.midRef(i, close.size()) == close) {
                    i += close.size();
                    break;
                } else if (!triple && text[i] == QLatin1Char('\n')) {
                    break;
                } else {
                    ++i;
                }
            }
        } else {
            ++i;
        }
    }
    return false;
}

// Types the picked function back into `file`; each rejected state counts in the tally it
// returns, and also in `inString` when the typing stands inside a triple-quoted string.
std::optional<Tally> replay(const QString &file, bool docstring, Tally *inString)
{
    const std::optional<QString> text = bench::readText(file, "recover");
    if (!text)
        return std::nullopt;
    analysis::AnalysisResult original = analysis::analyzeCode(*text, false);
    if (!original.analyzer) {
        std::fprintf(stderr, "nuvrel-bench recover: %s does not parse\n", qPrintable(file));
        return std::nullopt;
    }
    const QStringList lines = text->split(QLatin1Char('\n'));
    // Docstrings recorded only to pick by: the outlines compared record none.
    const analysis::AnalysisResult withDocstrings =
        docstring ? analysis::analyzeCode(*text, true) : analysis::AnalysisResult{};
    const analysis::FunctionRecord *picked = pickFunction(
        docstring ? *withDocstrings.analyzer : *original.analyzer, lines.size(), docstring);
    if (!picked) {
        std::fprintf(stderr, "nuvrel-bench recover: %s has no function of 5 to 60 lines%s\n",
                     qPrintable(file), docstring ? " with a docstring" : "");
        return std::nullopt;
    }
    const QByteArray originalUtf8 = text->toUtf8();
    const std::string_view originalSource(originalUtf8.constData(), size_t(originalUtf8.size()));
    const int first = picked->start_line, last = picked->end_line;
    const QString prefix = lines.mid(0, first - 1).join(QLatin1Char('\n')) + QLatin1Char('\n');
    const QString typed = lines.mid(first - 1, last - first + 1).join(QLatin1Char('\n'))
                          + QLatin1Char('\n');
    const QString suffix = lines.mid(last).join(QLatin1Char('\n'));
    const int typedLines = last - first + 1;

    // The original outline outside the typed function.
    std::vector<Entry> expected;
    for (const Entry &e : entriesOf(*original.analyzer)) {
        if (e.line < first || e.line > last)
            expected.push_back(e);
    }

    Tally tally;
    std::vector<Entry> keptTree = entriesOf(*original.analyzer);
    for (int k = 0; k <= typed.size(); ++k) {
        const QString state = prefix + typed.left(k) + suffix;
        const QByteArray utf8 = state.toUtf8();
        const std::string_view source(utf8.constData(), size_t(utf8.size()));
        const int newlines = int(typed.leftRef(k).count(QLatin1Char('\n')));
        const int shift = newlines - typedLines;
        ++tally.states;

        QElapsedTimer timer;
        timer.start();
        const py::ParseResult exact = py::parseModule(source);
        const double exactMs = msOf(timer);
        if (exact.ok()) {
            analysis::AnalysisResult valid = analysis::analyzeCode(state, false);
            keptTree = entriesOf(*valid.analyzer);
            continue;
        }
        // What this state adds, to both tallies it counts in.
        Tally counted;
        counted.rejected = 1;
        timer.restart();
        const py::ParseResult recovering = py::parseModuleRecovering(source);
        counted.recoveringMs += msOf(timer);
        counted.exactMs += exactMs;
        // The valid text, timed in the same conditions.
        timer.restart();
        py::parseModule(originalSource);
        counted.validMs += msOf(timer);

        analysis::AnalysisResult recovered = analysis::analyzeCode(state, false, true);
        const std::vector<Entry> shown[2] = {
            recovered.analyzer ? entriesOf(*recovered.analyzer) : std::vector<Entry>{},
            keptTree};
        // Where each expected entry stands now. A name assigned twice in a method gives two
        // entries at the same (first) line: one entry to find.
        QSet<QString> now;
        for (const Entry &e : expected) {
            const int line = e.line > last ? e.line + shift : e.line;
            const QString at = e.key + QLatin1Char('@') + QString::number(line);
            if (now.contains(at))
                continue;
            now.insert(at);
            ++counted.expectedAll;
            counted.expectedDefinitions += isDefinition(e);
        }
        const int typingFirst = first, typingLast = first + newlines;
        for (int side = 0; side < 2; ++side) {
            QSet<QString> found;
            for (const Entry &e : shown[side]) {
                const QString at = e.key + QLatin1Char('@') + QString::number(e.line);
                if (now.contains(at)) {
                    if (!found.contains(at)) {
                        found.insert(at);
                        ++counted.keptAll[side];
                        counted.keptDefinitions[side] += isDefinition(e);
                    }
                } else if (e.line < typingFirst || e.line > typingLast) {
                    ++counted.wrong[side];
                }
            }
        }
        tally.add(counted);  // its state is counted above, with every state
        if (inString && endsInTripleQuotes(typed.left(k))) {
            counted.states = 1;
            inString->add(counted);
        }
    }
    tally.print(docstring ? file + QStringLiteral(" (docstring)") : file);
    return tally;
}

// --stress: the recovering and the exact parse of texts broken everywhere, beside the
// exact parse of a valid text of about the same size and shape.
int stress()
{
    struct Case {
        const char *name;
        QByteArray broken;
        QByteArray valid;
    };
    std::vector<Case> cases;
    QByteArray noColons, withColons;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i);
        noColons += "class C" + n + ":\n    def m(self, a, b)\n        x = a + b\n";
        withColons += "class C" + n + ":\n    def m(self, a, b):\n        x = a + b\n";
    }
    cases.push_back({"every_def_without_colon", noColons, withColons});
    cases.push_back({"unclosed_brackets", QByteArray("f(\n").repeated(10000),
                     QByteArray("f()\n").repeated(10000)});
    cases.push_back({"unclosed_bracket_every_line", QByteArray("x = f(\n").repeated(10000),
                     QByteArray("x = f()\n").repeated(10000)});
    // Valid lines of the shape the broken texts below have, to about `size` bytes.
    const auto validOfSize = [](int size) {
        QByteArray text;
        while (text.size() < size)
            text += "class C:\n    def m(self, a):\n        x = f(a, [1, 2], {'k': a})\n";
        return text;
    };
    const QByteArray noName = QByteArray("def (\n").repeated(100000);
    cases.push_back({"def_without_name_every_line", noName, validOfSize(noName.size())});
    const QByteArray openDefs = QByteArray("def f(\n").repeated(100000);
    cases.push_back({"def_open_every_line", openDefs, validOfSize(openDefs.size())});
    const QByteArray names = QByteArray("a b\n").repeated(50000);
    cases.push_back({"names_side_by_side_every_line", names, validOfSize(names.size())});
    QByteArray random(1 << 20, '\0');
    QRandomGenerator generator(21);
    for (char &c : random)
        c = char(generator.bounded(256));
    QByteArray valid;
    while (valid.size() < random.size())
        valid += "class C:\n    def m(self, a):\n        x = f(a, [1, 2], {'k': a})\n";
    cases.push_back({"random_bytes", random, valid});

    // The three parses take turns, round after round, so that a burst of other work on a
    // busy machine falls on all three alike. Such a machine takes the processor from this
    // thread for a whole time slice (a few milliseconds, more than these parses last) now
    // and then: the fastest round of each parse is the one least disturbed, and this
    // thread's processor time, which leaves those slices out, is given beside it.
    constexpr int kRounds = 51;
    for (const Case &c : cases) {
        const std::string_view broken(c.broken.constData(), size_t(c.broken.size()));
        const std::string_view valid(c.valid.constData(), size_t(c.valid.size()));
        std::vector<double> wall[3], cpu[3];
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 3; ++k) {
                QElapsedTimer timer;
                const double cpuStart = bench::threadCpuMs();
                timer.start();
                if (k == 0)
                    py::parseModule(broken);
                else if (k == 1)
                    py::parseModuleRecovering(broken);
                else
                    py::parseModule(valid);
                wall[k].push_back(double(timer.nsecsElapsed()) / 1e6);
                cpu[k].push_back(bench::threadCpuMs() - cpuStart);
            }
        }
        double fastest[3], cpuMedian[3], wallMedian[3];
        for (int k = 0; k < 3; ++k) {
            fastest[k] = *std::min_element(wall[k].begin(), wall[k].end());
            cpuMedian[k] = bench::median(cpu[k]);
            wallMedian[k] = bench::median(wall[k]);
        }
        std::printf("recover --stress %s bytes=%d exact_ms=%.3f recovering_ms=%.3f "
                    "valid_exact_ms=%.3f (bytes=%d) ratio_to_valid=%.2f "
                    "cpu_ratio_to_valid=%.2f median_ratio_to_valid=%.2f\n",
                    c.name, int(c.broken.size()), fastest[0], fastest[1], fastest[2],
                    int(c.valid.size()), fastest[1] / fastest[2], cpuMedian[1] / cpuMedian[2],
                    wallMedian[1] / wallMedian[2]);
    }
    return 0;
}

int recover(const QStringList &args)
{
    if (args == QStringList{QStringLiteral("--stress")})
        return stress();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: nuvrel-bench recover FILE... | --stress\n");
        return 2;
    }
    // Each file twice: the function nearest its middle, then the one nearest its middle
    // that opens with a docstring (typed in as well).
    Tally total, withDocstrings, inString;
    int files = 0;
    for (const QString &file : args) {
        if (const std::optional<Tally> tally = replay(file, false, nullptr)) {
            total.add(*tally);
            ++files;
        }
        if (const std::optional<Tally> tally = replay(file, true, &inString))
            withDocstrings.add(*tally);
    }
    if (files > 1)
        total.print(QStringLiteral("total"));
    withDocstrings.print(QStringLiteral("total of functions with a docstring"));
    inString.print(QStringLiteral("states inside a triple-quoted string"));
    return files > 0 ? 0 : 1;
}

const bench::Registrar registrar("recover", recover);

}  // namespace
