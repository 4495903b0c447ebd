#include "project_panel.h"

#include "index/project_files.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace {

// Leaves out, below the project folder, the folders that hold no source of the project
// (the rules the symbol index walks by). Hidden folders and non-Python files are left out
// by the model's own filters.
class ProjectFilter : public QSortFilterProxyModel {
public:
    ProjectFilter(QFileSystemModel *model, QObject *parent)
        : QSortFilterProxyModel(parent), model_(model)
    {
        setSourceModel(model);
    }

    void setRoot(const QString &root)
    {
        // A root such as "/" already ends in the separator.
        prefix_ = root.isEmpty() || root.endsWith(QLatin1Char('/')) ? root
                                                                     : root + QLatin1Char('/');
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QModelIndex index = model_->index(row, 0, parent);
        if (!model_->isDir(index))
            return true;
        const QString path = model_->filePath(index);
        // The project folder's own ancestors are always kept, whatever their names.
        if (prefix_.isEmpty() || !path.startsWith(prefix_))
            return true;
        return !analysis::isSkippedProjectFolder(path, model_->fileName(index));
    }

private:
    QFileSystemModel *model_;
    QString prefix_;  // the project folder with a trailing separator
};

}  // namespace

ProjectPanel::ProjectPanel(QWidget *parent) : QDockWidget(QStringLiteral("Project"), parent)
{
    setObjectName(QStringLiteral("projectPanel"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);

    model_ = new QFileSystemModel(this);
    model_->setReadOnly(true);
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    model_->setNameFilters({QStringLiteral("*.py")});
    model_->setNameFilterDisables(false);
    filter_ = new ProjectFilter(model_, this);

    view_ = new QTreeView(this);
    view_->setModel(filter_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setUniformRowHeights(true);
    // Name only: size, kind and date say nothing about the code.
    for (int column = 1; column < model_->columnCount(); ++column)
        view_->hideColumn(column);
    view_->header()->hide();
    setWidget(view_);

    connect(view_, &QTreeView::activated, this, &ProjectPanel::activate);
}

void ProjectPanel::setRootFolder(const QString &folder)
{
    const QString root = QFileInfo(folder).absoluteFilePath();
    static_cast<ProjectFilter *>(filter_)->setRoot(root);
    const QModelIndex sourceRoot = model_->setRootPath(root);
    model_->sort(0, Qt::AscendingOrder);
    view_->setRootIndex(filter_->mapFromSource(sourceRoot));
}

QString ProjectPanel::rootFolder() const
{
    return model_->rootPath();
}

QModelIndex ProjectPanel::indexOfPath(const QString &path) const
{
    return filter_->mapFromSource(model_->index(QFileInfo(path).absoluteFilePath()));
}

QString ProjectPanel::pathOf(const QModelIndex &index) const
{
    return model_->filePath(filter_->mapToSource(index));
}

void ProjectPanel::activate(const QModelIndex &index)
{
    const QModelIndex source = filter_->mapToSource(index);
    if (!source.isValid() || model_->isDir(source))
        return;
    emit fileActivated(model_->filePath(source));
}

void ProjectPanel::closeEvent(QCloseEvent *event)
{
    QDockWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}
