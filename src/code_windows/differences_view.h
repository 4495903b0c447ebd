#pragma once
// The differences shown in the compare window: line marks in its two fields and, below
// them, the list of structural changes (or a side's syntax error in its place). The left
// field holds the old text, the right field the new one.

#include "compare/line_diff.h"
#include "compare/text_comparison.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QModelIndex;
class QRect;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QTreeView;
class QWidget;
class ChangeListModel;

// The background of a marked line: translucent, so that it tints whatever background the
// theme gives the field and the theme's text colour stays readable on it.
QColor differenceMarkColour(analysis::LineChangeKind kind);

// The compare window's differences are made on a thread of their own: the window's thread
// only takes the texts out of the fields, fills the list's model (which makes rows only as
// they are painted) and paints the marks of the lines in view, so typing and scrolling go on
// while two large texts are compared.
class DifferencesView : public QObject {
    Q_OBJECT
public:
    // Columns of the change list.
    enum Column { KindColumn, IdentityColumn, ChangeColumn, OldLineColumn, NewLineColumn };
    // The change list's roles for the line numbers to go to (none where there is none).
    enum Role { OldLineRole = Qt::UserRole, NewLineRole };

    // How long after an edit the differences are made again: a key typed on its own shows
    // its differences soon. Keys typed in a quick run (each within kTypingRunDelayMs of the
    // one before) wait the longer pause after the last of them: a comparison started
    // between them would only be overtaken by the next key (and dropped, see refresh),
    // taking the processor from the keys meanwhile.
    static constexpr int kRefreshDelayMs = 50;
    static constexpr int kTypingRunDelayMs = 150;
    // A run of marked lines in a field: lines [first, first + count), from 1.
    struct MarkRun {
        int first = 0;
        int count = 0;
        analysis::LineChangeKind kind = analysis::LineChangeKind::Changed;
    };

    // `oldEdit` and `newEdit` must outlive the view; the panel is made a child of `parent`.
    DifferencesView(QTextEdit *oldEdit, QTextEdit *newEdit, QWidget *parent);
    ~DifferencesView() override;

    // The widget that goes below the fields: the change list, or the error text in its
    // place. Hidden while differences are not shown.
    QWidget *panel() const;
    QTreeView *changeList() const { return changeList_; }
    QLabel *errorLabel() const { return errorLabel_; }

    // Showing compares the fields at once and then after every edit; hiding removes every
    // mark and hides the panel. Neither touches the texts or their undo history.
    void setShown(bool shown);
    bool isShown() const { return shown_; }

    // Starts comparing the fields now (what the edit timer runs); `updated` follows once
    // the list and the marks show the result. A comparison asked for while one runs
    // follows it; the running one's result is dropped if a field was edited meanwhile
    // (its marks would be those of lines since moved).
    void refresh();
    // The pause after an edit on its own before comparing again (kRefreshDelayMs at first);
    // the pause after keys in a quick run is never shorter.
    void setRefreshDelay(int milliseconds);
    // True while a comparison runs.
    bool isBusy() const { return busy_; }
    // Lists the changes by real nesting or by depth (the main window's "Show Real
    // Nesting"); a shown list is made again once the comparison running ends.
    void setFiling(analysis::Filing filing);
    // The runs of marked lines of one of the two fields, in line order, none overlapping.
    const std::vector<MarkRun> &marks(const QTextEdit *edit) const;

signals:
    // The list and every mark show the texts as they were when the comparison started.
    void updated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Delivery;
    void fieldEdited(bool oldSide);
    void compared(analysis::TextComparison &comparison);
    // Paints the marks of the lines in `area` of the field's viewport, below its text.
    void paintMarks(QTextEdit *edit, const QRect &area) const;
    // The structural changes, or the syntax errors (and a failure of the line difference)
    // in their place.
    void listChanges(analysis::StructureDiff &&diff, const std::optional<QString> &lineError);
    void showDefinition(const QModelIndex &index);
    void clearMarks();

    QTextEdit *oldEdit_;
    QTextEdit *newEdit_;
    QStackedWidget *panel_;
    QTreeView *changeList_;
    ChangeListModel *model_;
    QLabel *errorLabel_;
    QTimer *refreshTimer_;
    int refreshDelayMs_ = kRefreshDelayMs;
    QElapsedTimer lastEdit_;
    bool shown_ = false;
    bool oldDirty_ = true;
    bool newDirty_ = true;
    bool busy_ = false;      // a comparison runs on its thread
    bool pending_ = false;   // another was asked for meanwhile
    int generation_ = 0;     // bumped when the shown state changes: older results are dropped
    int edits_ = 0;          // counts the fields' edits: a result older than one is dropped
    analysis::Filing filing_ = analysis::Filing::ByDepth;  // handed to the comparer per run
    std::shared_ptr<analysis::TextComparer> comparer_;
    std::shared_ptr<Delivery> delivery_;
    std::vector<MarkRun> oldMarks_;
    std::vector<MarkRun> newMarks_;
};
