#include "result_tree.h"

#include "check_marks.h"

#include "analysis/sibling_identity.h"

#include <QHash>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVector>

#include <algorithm>
#include <climits>

namespace {

const int kViewCodeButtonWidth = 80;
const int kViewCodeButtonHeight = 22;
// A docstring tooltip shows at most this many lines.
const int kTooltipLines = 20;

QString tooltipFor(const analysis::TreeEntry &entry)
{
    const analysis::RecordRef &record = entry.record;
    std::optional<QString> text;
    if (const analysis::NestedRecord *nested = record.asNested()) {
        // A variable or attribute shows its statement, a class or definition its docstring.
        if (nested->kind == analysis::SymbolKind::Variable
            || nested->kind == analysis::SymbolKind::Attribute)
            return entry.code;
        text = nested->docstring;
    } else if (const analysis::ClassRecord *cls = record.asClass())
        text = cls->docstring;
    else if (const analysis::FunctionRecord *function = record.asFunction())
        text = function->docstring;
    else if (const analysis::VariableRecord *variable = record.asVariable())
        return variable->code_segment.value_or(QString());
    if (!text)
        return QString();
    int end = -1;
    for (int line = 0; line < kTooltipLines; ++line) {
        end = text->indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0)
            return *text;
    }
    return text->left(end);
}

// Rows are made tall enough for their "View Code" button from the start, so a row does not
// change height when its button is made on demand.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), kViewCodeButtonHeight + 2));
        return size;
    }
};

// An entry that reads its texts, record and "View Code" text from the tree entry it was
// made for instead of copying them: a rebuild on a large file makes tens of thousands of
// entries per keystroke. Other data (check states) is stored as usual.
class ResultEntryItem : public QTreeWidgetItem {
public:
    ResultEntryItem(const analysis::TreeEntry *entry, int order)
        : QTreeWidgetItem(UserType), entry_(entry), order_(order)
    {
    }

    // Siblings sort by name when the tree asks for it, else back into source order.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const auto &that = static_cast<const ResultEntryItem &>(other);
        const auto *tree = static_cast<const ResultTree *>(treeWidget());
        if (tree && tree->sortByName()) {
            const int byName =
                entry_->name.compare(that.entry_->name, Qt::CaseInsensitive);
            if (byName != 0)
                return byName < 0;
        }
        return order_ < that.order_;
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0 && role == Qt::FontRole) {
            const auto *tree = static_cast<const ResultTree *>(treeWidget());
            if (tree && tree->markedItem() == this) {
                QFont font = tree->font();
                font.setBold(true);
                return font;
            }
        } else if (column == 0 && role == Qt::ToolTipRole) {
            return tooltipFor(*entry_);
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            switch (column) {
            case 0: return entry_->name;
            case 1: return analysis::symbolKindName(entry_->kind);
            case 2: return entry_->line;
            case 3: return entry_->parent;
            default: break;
            }
        } else if (role == ResultTree::RecordRole && column == 0) {
            return QVariant::fromValue(entry_->record);
        } else if (role == ResultTree::ViewCodeTextRole
                   && column == ResultTree::ViewCodeColumn) {
            const analysis::NestedRecord *nested = entry_->record.asNested();
            const auto *tree = static_cast<const ResultTree *>(treeWidget());
            if (nested && entry_->code.isNull() && tree)
                return tree->definitionCode(*nested);
            return entry_->code;
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const analysis::TreeEntry *entry_;
    int order_;  // place in the order the entries were built
};

// The lines an entry's mark covers: a class or function from its first to its last line,
// a variable on its located line (none when it was not located); by real nesting every
// entry its own lines, a variable's its assignment statement's.
void linesOf(const analysis::RecordRef &record, int *first, int *last)
{
    *first = *last = 0;
    if (const analysis::NestedRecord *nested = record.asNested()) {
        *first = nested->start_line;
        *last = nested->end_line;
    } else if (const analysis::ClassRecord *cls = record.asClass()) {
        *first = cls->start_line;
        *last = cls->end_line;
    } else if (const analysis::FunctionRecord *function = record.asFunction()) {
        *first = function->start_line;
        *last = function->end_line;
    } else if (const analysis::VariableRecord *variable = record.asVariable()) {
        if (variable->line_number)
            *first = *last = *variable->line_number;
    }
}

}  // namespace

ResultTree::ResultTree(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Line"),
                     QStringLiteral("Parent"), QStringLiteral("View Code")});
    const int widths[] = {300, 100, 70, 200, 100};
    for (int column = 0; column < 5; ++column)
        setColumnWidth(column, widths[column]);
    // All rows have the same height: the view then lays out thousands of rows without
    // asking each one for its size.
    setUniformRowHeights(true);
    setItemDelegate(new RowDelegate(this));

    // Rows coming into sight get their "View Code" buttons (a resize: resizeEvent).
    connect(this, &QTreeWidget::itemCollapsed, this, &ResultTree::addButtonsToVisibleRows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultTree::addButtonsToVisibleRows);
    connect(this, &QTreeWidget::itemExpanded, this, [this] {
        if (!quiet_)
            addButtonsToVisibleRows();
    });
}

ResultTree::~ResultTree()
{
    // The view emits while it is torn down (its selection and scroll bar); by then this is
    // no longer a ResultTree, so no notification may reach its members.
    disconnect(this, nullptr, this, nullptr);
    verticalScrollBar()->disconnect(this);
    // The entries read from entries_ and analyzer_: let them go first.
    clear();
}

void ResultTree::populate(std::shared_ptr<analysis::PythonCodeAnalyzer> analyzer)
{
    // By real nesting the definitions' code is cut out when asked for (definitionCode).
    std::vector<analysis::TreeEntry> entries = analysis::buildResultTree(
        *analyzer, showModuleFunctions_, analyzer->filing != analysis::Filing::ByNesting);
    ViewState kept;
    if (keepExpanded_)
        kept = saveViewState();

    // The entries are built detached and handed to the tree in one call: inserting them one
    // by one into a shown tree costs time proportional to the tree's size per entry.
    std::vector<Row> rows;
    QList<QTreeWidgetItem *> topLevel;
    topLevel.reserve(static_cast<int>(entries.size()));
    rows_.swap(rows);
    for (const analysis::TreeEntry &entry : entries)
        topLevel.append(createNode(entry, nullptr));
    rows.swap(rows_);

    setUpdatesEnabled(false);
    marked_ = nullptr;
    hiddenRows_.clear();
    clear();
    // Only now may the old entries' data go: the old rows read from it until clear().
    entries_ = std::move(entries);
    analyzer_ = std::move(analyzer);
    rows_ = std::move(rows);
    addTopLevelItems(topLevel);
    if (sortByName_)
        sortEntries();
    if (keepExpanded_)
        restoreViewState(kept);
    if (!filterText_.isEmpty())
        applyFilter();
    else
        filterMatches_ = static_cast<int>(rows_.size());
    setUpdatesEnabled(true);
    if (markLine_ > 0)
        markLine(markLine_);
    addButtonsToVisibleRows();
    emit filterCountChanged(filterMatches_, entryCount());
}

QString ResultTree::definitionCode(const analysis::NestedRecord &record) const
{
    return analyzer_ ? analyzer_->get_code_segment(record.start_line, record.end_line)
                     : QString();
}

analysis::RecordRef ResultTree::recordOf(const QTreeWidgetItem *item)
{
    return item->data(0, RecordRole).value<analysis::RecordRef>();
}

QTreeWidgetItem *ResultTree::createNode(const analysis::TreeEntry &entry,
                                        QTreeWidgetItem *parent)
{
    // Step 1 (the variable's line and text) was done by buildResultTree; the entry shows
    // `entry`'s texts and carries its record and "View Code" text (ResultEntryItem).
    const int order = static_cast<int>(rows_.size());
    QTreeWidgetItem *item = new ResultEntryItem(&entry, order);
    Row row{&entry, item, -1, 0, 0};
    if (parent) {
        parent->addChild(item);
        // The parent is the nearest earlier row at the level above: walk up from the last.
        for (int up = order - 1; up >= 0; up = rows_[up].parent) {
            if (rows_[up].item == parent) {
                row.parent = up;
                break;
            }
        }
    }
    linesOf(entry.record, &row.firstLine, &row.lastLine);
    rows_.push_back(row);
    // Attaching the record is where check marks come in; the entry is detached, so the
    // tree's item-changed notification does not fire: the hook runs in its place.
    entryRecordAttached(item);
    // The button is made when the row first comes into sight (addButtonsToVisibleRows).
    for (const analysis::TreeEntry &child : entry.children)
        createNode(child, item);
    return item;
}

void ResultTree::entryRecordAttached(QTreeWidgetItem *item)
{
    // What the check-mark handler does when an entry's record is attached while the tree
    // fills: the new entry has no children yet, and every sibling before it reads unchecked
    // (a parent only ever got an unchecked box this way), so the parent gets an unchecked
    // box. Done directly, it costs nothing per sibling.
    if (QTreeWidgetItem *parent = item->parent())
        parent->setCheckState(0, Qt::Unchecked);
}

void ResultTree::propagateCheckMarks(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    {
        // Blocked so the states set below do not run the handler again. The model is quiet
        // too: for each entry it announces, the view searches its visible rows, which adds
        // up for a class with many methods; one repaint afterwards does the same job.
        const QSignalBlocker treeBlocker(this);
        const QSignalBlocker modelBlocker(model());
        check_marks::propagate(item);
    }
    viewport()->update();
}

void ResultTree::resizeEvent(QResizeEvent *event)
{
    // Called for the viewport's new size.
    QTreeWidget::resizeEvent(event);
    addButtonsToVisibleRows();
}

void ResultTree::addButtonsToVisibleRows()
{
    const int bottom = viewport()->height();
    for (QTreeWidgetItem *item = itemAt(0, 0); item; item = itemBelow(item)) {
        if (visualItemRect(item).top() >= bottom)
            break;
        addCodeViewButton(item);
    }
}

QPushButton *ResultTree::addCodeViewButton(QTreeWidgetItem *treeItem)
{
    if (auto *existing = qobject_cast<QPushButton *>(itemWidget(treeItem, ViewCodeColumn)))
        return existing;
    auto *button = new QPushButton(QStringLiteral("View Code"));
    button->setFixedSize(kViewCodeButtonWidth, kViewCodeButtonHeight);
    const QString name = treeItem->text(0);
    const QString code = treeItem->data(ViewCodeColumn, ViewCodeTextRole).toString();
    int firstLine = 0;
    int lastLine = 0;
    linesOf(recordOf(treeItem), &firstLine, &lastLine);
    firstLine = std::max(firstLine, 1);
    connect(button, &QPushButton::clicked, this, [this, name, code, firstLine] {
        emit viewCodeRequested(name, code, firstLine);
    });
    setItemWidget(treeItem, ViewCodeColumn, button);
    return button;
}

// --- View options ----------------------------------------------------------------------------

void ResultTree::expandQuietly(QTreeWidgetItem *item)
{
    if (item->isExpanded())
        return;
    const bool wasQuiet = quiet_;
    quiet_ = true;
    item->setExpanded(true);
    quiet_ = wasQuiet;
}

void ResultTree::expandAllEntries()
{
    // expandAll() announces each expansion from inside its layout pass; looking for rows in
    // sight there would start a layout within the layout.
    const bool wasQuiet = quiet_;
    quiet_ = true;
    expandAll();
    quiet_ = wasQuiet;
    addButtonsToVisibleRows();
}

void ResultTree::collapseAllEntries()
{
    collapseAll();
    addButtonsToVisibleRows();
}

std::vector<quint64> ResultTree::rowPaths() const
{
    // A path is kept as a 64-bit hash of its parts: a rebuild compares thousands of them
    // and no string need be made.
    auto mix = [](quint64 seed, quint64 value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed * 0xff51afd7ed558ccdULL;
    };
    std::vector<quint64> paths;
    paths.reserve(rows_.size());
    analysis::SiblingOrdinals ordinals;
    ordinals.reserve(static_cast<int>(rows_.size()));
    for (const Row &row : rows_) {
        const analysis::TreeEntry &entry = *row.entry;
        const quint64 parentPath = row.parent >= 0 ? paths[row.parent] : 0x5bd1e995ULL;
        const int ordinal = ordinals.next(row.parent, entry.kind, entry.name);
        paths.push_back(mix(mix(mix(parentPath, quint64(entry.kind)), qHash(entry.name)),
                            static_cast<quint64>(ordinal)));
    }
    return paths;
}

ResultTree::ViewState ResultTree::saveViewState() const
{
    ViewState state;
    state.scroll = verticalScrollBar()->value();
    const QList<QTreeWidgetItem *> selection = selectedItems();
    QTreeWidgetItem *selected = selection.isEmpty() ? nullptr : selection.first();
    bool anyExpanded = false;
    for (const Row &row : rows_)
        anyExpanded = anyExpanded || (row.item->childCount() > 0 && row.item->isExpanded());
    if (!anyExpanded && !selected)
        return state;
    const std::vector<quint64> paths = rowPaths();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QTreeWidgetItem *item = rows_[i].item;
        if (item->childCount() > 0 && item->isExpanded())
            state.expanded.insert(paths[i]);
        if (item == selected) {
            state.selected = paths[i];
            state.hasSelection = true;
        }
    }
    return state;
}

void ResultTree::restoreViewState(const ViewState &state)
{
    if (rows_.empty() || (state.expanded.isEmpty() && !state.hasSelection))
        return;
    const std::vector<quint64> paths = rowPaths();
    // A delayed layout is pending after the rebuild, so each expansion only records itself.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const quint64 path = paths[i];
        QTreeWidgetItem *item = rows_[i].item;
        if (item->childCount() > 0 && state.expanded.contains(path))
            expandQuietly(item);
        if (state.hasSelection && path == state.selected) {
            // Navigation follows selections the user makes, not this one.
            restoringSelection_ = true;
            setCurrentItem(item);
            restoringSelection_ = false;
        }
    }
    executeDelayedItemsLayout();
    updateGeometries();
    verticalScrollBar()->setValue(state.scroll);
}

void ResultTree::setSortByName(bool on)
{
    if (sortByName_ == on)
        return;
    sortByName_ = on;
    sortEntries();
    addButtonsToVisibleRows();
}

void ResultTree::sortEntries()
{
    // ResultEntryItem::operator< reads sortByName_: by name, or by the order of building.
    // The model sorts stably and moves the rows' expansion, selection and check states.
    sortItems(0, Qt::AscendingOrder);
}

void ResultTree::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == filterText_)
        return;
    filterText_ = trimmed;
    setUpdatesEnabled(false);
    if (filterText_.isEmpty()) {
        clearFilter();
        collapseAll();
        filterMatches_ = entryCount();
    } else {
        applyFilter();
    }
    setUpdatesEnabled(true);
    addButtonsToVisibleRows();
    emit filterCountChanged(filterMatches_, entryCount());
}

void ResultTree::clearFilter()
{
    for (const QPersistentModelIndex &index : hiddenRows_) {
        if (index.isValid())
            setRowHidden(index.row(), index.parent(), false);
    }
    hiddenRows_.clear();
}

void ResultTree::applyFilter()
{
    // With a layout pending, each expansion below only records itself; otherwise each one
    // would lay out the rows below it at once.
    scheduleDelayedItemsLayout();
    clearFilter();
    const QStringList parts = filterText_.split(QLatin1Char('.'));
    const int n = static_cast<int>(rows_.size());
    // A row matches when its name holds the last part and its ancestors, nearest first,
    // hold the parts before it. A row is shown when it or a descendant matches.
    std::vector<char> shown(static_cast<std::size_t>(n), 0);
    int matches = 0;
    for (int i = 0; i < n; ++i) {
        bool match = true;
        int at = i;
        for (int part = parts.size() - 1; part >= 0 && match; --part) {
            if (at < 0) {
                match = false;
                break;
            }
            match = rows_[at].entry->name.contains(parts[part], Qt::CaseInsensitive);
            at = rows_[at].parent;
        }
        if (!match)
            continue;
        ++matches;
        // Parents come before their children, so an ancestor already shown has all of
        // its own ancestors shown and expanded.
        for (int up = i; up >= 0 && !shown[up]; up = rows_[up].parent) {
            shown[up] = 1;
            if (up != i)
                expandQuietly(rows_[up].item);
        }
    }
    filterMatches_ = matches;

    // Hiding a row hides everything under it: only rows whose parent is shown are hidden.
    for (int i = 0; i < n; ++i) {
        if (shown[i])
            continue;
        const int parent = rows_[i].parent;
        if (parent >= 0 && !shown[parent])
            continue;
        const QModelIndex index = indexFromItem(rows_[i].item);
        setRowHidden(index.row(), index.parent(), true);
        hiddenRows_.emplace_back(index);
    }
}

void ResultTree::markLine(int line)
{
    markLine_ = line;
    QTreeWidgetItem *best = nullptr;
    if (line > 0) {
        // The innermost entry holds the fewest lines; of equal ones the deeper, then the
        // first.
        int bestSpan = INT_MAX;
        int bestDepth = -1;
        for (const Row &row : rows_) {
            if (row.firstLine == 0 || line < row.firstLine || line > row.lastLine)
                continue;
            const int span = row.lastLine - row.firstLine;
            int depth = 0;
            for (int up = row.parent; up >= 0; up = rows_[up].parent)
                ++depth;
            if (span < bestSpan || (span == bestSpan && depth > bestDepth)) {
                best = row.item;
                bestSpan = span;
                bestDepth = depth;
            }
        }
    }
    if (best == marked_)
        return;
    QTreeWidgetItem *previous = marked_;
    marked_ = best;
    if (previous)
        update(indexFromItem(previous));
    if (!best)
        return;
    for (QTreeWidgetItem *up = best->parent(); up; up = up->parent())
        expandQuietly(up);
    update(indexFromItem(best));
    scrollToItem(best);
    addButtonsToVisibleRows();
}
