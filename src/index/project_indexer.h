#pragma once
// Keeps a project's symbol index: indexes every Python file of a folder on worker threads,
// reports progress, and keeps the index fresh as files change, appear and disappear.
//
// Workers only read and parse; every change of the index happens on the thread that owns
// the indexer, so the index can be searched there at any time, also while a run goes on.

#include "symbol_index.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

namespace analysis {

class ProjectIndexer : public QObject {
    Q_OBJECT

public:
    explicit ProjectIndexer(QObject *parent = nullptr);
    ~ProjectIndexer() override;  // cancels and waits for the workers

    // Indexes every Python file under `root` (projectPythonFiles' rules) in place of what
    // was indexed before; a run still going is cancelled. Then watches the files.
    void load(const QString &root);
    // Stops a run still going, keeping what it indexed, and stops watching the files.
    void cancel();
    // Whether files with a syntax error are indexed with the symbols of their recovered
    // parse (they still count as files with a syntax error) rather than keeping those of
    // their last good version. Off at first; applies to the files indexed from then on.
    void setRecovering(bool on) { recovering_ = on; }

    QString root() const { return root_; }
    const SymbolIndex &index() const { return index_; }
    bool isIndexing() const { return indexing_; }
    int filesDone() const { return done_; }
    int filesTotal() const { return total_; }  // 0 until the files are listed

signals:
    // While a run goes: its files were listed (done 0), and then at most every 100 ms and
    // once at its end as files are indexed.
    void progressed(int done, int total);
    void finished();   // a run indexed all its files
    void cancelled();  // a run was stopped by cancel() or load()
    // The index changed after a run: a changed file re-indexed, a new one added or a
    // removed one dropped.
    void updated();

private:
    struct Batch;

    void stopWork();
    void listFiles(bool refresh);
    void filesListed(const QStringList &files, const QStringList &folders, bool refresh);
    void startBatch(const QStringList &files, bool run);
    struct Delivery {
        QString path;
        PackedFileSymbols result;
    };
    void deliver(const std::shared_ptr<Batch> &batch, const std::vector<Delivery> &results);
    void deliver(const std::shared_ptr<Batch> &batch, const QString &path,
                 const PackedFileSymbols &result);
    void watch(const QStringList &files, const QStringList &folders);
    void noteChange(const QString &path, bool folder);
    void applyChanges();

    SymbolIndex index_;
    QThreadPool pool_;
    QFileSystemWatcher watcher_;
    QTimer changeTimer_;      // gathers a burst of changes into one refresh
    QSet<QString> changed_;   // files reported changed since the last refresh
    bool refreshDue_ = false;
    QString root_;
    int generation_ = 0;      // results of an older load or cancel are dropped
    std::vector<std::shared_ptr<Batch>> batches_;
    bool indexing_ = false;
    int done_ = 0;
    int total_ = 0;
    QElapsedTimer sinceProgress_;
    std::atomic<bool> recovering_{false};  // read by the workers
};

}  // namespace analysis
