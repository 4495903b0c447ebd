#pragma once
// The file dialogs the windows ask. Windows are given one; tests give canned answers. Both
// window folders use it, so it lives below them.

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
};

// The real dialogs (QFileDialog), with no start directory.
class SystemFileDialogs : public FileDialogs {
public:
    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption) override;
};
