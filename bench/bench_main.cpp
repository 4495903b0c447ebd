/*
 * Picks a benchmark by the first command-line argument and runs it with the rest. Each command
 * adds itself to a shared map through a static Registrar, which runs before main, so main needs no
 * list of them. The helpers below read files and arguments for the commands and print their own
 * error messages, leaving the caller only to return a status.
 */
#include "bench.h"

#include "analysis/text_file.h"

#include <QCoreApplication>
#include <QString>

#include <map>
#include <string>

namespace bench {

// The map is a local static, so it is built on first use. Registrars in other source files may run
// before this file's own globals are set up.
static std::map<std::string, Command> &registry()
{
    static std::map<std::string, Command> commands;
    return commands;
}

// A second command with the same name would replace the first.
Registrar::Registrar(const char *name, Command command)
{
    registry()[name] = std::move(command);
}

std::optional<QString> readText(const QString &file, const char *command)
{
    const analysis::TextReadResult read = analysis::readTextFile(file);
    if (!read.text) {
        std::fprintf(stderr, "nuvrel-bench %s: %s\n", command, qPrintable(read.error));
        return std::nullopt;
    }
    return *read.text;
}

bool parseFileAndRuns(const QStringList &args, const char *command, QString *file, int *runs)
{
    QStringList files;
    if (!parseFilesAndRuns(args, command, {QStringLiteral("FILE")}, &files, runs))
        return false;
    *file = files.first();
    // Success means exactly one name was filled, so first() has an element to return.
    return true;
}

bool parseFilesAndRuns(const QStringList &args, const char *command, const QStringList &names,
                       QStringList *files, int *runs)
{
    *runs = 10;
    files->clear();
    auto usage = [&] {
        std::fprintf(stderr, "usage: nuvrel-bench %s %s [--runs N]\n", command,
                     qPrintable(names.join(QLatin1Char(' '))));
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            // toInt gives 0 for text that is not a number, and ok tells this apart.
            bool ok = false;
            *runs = args[++i].toInt(&ok);
            if (!ok || *runs < 1) {
                std::fprintf(stderr, "nuvrel-bench %s: --runs needs a positive number\n",
                             command);
                return false;
            }
        } else if (files->size() < names.size()) {
            *files << args[i];
        } else {
            return usage();
        }
    }
    if (files->size() < names.size())
        return usage();
    return true;
}

}  // namespace bench

int main(int argc, char *argv[])
{
    auto &commands = bench::registry();
    // Looked up with find, as operator[] would add an empty command under an unknown name.
    if (argc < 2 || commands.find(argv[1]) == commands.end()) {
        std::fprintf(stderr, "usage: nuvrel-bench COMMAND FILE [--runs N]\ncommands:");
        for (const auto &entry : commands)
            std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return commands[argv[1]](args);
}
