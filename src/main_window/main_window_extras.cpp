// Check marks, export, themes, the style toggle and the compare window.
#include "main_window.h"

#include <QTreeWidgetItem>

void MainWindow::exportInfo()
{
}

void MainWindow::selectDeselectAll()
{
}

void MainWindow::changeTheme(int index)
{
    Q_UNUSED(index);
}

void MainWindow::toggleDarkLightMode()
{
}

void MainWindow::itemChanged(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
}

void MainWindow::entryRecordAttached(QTreeWidgetItem *item)
{
    Q_UNUSED(item);
}

void MainWindow::openCompareWindow()
{
}
