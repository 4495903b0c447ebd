#pragma once
// The dialogs the windows ask: the file dialogs, and the question before unsaved text would
// go. Windows are given one; tests give canned answers. Both window folders use it, so it
// lives below them, with the Save Code both windows offer.

#include <QMessageBox>
#include <QString>

#include <functional>

class QTextEdit;
class QWidget;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // An empty result means the user cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption,
                                    const QString &filter) = 0;
    virtual QString getSaveFileName(QWidget *parent, const QString &caption,
                                    const QString &filter) = 0;
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption) = 0;
    // Asked before text that was not saved goes: QMessageBox::Save, Discard or Cancel (a box
    // closed without an answer is Cancel).
    virtual QMessageBox::StandardButton askToSaveChanges(QWidget *parent, const QString &caption,
                                                         const QString &text) = 0;
};

// The real dialogs (QFileDialog, with no start directory, and QMessageBox).
class SystemFileDialogs : public FileDialogs {
public:
    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption) override;
    QMessageBox::StandardButton askToSaveChanges(QWidget *parent, const QString &caption,
                                                 const QString &text) override;
};

// Save Code, as both windows offer it: asks for a Python file and writes the editor's text
// there whole (analysis::writeTextFile). Once written, the text counts as saved: closing
// asks again only after the next edit. Each window tells of a failure its own way.
struct SavedCode {
    QString path;   // empty when the user cancelled
    QString error;  // why the write failed; empty when it did not fail

    bool saved() const { return !path.isEmpty() && error.isEmpty(); }
    bool failed() const { return !error.isEmpty(); }
    // "Could not save the code to PATH: REASON"
    QString failure() const;
};
SavedCode saveEditorCode(FileDialogs &dialogs, QWidget *parent, QTextEdit &editor);

// Asked before edited code goes, by both windows: "Unsaved Code" with `text`, Save running
// `save`. True when the code may go (saved or discarded), false to keep it (cancelled, or
// the save failed).
bool letUnsavedCodeGo(FileDialogs &dialogs, QWidget *parent, const QString &text,
                      const std::function<bool()> &save);
