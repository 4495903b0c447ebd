// nuvrel-outline: the command-line face of the parser and the analyser.
//
// A mode is one function from the list of files to an exit status (statuses in check.h);
// main only reads the options, picks the mode, turns folders into their files and has the
// mode run on each file, `--jobs` files at a time (symbols_mode.h).

#include "check.h"
#include "outline.h"
#include "symbols_mode.h"

#include "analysis/ordered_parallel.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: nuvrel-outline [--json | --check | --symbols [--json]] [--jobs N] FILE|DIR...\n"
    "  (none)    print the entries the result tree would show, indented by depth:\n"
    "            Name, Type, Line and Parent\n"
    "  --json    one JSON object per file and line: the analyser's records and the tree\n"
    "  --check   parse each file; print `FILE: ok`, `FILE:LINE:COLUMN: syntax error: ...`\n"
    "            or `FILE: cannot read: ...`\n"
    "  --symbols one line per class, method, module function and variable:\n"
    "            `FILE:LINE: KIND PATH`; with --json one JSON object per symbol; files that\n"
    "            cannot be read or parsed get their --check (--json) line on standard error\n"
    "  --jobs N  parse N files at a time (default: the number of cores); same output\n"
    "  a DIR stands for its Python files (hidden folders, __pycache__ and virtual\n"
    "  environments left out), in sorted path order\n"
    "exit status: 0 every file parsed, 1 a syntax error, 2 a file could not be read\n";

int usage(const char *problem)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n%s", problem, kUsage);
    return cli::ExitCannotRead;
}

int runCheck(const QStringList &files, std::FILE *out, std::FILE *)
{
    return cli::checkFiles(files, out);
}

int runOutline(const QStringList &files, std::FILE *out, std::FILE *)
{
    return cli::outlineFiles(files, out);
}

int runJson(const QStringList &files, std::FILE *out, std::FILE *)
{
    return cli::outlineFilesJson(files, out);
}

struct Mode {
    const char *option;
    cli::FileMode run;
};

const Mode kCheck = {"--check", runCheck};
const Mode kJson = {"--json", runJson};
const Mode kSymbols = {"--symbols", cli::symbolFiles};
const Mode *const kModes[] = {&kCheck, &kJson, &kSymbols};

const Mode kDefaultMode = {"", runOutline};
const Mode kSymbolsJson = {"--symbols --json", cli::symbolFilesJson};

// A count of jobs: a positive decimal number.
bool parseJobs(const char *text, int *jobs)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1024)
        return false;
    *jobs = int(value);
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    const Mode *mode = nullptr;
    bool symbolsAsJson = false;
    int jobs = 0;  // the cores
    QStringList files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files << QFile::decodeName(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (std::strcmp(arg, "--jobs") == 0) {
            if (i + 1 >= argc || !parseJobs(argv[++i], &jobs))
                return usage("--jobs needs a positive number");
            continue;
        }
        const Mode *chosen = nullptr;
        for (const Mode *m : kModes) {
            if (std::strcmp(arg, m->option) == 0)
                chosen = m;
        }
        if (!chosen) {
            std::fprintf(stderr, "nuvrel-outline: unknown option %s\n%s", arg, kUsage);
            return cli::ExitCannotRead;
        }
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
    if (files.isEmpty())
        return usage("no files given");
    const int status = cli::runPerFile(mode->run, cli::expandFolders(files),
                                       analysis::jobCount(jobs), stdout, stderr);
    std::fflush(stdout);
    return status;
}
