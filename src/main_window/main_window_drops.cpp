// Files dropped on the main window: one local file loads as Select File loads it; any
// other drop is refused in the status bar.
#include "main_window.h"

#include "widgets/file_drop.h"

#include <QTextEdit>

void MainWindow::acceptFileDrops()
{
    // The editor takes drops itself (text goes in where it falls), so its file drops are
    // caught at its viewport; everywhere else a drop reaches the window.
    for (QWidget *target : {static_cast<QWidget *>(this), masterCodeTextEdit->viewport()}) {
        auto *drops = new FileDropTarget(target);
        connect(drops, &FileDropTarget::fileDropped, this,
                [this](const QString &path) { openFile(path); });
        connect(drops, &FileDropTarget::dropRefused, this, &MainWindow::showStatus);
    }
}
