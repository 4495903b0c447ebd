// nuvrel-outline: the command-line face of the parser and the analyser.
//
// A mode is one function from the list of files to an exit status (statuses in report.h);
// main only reads the options, picks the mode, turns folders into their files and has the
// mode run on each file, `--jobs` files at a time.

#include "check.h"
#include "diff_mode.h"
#include "git_diff_mode.h"
#include "git_log_mode.h"
#include "outline.h"
#include "report.h"
#include "symbols_mode.h"

#include "index/ordered_parallel.h"
#include "lsp/stdio_server.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: nuvrel-outline [--json | --check | --symbols [--json]] [--recover] [--scopes]\n"
    "                      [--jobs N] FILE|DIR...\n"
    "       nuvrel-outline --diff [--json] [--scopes] OLD NEW\n"
    "       nuvrel-outline --git-diff [--json] [--scopes] [--jobs N] REV [REV2] [-- PATH...]\n"
    "       nuvrel-outline --git-log [--json] [--scopes] [--max-count N] [REV-RANGE]"
    " [-- PATH...]\n"
    "       nuvrel-outline --history [--json] [--scopes] [REV] FILE ENTRY\n"
    "       nuvrel-outline --lsp [--stdio]\n"
    "       nuvrel-outline --help | --version\n"
    "  (none)     print the entries the result tree would show, indented by depth:\n"
    "             Name, Type, Line and Parent\n"
    "  --json     one JSON object per file and line: the analyser's records and the tree\n"
    "  --check    parse each file; print `FILE: ok`, `FILE:LINE:COLUMN: syntax error: ...`\n"
    "             or `FILE: cannot read: ...`\n"
    "  --symbols  one line per class, method, module function and variable:\n"
    "             `FILE:LINE: KIND PATH`; with --json one JSON object per symbol; files that\n"
    "             cannot be read or parsed get their --check (--json) line on standard error\n"
    "  --recover  with the outline, --json or --symbols: a file that does not parse still\n"
    "             gets its error as without, and then the outline or symbols of what a\n"
    "             recovering parse makes of it (--json: \"ok\": false, \"recovered\": true)\n"
    "  --scopes   entries by Python's real nesting: async definitions, functions and\n"
    "             classes nested to any depth, class attributes (--diff, --git-diff too)\n"
    "  --diff     the classes, methods, functions and method variables added, removed or\n"
    "             changed from OLD to NEW, one line each (--json: one JSON object)\n"
    "  --git-diff --diff of each Python file that differs from revision REV to REV2, or to\n"
    "             the work tree, in the Git repository around the current folder; each\n"
    "             line prefixed with the file's path (--json: one object per file)\n"
    "  --git-log  for each commit of the range (HEAD's history by default), `commit ID`\n"
    "             and --git-diff's lines of the files it changed against its first parent\n"
    "  --history  the commits that added, changed, moved, renamed or removed ENTRY\n"
    "             (`Class.method`) of FILE: `ID DATE AUTHOR KIND SUMMARY`, tab-separated\n"
    "  --jobs N   parse N files at a time (default: the number of cores, at most four\n"
    "             times that); same output\n"
    "  --lsp      run as a language server for editors (LSP) on standard input and\n"
    "             output: outline, syntax errors, folding, project symbols\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end of the options: every later argument is a file or folder\n"
    "  a DIR stands for its Python files (hidden folders, __pycache__ and virtual\n"
    "  environments left out), in sorted path order\n"
    "exit status: 0 every file parsed, 1 a syntax error, 2 a file could not be read\n"
    "(or bad usage, or the output could not be written); with --diff: 0 no structural\n"
    "change, 1 changes, 2 a side unreadable or not parsing; --git-diff as --diff, 2 also\n"
    "for no repository or an unknown revision; --git-log as --git-diff; --history: 0 found,\n"
    "1 the entry never existed, 2 no repository, an unknown revision or an unreadable file\n";

const char kVersion[] = "nuvrel-outline " NUVREL_VERSION "\n";

int usage(const char *problem, const char *argument = "")
{
    std::fprintf(stderr, "nuvrel-outline: %s%s\n%s", problem, argument, kUsage);
    return cli::ExitFailure;
}

// A mode that writes only to standard output, as a FileMode.
template <int (*run)(const cli::FileNames &, cli::Output &)>
int toOut(const cli::FileNames &files, cli::Output &out, cli::Output &)
{
    return run(files, out);
}

// A mode that takes `--recover` and `--scopes`, as a FileMode for one choice of both.
template <int (*run)(const cli::FileNames &, cli::Output &, bool, analysis::Filing),
          bool recover, analysis::Filing filing>
int toOutWith(const cli::FileNames &files, cli::Output &out, cli::Output &)
{
    return run(files, out, recover, filing);
}
template <int (*run)(const cli::FileNames &, cli::Output &, cli::Output &, bool,
                     analysis::Filing),
          bool recover, analysis::Filing filing>
int withErr(const cli::FileNames &files, cli::Output &out, cli::Output &err)
{
    return run(files, out, err, recover, filing);
}

struct Mode {
    const char *option;
    // Indexed [recover][scopes]; null: the mode does not take --recover.
    cli::FileMode run[2][2];
};

constexpr analysis::Filing kDepth = analysis::Filing::ByDepth;
constexpr analysis::Filing kNesting = analysis::Filing::ByNesting;

const Mode kCheck = {"--check", {{toOut<cli::checkFiles>, toOut<cli::checkFiles>},
                                 {nullptr, nullptr}}};
const Mode kJson = {"--json", {{toOutWith<cli::outlineFilesJson, false, kDepth>,
                                toOutWith<cli::outlineFilesJson, false, kNesting>},
                               {toOutWith<cli::outlineFilesJson, true, kDepth>,
                                toOutWith<cli::outlineFilesJson, true, kNesting>}}};
const Mode kSymbols = {"--symbols", {{withErr<cli::symbolFiles, false, kDepth>,
                                      withErr<cli::symbolFiles, false, kNesting>},
                                     {withErr<cli::symbolFiles, true, kDepth>,
                                      withErr<cli::symbolFiles, true, kNesting>}}};
const Mode *const kModes[] = {&kCheck, &kJson, &kSymbols};

const Mode kDefaultMode = {"", {{toOutWith<cli::outlineFiles, false, kDepth>,
                                 toOutWith<cli::outlineFiles, false, kNesting>},
                                {toOutWith<cli::outlineFiles, true, kDepth>,
                                 toOutWith<cli::outlineFiles, true, kNesting>}}};
const Mode kSymbolsJson = {"--symbols --json",
                           {{withErr<cli::symbolFilesJson, false, kDepth>,
                             withErr<cli::symbolFilesJson, false, kNesting>},
                            {withErr<cli::symbolFilesJson, true, kDepth>,
                             withErr<cli::symbolFilesJson, true, kNesting>}}};

// Options that print a text and end the run, whatever else is given.
struct InfoOption {
    const char *option;
    const char *text;
};

const InfoOption kInfoOptions[] = {
    {"--help", kUsage},
    {"--version", kVersion},
};

}  // namespace

int main(int argc, char *argv[])
{
    // A run lasts a fraction of a second, in which first touches of fresh memory cost more
    // than anything else the allocator does. Blocks up to 32 MiB (a large file's tables)
    // come from the heap rather than from a mapping of their own, and freed memory stays
    // for the next block rather than going back to the system, so it is touched once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // `--lsp`: the language server on standard input and output; `--stdio`, which clients
    // pass, is its only companion.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lsp") != 0)
            continue;
        for (int k = 1; k < argc; ++k) {
            if (std::strcmp(argv[k], "--lsp") != 0 && std::strcmp(argv[k], "--stdio") != 0)
                return usage("--lsp takes no other option but --stdio, not ", argv[k]);
        }
        return lsp::runStdioServer(QStringLiteral(NUVREL_VERSION));
    }
    if (cli::wantsDiff(argc, argv))
        return cli::runDiff(argc, argv, stdout);
    if (cli::wantsGitDiff(argc, argv))
        return cli::runGitDiff(argc, argv, stdout);
    if (cli::wantsGitLog(argc, argv))
        return cli::runGitLog(argc, argv, stdout);
    if (cli::wantsHistory(argc, argv))
        return cli::runHistory(argc, argv, stdout);
    cli::Output out(stdout);
    cli::Output err(stderr);
    const Mode *mode = nullptr;
    bool symbolsAsJson = false;
    bool recover = false;
    bool scopes = false;
    int jobs = 0;  // the cores
    cli::FileNames files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files << QByteArray(arg);  // the bytes as given: a name need not be UTF-8
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        for (const InfoOption &info : kInfoOptions) {
            if (std::strcmp(arg, info.option) == 0) {
                out.write(info.text, std::strlen(info.text));
                out.endFile();
                return cli::finishRun(out, cli::ExitOk);
            }
        }
        if (std::strcmp(arg, "--recover") == 0) {
            recover = true;
            continue;
        }
        if (std::strcmp(arg, "--scopes") == 0) {
            scopes = true;
            continue;
        }
        if (std::strcmp(arg, "--jobs") == 0) {
            const QByteArray problem =
                cli::parseJobs(i + 1 < argc ? argv[++i] : "", &jobs);
            if (!problem.isEmpty())
                return usage(problem.constData());
            continue;
        }
        const Mode *chosen = nullptr;
        for (const Mode *m : kModes) {
            if (std::strcmp(arg, m->option) == 0)
                chosen = m;
        }
        if (!chosen)
            return usage("unknown option ", arg);
        // --json after or before --symbols picks the symbols' JSON form.
        const bool pairsWithSymbols = (mode == &kSymbols && chosen == &kJson)
                                      || (mode == &kJson && chosen == &kSymbols);
        if (pairsWithSymbols) {
            symbolsAsJson = true;
            mode = &kSymbols;
            continue;
        }
        if (mode && mode != chosen)
            return usage("choose one mode");
        mode = chosen;
    }
    if (!mode)
        mode = &kDefaultMode;
    if (symbolsAsJson)
        mode = &kSymbolsJson;
    if (recover && !mode->run[1][0])
        return usage("--recover goes with the outline, --json or --symbols, not ", mode->option);
    if (files.isEmpty())
        return usage("no files given");
    const int status = cli::runPerFile(mode->run[recover][scopes],
                                       cli::expandFolders(files),
                                       analysis::jobCount(jobs), out, err);
    return cli::finishRun(out, status);
}
