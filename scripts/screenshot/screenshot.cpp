// nuvrel-screenshot: opens the main window on a file as `nuvrel-code-tools FILE` does,
// sets it up as a user would (a theme, entries expanded and one selected) and saves a
// picture of the window. scripts/screenshots.sh runs it for the README's pictures.

#include "app/app_options.h"
#include "main_window/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: nuvrel-screenshot OUT.png FILE [--theme NAME] [--expand N] [--select NAME]\n"
    "  --theme NAME   choose this entry of the theme selector\n"
    "  --expand N     expand the first N classes and their methods\n"
    "  --select NAME  select the first entry with this name (Live Update on)\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString out = args.takeFirst();
    app::AppOptions options;
    options.file = args.takeFirst();
    QString theme;
    QString select;
    int expand = 0;
    while (args.size() >= 2) {
        const QString option = args.takeFirst();
        const QString value = args.takeFirst();
        if (option == QLatin1String("--theme"))
            theme = value;
        else if (option == QLatin1String("--expand"))
            expand = value.toInt();
        else if (option == QLatin1String("--select"))
            select = value;
        else
            return usage();
    }
    if (!args.isEmpty())
        return usage();

    MainWindow window;
    app::startWindow(window, options);
    if (!theme.isEmpty()) {
        const int index = window.themeSelector->findText(theme);
        if (index < 0) {
            std::fprintf(stderr, "nuvrel-screenshot: no theme %s\n", qPrintable(theme));
            return 2;
        }
        window.themeSelector->setCurrentIndex(index);
    }
    // Let the window settle before choosing entries, as a user sees it before clicking: the
    // editor lays its text out in the background, and a cursor moved to a line not laid out
    // yet would not be scrolled into sight.
    QTimer::singleShot(300, &app, &QApplication::quit);
    app.exec();
    QTreeWidget *tree = window.resultTree;
    for (int i = 0; i < expand && i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        item->setExpanded(true);
        for (int j = 0; j < item->childCount(); ++j)
            item->child(j)->setExpanded(true);
    }
    if (!select.isEmpty()) {
        const QList<QTreeWidgetItem *> found =
            tree->findItems(select, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) {
            std::fprintf(stderr, "nuvrel-screenshot: no entry %s\n", qPrintable(select));
            return 2;
        }
        window.liveUpdateCheckBox->setChecked(true);
        tree->setCurrentItem(found.first());
        tree->scrollToItem(found.first(), QAbstractItemView::PositionAtCenter);
    }
    // Run the event loop a moment: the window lays itself out (the status bar, made by the
    // first message, included) and the tree makes the buttons of the rows in sight.
    QTimer::singleShot(300, &app, &QApplication::quit);
    app.exec();
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "nuvrel-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
