/*
 * Passes the dialog calls on to Qt's static functions, which block until the user answers, and
 * builds the two save steps on the FileDialogs interface alone, so they run the same with any
 * implementation. The document's modified flag is what saving changes in the editor: it is cleared
 * once the text is written.
 */
#include "file_dialogs.h"

#include "analysis/text_file.h"

#include <QFileDialog>
#include <QTextDocument>
#include <QTextEdit>

QString SystemFileDialogs::getOpenFileName(QWidget *parent, const QString &caption,
                                           const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString SystemFileDialogs::getSaveFileName(QWidget *parent, const QString &caption,
                                           const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

QString SystemFileDialogs::getExistingDirectory(QWidget *parent, const QString &caption)
{
    return QFileDialog::getExistingDirectory(parent, caption);
}

QMessageBox::StandardButton SystemFileDialogs::askToSaveChanges(QWidget *parent,
                                                                const QString &caption,
                                                                const QString &text)
{
    // Escape and the box's close button answer Cancel, the one that loses nothing.
    return QMessageBox::warning(parent, caption, text,
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                QMessageBox::Save);
}

QString SavedCode::failure() const
{
    // Both values go in with one arg call: in chained calls, a path such as "a%2.py" would have
    // its own %2 replaced by the error.
    return QStringLiteral("Could not save the code to %1: %2").arg(path, error);
}

bool letUnsavedCodeGo(FileDialogs &dialogs, QWidget *parent, const QString &text,
                      const std::function<bool()> &save)
{
    switch (dialogs.askToSaveChanges(parent, QStringLiteral("Unsaved Code"), text)) {
    case QMessageBox::Save:
        // `save` has to return false also when its own file dialog is cancelled, or the caller
        // would let go of unsaved code.
        return save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

SavedCode saveEditorCode(FileDialogs &dialogs, QWidget *parent, QTextEdit &editor)
{
    SavedCode result;
    result.path = dialogs.getSaveFileName(parent, QStringLiteral("Save Code"),
                                          QStringLiteral("Python Files (*.py)"));
    // After a cancel both fields stay empty, so saved() and failed() are both false and the
    // modified flag is untouched.
    if (result.path.isEmpty())
        return result;
    result.error = analysis::writeTextFile(result.path, editor.toPlainText());
    if (result.error.isEmpty())
        editor.document()->setModified(false);
    return result;
}
