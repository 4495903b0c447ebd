/*
 * Docks a tree view on a ProjectTreeModel, under a warning label that stays hidden until the
 * folder is reported gone. The model holds the root and the rows, so path and index queries go
 * straight to it. An activated file row leaves as fileActivated, an accepted close as closed.
 */
#include "project_panel.h"

#include "project_tree_model.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

ProjectPanel::ProjectPanel(QWidget *parent) : QDockWidget(QStringLiteral("Project"), parent)
{
    setObjectName(QStringLiteral("projectPanel"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);

    model_ = new ProjectTreeModel(this);

    view_ = new QTreeView(this);
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setUniformRowHeights(true);
    view_->header()->hide();
    missingLabel_ = new QLabel;
    missingLabel_->setWordWrap(true);
    missingLabel_->setMargin(6);
    missingLabel_->hide();
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(missingLabel_);
    layout->addWidget(view_);
    setWidget(content);

    connect(view_, &QTreeView::activated, this, &ProjectPanel::activate);
}

void ProjectPanel::setRootFolder(const QString &folder)
{
    // The model finds paths by comparing text, so the root must be absolute and clean:
    // "/work/app/../lib/" becomes "/work/lib". indexOf() cleans its argument the same way.
    model_->setRoot(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    view_->setRootIndex(QModelIndex());
}

QString ProjectPanel::rootFolder() const
{
    return model_->root();
}

void ProjectPanel::setFolderMissing(bool missing)
{
    const QString root = rootFolder();
    missingLabel_->setText(
        QStringLiteral("The project folder is gone: %1\nIt is shown again if it comes back.")
            .arg(QDir::toNativeSeparators(root)));
    missingLabel_->setVisible(missing);
    // The root is unchanged, but setting it again drops the old rows and starts a new listing.
    if (!missing)
        setRootFolder(root);  // read afresh
}

QModelIndex ProjectPanel::indexOfPath(const QString &path) const
{
    return model_->indexOf(path);
}

QString ProjectPanel::pathOf(const QModelIndex &index) const
{
    return model_->pathOf(index);
}

void ProjectPanel::activate(const QModelIndex &index)
{
    if (!index.isValid() || model_->isFolder(index))
        return;
    emit fileActivated(model_->pathOf(index));
}

void ProjectPanel::closeEvent(QCloseEvent *event)
{
    // The base class runs first, so its verdict on the event is known. A plain hide() does not
    // come through here.
    QDockWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
