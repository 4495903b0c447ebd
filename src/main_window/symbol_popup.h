#pragma once
// "Go to Symbol in Project": a filter field over the project's symbol index and the best
// matches below it, searched again on every keystroke, the characters the query matched in
// bold. Choosing a row (Enter, double click) reports its file and line; Escape closes the
// popup.
//
// A search runs in steps of a few milliseconds with the event loop between them, so no key
// waits for one: a key that comes while a search runs drops it and starts its own (narrowed
// from the last search done when it lengthens it). Enter finishes the search of the text
// typed before it opens the best match.

#include "index/symbol_index.h"

#include <QDialog>
#include <QString>
#include <QTimer>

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
    // The file in the editor: its symbols come first among equal matches.
    void setEditorFile(const QString &path) { editorFile_ = path; }
    // How long a step of the search may run before the event loop has its turn (a test
    // makes it 0: every search then takes many steps).
    void setStepMs(double ms) { stepMs_ = ms; }
    static constexpr double kStepMs = 4;
    // A cell's role with the places (QVector<int>) of its text's characters shown in bold.
    static constexpr int kMatchedRole = Qt::UserRole + 2;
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
    // The list was filled again: a search ended.
    void refreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchOn();
    void fill();
    void choose(QTreeWidgetItem *item);

    const analysis::SymbolIndex &index_;
    analysis::SymbolSearch search_;
    QTimer nextStep_;
    double stepMs_ = kStepMs;
    QString root_;
    QString editorFile_;
    QTimer throttle_;           // runs for kRefreshMs after each search
    bool refreshDue_ = false;   // the index changed while it ran
};
