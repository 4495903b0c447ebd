#pragma once
// File dialogs for the window benchmarks: every open dialog answers with the one file, every
// other dialog is cancelled.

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

private:
    QString path_;
};

}  // namespace bench
