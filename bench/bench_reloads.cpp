// nuvrel-bench reloads FILE [--times N] [--undo]: what the editor's undo history costs in
// memory when the same file is loaded again and again with Select File (--undo: each load
// undone at once, so the history's depth stays the same). Prints the process's resident
// size after each load, once the window is idle, and the growth from the first to the last.
// A history that only grows shows as a steady climb; a bounded one levels off.

#include "bench.h"
#include "fixed_dialogs.h"
#include "offscreen_app.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

// The process's resident size in MB, from /proc/self/status, or -1.
double residentMb()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    double mb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            mb = static_cast<double>(std::strtol(line + 6, nullptr, 10)) / 1024;
            break;
        }
    }
    std::fclose(status);
    return mb;
}

// Lets the window finish what it does in idle time (colouring, layout) for `ms`.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int runReloads(const QStringList &args)
{
    QString file;
    int times = 12;
    bool undo = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--times") && i + 1 < args.size())
            times = args[++i].toInt();
        else if (args[i] == QLatin1String("--undo"))
            undo = true;
        else
            file = args[i];
    }
    if (file.isEmpty() || times < 2) {
        std::fprintf(stderr, "usage: nuvrel-bench reloads FILE [--times N] [--undo]\n");
        return 2;
    }
    const auto app = bench::makeOffscreenApplication();
    bench::FixedFileDialogs dialogs(file);
    MainWindow window(&dialogs);
    window.show();
    settle(200);
    std::printf("reloads%s:", undo ? " with undo" : "");
    double first = 0;
    double last = 0;
    for (int i = 0; i < times; ++i) {
        window.selectFileButton->click();
        if (undo && i > 0)
            window.undoButton->click();
        settle(1500);
        malloc_trim(0);
        last = residentMb();
        if (i == 0)
            first = last;
        std::printf(" %.0f", last);
        std::fflush(stdout);
    }
    std::printf(" MB; growth_mb=%.0f\n", last - first);
    return 0;
}

const bench::Registrar registrar("reloads", runReloads);

}  // namespace
