#pragma once
// Check marks of the result tree: how a change of one entry spreads one level down and one
// level up, and whole-tree operations.

#include <QStringList>
#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

namespace check_marks {

// After `item`'s column-0 data changed: an entry with children that is checked or unchecked
// passes its state to its direct children; the parent (if any) becomes checked, partially
// checked or unchecked by how many of its children read as other than unchecked. The
// caller blocks the tree's notifications so these writes do not come back here.
void propagate(QTreeWidgetItem *item);

// Column-0 texts of the entries that are checked (not partially), top-down.
QStringList checkedTexts(const QTreeWidget *tree);

// True when the tree has an entry that is not checked.
bool anyUnchecked(const QTreeWidget *tree);

// Gives every entry `state`, in one pass, without the tree or its model announcing each
// entry; the view is repainted once afterwards.
void setAll(QTreeWidget *tree, Qt::CheckState state);

}  // namespace check_marks
