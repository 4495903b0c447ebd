// nuvrel-outline: the command-line face of the parser and the analyser.
//
// A mode is one function from the list of files to an exit status (statuses in check.h);
// main only reads the options, picks the mode and hands it the files.

#include "check.h"
#include "diff_mode.h"
#include "outline.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: nuvrel-outline [--json | --check] FILE...\n"
    "  (none)    print the entries the result tree would show, indented by depth:\n"
    "            Name, Type, Line and Parent\n"
    "  --json    one JSON object per file and line: the analyser's records and the tree\n"
    "  --check   parse each file; print `FILE: ok`, `FILE:LINE:COLUMN: syntax error: ...`\n"
    "            or `FILE: cannot read: ...`\n"
    "exit status: 0 every file parsed, 1 a syntax error, 2 a file could not be read\n"
    "       nuvrel-outline --diff [--json] OLD NEW\n"
    "  --diff    the classes, methods, functions and method variables added, removed or\n"
    "            changed from OLD to NEW, one line each (--json: one JSON object)\n"
    "exit status: 0 no structural change, 1 changes, 2 a side unreadable or not parsing\n";

int usage(const char *problem)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n%s", problem, kUsage);
    return cli::ExitCannotRead;
}

int runCheck(const QStringList &files)
{
    return cli::checkFiles(files, stdout);
}

int runOutline(const QStringList &files)
{
    return cli::outlineFiles(files, stdout);
}

int runJson(const QStringList &files)
{
    return cli::outlineFilesJson(files, stdout);
}

struct Mode {
    const char *option;
    int (*run)(const QStringList &files);
};

const Mode kModes[] = {
    {"--check", runCheck},
    {"--json", runJson},
};

const Mode kDefaultMode = {"", runOutline};

}  // namespace

int main(int argc, char *argv[])
{
    if (cli::wantsDiff(argc, argv))
        return cli::runDiff(argc, argv, stdout);
    const Mode *mode = nullptr;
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
        const Mode *chosen = nullptr;
        for (const Mode &m : kModes) {
            if (std::strcmp(arg, m.option) == 0)
                chosen = &m;
        }
        if (!chosen) {
            std::fprintf(stderr, "nuvrel-outline: unknown option %s\n%s", arg, kUsage);
            return cli::ExitCannotRead;
        }
        if (mode && mode != chosen)
            return usage("choose one mode");
        mode = chosen;
    }
    if (!mode)
        mode = &kDefaultMode;
    if (files.isEmpty())
        return usage("no files given");
    const int status = mode->run(files);
    std::fflush(stdout);
    return status;
}
