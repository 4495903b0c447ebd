// nuvrel-outline: the command-line face of the parser and the analyser.
//
// A mode is one function from the list of files to an exit status (statuses in report.h);
// main only reads the options, picks the mode and hands it the files.

#include "check.h"
#include "outline.h"
#include "report.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: nuvrel-outline [--json | --check] FILE...\n"
    "       nuvrel-outline --help | --version\n"
    "  (none)     print the entries the result tree would show, indented by depth:\n"
    "             Name, Type, Line and Parent\n"
    "  --json     one JSON object per file and line: the analyser's records and the tree\n"
    "  --check    parse each file; print `FILE: ok`, `FILE:LINE:COLUMN: syntax error: ...`\n"
    "             or `FILE: cannot read: ...`\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "  --         end of the options: every later argument is a file\n"
    "exit status: 0 every file parsed, 1 a syntax error, 2 a file could not be read\n"
    "(or bad usage, or the output could not be written)\n";

const char kVersion[] = "nuvrel-outline " NUVREL_VERSION "\n";

int usage(const char *problem, const char *argument = "")
{
    std::fprintf(stderr, "nuvrel-outline: %s%s\n%s", problem, argument, kUsage);
    return cli::ExitFailure;
}

struct Mode {
    const char *option;
    int (*run)(const cli::FileNames &files, cli::Output &out);
};

const Mode kModes[] = {
    {"--check", cli::checkFiles},
    {"--json", cli::outlineFilesJson},
};

const Mode kDefaultMode = {"", cli::outlineFiles};

// Options that print a text and end the run, whatever else is given.
struct InfoOption {
    const char *option;
    const char *text;
};

const InfoOption kInfoOptions[] = {
    {"--help", kUsage},
    {"--version", kVersion},
};

// The run's status, unless writing the output failed: that is reported here, once, and
// ends the run with ExitFailure, as the standard tools do.
int finish(const cli::Output &out, int status)
{
    if (!out.failed())
        return status;
    std::fprintf(stderr, "nuvrel-outline: write error: %s\n", std::strerror(out.error()));
    return cli::ExitFailure;
}

}  // namespace

int main(int argc, char *argv[])
{
    cli::Output out(stdout);
    const Mode *mode = nullptr;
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
                return finish(out, cli::ExitOk);
            }
        }
        const Mode *chosen = nullptr;
        for (const Mode &m : kModes) {
            if (std::strcmp(arg, m.option) == 0)
                chosen = &m;
        }
        if (!chosen)
            return usage("unknown option ", arg);
        if (mode && mode != chosen)
            return usage("choose one mode");
        mode = chosen;
    }
    if (!mode)
        mode = &kDefaultMode;
    if (files.isEmpty())
        return usage("no files given");
    return finish(out, mode->run(files, out));
}
