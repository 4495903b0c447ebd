#pragma once
// The command line of nuvrel-code-tools, read after Qt has taken its own options
// (-platform, -style, ...) out of it.

#include <QByteArray>
#include <QList>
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
    // The file's name as the system gave it, which need not be text in any encoding (then
    // `file` holds it with replacement characters, for showing); empty when not known.
    QByteArray nativeFile;
};

// `arguments` as QCoreApplication::arguments() gives them: the program's name first.
// `nativeArguments`, when given, are the same arguments as the bytes the process got.
AppOptions parseAppOptions(const QStringList &arguments,
                           const QList<QByteArray> &nativeArguments = {});

// --help or --version among the arguments before any "--", as the process got them: these
// are answered before Qt starts, so they work where no display can be opened. Anything
// else (exitNow false) waits until Qt has taken its own options out.
AppOptions parseInfoOptions(const QStringList &arguments);

// "nuvrel-code-tools" followed by the version.
QString versionText();

// Shows the window and, when the command line named a file, opens it on that file the way
// Select File does (an unreadable file is reported in the status bar); a FIFO or device is
// read as it comes, without holding the window (MainWindow::openFileArgument).
void startWindow(MainWindow &window, const AppOptions &options);

}  // namespace app
