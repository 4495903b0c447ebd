#pragma once
// "Go to Symbol in Project": a filter field over the project's symbol index and the best
// matches below it, searched again on every keystroke. Choosing a row (Enter, double
// click) reports its file and line; Escape closes the popup.

#include <QDialog>
#include <QString>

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

    QLineEdit *filterEdit = nullptr;
    QTreeWidget *symbolList = nullptr;
    QLabel *countLabel = nullptr;

signals:
    void symbolChosen(const QString &file, int line);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(QTreeWidgetItem *item);

    const analysis::SymbolIndex &index_;
    QString root_;
};
