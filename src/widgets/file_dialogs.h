#pragma once
// The dialogs the windows ask: the file dialogs, and the question before unsaved text would
// go. Windows are given one; tests give canned answers. Both window folders use it, so it
// lives below them.

#include <QMessageBox>
#include <QString>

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
