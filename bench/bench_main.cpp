#include "bench.h"

#include <QCoreApplication>
#include <QString>

#include <map>
#include <string>

namespace bench {

static std::map<std::string, Command> &registry()
{
    static std::map<std::string, Command> commands;
    return commands;
}

Registrar::Registrar(const char *name, Command command)
{
    registry()[name] = std::move(command);
}

bool parseFileAndRuns(const QStringList &args, const char *command, QString *file, int *runs)
{
    *runs = 10;
    file->clear();
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            bool ok = false;
            *runs = args[++i].toInt(&ok);
            if (!ok || *runs < 1) {
                std::fprintf(stderr, "nuvrel-bench %s: --runs needs a positive number\n",
                             command);
                return false;
            }
        } else if (file->isEmpty()) {
            *file = args[i];
        } else {
            std::fprintf(stderr, "usage: nuvrel-bench %s FILE [--runs N]\n", command);
            return false;
        }
    }
    if (file->isEmpty()) {
        std::fprintf(stderr, "usage: nuvrel-bench %s FILE [--runs N]\n", command);
        return false;
    }
    return true;
}

}  // namespace bench

int main(int argc, char *argv[])
{
    auto &commands = bench::registry();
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
