/*
 * Keeps a tree of nodes on the window's thread and fills it one folder at a time from listings
 * made on pool threads. Setting a root, opening a folder, looking up a path and a reported change
 * all lead to list(), whose worker posts the entries back to merge(). Only paths and a generation
 * number travel with a listing, not node pointers, so a node may vanish while its folder is being
 * read. merge() turns the difference between old and new entries into row signals, and starts
 * watching a folder once its first entries are in.
 */
#include "project_tree_model.h"

#include "index/project_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace {

// A burst of changes (a save that writes, renames and removes) becomes one listing.
constexpr int kChangeGatherMs = 150;

// A strict order that merge() depends on: two entries tie only if name and kind are both equal.
// The case-sensitive comparison at the end separates "A.py" from "a.py", which are equal ignoring
// case; "A.py" comes first.
bool shownBefore(const ProjectTreeModel::Entry &a, const ProjectTreeModel::Entry &b)
{
    if (a.folder != b.folder)
        return a.folder;
    const int ignoringCase = QString::compare(a.name, b.name, Qt::CaseInsensitive);
    return ignoringCase != 0 ? ignoringCase < 0 : a.name < b.name;
}

// On a worker: the entries of the folder at `path` that the panel shows, in its order.
// Nothing when the folder is gone.
std::vector<ProjectTreeModel::Entry> listFolder(const QString &path)
{
    std::vector<ProjectTreeModel::Entry> entries;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();  // links followed
        const QString name = info.fileName();
        // The iterator's filter leaves out what the system calls hidden, but on Windows a leading
        // dot does not hide an entry, so the name is tested as well.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (info.isDir()) {
            if (!analysis::isSkippedProjectFolder(info.filePath(), name))
                entries.push_back({name, true});
        } else if (info.isFile() && analysis::isPythonFileName(name)) {
            entries.push_back({name, false});
        }
    }
    std::sort(entries.begin(), entries.end(), shownBefore);
    return entries;
}

}  // namespace

ProjectTreeModel::ProjectTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(kChangeGatherMs);
    connect(&changeTimer_, &QTimer::timeout, this, &ProjectTreeModel::relistChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            &ProjectTreeModel::folderChanged);
}

ProjectTreeModel::~ProjectTreeModel() = default;

void ProjectTreeModel::setRoot(const QString &folder)
{
    beginResetModel();
    // Listings still under way for the old root carry the old number and are dropped when they
    // come back.
    ++generation_;
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    changed_.clear();
    changeTimer_.stop();
    // This frees the old nodes, whose addresses the view's indexes hold, so it has to happen
    // between beginResetModel() and endResetModel().
    root_ = std::make_unique<Node>();
    root_->name = folder;
    root_->folder = true;
    endResetModel();
    list(root_.get());
}

ProjectTreeModel::Node *ProjectTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex ProjectTreeModel::indexOfNode(const Node *node) const
{
    if (!node || !node->parent)
        return QModelIndex();  // the root is the view's root: the invalid index
    // The row is searched for, not stored in the node, so inserting or removing a sibling leaves
    // no row numbers to correct.
    const auto &siblings = node->parent->children;
    for (size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == node)
            return createIndex(int(row), 0, const_cast<Node *>(node));
    }
    return QModelIndex();
}

QString ProjectTreeModel::pathOfNode(const Node *node) const
{
    QStringList names;
    // Stops below the root, whose name is a whole path and is put in front afterwards: "main.py"
    // in "app" under "/work" gives "/work/app/main.py".
    for (; node && node->parent; node = node->parent)
        names.prepend(node->name);
    const QString rootPath = root();
    if (names.isEmpty())
        return rootPath;
    // A root such as "/" already ends in the separator.
    return (rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/'))
           + names.join(QLatin1Char('/'));
}

void ProjectTreeModel::unwatch(const Node *node)
{
    // A folder not listed yet was never watched and has no children, so the descent can end there.
    if (!node->folder || !node->listed)
        return;
    watcher_.removePath(pathOfNode(node));
    for (const auto &child : node->children)
        unwatch(child.get());
}

ProjectTreeModel::Node *ProjectTreeModel::nodeAt(const QString &path, Node **unlisted) const
{
    if (!root_)
        return nullptr;
    const QString rootPath = root_->name;
    if (path == rootPath)
        return root_.get();
    // With the separator in the prefix, "/work/lib2" does not pass for a path under "/work/lib".
    const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath
                                                                : rootPath + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return nullptr;
    Node *node = root_.get();
    for (const QString &name : path.mid(prefix.size()).split(QLatin1Char('/'))) {
        // Tested before the search: an unlisted folder has no children, so a failed search in it
        // would not show that the path is absent. With only "/work" listed, "/work/app/main.py"
        // passes the root, finds "app" and stops here with "app" as the unlisted folder.
        if (unlisted && node->folder && !node->listed) {
            *unlisted = node;
            return nullptr;
        }
        const auto found =
            std::find_if(node->children.begin(), node->children.end(),
                         [&name](const auto &child) { return child->name == name; });
        if (found == node->children.end())
            return nullptr;
        node = found->get();
    }
    return node;
}

QModelIndex ProjectTreeModel::indexOf(const QString &path)
{
    Node *unlisted = nullptr;
    const Node *node =
        nodeAt(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), &unlisted);
    // Each call starts at most one level, so a deep path needs several calls with listings
    // finished in between. A folder being read is left alone, because list() would take the
    // request for a change and read it a second time.
    if (unlisted && !unlisted->listing)
        list(unlisted);  // the way there is read, for a later call
    return node && node != root_.get() ? indexOfNode(node) : QModelIndex();
}

QString ProjectTreeModel::pathOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? pathOfNode(node) : root();
}

bool ProjectTreeModel::isFolder(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    // The invalid index stands for the root, which is a folder.
    return node ? node->folder : true;
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = parent.isValid() ? nodeOf(parent) : root_.get();
    if (!node || column != 0 || row < 0 || row >= int(node->children.size()))
        return QModelIndex();
    // The index carries the node's address. Nodes are held by unique_ptr, so it stays good when
    // the vector of children grows or shifts, until the node itself is removed.
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex ProjectTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    return node ? indexOfNode(node->parent) : QModelIndex();
}

int ProjectTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0)
        return 0;
    const Node *node = parent.isValid() ? nodeOf(parent) : root_.get();
    return node ? int(node->children.size()) : 0;
}

int ProjectTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return QVariant();
    if (role == Qt::DisplayRole)
        return node->name;
    if (role == Qt::DecorationRole) {
        // The icons of a kind, not of each file: no file system access.
        static const QFileIconProvider icons;
        return icons.icon(node->folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    return QVariant();
}

bool ProjectTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = parent.isValid() ? nodeOf(parent) : root_.get();
    if (!node || !node->folder)
        return false;
    // An unread folder claims to have children, so the view offers to open it and that triggers
    // the reading. Once listed, an empty folder answers false.
    return !node->listed || !node->children.empty();
}

bool ProjectTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = parent.isValid() ? nodeOf(parent) : root_.get();
    // False while a worker is busy, so the view does not ask again, and false once listed, since
    // later changes arrive through the watcher.
    return node && node->folder && !node->listed && !node->listing;
}

void ProjectTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = parent.isValid() ? nodeOf(parent) : root_.get();
    if (node && node->folder && !node->listed && !node->listing)
        list(node);
}

void ProjectTreeModel::list(Node *node)
{
    // One worker at a time per folder. The running one may already have passed the entry that
    // changed, so the request is remembered and merge() lists again; three requests during one
    // listing cost one extra listing.
    if (node->listing) {
        node->relist = true;
        return;
    }
    node->listing = true;
    const QString path = pathOfNode(node);
    const int generation = generation_;
    // The worker only carries this pointer along; it is tested and used back on the application's
    // thread, where the model lives.
    QPointer<ProjectTreeModel> self(this);
    QThreadPool::globalInstance()->start([self, path, generation] {
        std::vector<Entry> entries = listFolder(path);
        // Back on the application's thread, where the model may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, generation, entries = std::move(entries)]() mutable {
                // The path alone would not do: setting the same root again gives a new tree in
                // which an old listing's path is still found.
                if (self && self->generation_ == generation)
                    self->merge(path, std::move(entries));
            },
            Qt::QueuedConnection);
    });
}

void ProjectTreeModel::merge(const QString &path, std::vector<Entry> entries)
{
    Node *node = nodeAt(path);
    if (!node || !node->folder)
        return;  // gone from the tree meanwhile
    // Cleared before the relist at the end, or list() would only set the flag again and start no
    // worker.
    node->listing = false;
    if (!node->listed) {
        node->listed = true;
        watcher_.addPath(path);
    }
    // Both lists are in the order shown: one pass takes out what went and puts in what came,
    // and changes nothing (no signal) where nothing changed.
    const QModelIndex parent = indexOfNode(node);
    // Children before `row` already match the entries handled so far. From [a.py, c.py] to [b.py,
    // c.py]: a.py sorts before b.py and is removed, b.py is inserted at row 0, and c.py matches
    // and keeps its node, with anything listed below it.
    size_t row = 0;
    for (const Entry &entry : entries) {
        while (row < node->children.size()) {
            const Node &child = *node->children[row];
            const Entry existing{child.name, child.folder};
            if (!shownBefore(existing, entry))
                break;
            beginRemoveRows(parent, int(row), int(row));
            // Must precede the erase: unwatch() builds its paths from the child and its parents.
            unwatch(&child);
            node->children.erase(node->children.begin() + long(row));
            endRemoveRows();
        }
        // The child here is equal to the entry or sorts after it. A file replaced by a folder of
        // the same name differs in kind, so the folder gets a new node and the file's row is
        // removed later.
        if (row < node->children.size() && node->children[row]->name == entry.name
            && node->children[row]->folder == entry.folder) {
            ++row;
            continue;
        }
        beginInsertRows(parent, int(row), int(row));
        auto child = std::make_unique<Node>();
        child->name = entry.name;
        child->folder = entry.folder;
        child->parent = node;
        node->children.insert(node->children.begin() + long(row), std::move(child));
        endInsertRows();
        ++row;
    }
    // What is left matches no entry. A folder that is gone lists as empty, so all its rows go
    // here.
    if (row < node->children.size()) {
        beginRemoveRows(parent, int(row), int(node->children.size()) - 1);
        for (size_t gone = row; gone < node->children.size(); ++gone)
            unwatch(node->children[gone].get());
        node->children.erase(node->children.begin() + long(row), node->children.end());
        endRemoveRows();
    }
    if (node->relist) {
        node->relist = false;
        list(node);
    }
}

void ProjectTreeModel::folderChanged(const QString &path)
{
    changed_.insert(path);
    // Later changes do not restart the timer, so a steady stream cannot put the listing off:
    // changes at 0, 100 and 140 ms are handled together at about 150 ms.
    if (!changeTimer_.isActive())
        changeTimer_.start();
}

void ProjectTreeModel::relistChanged()
{
    const QSet<QString> changed = std::exchange(changed_, {});
    for (const QString &path : changed) {
        // A folder may have left the tree since it was reported; then there is no node and nothing
        // to list.
        if (Node *node = nodeAt(path); node && node->listed)
            list(node);
    }
}
