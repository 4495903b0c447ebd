// Check marks, export, themes, the style toggle and the compare window.
#include "main_window.h"

#include "analysis/text_file.h"
#include "check_marks.h"
#include "code_windows/diff_window.h"
#include "file_dialogs.h"
#include "themes.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeWidget>

#include <cstdio>
#include <exception>

namespace {

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// --- Check marks -----------------------------------------------------------------------------

void MainWindow::itemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    {
        // Blocked so the states set below do not run this handler again. The model is
        // quiet too: for each entry it announces, the view searches its visible rows, which
        // adds up for a class with many methods; one repaint afterwards does the same job.
        const QSignalBlocker treeBlocker(resultTree);
        const QSignalBlocker modelBlocker(resultTree->model());
        check_marks::propagate(item);
    }
    resultTree->viewport()->update();
}

void MainWindow::entryRecordAttached(QTreeWidgetItem *item)
{
    // What the handler does when an entry's record is attached while the tree fills: the
    // new entry has no children yet, and every sibling before it reads unchecked (a parent
    // only ever got an unchecked box this way), so the parent gets an unchecked box. Done
    // directly, it costs nothing per sibling.
    if (QTreeWidgetItem *parent = item->parent())
        parent->setCheckState(0, Qt::Unchecked);
}

void MainWindow::selectDeselectAll()
{
    check_marks::setAll(resultTree, check_marks::anyUnchecked(resultTree) ? Qt::Checked
                                                                           : Qt::Unchecked);
}

// --- Export ----------------------------------------------------------------------------------

void MainWindow::exportInfo()
{
    const QStringList texts = check_marks::checkedTexts(resultTree);
    if (texts.isEmpty()) {
        showStatus(QStringLiteral("No items selected."));
        return;
    }
    const QString path = dialogs_->getSaveFileName(this, QStringLiteral("Save File"),
                                                   QStringLiteral("Text Files (*.txt)"));
    if (path.isEmpty())
        return;
    QString content;
    for (const QString &text : texts) {
        content += text;
        content += QLatin1Char('\n');
    }
    const QString error = analysis::writeTextFile(path, content);
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Could not export to %1: %2").arg(path, error));
        return;
    }
    showStatus(QStringLiteral("Information exported successfully."));
}

// --- Themes and the style toggle ---------------------------------------------------------

void MainWindow::changeTheme(int index)
{
    const themes::Theme &theme = themes::themeAt(index);
    setStyleSheet(theme.window);
    masterCodeTextEdit->setStyleSheet(theme.editor);
    resultTree->setStyleSheet(theme.tree);
    resultTree->header()->setStyleSheet(theme.header);
    for (QPushButton *button : nineButtons())
        button->setStyleSheet(theme.button);
    // No theme styles the check box: drop whatever the toggle gave it.
    liveUpdateCheckBox->setStyleSheet(QString());
}

void MainWindow::toggleDarkLightMode()
{
    try {
        const themes::ToggleStyle &style =
            darkMode ? themes::lightToggleStyle() : themes::darkToggleStyle();
        setStyleSheet(style.window);
        resultTree->setStyleSheet(style.tree);
        for (QPushButton *button : nineButtons())
            button->setStyleSheet(style.button);
        liveUpdateCheckBox->setStyleSheet(style.checkBox);
        darkMode = !darkMode;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error toggling mode: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        printLine(QStringLiteral("Error toggling mode: unknown failure"));
    }
}

// --- Compare window --------------------------------------------------------------------------

void MainWindow::openCompareWindow()
{
    // Earlier compare windows stay open; only the latest is remembered. A closed one goes
    // with its texts instead of waiting, hidden, for the main window to close.
    diffWindow = new DiffWindow(dialogs_, this);
    diffWindow->setAttribute(Qt::WA_DeleteOnClose);
    diffWindow->show();
}
