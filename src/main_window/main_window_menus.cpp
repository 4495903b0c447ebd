// The menu bar: every item runs the same operation as its button, and it is the way into
// the compare window.
#include "main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Select File..."), this, &MainWindow::selectFile,
                    QKeySequence(Qt::CTRL + Qt::Key_O));
    file->addAction(QStringLiteral("Save Code As..."), this, &MainWindow::saveCodeAs,
                    QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    file->addAction(QStringLiteral("Load Project..."), this, &MainWindow::loadProject);
    file->addAction(QStringLiteral("Export Info..."), this, &MainWindow::exportInfo,
                    QKeySequence(Qt::CTRL + Qt::Key_E));
    file->addSeparator();
    file->addAction(QStringLiteral("Quit"), this, &QWidget::close,
                    QKeySequence(Qt::CTRL + Qt::Key_Q));

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Undo"), this, &MainWindow::undoAction);
    edit->addAction(QStringLiteral("Redo"), this, &MainWindow::redoAction);
    edit->addSeparator();
    edit->addAction(QStringLiteral("Clear Code"), this, &MainWindow::clearCode);
    edit->addAction(QStringLiteral("Select/Deselect All"), this,
                    &MainWindow::selectDeselectAll);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    // The check box stays the one switch: the item only mirrors it, so live update is
    // turned on and off in one place whichever control the user takes.
    QAction *liveUpdate = view->addAction(QStringLiteral("Live Update"));
    liveUpdate->setCheckable(true);
    liveUpdate->setChecked(liveUpdateCheckBox->isChecked());
    connect(liveUpdate, &QAction::toggled, liveUpdateCheckBox, &QCheckBox::setChecked);
    connect(liveUpdateCheckBox, &QCheckBox::toggled, liveUpdate, &QAction::setChecked);
    view->addAction(QStringLiteral("Update Code Tree"), this, &MainWindow::updateCodeTree,
                    QKeySequence(Qt::Key_F5));
    createTreeViewActions(view);
    view->addSeparator();
    QAction *highlight = view->addAction(QStringLiteral("Highlight Python"));
    highlight->setCheckable(true);
    highlight->setChecked(pythonHighlighting_);
    connect(highlight, &QAction::toggled, this, &MainWindow::setPythonHighlighting);
    QAction *lineNumbers = view->addAction(QStringLiteral("Line Numbers"));
    lineNumbers->setCheckable(true);
    lineNumbers->setChecked(lineNumbers_);
    connect(lineNumbers, &QAction::toggled, this, &MainWindow::setLineNumbers);

    QMenu *tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(QStringLiteral("Compare Files..."), this, &MainWindow::openCompareWindow);
    // Its tooltip says why it is disabled; the status bar keeps the window's own messages.
    tools->setToolTipsVisible(true);
    compareWithLastCommitAction = tools->addAction(QStringLiteral("Compare with Last Commit"),
                                                   this, &MainWindow::compareWithLastCommit);
    // The repository may have moved on since the file was loaded.
    connect(tools, &QMenu::aboutToShow, this, &MainWindow::updateCompareWithLastCommit);
    updateCompareWithLastCommit();
    goToSymbolAction = tools->addAction(QStringLiteral("Go to Symbol in Project..."), this,
                                        &MainWindow::goToSymbol,
                                        QKeySequence(Qt::CTRL + Qt::Key_T));
    goToSymbolAction->setEnabled(false);  // until a project is loaded
}

void MainWindow::createTreeViewActions(QMenu *view)
{
    view->addSeparator();
    filterEntriesAction = view->addAction(QStringLiteral("Filter Entries"), this, [this] {
        filterLineEdit->setFocus(Qt::ShortcutFocusReason);
        filterLineEdit->selectAll();
    });
    filterEntriesAction->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_F));

    expandAllAction = view->addAction(QStringLiteral("Expand All"), resultTree,
                                      &ResultTree::expandAllEntries);
    collapseAllAction = view->addAction(QStringLiteral("Collapse All"), resultTree,
                                        &ResultTree::collapseAllEntries);
    // The same two items on the tree's context menu.
    resultTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    resultTree->addAction(expandAllAction);
    resultTree->addAction(collapseAllAction);

    auto addOption = [view](const QString &caption) {
        QAction *action = view->addAction(caption);
        action->setCheckable(true);
        action->setChecked(false);
        return action;
    };
    followCursorAction = addOption(QStringLiteral("Follow Cursor"));
    connect(followCursorAction, &QAction::toggled, this, [this](bool on) {
        if (on)
            followCursor();
        else
            resultTree->markLine(0);
    });
    keepExpandedAction = addOption(QStringLiteral("Keep Expanded Entries"));
    connect(keepExpandedAction, &QAction::toggled, resultTree,
            &ResultTree::setKeepExpandedEntries);
    showModuleFunctionsAction = addOption(QStringLiteral("Show Module Functions"));
    connect(showModuleFunctionsAction, &QAction::toggled, this, [this](bool on) {
        resultTree->setShowModuleFunctions(on);
        // The tree shows the latest analysis again, with or without the functions.
        if (currentAnalyzer())
            populateResultTree();
    });
    sortByNameAction = addOption(QStringLiteral("Sort by Name"));
    connect(sortByNameAction, &QAction::toggled, resultTree, &ResultTree::setSortByName);
}

bool MainWindow::event(QEvent *event)
{
    // Hovering a menu item sends its status tip (empty for all of ours), which QMainWindow
    // would show in place of the current message: opening a menu would wipe a syntax error
    // or "Selected file: ". The status bar carries the window's own messages only.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}
