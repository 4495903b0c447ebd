#include "app/app_options.h"
#include "main_window/main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // QApplication takes its own options (-platform, -style, ...) out of the command line;
    // ours are read from what is left.
    QApplication app(argc, argv);
    const app::AppOptions options = app::parseAppOptions(QApplication::arguments());
    if (options.exitNow) {
        std::fputs(options.out.toLocal8Bit().constData(), stdout);
        std::fputs(options.err.toLocal8Bit().constData(), stderr);
        return options.exitCode;
    }
    MainWindow window;
    app::startWindow(window, options);
    return app.exec();
}
