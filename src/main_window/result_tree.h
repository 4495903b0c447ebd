#pragma once
// The result tree: one entry per class, method and variable of an analysis, with check
// boxes where check marks reach them and a "View Code" button on every row that has been in
// sight. The entries read their texts from the analysis they were made from, which the tree
// keeps alive as long as they exist.

#include "analysis/analysis_run.h"

#include <QTreeWidget>

#include <memory>
#include <vector>

class QPushButton;

class ResultTree : public QTreeWidget {
    Q_OBJECT

public:
    // Roles of column 0 (the entry's record, analysis::RecordRef) and of the "View Code"
    // column (the text its button shows, fixed when the entry is made).
    static constexpr int RecordRole = Qt::UserRole;
    static constexpr int ViewCodeTextRole = Qt::UserRole + 1;
    static constexpr int ViewCodeColumn = 4;

    explicit ResultTree(QWidget *parent = nullptr);
    ~ResultTree() override;

    // Replaces the entries by those of `analyzer`'s classes, methods and variables, all
    // collapsed and none selected. Updates the shown variable records in place (their
    // located lines).
    void populate(std::shared_ptr<analysis::PythonCodeAnalyzer> analyzer);

    // The record an entry carries.
    static analysis::RecordRef recordOf(const QTreeWidgetItem *item);

    // The "View Code" button of a row, made now if the row has none yet.
    QPushButton *addCodeViewButton(QTreeWidgetItem *treeItem);

    // After `item`'s data in `column` changed: spreads a change of its check state one
    // level down and one level up (check_marks::propagate), announcing nothing on the way.
    void propagateCheckMarks(QTreeWidgetItem *item, int column);

signals:
    // A row's "View Code" button was pressed: the entry's name and its fixed text.
    void viewCodeRequested(const QString &name, const QString &code);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Makes an entry (and, under it, its children's entries), appended to `parent` when
    // there is one. Entries are made outside the tree and start collapsed; they read from
    // `entry`, which must outlive them.
    QTreeWidgetItem *createNode(const analysis::TreeEntry &entry, QTreeWidgetItem *parent);
    // Runs, for every entry as it is built, what attaching its record does to check
    // marks. `item` is already under its parent entry (if any); the tree itself is not
    // shown the entry yet.
    void entryRecordAttached(QTreeWidgetItem *item);
    // Gives the rows the user can currently see their "View Code" buttons; rows out of
    // sight get theirs when they scroll or expand into view.
    void addButtonsToVisibleRows();

    // What the entries show and the analyser whose records they point into; both live as
    // long as the entries do.
    std::vector<analysis::TreeEntry> entries_;
    std::shared_ptr<analysis::PythonCodeAnalyzer> analyzer_;
};
