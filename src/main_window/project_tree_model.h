#pragma once
// The project panel's tree: a project folder's sub-folders and Python files, by name only.
//
// Folders are listed on a worker thread, each when it is first opened (fetchMore), and
// listed again there when the system reports that its entries changed (QFileSystemWatcher on
// the folders listed). The window's thread only compares names: it never asks the file
// system for anything, times least of all. (QFileSystemModel compares every file's
// modification time, converted to local time, whenever a folder changes: a project whose
// files are rewritten many times a second froze the window for up to half a second.)
//
// What is shown follows the project walk's rules: hidden entries and the folders that hold
// no source of the project (isSkippedProjectFolder) are left out, and of the files only
// Python files that are regular files (links followed). Each level lists folders first, then
// files, each by name ignoring case.

#include <QAbstractItemModel>
#include <QFileSystemWatcher>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

class ProjectTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit ProjectTreeModel(QObject *parent = nullptr);
    ~ProjectTreeModel() override;

    // Shows `folder` (an absolute path) in place of what was shown, its entries listed at once.
    void setRoot(const QString &folder);
    QString root() const { return root_ ? root_->name : QString(); }

    // The index of a path shown; invalid when it is not, or its folder is not listed yet, in
    // which case the first folder on its way not listed yet is listed.
    QModelIndex indexOf(const QString &path);
    QString pathOf(const QModelIndex &index) const;
    bool isFolder(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    struct Entry {
        QString name;
        bool folder = false;
    };

private:
    struct Node {
        QString name;  // the root's: its absolute path
        bool folder = false;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        bool listed = false;   // its entries are known
        bool listing = false;  // a worker lists it now
        bool relist = false;   // changed while a worker listed it
    };

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOfNode(const Node *node) const;
    QString pathOfNode(const Node *node) const;
    // The node of `path`; none when it is not in the tree, and then `*unlisted`, if asked
    // for, is the folder on its way whose entries are not known yet (if that is why).
    Node *nodeAt(const QString &path, Node **unlisted = nullptr) const;
    // Has a worker list `node`'s folder; its entries come back to merge().
    void list(Node *node);
    void merge(const QString &path, std::vector<Entry> entries);
    void folderChanged(const QString &path);
    // Stops watching the folders listed at and below `node`.
    void unwatch(const Node *node);
    void relistChanged();

    std::unique_ptr<Node> root_;
    int generation_ = 0;  // a new root makes the lists of the old one worthless
    QFileSystemWatcher watcher_;
    QSet<QString> changed_;  // folders reported changed, listed again shortly
    QTimer changeTimer_;
};
