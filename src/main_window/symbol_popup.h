#pragma once
// "Go to Symbol in Project": a filter field over the project's symbol index and the best
// matches below it, searched again on every keystroke. Choosing a row (Enter, double
// click) reports its file and line; Escape closes the popup.

#include <QDialog>
#include <QString>
#include <QTimer>

namespace analysis {
class SymbolIndex;
}
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class SymbolPopup : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxRows = 200;

    // `index` must outlive the popup; file names are shown relative to `root`.
    SymbolPopup(const analysis::SymbolIndex &index, QWidget *parent);

    void setRoot(const QString &root) { root_ = root; }
    // Searches again with the current filter (the index changed).
    void refresh();
    // The same for an index that keeps changing (files indexed, re-indexed by the
    // watcher): at once if the last search is a while ago, else once at the end of that
    // while. A query and refill per file would freeze the window for seconds.
    void refreshSoon();
    static constexpr int kRefreshMs = 250;

    QLineEdit *filterEdit = nullptr;
    QTreeWidget *symbolList = nullptr;
    QLabel *countLabel = nullptr;

signals:
    void symbolChosen(const QString &file, int line);
    // The list was filled again.
    void refreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(QTreeWidgetItem *item);

    const analysis::SymbolIndex &index_;
    QString root_;
    QTimer throttle_;           // runs for kRefreshMs after each search
    bool refreshDue_ = false;   // the index changed while it ran
};
