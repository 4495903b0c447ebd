// "Load Project" and the syntax-error mark in the editor.
#include "main_window.h"

#include "file_dialogs.h"
#include "project_panel.h"
#include "syntax_error_mark.h"

#include <QTextEdit>

void MainWindow::loadProject()
{
    const QString folder =
        dialogs_->getExistingDirectory(this, QStringLiteral("Select Project Folder"));
    if (folder.isEmpty())
        return;
    if (!projectPanel) {
        projectPanel = new ProjectPanel(this);
        addDockWidget(Qt::LeftDockWidgetArea, projectPanel);
        // Narrow at first, so the two button rows keep room for their captions.
        resizeDocks({projectPanel}, {200}, Qt::Horizontal);
        connect(projectPanel, &ProjectPanel::fileActivated, this, &MainWindow::openFile);
    }
    projectPanel->setRootFolder(folder);
    projectPanel->show();  // it comes back if the user closed it
    showStatus(QStringLiteral("Loaded project: ") + folder);
}

void MainWindow::markSyntaxError(const analysis::SyntaxErrorInfo &error)
{
    masterCodeTextEdit->setExtraSelections(
        syntaxErrorSelections(masterCodeTextEdit->document(), error.line, error.column));
}

void MainWindow::clearSyntaxErrorMark()
{
    masterCodeTextEdit->setExtraSelections({});
}
