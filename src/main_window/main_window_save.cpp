// File > Save Code As...: the editor's text written to a file, as a code view window's
// Save writes its text.
#include "main_window.h"

#include "widgets/code_edit.h"
#include "widgets/file_dialogs.h"

bool MainWindow::saveCodeAs()
{
    const SavedCode saved = saveEditorCode(*dialogs_, this, *masterCodeTextEdit);
    if (saved.failed())
        showStatus(saved.failure());
    else if (saved.saved())
        showStatus(QStringLiteral("Code saved to %1").arg(saved.path));
    return saved.saved();
}
