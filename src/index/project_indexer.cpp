#include "project_indexer.h"

#include "ordered_parallel.h"
#include "project_files.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>

namespace analysis {

// The one way workers reach the indexer: they post what they found through it, and once the
// indexer is gone it drops what they post. So the indexer never waits for a worker.
struct ProjectIndexer::Link {
    std::mutex mutex;
    ProjectIndexer *indexer = nullptr;  // none once it is gone
    std::atomic<int> generation{0};     // the indexer's: an older walk stops

    // Calls call(indexer) on the indexer's thread, if the indexer is still there.
    template <typename Call>
    void post(Call call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!indexer)
            return;
        QMetaObject::invokeMethod(
            indexer, [to = indexer, call = std::move(call)] { call(to); },
            Qt::QueuedConnection);
    }
};

// Files handed out to workers one at a time.
struct ProjectIndexer::Batch {
    QStringList files;
    bool run = false;  // the files of a load, counted as progress
    int generation = 0;
    ProjectIndexer::FileReader reader;  // none: readPackedFileSymbols
    int delivered = 0;  // on the indexer's thread
    std::atomic<int> next{0};
    std::atomic<bool> stopped{false};
};

// What a walk found, with the changes it answers (taken when it started).
struct ProjectIndexer::Listing {
    bool rootExists = true;
    QStringList files;
    int folders = 0;
    int watchesAdded = 0;
    int watched = 0;
    bool limitReached = false;
    QHash<QString, Stamp> stamps;  // the files in folders not watched
    QSet<QString> changed;
    QSet<QString> changedFolders;
    QSet<QString> changedTrees;
    bool allChanged = false;
    // A refresh compares on the worker, against what the index held when the walk began,
    // so the window's thread only applies the difference.
    std::shared_ptr<const QSet<QString>> knownBefore;
    std::vector<std::pair<QString, bool>> knownChanges;
    QSet<QString> known;  // made by the worker from the two above
    QSet<QString> unreadable;
    QHash<QString, Stamp> oldStamps;
    QStringList removed;
    QStringList toIndex;
};

namespace {

constexpr int kProgressMs = 100;
constexpr int kChangeDelayMs = 200;
// A file written to without a pause keeps the quiet time from ever coming: changes are
// applied at the latest this long after the first one waiting.
constexpr int kMaxChangeDelayMs = 1000;
constexpr int kDeliveryMs = 10;  // how long a worker holds results before handing them over
// How long the indexer's thread puts hand-overs into the index before its event loop has
// a turn again.
constexpr int kHandOverSliceMs = 4;
// How long a closing indexer waits for workers to reach the end of a file; those that do
// not (stuck in the system) are left to end on their own.
constexpr int kLetGoMs = 100;
constexpr int kRootCheckMs = 1000;

// The folder a path lies in; empty for a bare name (and for one right under "/").
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString entryPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Whether `file`'s folder changed, or a folder above it came or went whole.
bool folderChanged(const QString &file, const QSet<QString> &folders, const QSet<QString> &trees)
{
    QString folder = folderOf(file);
    if (folders.contains(folder))
        return true;
    while (!folder.isEmpty()) {
        if (trees.contains(folder))
            return true;
        folder = folderOf(folder);
    }
    return false;
}

std::unique_ptr<QThreadPool> makePool()
{
    auto pool = std::make_unique<QThreadPool>();
    pool->setMaxThreadCount(jobCount(0));
    return pool;
}

// Pools let go while a thread of theirs still worked. Deleting a pool waits for its
// threads, and one stuck in the kernel (open() or read() on a hung network file system)
// would hold whoever deleted it, the program's end included; so they stay here until
// their threads are done. Reached from a global, they are no leak; threads still stuck as
// the program ends end with it.
std::vector<QThreadPool *> &poolsLetGo()
{
    static auto *const pools = new std::vector<QThreadPool *>;
    return *pools;
}

// Lets `pool` go: its queued work is dropped, and it is deleted once its threads are done,
// after waiting at most `waitMs` for them here.
void letGo(std::unique_ptr<QThreadPool> pool, int waitMs)
{
    std::vector<QThreadPool *> &pools = poolsLetGo();
    pools.erase(std::remove_if(pools.begin(), pools.end(),
                               [](QThreadPool *old) {
                                   if (!old->waitForDone(0))
                                       return false;
                                   delete old;
                                   return true;
                               }),
                pools.end());
    pool->clear();
    if (!pool->waitForDone(waitMs))
        pools.push_back(pool.release());
}

}  // namespace

ProjectIndexer::ProjectIndexer(QObject *parent)
    : QObject(parent), link_(std::make_shared<Link>()), pool_(makePool())
{
    link_->indexer = this;
    changeTimer_.setSingleShot(true);
    connect(&changeTimer_, &QTimer::timeout, this, &ProjectIndexer::applyChanges);
    rootTimer_.setInterval(kRootCheckMs);
    connect(&rootTimer_, &QTimer::timeout, this, [this] {
        if (QFileInfo(root_).isDir())
            load(root_);
    });
}

ProjectIndexer::~ProjectIndexer()
{
    stopWork();
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->indexer = nullptr;
    }
    letGo(std::move(pool_), kLetGoMs);
}

void ProjectIndexer::stopWork()
{
    ++generation_;
    link_->generation = generation_;
    for (const std::shared_ptr<Batch> &batch : batches_)
        batch->stopped = true;
    batches_.clear();
    handOvers_.clear();
    changeTimer_.stop();
    changesPending_.invalidate();
    changed_.clear();
    changedFolders_.clear();
    changedTrees_.clear();
    refreshDue_ = false;
    allChanged_ = false;
    listing_ = false;
    watcher_.reset();
    rootTimer_.stop();
    if (indexing_) {
        indexing_ = false;
        emit cancelled();
    }
}

// A worker still busy after stopWork (one reading a file on a hung file system, or one
// between two files) keeps its thread; the next work gets threads of its own.
void ProjectIndexer::renewPool()
{
    pool_->clear();
    if (pool_->activeThreadCount() == 0)
        return;
    letGo(std::move(pool_), 0);
    pool_ = makePool();
}

void ProjectIndexer::load(const QString &root)
{
    stopWork();
    renewPool();
    index_.clear();
    known_.reset();
    knownChanges_.clear();
    unreadable_.clear();
    stamps_.clear();
    root_ = root;
    done_ = 0;
    total_ = 0;
    watchLimitReached_ = false;
    foldersWatched_ = 0;
    foldersListed_ = 0;
    watcher_ = std::make_unique<FolderWatcher>();
    watcher_->setLimit(watchLimit_);
    connect(watcher_.get(), &FolderWatcher::changed, this, &ProjectIndexer::noteChanges);
    connect(watcher_.get(), &FolderWatcher::overflowed, this, [this] {
        allChanged_ = true;
        refreshDue_ = true;
        scheduleChanges();
    });
    indexing_ = true;
    if (rootMissing_) {
        rootMissing_ = false;
        emit rootMissingChanged(false);
    }
    listFiles(false);
}

void ProjectIndexer::cancel()
{
    stopWork();
    renewPool();
}

void ProjectIndexer::checkUnwatched()
{
    if (!watcher_ || !watchLimitReached_ || rootMissing_)
        return;
    refreshDue_ = true;
    scheduleChanges();
}

void ProjectIndexer::listFiles(bool refresh)
{
    const int generation = generation_;
    const QString root = root_;
    const FolderWatcher::Handle watches = watcher_->handle();
    auto listing = std::make_shared<Listing>();
    if (refresh) {
        listing_ = true;
        listing->changed = std::move(changed_);
        listing->changedFolders = std::move(changedFolders_);
        listing->changedTrees = std::move(changedTrees_);
        listing->allChanged = allChanged_;
        listing->knownBefore = known_;
        listing->knownChanges = std::move(knownChanges_);
        knownChanges_.clear();
        listing->unreadable = unreadable_;
        listing->oldStamps = stamps_;
        changed_.clear();
        changedFolders_.clear();
        changedTrees_.clear();
        allChanged_ = false;
    }
    pool_->start([link = link_, generation, root, refresh, watches, listing] {
        listing->rootExists = QFileInfo(root).isDir();
        QStringList folders;
        // A walk of a project closed or replaced meanwhile stops.
        listing->files = projectPythonFiles(
            root, &folders, [&link, generation] { return link->generation != generation; });
        if (link->generation != generation)
            return;
        listing->folders = folders.size();
        // Shallower folders first: at the system's limit the top of the project is still
        // watched, where new files show up most.
        std::vector<std::pair<int, int>> byDepth;  // depth, index
        byDepth.reserve(size_t(folders.size()));
        for (int i = 0; i < folders.size(); ++i)
            byDepth.emplace_back(folders.at(i).count(QLatin1Char('/')), i);
        std::stable_sort(byDepth.begin(), byDepth.end());
        QStringList ordered;
        ordered.reserve(folders.size());
        for (const auto &entry : byDepth)
            ordered << folders.at(entry.second);
        listing->watchesAdded = watches.watch(ordered);
        listing->watched = watches.watchedCount();
        listing->limitReached = watches.limitReached();
        if (listing->limitReached) {
            for (const QString &path : listing->files) {
                if (watches.isWatched(folderOf(path)))
                    continue;
                struct stat info;
                Stamp stamp;
                if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
                    stamp.size = info.st_size;
                    stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
                }
                listing->stamps.insert(path, stamp);
            }
        }
        if (refresh && listing->rootExists) {
            if (listing->knownBefore)
                listing->known = *listing->knownBefore;
            for (const auto &change : listing->knownChanges) {
                if (change.second)
                    listing->known.insert(change.first);
                else
                    listing->known.remove(change.first);
            }
            listing->knownBefore.reset();
            listing->knownChanges.clear();
            compare(listing.get());
        }
        link->post([generation, listing, refresh](ProjectIndexer *indexer) {
            if (generation == indexer->generation_)
                indexer->filesListed(*listing, refresh);
        });
    });
}

// A refresh's difference: what is gone, and what is new or changed, or could not be read
// and its folder changed since, or lies in a folder not watched and its size or time
// changed. Runs on the worker that walked.
void ProjectIndexer::compare(Listing *listing)
{
    const QSet<QString> listed(listing->files.begin(), listing->files.end());
    for (const QString &path : listing->known) {
        if (!listed.contains(path))
            listing->removed << path;
    }
    for (const QString &path : listing->files) {
        bool read = listing->allChanged || !listing->known.contains(path)
                    || listing->changed.contains(path);
        if (!read && listing->unreadable.contains(path))
            read = folderChanged(path, listing->changedFolders, listing->changedTrees);
        if (!read) {
            const auto stamp = listing->stamps.constFind(path);
            read = stamp != listing->stamps.constEnd()
                   && (!listing->oldStamps.contains(path)
                       || listing->oldStamps.value(path) != *stamp);
        }
        if (read)
            listing->toIndex << path;
    }
}

void ProjectIndexer::filesListed(Listing &listing, bool refresh)
{
    if (refresh)
        listing_ = false;
    if (!listing.rootExists) {
        // Gone: nothing of it stays searchable, and the folder is looked for until it is back.
        // What workers still read of it is dropped (no run goes on during a walk).
        for (const std::shared_ptr<Batch> &batch : batches_)
            batch->stopped = true;
        batches_.clear();
        handOvers_.clear();
        const bool hadFiles = index_.fileCount() > 0;
        index_.clear();
        known_.reset();
    knownChanges_.clear();
        unreadable_.clear();
        stamps_.clear();
        if (!refresh) {
            indexing_ = false;
            emit progressed(0, 0);
            emit finished();
        } else if (hadFiles) {
            emit updated();
        }
        if (!rootMissing_) {
            rootMissing_ = true;
            rootTimer_.start();
            emit rootMissingChanged(true);
        }
        return;
    }
    foldersListed_ = listing.folders;
    foldersWatched_ = listing.watched;
    if (listing.limitReached && !watchLimitReached_) {
        watchLimitReached_ = true;
        emit watchLimitReached(foldersWatched_, foldersListed_);
    }
    const QStringList &files = listing.files;
    if (!refresh) {
        stamps_ = listing.stamps;
        // The walk came before the watches: what appeared between is found by one more
        // walk once the run is done.
        refreshDue_ = true;
        total_ = files.size();
        sinceProgress_.start();
        emit progressed(0, total_);
        if (files.isEmpty()) {
            indexing_ = false;
            emit finished();
            scheduleChanges();
            return;
        }
        startBatch(files, true);
        return;
    }
    // The index as the walk began, for the next walk; the set it replaces is let go on a
    // worker, not freed file by file here.
    if (known_)
        pool_->start([old = std::move(known_)] {});
    known_ = std::make_shared<const QSet<QString>>(std::move(listing.known));
    // A refresh: drop what the worker found gone, index what it found new or changed, in
    // that order and in slices like the workers' results.
    if (!listing.removed.isEmpty())
        handOver({nullptr, nullptr, listing.removed, 0});
    const QStringList &toIndex = listing.toIndex;
    stamps_ = listing.stamps;
    if (!toIndex.isEmpty())
        startBatch(toIndex, false);
    // Folders watched only now may have got files before their watch: one more walk.
    if (listing.watchesAdded > 0)
        refreshDue_ = true;
    if (refreshDue_ || !changed_.isEmpty() || allChanged_)
        scheduleChanges();
}

void ProjectIndexer::startBatch(const QStringList &files, bool run)
{
    auto batch = std::make_shared<Batch>();
    batch->files = files;
    batch->run = run;
    batch->generation = generation_;
    batch->reader = reader_;
    batches_.push_back(batch);
    const int workers = std::min(pool_->maxThreadCount(), int(files.size()));
    for (int w = 0; w < workers; ++w) {
        pool_->start([link = link_, batch] {
            // Results go to the indexer's thread a few at a time: one event, and one wake-up
            // of that thread, per file would cost about as much as a small file's parse.
            auto results = std::make_shared<std::vector<Delivery>>();
            QElapsedTimer sincePost;
            sincePost.start();
            auto post = [&link, &batch, &results, &sincePost] {
                if (results->empty())
                    return;
                link->post([batch, handed = std::shared_ptr<const std::vector<Delivery>>(
                                       std::move(results))](ProjectIndexer *indexer) {
                    indexer->handOver({batch, handed, {}, 0});
                });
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
                // attributes can be found too; a file that does not parse gives what
                // its recovered parse holds, which is current, not its last good symbols.
                results->push_back(
                    {path, batch->reader ? batch->reader(path)
                                         : readPackedFileSymbols(path, Filing::ByNesting,
                                                                 /*recover=*/true)});
                if (sincePost.elapsed() >= kDeliveryMs)
                    post();
            }
            post();
        });
    }
}

void ProjectIndexer::handOver(HandOver handOver)
{
    handOvers_.push_back(std::move(handOver));
    if (handOversPosted_)
        return;
    handOversPosted_ = true;
    QMetaObject::invokeMethod(this, &ProjectIndexer::applyHandOvers, Qt::QueuedConnection);
}

// Puts what waits into the index for a few milliseconds, then lets the event loop turn
// (a call posted now runs after the events already waiting, timers and input among them).
void ProjectIndexer::applyHandOvers()
{
    handOversPosted_ = false;
    QElapsedTimer slice;
    slice.start();
    bool changed = false;
    while (!handOvers_.empty() && slice.elapsed() < kHandOverSliceMs) {
        HandOver &next = handOvers_.front();
        if (!next.batch) {
            if (next.next == next.removed.size()) {
                handOvers_.pop_front();
                continue;
            }
            changed = dropFile(next.removed.at(next.next++)) || changed;
            continue;
        }
        if (next.batch->generation != generation_ || next.batch->stopped
            || next.next == int(next.results->size())) {
            handOvers_.pop_front();
            continue;
        }
        // Held here: a slot of a signal deliver sends may stop the work, hand-overs and all.
        const std::shared_ptr<Batch> batch = next.batch;
        const std::shared_ptr<const std::vector<Delivery>> results = next.results;
        const Delivery &delivery = (*results)[size_t(next.next++)];
        changed = changed || !batch->run;
        deliver(batch, delivery.path, delivery.result);
    }
    if (!handOvers_.empty() && !handOversPosted_) {
        handOversPosted_ = true;
        QMetaObject::invokeMethod(this, &ProjectIndexer::applyHandOvers, Qt::QueuedConnection);
    }
    // One notice for the whole slice: whoever follows the index (an open search) answers
    // it once, not once per file.
    if (changed)
        emit updated();
}

bool ProjectIndexer::dropFile(const QString &path)
{
    const bool held = index_.contains(path);
    if (held) {
        index_.removeFile(path);
        knownChanges_.emplace_back(path, false);
    }
    unreadable_.remove(path);
    return held;
}

void ProjectIndexer::deliver(const std::shared_ptr<Batch> &batch, const QString &path,
                             const PackedFileSymbols &result)
{
    if (!index_.contains(path))
        knownChanges_.emplace_back(path, true);
    index_.setFile(path, result);
    if (result.state == FileState::CannotRead)
        unreadable_.insert(path);
    else
        unreadable_.remove(path);
    if (++batch->delivered == batch->files.size())
        batches_.erase(std::remove(batches_.begin(), batches_.end(), batch), batches_.end());
    if (!batch->run)
        return;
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
        if (refreshDue_ || !changed_.isEmpty() || allChanged_)
            scheduleChanges();
    }
}

void ProjectIndexer::noteChanges(const QVector<FolderWatcher::Change> &changes)
{
    for (const FolderWatcher::Change &change : changes) {
        if (change.name.isEmpty()) {
            // The watched folder itself went or moved (the project folder too).
            refreshDue_ = true;
            changedTrees_.insert(change.folder);
            continue;
        }
        changedFolders_.insert(change.folder);
        const QString path = entryPath(change.folder, change.name);
        if (change.isFolder) {
            // A folder came, went or changed its permissions: everything below may have.
            refreshDue_ = true;
            changedTrees_.insert(path);
            continue;
        }
        if (!isPythonFileName(change.name))
            continue;
        changed_.insert(path);
        if (!change.contentOnly)
            refreshDue_ = true;
    }
    scheduleChanges();
}

void ProjectIndexer::scheduleChanges()
{
    if (!changesPending_.isValid())
        changesPending_.start();
    const qint64 left = kMaxChangeDelayMs - changesPending_.elapsed();
    changeTimer_.start(int(std::max<qint64>(0, std::min<qint64>(kChangeDelayMs, left))));
}

void ProjectIndexer::applyChanges()
{
    // The run or the walk in progress is not disturbed; its end schedules this again.
    if (indexing_ || listing_ || !watcher_)
        return;
    changesPending_.invalidate();
    if (refreshDue_ || allChanged_) {
        refreshDue_ = false;
        listFiles(true);
        return;
    }
    // Only files' bytes changed: those are read again, with no walk.
    QStringList toIndex;
    for (const QString &path : changed_) {
        if (index_.contains(path))
            toIndex << path;
    }
    for (const QString &path : unreadable_) {
        if (!changed_.contains(path) && folderChanged(path, changedFolders_, changedTrees_))
            toIndex << path;
    }
    changed_.clear();
    changedFolders_.clear();
    changedTrees_.clear();
    if (!toIndex.isEmpty())
        startBatch(toIndex, false);
}

}  // namespace analysis
