#pragma once
// Keeps a project's symbol index: indexes every Python file of a folder on worker threads,
// reports progress, and keeps the index fresh as files change, appear and disappear.
//
// Workers only read and parse; every change of the index happens on the thread that owns
// the indexer, so the index can be searched there at any time, also while a run goes on.
// What workers hand over goes into the index a few milliseconds per turn of that thread's
// event loop, so a large hand-over never holds the thread for long. Workers never hold the
// indexer itself: it goes without waiting for them (one stuck reading a hung file system
// holds neither the window nor the program's end).

#include "folder_watcher.h"
#include "symbol_index.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace analysis {

class ProjectIndexer : public QObject {
    Q_OBJECT

public:
    explicit ProjectIndexer(QObject *parent = nullptr);
    // Cancels the workers, waits a moment for those between files, and leaves the others
    // (stuck in the system) to end on their own.
    ~ProjectIndexer() override;

    // Indexes every Python file under `root` (projectPythonFiles' rules) in place of what
    // was indexed before; a run still going is cancelled. Then watches the folders.
    void load(const QString &root);
    // Stops a run still going, keeping what it indexed, and stops watching the folders.
    void cancel();
    // Looks for changes in the folders the system would not watch (its limit reached):
    // their files' sizes and times against those last seen. Nothing when all are watched.
    void checkUnwatched();

    QString root() const { return root_; }
    const SymbolIndex &index() const { return index_; }
    bool isIndexing() const { return indexing_; }
    int filesDone() const { return done_; }
    int filesTotal() const { return total_; }  // 0 until the files are listed
    bool isRootMissing() const { return rootMissing_; }
    bool isWatchedWhole() const { return !watchLimitReached_; }
    int foldersWatched() const { return foldersWatched_; }
    int foldersListed() const { return foldersListed_; }

    // The most folders watched, as if the system allowed no more (a test's stand-in for
    // the system's limit); negative for the system's own. Takes effect at the next load.
    void setWatchLimit(int folders) { watchLimit_ = folders; }

    // How a worker reads a file for the index; by default readPackedFileSymbols by real
    // nesting, recovering. A test puts a stand-in here (a file system that hangs); called
    // on the workers' threads, for the files handed to workers from then on.
    using FileReader = std::function<PackedFileSymbols(const QString &path)>;
    void setFileReader(FileReader reader) { reader_ = std::move(reader); }

signals:
    // While a run goes: its files were listed (done 0), and then at most every 100 ms and
    // once at its end as files are indexed.
    void progressed(int done, int total);
    void finished();   // a run indexed all its files
    void cancelled();  // a run was stopped by cancel() or load()
    // The index changed after a run: changed files re-indexed, new ones added or removed
    // ones dropped. Sent once per batch of files handed over, not per file.
    void updated();
    // The system will not watch every folder of the project (sent once per load): changes
    // in the others are only seen by checkUnwatched().
    void watchLimitReached(int watched, int total);
    // The project folder is gone (its files dropped from the index), or back again, in
    // which case it is indexed anew as by load().
    void rootMissingChanged(bool missing);

private:
    struct Batch;
    struct Listing;
    struct Link;
    struct Stamp {
        qint64 size = -1;
        qint64 modified = 0;  // nanoseconds
        bool operator!=(const Stamp &other) const
        {
            return size != other.size || modified != other.modified;
        }
    };

    void stopWork();
    void listFiles(bool refresh);
    static void compare(Listing *listing);
    void filesListed(Listing &listing, bool refresh);
    void startBatch(const QStringList &files, bool run);
    struct Delivery {
        QString path;
        PackedFileSymbols result;
    };
    // What is to change in the index, in the order it came: a worker's results, or the
    // files a walk found gone.
    struct HandOver {
        std::shared_ptr<Batch> batch;  // none for files gone
        std::shared_ptr<const std::vector<Delivery>> results;
        QStringList removed;
        int next = 0;  // the first result or removed file not applied yet
    };
    void handOver(HandOver handOver);
    void applyHandOvers();
    void deliver(const std::shared_ptr<Batch> &batch, const QString &path,
                 const PackedFileSymbols &result);
    bool dropFile(const QString &path);
    void renewPool();
    void noteChanges(const QVector<FolderWatcher::Change> &changes);
    void scheduleChanges();
    void applyChanges();

    SymbolIndex index_;
    std::shared_ptr<Link> link_;  // shared with the workers
    std::unique_ptr<QThreadPool> pool_;
    FileReader reader_;
    std::deque<HandOver> handOvers_;
    bool handOversPosted_ = false;  // applyHandOvers is due on the event loop
    std::unique_ptr<FolderWatcher> watcher_;  // one per load
    int watchLimit_ = -1;
    bool watchLimitReached_ = false;
    int foldersWatched_ = 0;
    int foldersListed_ = 0;
    QTimer changeTimer_;       // gathers a burst of changes into one refresh
    QElapsedTimer changesPending_;  // since the first change not yet applied
    QSet<QString> changed_;    // files reported changed since the last refresh
    QSet<QString> changedFolders_;  // folders where something came, went or changed
    QSet<QString> changedTrees_;    // folders that came or went whole, with all below
    bool refreshDue_ = false;  // something came or went: the folders are walked again
    bool allChanged_ = false;  // notifications were lost: every file is read again
    bool listing_ = false;     // a walk of a refresh is going on
    // The files the index holds, as a walk's worker compares against them: a set shared
    // with the walks, and the files that came (true) or went since it was made. Changing
    // a set a worker still holds would copy it whole on this thread; the walk makes the
    // next set on its own.
    std::shared_ptr<const QSet<QString>> known_;
    std::vector<std::pair<QString, bool>> knownChanges_;
    QSet<QString> unreadable_;  // files that could not be read when last tried
    QHash<QString, Stamp> stamps_;  // files in folders not watched, as last seen
    bool rootMissing_ = false;
    QTimer rootTimer_;  // looks for a missing project folder to come back
    QString root_;
    int generation_ = 0;      // results of an older load or cancel are dropped
    std::vector<std::shared_ptr<Batch>> batches_;
    bool indexing_ = false;
    int done_ = 0;
    int total_ = 0;
    QElapsedTimer sinceProgress_;
};

}  // namespace analysis
