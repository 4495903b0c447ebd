#pragma once
// The differences shown in the compare window: line marks in its two fields and, below
// them, the list of structural changes (or a side's syntax error in its place). The left
// field holds the old text, the right field the new one.

#include "compare/line_diff.h"
#include "compare/text_comparison.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The background of a marked line: translucent, so that it tints whatever background the
// theme gives the field and the theme's text colour stays readable on it.
QColor differenceMarkColour(analysis::LineChangeKind kind);

class DifferencesView : public QObject {
    Q_OBJECT
public:
    // Columns of the change list.
    enum Column { KindColumn, IdentityColumn, ChangeColumn, OldLineColumn, NewLineColumn };

    // How long edits are gathered before the differences are made again: a burst of
    // keystrokes costs one comparison, and a pause in typing shows its result.
    static constexpr int kRefreshDelayMs = 150;

    // `oldEdit` and `newEdit` must outlive the view; the panel is made a child of `parent`.
    DifferencesView(QTextEdit *oldEdit, QTextEdit *newEdit, QWidget *parent);

    // The widget that goes below the fields: the change list, or the error text in its
    // place. Hidden while differences are not shown.
    QWidget *panel() const;
    QTreeWidget *changeList() const { return changeList_; }
    QLabel *errorLabel() const { return errorLabel_; }

    // Showing compares the fields at once and then after every edit; hiding removes every
    // mark and hides the panel. Neither touches the texts or their undo history.
    void setShown(bool shown);
    bool isShown() const { return shown_; }

    // Compares the fields now (what the edit timer runs).
    void refresh();

    // Lists the changes by real nesting or by depth (the main window's "Show Real
    // Nesting"); a shown list is made again at once.
    void setFiling(analysis::Filing filing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fieldEdited(bool oldSide);
    void markLines(const analysis::LineDiff &diff);
    // The structural changes, or the syntax errors (and a failure of the line difference)
    // in their place.
    void listChanges(const analysis::StructureDiff &diff,
                     const std::optional<QString> &lineError);
    void showDefinition(QTreeWidgetItem *item);
    void clearMarks();

    QTextEdit *oldEdit_;
    QTextEdit *newEdit_;
    QStackedWidget *panel_;
    QTreeWidget *changeList_;
    QLabel *errorLabel_;
    QTimer *refreshTimer_;
    bool shown_ = false;
    bool oldDirty_ = true;
    bool newDirty_ = true;
    analysis::TextComparer comparer_;
};
