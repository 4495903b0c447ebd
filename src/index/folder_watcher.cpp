#include "folder_watcher.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace analysis {

// The notification descriptor and which folder each watch stands for, shared with the
// threads that add watches; closed when the last holder lets go.
struct FolderWatcher::Watches {
    mutable std::mutex mutex;
    int fd = -1;
    int limit = -1;
    bool limitReached = false;
    QHash<int, QString> folders;  // watch -> folder
    QHash<QString, int> ids;      // folder -> watch

    ~Watches()
    {
#ifdef Q_OS_LINUX
        if (fd >= 0)
            ::close(fd);
#endif
    }
};

FolderWatcher::FolderWatcher(QObject *parent) : QObject(parent)
{
    handle_.watches_ = std::make_shared<Watches>();
    Watches &watches = *handle_.watches_;
#ifdef Q_OS_LINUX
    watches.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watches.fd >= 0) {
        notifier_ = new QSocketNotifier(watches.fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this,
                &FolderWatcher::readNotifications);
        return;
    }
#endif
    // Nothing can be watched (no inotify, or no more instances): as at the limit.
    watches.limitReached = true;
}

FolderWatcher::~FolderWatcher()
{
    delete notifier_;
    // Releasing ten thousand watches takes the kernel a while; the window does not wait.
    // The thread holds the last reference unless a worker still adds watches.
    if (watchedCount() > 256)
        std::thread([watches = std::move(handle_.watches_)] {}).detach();
}

void FolderWatcher::setLimit(int folders)
{
    std::lock_guard<std::mutex> lock(handle_.watches_->mutex);
    handle_.watches_->limit = folders;
}

int FolderWatcher::Handle::watch(const QStringList &folders) const
{
    int added = 0;
#ifdef Q_OS_LINUX
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB
                               | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                               | IN_ONLYDIR;
    Watches &w = *watches_;
    for (const QString &folder : folders) {
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.limitReached)
                break;
            if (w.ids.contains(folder))
                continue;
            if (w.limit >= 0 && w.folders.size() >= w.limit) {
                w.limitReached = true;
                break;
            }
        }
        // Outside the lock: the thread reading notifications is not held up.
        const int id = inotify_add_watch(w.fd, QFile::encodeName(folder).constData(), kMask);
        std::lock_guard<std::mutex> lock(w.mutex);
        if (id < 0) {
            if (errno == ENOSPC) {  // max_user_watches
                w.limitReached = true;
                break;
            }
            continue;
        }
        // One folder reached by two paths is one watch: the later path stands for it.
        const auto old = w.folders.constFind(id);
        if (old != w.folders.constEnd())
            w.ids.remove(*old);
        w.folders.insert(id, folder);
        w.ids.insert(folder, id);
        ++added;
    }
#else
    Q_UNUSED(folders);
#endif
    return added;
}

bool FolderWatcher::Handle::isWatched(const QString &folder) const
{
    std::lock_guard<std::mutex> lock(watches_->mutex);
    return watches_->ids.contains(folder);
}

bool FolderWatcher::Handle::limitReached() const
{
    std::lock_guard<std::mutex> lock(watches_->mutex);
    return watches_->limitReached;
}

int FolderWatcher::Handle::watchedCount() const
{
    std::lock_guard<std::mutex> lock(watches_->mutex);
    return watches_->folders.size();
}

void FolderWatcher::readNotifications()
{
#ifdef Q_OS_LINUX
    Watches &w = *handle_.watches_;
    // One buffer's worth per call; the notifier calls again while more wait.
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t got = ::read(w.fd, buffer, sizeof buffer);
    if (got <= 0)
        return;
    QVector<Change> changes;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            const auto folder = w.folders.constFind(event->wd);
            if (folder == w.folders.constEnd())
                continue;  // a watch already let go
            Change change;
            change.folder = *folder;
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder went, or moved and no longer stands at its path: its watch
                // is dropped, and a new one is placed should the folder come back.
                change.isFolder = true;
                if (event->mask & IN_MOVE_SELF)
                    inotify_rm_watch(w.fd, event->wd);
                w.ids.remove(*folder);
                w.folders.remove(event->wd);
                changes.append(change);
                continue;
            }
            if (event->len == 0)
                continue;
            change.name = QFile::decodeName(event->name);
            change.isFolder = event->mask & IN_ISDIR;
            change.contentOnly = !(event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                                  | IN_MOVED_TO));
            changes.append(change);
        }
    }
    if (overflow)
        emit overflowed();
    if (!changes.isEmpty())
        emit changed(changes);
#endif
}

}  // namespace analysis
