#include "result_tree.h"

#include "check_marks.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

const int kViewCodeButtonWidth = 80;
const int kViewCodeButtonHeight = 22;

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
    explicit ResultEntryItem(const analysis::TreeEntry *entry)
        : QTreeWidgetItem(UserType), entry_(entry)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            switch (column) {
            case 0: return entry_->name;
            case 1: return entry_->type;
            case 2: return entry_->line;
            case 3: return entry_->parent;
            default: break;
            }
        } else if (role == ResultTree::RecordRole && column == 0) {
            return QVariant::fromValue(entry_->record);
        } else if (role == ResultTree::ViewCodeTextRole
                   && column == ResultTree::ViewCodeColumn) {
            return entry_->code;
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const analysis::TreeEntry *entry_;
};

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
    connect(this, &QTreeWidget::itemExpanded, this, &ResultTree::addButtonsToVisibleRows);
    connect(this, &QTreeWidget::itemCollapsed, this, &ResultTree::addButtonsToVisibleRows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ResultTree::addButtonsToVisibleRows);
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
    std::vector<analysis::TreeEntry> entries = analysis::buildResultTree(*analyzer);

    // The entries are built detached and handed to the tree in one call: inserting them one
    // by one into a shown tree costs time proportional to the tree's size per entry.
    QList<QTreeWidgetItem *> topLevel;
    topLevel.reserve(static_cast<int>(entries.size()));
    for (const analysis::TreeEntry &entry : entries)
        topLevel.append(createNode(entry, nullptr));

    setUpdatesEnabled(false);
    clear();
    // Only now may the old entries' data go: the old rows read from it until clear().
    entries_ = std::move(entries);
    analyzer_ = std::move(analyzer);
    addTopLevelItems(topLevel);
    setUpdatesEnabled(true);
    addButtonsToVisibleRows();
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
    QTreeWidgetItem *item = new ResultEntryItem(&entry);
    if (parent)
        parent->addChild(item);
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
    connect(button, &QPushButton::clicked, this,
            [this, name, code] { emit viewCodeRequested(name, code); });
    setItemWidget(treeItem, ViewCodeColumn, button);
    return button;
}
