// nuvrel-bench projects [--files N]... [--dir DIR] [--no-peer]: the longest freeze of the
// window's thread while a large project loads, refreshes after many files change, closes,
// loads again, is deleted while watched, and the window quits, at 10,000, 50,000 and
// 100,000 files (ten per folder) unless --files says otherwise. Every column but "until
// indexed" and "quit" (both wall times) is a longest freeze, measured by a 5 ms timer on the
// window's thread: the longest gap between its ticks, less its interval, and beside it the
// most processor time the thread spent between two ticks. The peer in the same run: Qt's
// QFileSystemWatcher given the same project's folders and files, as the window used to
// watch them (one addPaths call, then removePaths), timed on the same thread.

#include "bench.h"
#include "fixed_dialogs.h"
#include "index/project_indexer.h"
#include "main_window/main_window.h"
#include "main_window/project_panel.h"
#include "offscreen_app.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// The longest gap between ticks of a timer on this thread while it runs, and the most
// processor time the thread spent between two ticks: on a busy machine the gap also counts
// the time other processes had the processor, the processor time only the window's work.
class FreezeMeter {
public:
    static constexpr int kTickMs = 5;

    FreezeMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longestNs_ = 0;
        longestCpuMs_ = 0;
        sinceTick_.start();
        cpuAtTick_ = bench::threadCpuMs();
        timer_.start();
    }
    // The longest freeze, in ms, as a table cell with the processor time beside it.
    QString stop()
    {
        tick();
        timer_.stop();
        const double wall = std::max(0.0, double(longestNs_) / 1e6 - kTickMs);
        return QStringLiteral("%1 ms (%2 CPU)")
            .arg(wall, 0, 'f', 0)
            .arg(longestCpuMs_, 0, 'f', 0);
    }

private:
    void tick()
    {
        longestNs_ = std::max(longestNs_, sinceTick_.nsecsElapsed());
        sinceTick_.restart();
        const double cpu = bench::threadCpuMs();
        longestCpuMs_ = std::max(longestCpuMs_, cpu - cpuAtTick_);
        cpuAtTick_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer sinceTick_;
    qint64 longestNs_ = 0;
    double cpuAtTick_ = 0;
    double longestCpuMs_ = 0;
};

class FolderDialogs : public bench::FixedFileDialogs {
public:
    explicit FolderDialogs(QString folder) : FixedFileDialogs(QString()), folder_(std::move(folder))
    {
    }
    QString getExistingDirectory(QWidget *, const QString &) override { return folder_; }

private:
    QString folder_;
};

QByteArray moduleText(int n)
{
    return QStringLiteral("class Module%1:\n    def run(self):\n        value = %1\n").arg(n).toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `files` files, ten per folder, the folders a hundred to a parent. Returns the folders.
QStringList makeProject(const QString &root, int files)
{
    QStringList folders{root};
    const int leaves = (files + 9) / 10;
    for (int leaf = 0; leaf < leaves; ++leaf) {
        const QString parent = QStringLiteral("%1/p%2").arg(root).arg(leaf / 100, 4, 10, QLatin1Char('0'));
        if (leaf % 100 == 0) {
            QDir().mkpath(parent);
            folders << parent;
        }
        const QString folder = QStringLiteral("%1/f%2").arg(parent).arg(leaf % 100, 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        folders << folder;
        for (int i = leaf * 10; i < std::min(files, leaf * 10 + 10); ++i) {
            if (!writeFile(QStringLiteral("%1/m%2.py").arg(folder).arg(i), moduleText(i)))
                return {};
        }
    }
    return folders;
}

// Runs the event loop until `done` or `timeoutMs`; false on the timeout.
template <typename F>
bool waitFor(F done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int runProjects(const QStringList &args)
{
    QList<int> sizes;
    QString base;
    bool peer = true;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--files") && i + 1 < args.size()) {
            sizes << args[++i].toInt();
        } else if (args[i] == QLatin1String("--dir") && i + 1 < args.size()) {
            base = args[++i];
        } else if (args[i] == QLatin1String("--no-peer")) {
            peer = false;
        } else {
            std::fprintf(stderr, "usage: nuvrel-bench projects [--files N]... [--dir DIR] "
                                 "[--no-peer]\n");
            return 2;
        }
    }
    if (sizes.isEmpty())
        sizes = {10000, 50000, 100000};
    auto app = bench::makeOffscreenApplication();

    std::printf("| files | folders | load | until indexed | refresh (1%% edited, 100 new) | Go "
                "to Symbol | close panel | load again | folder deleted | quit | peer "
                "QFileSystemWatcher: addPaths | removePaths |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const int files : sizes) {
        QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/nuvrel-projects-XXXXXX")
                                         : base + QStringLiteral("/nuvrel-projects-XXXXXX"));
        if (!dir.isValid()) {
            std::fprintf(stderr, "nuvrel-bench projects: cannot make a folder\n");
            return 1;
        }
        const QString root = dir.filePath(QStringLiteral("project"));
        const QStringList folders = makeProject(root, files);
        if (folders.isEmpty()) {
            std::fprintf(stderr, "nuvrel-bench projects: cannot write the project\n");
            return 1;
        }

        FreezeMeter meter;
        FolderDialogs dialogs(root);
        auto window = std::make_unique<MainWindow>(&dialogs);
        window->show();
        settle(200);

        // Load: from the click until the index is whole and the walk after it done.
        QElapsedTimer untilIndexed;
        meter.start();
        untilIndexed.start();
        window->loadProjectButton->click();
        analysis::ProjectIndexer *indexer = window->findChild<analysis::ProjectIndexer *>();
        const bool loaded = waitFor([&] { return !indexer->isIndexing(); }, 600000);
        const double indexedMs = double(untilIndexed.nsecsElapsed()) / 1e6;
        settle(1500);
        const QString loadFreeze = meter.stop();
        if (!loaded || indexer->index().fileCount() != files) {
            std::fprintf(stderr, "nuvrel-bench projects: %d of %d files indexed\n",
                         indexer->index().fileCount(), files);
            return 1;
        }

        // Refresh: 1% of the files edited and 100 new ones, with Go to Symbol open (its
        // empty filter matches every symbol, so each search goes through the whole index).
        window->goToSymbol();
        settle(300);
        const int symbolsBefore = indexer->index().symbolCount();
        meter.start();
        // Written by another thread, as another program would: the window's thread only
        // answers the changes.
        const int edits = std::max(1, files / 100);
        std::thread writer([root, files, edits] {
            for (int i = 0; i < edits; ++i) {
                const int n = int((qint64(i) * files) / edits);
                writeFile(QStringLiteral("%1/p%2/f%3/m%4.py")
                              .arg(root)
                              .arg(n / 1000, 4, 10, QLatin1Char('0'))
                              .arg((n / 10) % 100, 2, 10, QLatin1Char('0'))
                              .arg(n),
                          moduleText(n) + "\nclass Edited" + QByteArray::number(n)
                              + ":\n    pass\n");
            }
            QDir().mkpath(root + QStringLiteral("/fresh"));
            for (int i = 0; i < 100; ++i)
                writeFile(QStringLiteral("%1/fresh/new%2.py").arg(root).arg(i),
                          moduleText(files + i));
        });
        // Done when every edited file has its new class and every new file its symbols,
        // counted without a search of the bench's own beside the popup's.
        const int symbolsAfter = symbolsBefore + edits + 100 * (symbolsBefore / files);
        const bool refreshed = waitFor(
            [&] {
                return indexer->index().fileCount() == files + 100
                       && indexer->index().symbolCount() == symbolsAfter;
            },
            600000);
        writer.join();
        settle(1500);
        const QString refreshFreeze = meter.stop();
        if (!refreshed) {
            std::fprintf(stderr, "nuvrel-bench projects: the refresh did not finish\n");
            return 1;
        }

        // Go to Symbol opened again after the change: one search of the whole index and the
        // list filled.
        window->findChild<QDialog *>(QString(), Qt::FindDirectChildrenOnly)->close();
        settle(100);
        meter.start();
        window->goToSymbol();
        settle(300);
        const QString popupFreeze = meter.stop();
        window->findChild<QDialog *>(QString(), Qt::FindDirectChildrenOnly)->close();

        // Close the panel: the watches go.
        meter.start();
        window->findChild<ProjectPanel *>()->close();
        settle(500);
        const QString closeFreeze = meter.stop();

        // Load it again over the index it left, then delete the whole folder (from another
        // thread, as another program would) while it is watched.
        meter.start();
        window->loadProjectButton->click();
        const bool reloaded = waitFor([&] { return !indexer->isIndexing(); }, 600000);
        settle(1500);
        const QString reloadFreeze = meter.stop();
        if (!reloaded || indexer->index().fileCount() != files + 100) {
            std::fprintf(stderr, "nuvrel-bench projects: the second load did not finish\n");
            return 1;
        }
        meter.start();
        std::thread remover([root] { QDir(root).removeRecursively(); });
        const bool gone = waitFor([&] { return indexer->isRootMissing(); }, 600000);
        remover.join();
        settle(500);
        const QString deleteFreeze = meter.stop();
        if (!gone || indexer->index().fileCount() != 0) {
            std::fprintf(stderr, "nuvrel-bench projects: the deleted folder was not noticed\n");
            return 1;
        }

        // Quit: the window with its index and workers gone.
        QElapsedTimer quitting;
        quitting.start();
        window.reset();
        const double quitMs = double(quitting.nsecsElapsed()) / 1e6;

        QString peerAdd = QStringLiteral("not run");
        QString peerRemove = peerAdd;
        if (peer && files <= 50000) {
            makeProject(root, files);
            QStringList paths = folders;
            for (int i = 0; i < files; ++i) {
                paths << QStringLiteral("%1/p%2/f%3/m%4.py")
                             .arg(root)
                             .arg(i / 1000, 4, 10, QLatin1Char('0'))
                             .arg((i / 10) % 100, 2, 10, QLatin1Char('0'))
                             .arg(i);
            }
            QFileSystemWatcher watcher;
            QElapsedTimer timer;
            timer.start();
            watcher.addPaths(paths);
            peerAdd = QStringLiteral("%1 ms").arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 0);
            timer.restart();
            watcher.removePaths(paths);
            peerRemove = QStringLiteral("%1 ms").arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 0);
        }
        std::printf("| %d | %d | %s | %.0f ms | %s | %s | %s | %s | %s | %.0f ms | %s | %s |\n",
                    files, int(folders.size()), qPrintable(loadFreeze), indexedMs,
                    qPrintable(refreshFreeze), qPrintable(popupFreeze), qPrintable(closeFreeze),
                    qPrintable(reloadFreeze), qPrintable(deleteFreeze), quitMs,
                    qPrintable(peerAdd), qPrintable(peerRemove));
        std::fflush(stdout);
    }
    return 0;
}

const bench::Registrar registrar("projects", runProjects);

}  // namespace
