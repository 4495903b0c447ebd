#pragma once
// What the main window's tests share: a shown main window on scripted file dialogs, and
// finding result-tree entries (with the fixture-file helpers).

#include "fake_dialogs.h"
#include "fixture_files.h"
#include "main_window/main_window.h"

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

// The first entry of the result tree, top-down, whose name is `name`; null when none.
inline QTreeWidgetItem *findEntry(QTreeWidget *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found =
        tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}
