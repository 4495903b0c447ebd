#pragma once
// The result tree: one entry per class, method and variable of an analysis, with check
// boxes where check marks reach them and a "View Code" button on every row that has been in
// sight. The entries read their texts from the analysis they were made from, which the tree
// keeps alive as long as they exist.

#include "analysis/analysis_run.h"

#include <QPersistentModelIndex>
#include <QSet>
#include <QStringList>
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
    // located lines). The view options below then apply to the new entries: module
    // functions, kept expansion, selection and scroll position, sorting, the filter and
    // the cursor's mark.
    void populate(std::shared_ptr<analysis::PythonCodeAnalyzer> analyzer);

    // --- View options (all off or empty at start-up) ---------------------------------
    // Module-level functions as top-level "Function" entries; takes effect at the next
    // populate().
    void setShowModuleFunctions(bool on) { showModuleFunctions_ = on; }
    bool showModuleFunctions() const { return showModuleFunctions_; }

    // A rebuild restores the expanded entries, the selected entry and the scroll position,
    // matching entries by their path of names.
    void setKeepExpandedEntries(bool on) { keepExpanded_ = on; }
    bool keepExpandedEntries() const { return keepExpanded_; }
    // True while a rebuild restores the selection: that is not the user choosing an entry.
    bool isRestoringSelection() const { return restoringSelection_; }

    // Siblings in name order (case-insensitive, stable), or back in source order.
    void setSortByName(bool on);
    bool sortByName() const { return sortByName_; }

    // Shows only the entries whose names contain the filter (case-insensitive) and their
    // ancestors, expanded so each match can be seen. Dots match part by part down a path
    // of entries ("A.b": a name holding "b" directly under one holding "A"). An empty
    // filter shows every entry again, collapsed. Check states and records are untouched.
    void setFilterText(const QString &text);
    QString filterText() const { return filterText_; }
    int filterMatchCount() const { return filterMatches_; }
    int entryCount() const { return static_cast<int>(rows_.size()); }

    // Follow Cursor: marks (in bold) the innermost entry whose lines hold `line` (a class
    // or function from its first to its last line, a variable on its located line),
    // expanding its ancestors and scrolling it into view; 0 clears the mark. The selection
    // and current entry are never changed. The line is marked again after a rebuild.
    void markLine(int line);
    QTreeWidgetItem *markedItem() const { return marked_; }

    void expandAllEntries();
    void collapseAllEntries();

    // The record an entry carries.
    static analysis::RecordRef recordOf(const QTreeWidgetItem *item);

    // A class's or definition's code, by real nesting: cut out of the shown analysis when
    // its "View Code" text is first asked for rather than for every entry at each rebuild.
    // The analysis never changes, so the text is the one the entry was made with.
    QString definitionCode(const analysis::NestedRecord &record) const;

    // The "View Code" button of a row, made now if the row has none yet.
    QPushButton *addCodeViewButton(QTreeWidgetItem *treeItem);

    // After `item`'s data in `column` changed: spreads a change of its check state one
    // level down and one level up (check_marks::propagate), announcing nothing on the way.
    void propagateCheckMarks(QTreeWidgetItem *item, int column);

signals:
    // A row's "View Code" button was pressed: the entry's name, its fixed text and the line
    // of the file that text starts on (1 for a variable whose line was not located).
    void viewCodeRequested(const QString &name, const QString &code, int firstLine);
    // The filter or the entries changed: how many entries match and how many there are.
    void filterCountChanged(int matches, int total);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // One entry in the order the tree was built (parents before their children).
    struct Row {
        const analysis::TreeEntry *entry;
        QTreeWidgetItem *item;
        int parent;  // index in rows_, -1 at the top level
        int firstLine;
        int lastLine;  // 0 when the entry stands on no line
    };
    // What a rebuild brings back with Keep Expanded Entries.
    struct ViewState {
        QSet<quint64> expanded;
        quint64 selected = 0;
        bool hasSelection = false;
        int scroll = 0;
    };

    // The path of names of every row (as a hash), a repeated name among siblings of one
    // kind told apart by its order among them.
    std::vector<quint64> rowPaths() const;
    ViewState saveViewState() const;
    void restoreViewState(const ViewState &state);
    void applyFilter();
    void clearFilter();
    void sortEntries();
    // Expands `item` without the per-item work of itemExpanded (buttons for rows in sight).
    void expandQuietly(QTreeWidgetItem *item);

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
    std::vector<Row> rows_;

    bool showModuleFunctions_ = false;
    bool keepExpanded_ = false;
    bool sortByName_ = false;
    bool restoringSelection_ = false;
    // While set, expanding rows does not look for rows in sight after each one.
    bool quiet_ = false;

    QString filterText_;
    int filterMatches_ = 0;
    std::vector<QPersistentModelIndex> hiddenRows_;  // rows the filter hid

    int markLine_ = 0;
    QTreeWidgetItem *marked_ = nullptr;
};
