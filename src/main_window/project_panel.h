#pragma once
// The "Project" panel: a project folder's sub-folders and Python files, docked beside the
// editor. Its model (ProjectTreeModel) reads folders on a worker and only when they are
// opened, so neither a very large folder nor files that keep changing stall the window.

#include <QDockWidget>
#include <QModelIndex>
#include <QString>

class ProjectTreeModel;
class QLabel;
class QTreeView;

class ProjectPanel : public QDockWidget {
    Q_OBJECT

public:
    explicit ProjectPanel(QWidget *parent);

    // Shows `folder` in place of the folder shown before.
    void setRootFolder(const QString &folder);
    QString rootFolder() const;
    // The folder is gone: the panel says so above its (empty) tree; once it is back, the
    // panel shows it afresh.
    void setFolderMissing(bool missing);
    QLabel *missingLabel() const { return missingLabel_; }

    // The panel's index of a path under the folder (invalid when it is not shown or not
    // read yet; the folders on its way are then read, in the background).
    QModelIndex indexOfPath(const QString &path) const;
    QString pathOf(const QModelIndex &index) const;

    QTreeView *view() const { return view_; }

signals:
    // A Python file was activated (double-click or Enter).
    void fileActivated(const QString &path);
    // The user closed the panel.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void activate(const QModelIndex &index);

    ProjectTreeModel *model_;
    QTreeView *view_;
    QLabel *missingLabel_;
};
