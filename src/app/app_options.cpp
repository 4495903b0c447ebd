/*
 * Turns the command line into an AppOptions value that either carries text and an exit status or
 * lets the window open, with or without a file. parseInfoOptions answers --help and --version by
 * handing that one option to parseAppOptions, which also does the full parse and turns wrong usage
 * into status 2. startWindow looks at the file fields alone, so exitNow has to be checked before
 * it is called.
 */
#include "app_options.h"

#include "main_window/main_window.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

namespace app {

namespace {

const char kUsage[] =
    "usage: nuvrel-code-tools [FILE]\n"
    "Browse the classes, methods and variables of Python source.\n"
    "\n"
    "  FILE       open the window on this Python file, as Select File would\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Qt's own options are accepted as well, for example -platform NAME or -style NAME.\n";

AppOptions exitWith(int status, const QString &out, const QString &err)
{
    AppOptions options;
    options.exitNow = true;
    options.exitCode = status;
    options.out = out;
    options.err = err;
    return options;
}

AppOptions usageError(const QString &problem)
{
    return exitWith(ExitUsage, QString(),
                    QStringLiteral("nuvrel-code-tools: %1\n").arg(problem)
                        + QString::fromLatin1(kUsage));
}

}  // namespace

QString versionText()
{
    return QStringLiteral("nuvrel-code-tools " NUVREL_VERSION);
}

AppOptions parseAppOptions(const QStringList &arguments,
                           const QList<QByteArray> &nativeArguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"), QString());
    // parse() returns false on an unknown option and does not end the process itself, so the error
    // travels back as status and text. Help and version are tested before the files are counted:
    // "--help a.py b.py" prints the help, not a usage error.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help))
        return exitWith(ExitOk, QString::fromLatin1(kUsage), QString());
    if (parser.isSet(version))
        return exitWith(ExitOk, versionText() + QLatin1Char('\n'), QString());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("give at most one file"));
    AppOptions options;
    if (!files.isEmpty()) {
        options.file = files.first();
        // The argument it came from, found by its decoded text: the last such one, since
        // the file follows any option that looks the same.
        if (nativeArguments.size() == arguments.size()) {
            // Indexes correspond only because the sizes are equal. For "prog -- --" the file is
            // the second "--", at index 2; a search from the front would stop at index 1.
            for (int i = arguments.size() - 1; i > 0; --i) {
                if (arguments[i] == options.file) {
                    options.nativeFile = nativeArguments[i];
                    break;
                }
            }
        }
    }
    return options;
}

AppOptions parseInfoOptions(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        // Passing on just the program's name and this option keeps Qt's own options, still in the
        // list at this point, from being reported as unknown.
        if (argument == QLatin1String("--help") || argument == QLatin1String("--version"))
            return parseAppOptions({arguments.first(), argument});
    }
    return AppOptions();
}

void startWindow(MainWindow &window, const AppOptions &options)
{
    window.show();
    if (!options.file.isEmpty()) {
        window.openFileArgument(options.file, options.nativeFile.isEmpty()
                                                  ? QFile::encodeName(options.file)
                                                  : options.nativeFile);
    }
}

}  // namespace app
