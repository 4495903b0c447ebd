#pragma once
// What the main window's tests share: a shown main window on scripted file dialogs, and
// finding result-tree entries (with the fixture-file helpers).

#include "fake_dialogs.h"
#include "fixture_files.h"
#include "main_window/main_window.h"

#include <QString>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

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

// The entries a user can see, top-down: not hidden, every ancestor expanded. Indented by
// depth with two spaces.
inline QStringList visibleRows(QTreeWidget *tree)
{
    QStringList rows;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        if (item->isHidden())
            return;
        rows << QString(depth * 2, QLatin1Char(' ')) + item->text(0);
        if (!item->isExpanded())
            return;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return rows;
}
