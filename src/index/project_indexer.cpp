#include "project_indexer.h"

#include "ordered_parallel.h"
#include "project_files.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace analysis {

// Files handed out to workers one at a time.
struct ProjectIndexer::Batch {
    QStringList files;
    bool run = false;  // the files of a load, counted as progress
    int generation = 0;
    int delivered = 0;  // on the indexer's thread
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
};

namespace {

constexpr int kProgressMs = 100;
constexpr int kChangeDelayMs = 200;
constexpr int kDeliveryMs = 10;  // how long a worker holds results before handing them over

}  // namespace

ProjectIndexer::ProjectIndexer(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(jobCount(0));
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(kChangeDelayMs);
    connect(&changeTimer_, &QTimer::timeout, this, &ProjectIndexer::applyChanges);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this,
            [this](const QString &path) { noteChange(path, false); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString &path) { noteChange(path, true); });
}

ProjectIndexer::~ProjectIndexer()
{
    stopWork();
    pool_.waitForDone();
}

void ProjectIndexer::stopWork()
{
    ++generation_;
    for (const std::shared_ptr<Batch> &batch : batches_)
        batch->stopped = true;
    batches_.clear();
    changeTimer_.stop();
    changed_.clear();
    refreshDue_ = false;
    const QStringList watched = watcher_.files() + watcher_.directories();
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
    if (indexing_) {
        indexing_ = false;
        emit cancelled();
    }
}

void ProjectIndexer::load(const QString &root)
{
    stopWork();
    index_.clear();
    root_ = root;
    done_ = 0;
    total_ = 0;
    indexing_ = true;
    listFiles(false);
}

void ProjectIndexer::cancel()
{
    stopWork();
}

void ProjectIndexer::listFiles(bool refresh)
{
    const int generation = generation_;
    const QString root = root_;
    pool_.start([this, generation, root, refresh] {
        QStringList folders;
        const QStringList files = projectPythonFiles(root, &folders);
        QMetaObject::invokeMethod(
            this,
            [this, generation, files, folders, refresh] {
                if (generation == generation_)
                    filesListed(files, folders, refresh);
            },
            Qt::QueuedConnection);
    });
}

void ProjectIndexer::filesListed(const QStringList &files, const QStringList &folders,
                                 bool refresh)
{
    watch(files, folders);
    if (!refresh) {
        total_ = files.size();
        sinceProgress_.start();
        emit progressed(0, total_);
        if (files.isEmpty()) {
            indexing_ = false;
            emit finished();
            return;
        }
        startBatch(files, true);
        return;
    }
    // A refresh: drop what is gone, index what is new or changed.
    const QSet<QString> listed(files.begin(), files.end());
    bool dropped = false;
    for (const QString &path : index_.files()) {
        if (!listed.contains(path)) {
            index_.removeFile(path);
            dropped = true;
        }
    }
    QStringList toIndex;
    for (const QString &path : files) {
        if (!index_.contains(path) || changed_.contains(path))
            toIndex << path;
    }
    changed_.clear();
    if (!toIndex.isEmpty())
        startBatch(toIndex, false);
    if (dropped)
        emit updated();
}

void ProjectIndexer::startBatch(const QStringList &files, bool run)
{
    auto batch = std::make_shared<Batch>();
    batch->files = files;
    batch->run = run;
    batch->generation = generation_;
    batches_.push_back(batch);
    const int workers = std::min(pool_.maxThreadCount(), int(files.size()));
    for (int w = 0; w < workers; ++w) {
        pool_.start([this, batch] {
            // Results go to the indexer's thread a few at a time: one event, and one wake-up
            // of that thread, per file would cost about as much as a small file's parse.
            auto results = std::make_shared<std::vector<Delivery>>();
            QElapsedTimer sincePost;
            sincePost.start();
            auto post = [this, batch, &results, &sincePost] {
                if (results->empty())
                    return;
                QMetaObject::invokeMethod(
                    this, [this, batch, results] { deliver(batch, *results); },
                    Qt::QueuedConnection);
                results = std::make_shared<std::vector<Delivery>>();
                sincePost.restart();
            };
            for (;;) {
                if (batch->stopped)
                    return;
                const int i = batch->next++;
                if (i >= batch->files.size())
                    break;
                const QString path = batch->files.at(i);  // const: no detach across threads
                // By real nesting, so async methods, nested functions and class
                // attributes can be found too.
                results->push_back({path, readPackedFileSymbols(path, Filing::ByNesting)});
                if (sincePost.elapsed() >= kDeliveryMs)
                    post();
            }
            post();
        });
    }
}

void ProjectIndexer::deliver(const std::shared_ptr<Batch> &batch,
                             const std::vector<Delivery> &results)
{
    for (const Delivery &delivery : results) {
        if (batch->generation != generation_ || batch->stopped)
            return;
        deliver(batch, delivery.path, delivery.result);
    }
}

void ProjectIndexer::deliver(const std::shared_ptr<Batch> &batch, const QString &path,
                             const PackedFileSymbols &result)
{
    index_.setFile(path, result);
    if (++batch->delivered == batch->files.size())
        batches_.erase(std::remove(batches_.begin(), batches_.end(), batch), batches_.end());
    if (!batch->run) {
        emit updated();
        return;
    }
    ++done_;
    const bool last = done_ == total_;
    if (last || sinceProgress_.elapsed() >= kProgressMs) {
        sinceProgress_.restart();
        emit progressed(done_, total_);
    }
    if (last) {
        indexing_ = false;
        emit finished();
        // Changes seen while the run went on.
        if (refreshDue_ || !changed_.isEmpty())
            changeTimer_.start();
    }
}

void ProjectIndexer::watch(const QStringList &files, const QStringList &folders)
{
    const QStringList watchedFiles = watcher_.files();
    const QStringList watchedFolders = watcher_.directories();
    const QSet<QString> watched = QSet<QString>(watchedFiles.begin(), watchedFiles.end())
                                  + QSet<QString>(watchedFolders.begin(), watchedFolders.end());
    QStringList missing;
    for (const QString &path : files + folders) {
        if (!watched.contains(path))
            missing << path;
    }
    // Paths the system will not watch (its limit reached) are only refreshed with their
    // folder; nothing else is lost.
    if (!missing.isEmpty())
        watcher_.addPaths(missing);
}

void ProjectIndexer::noteChange(const QString &path, bool folder)
{
    if (folder)
        refreshDue_ = true;
    else
        changed_.insert(path);
    changeTimer_.start();
}

void ProjectIndexer::applyChanges()
{
    // The run in progress is not disturbed; its end restarts the timer.
    if (indexing_)
        return;
    refreshDue_ = false;
    listFiles(true);
}

}  // namespace analysis
