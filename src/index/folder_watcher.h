#pragma once
// Watches a project's folders (never its files) through the system's own notifications
// (inotify): a folder's change names the entry that changed, so one watch per folder
// tells which files to read again. Qt 5's QFileSystemWatcher checks its whole list for
// each path added, on the window's thread, which makes a large project cost the square of
// its size; here adding is one system call per folder on whatever thread calls it, and
// each notification is a hash look-up.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QSocketNotifier;

namespace analysis {

class FolderWatcher : public QObject {
    Q_OBJECT

public:
    // One entry of a watched folder that changed.
    struct Change {
        QString folder;  // the watched folder
        QString name;    // the entry in it; empty when the folder itself went
        bool isFolder = false;  // the entry is a folder (or it is the folder itself)
        bool contentOnly = false;  // a file's bytes or attributes changed, nothing came or went
    };

    struct Watches;

    // The watches, as threads other than the watcher's own use them: a worker keeps its
    // handle, and with it the watches, should the watcher go meanwhile. Safe from any thread.
    class Handle {
    public:
        // Watches each of `folders` not watched yet, in the order given, until the system's
        // limit (or the one set by setLimit) is reached; folders that cannot be watched for
        // another reason (gone meanwhile) are passed over. Returns how many it added.
        int watch(const QStringList &folders) const;
        bool isWatched(const QString &folder) const;
        bool limitReached() const;
        int watchedCount() const;

    private:
        friend class FolderWatcher;
        std::shared_ptr<Watches> watches_;
    };

    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;  // the watches are released on a thread of their own

    const Handle &handle() const { return handle_; }
    int watch(const QStringList &folders) { return handle_.watch(folders); }
    bool limitReached() const { return handle_.limitReached(); }
    int watchedCount() const { return handle_.watchedCount(); }

    // At most `folders` watches, as if the system allowed no more: a large project's
    // fallback can be tried on a small one. Negative: only the system's limit.
    void setLimit(int folders);

signals:
    // What changed since the last report, in order; sent a buffer of notifications at a
    // time, so a flood of them never holds the thread that owns the watcher for long.
    void changed(const QVector<analysis::FolderWatcher::Change> &changes);
    // Notifications were lost (the system's queue overflowed): anything may have changed.
    void overflowed();

private:
    void readNotifications();

    Handle handle_;
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace analysis
