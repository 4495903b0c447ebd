// nuvrel-bench churn [--files N] [--seconds S] [--every MS]: Load Project on a folder of N
// small Python files (100, at its top, so the panel shows them) that a thread rewrites, every
// one of them, every MS milliseconds (50) for S seconds (20), while a 10 ms timer watches the
// window's event loop: how often and how long the window could not answer (gaps between
// ticks over 100 ms) while the project panel and the index follow the changes. Files are
// replaced as editors save them (a new file renamed over the old) on even rounds and
// rewritten in place on odd ones.

#include "bench.h"
#include "fixed_dialogs.h"
#include "offscreen_app.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

class FolderDialogs : public bench::FixedFileDialogs {
public:
    explicit FolderDialogs(QString folder)
        : FixedFileDialogs(QString()), folder_(std::move(folder))
    {
    }
    QString getExistingDirectory(QWidget *, const QString &) override { return folder_; }

private:
    QString folder_;
};

QByteArray moduleText(int n, int round)
{
    return QStringLiteral("class Module%1:\n    def run(self):\n        value = %2\n")
        .arg(n)
        .arg(round)
        .toUtf8();
}

int runChurn(const QStringList &args)
{
    int files = 100;
    int seconds = 20;
    int every = 50;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--every"))
            every = args[i + 1].toInt();
    }
    if (files < 1 || seconds < 1 || every < 1) {
        std::fprintf(stderr, "usage: nuvrel-bench churn [--files N] [--seconds S] [--every MS]\n");
        return 2;
    }
    const auto app = bench::makeOffscreenApplication();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const auto pathOf = [&dir](int n) {
        return dir.filePath(QStringLiteral("module%1.py").arg(n));
    };
    for (int n = 0; n < files; ++n) {
        QFile file(pathOf(n));
        if (!file.open(QIODevice::WriteOnly) || file.write(moduleText(n, 0)) < 0)
            return 1;
    }

    FolderDialogs dialogs(dir.path());
    MainWindow window(&dialogs);
    window.show();
    window.loadProjectButton->click();
    // The panel shows the folder with the files, as a user who opened it would see it.
    QEventLoop settle;
    QTimer::singleShot(2000, &settle, &QEventLoop::quit);
    settle.exec();

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int round = 1; !stop; ++round) {
            for (int n = 0; n < files && !stop; ++n) {
                if (round % 2 == 0) {
                    QSaveFile save(pathOf(n));
                    if (save.open(QIODevice::WriteOnly)) {
                        save.write(moduleText(n, round));
                        save.commit();
                    }
                } else {
                    QFile file(pathOf(n));
                    if (file.open(QIODevice::WriteOnly))
                        file.write(moduleText(n, round));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(every));
        }
    });

    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double lastCpu = bench::threadCpuMs();
    double longest = 0;
    double longestCpu = 0;
    int stalls = 0;
    const auto tick = [&] {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double cpu = bench::threadCpuMs();
        if (now - last > 100)
            ++stalls;
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    };
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, tick);
    watchdog.start(10);
    const double cpuStart = bench::threadCpuMs();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    tick();
    stop = true;
    writer.join();
    std::printf("churn files=%d every_ms=%d seconds=%d stalls_over_100ms=%d longest_ms=%.0f "
                "(cpu %.0f) gui_cpu_ms=%.0f\n",
                files, every, seconds, stalls, longest, longestCpu,
                bench::threadCpuMs() - cpuStart);
    return 0;
}

const bench::Registrar registrar("churn", runChurn);

}  // namespace
