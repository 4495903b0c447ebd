#pragma once
// What the window tests share: a shown main window on scripted file dialogs, and small
// helpers for fixture files and result-tree entries.

#include "fake_dialogs.h"
#include "main_window/main_window.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTreeWidget>
#include <QtTest>

// Base of the test classes that drive a main window. openWindow() (from init()) makes
// `window` on fresh `dialogs` and shows it; closeWindow() (from cleanup()) tears both down.
class MainWindowFixture {
protected:
    // True once the window is on screen.
    bool openWindow()
    {
        dialogs = new FakeDialogs;
        window = new MainWindow(dialogs);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    // False when a dialog the test expected was never asked.
    bool closeWindow()
    {
        const bool answered = dialogs->allAnswered();
        delete window;
        window = nullptr;
        delete dialogs;
        dialogs = nullptr;
        return answered;
    }

    FakeDialogs *dialogs = nullptr;
    MainWindow *window = nullptr;
};

// Writes a fixture file, making its folders; returns its path. A fixture that cannot be
// written ends the test run: nothing after it would mean anything.
inline QString writeFixtureFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// A file's bytes, or a marker that shows up readably in a failed comparison.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// The first entry of the result tree, top-down, whose name is `name`; null when none.
inline QTreeWidgetItem *findEntry(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found =
        tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}
