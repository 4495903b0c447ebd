#include "app/app_options.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

int printAndExit(const app::AppOptions &options)
{
    std::fputs(options.out.toLocal8Bit().constData(), stdout);
    std::fputs(options.err.toLocal8Bit().constData(), stderr);
    return options.exitCode;
}

}  // namespace

int main(int argc, char *argv[])
{
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const app::AppOptions info = app::parseInfoOptions(raw);
    if (info.exitNow)
        return printAndExit(info);

    // QApplication takes its own options (-platform, -style, ...) out of the command line;
    // ours are read from what is left.
    QApplication app(argc, argv);
    // QApplication took its options out of argv too: what is left matches arguments().
    QList<QByteArray> nativeArguments;
    for (int i = 0; i < argc; ++i)
        nativeArguments << QByteArray(argv[i]);
    const app::AppOptions options =
        app::parseAppOptions(QApplication::arguments(), nativeArguments);
    if (options.exitNow)
        return printAndExit(options);
    MainWindow window;
    app::startWindow(window, options);
    return app.exec();
}
