#pragma once
// The command line of nuvrel-code-tools, read after Qt has taken its own options
// (-platform, -style, ...) out of it.

#include <QString>
#include <QStringList>

class MainWindow;

namespace app {

// Exit statuses of nuvrel-code-tools besides the event loop's own.
enum ExitStatus {
    ExitOk = 0,
    ExitUsage = 2,  // an unknown option or more than one file
};

struct AppOptions {
    // Set when the program prints `out` and `err` and exits with `exitCode` instead of
    // opening its window (--help, --version, a wrong command line).
    bool exitNow = false;
    int exitCode = ExitOk;
    QString out;
    QString err;
    QString file;  // the file to open the window on; empty for none
};

// `arguments` as QCoreApplication::arguments() gives them: the program's name first.
AppOptions parseAppOptions(const QStringList &arguments);

// --help or --version among the arguments before any "--", as the process got them: these
// are answered before Qt starts, so they work where no display can be opened. Anything
// else (exitNow false) waits until Qt has taken its own options out.
AppOptions parseInfoOptions(const QStringList &arguments);

// "nuvrel-code-tools" followed by the version.
QString versionText();

// Shows the window and, when the command line named a file, opens it on that file the way
// Select File does (an unreadable file is reported in the status bar).
void startWindow(MainWindow &window, const AppOptions &options);

}  // namespace app
