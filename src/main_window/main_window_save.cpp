// File > Save Code As...: the editor's text written to a file, as a code view window's
// Save writes its text.
#include "main_window.h"

#include "analysis/text_file.h"
#include "widgets/file_dialogs.h"

#include <QTextDocument>
#include <QTextEdit>

bool MainWindow::saveCodeAs()
{
    const QString path = dialogs_->getSaveFileName(this, QStringLiteral("Save Code"),
                                                   QStringLiteral("Python Files (*.py)"));
    if (path.isEmpty())
        return false;
    const QString error = analysis::writeTextFile(path, masterCodeTextEdit->toPlainText());
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Could not save the code to %1: %2").arg(path, error));
        return false;
    }
    // Closing the window asks again only after the next edit.
    masterCodeTextEdit->document()->setModified(false);
    showStatus(QStringLiteral("Code saved to %1").arg(path));
    return true;
}
