#include "file_dialogs.h"

#include <QFileDialog>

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
