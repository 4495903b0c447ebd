#pragma once
// File dialogs for the window benchmarks: every open dialog answers with the one file, every
// other dialog is cancelled, and unsaved text is discarded.

#include "widgets/file_dialogs.h"

#include <QString>

#include <utility>

namespace bench {

class FixedFileDialogs : public FileDialogs {
public:
    explicit FixedFileDialogs(QString path) : path_(std::move(path)) {}
    QString getOpenFileName(QWidget *, const QString &, const QString &) override
    {
        return path_;
    }
    QString getSaveFileName(QWidget *, const QString &, const QString &) override
    {
        return QString();
    }
    QString getExistingDirectory(QWidget *, const QString &) override { return QString(); }
    QMessageBox::StandardButton askToSaveChanges(QWidget *, const QString &,
                                                 const QString &) override
    {
        return QMessageBox::Discard;
    }

private:
    QString path_;
};

}  // namespace bench
