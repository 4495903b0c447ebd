#include "check_marks.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace check_marks {

void propagate(QTreeWidgetItem *item)
{
    // An entry without a check box reads as unchecked.
    const Qt::CheckState state = item->checkState(0);
    if (item->childCount() > 0 && state != Qt::PartiallyChecked) {
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, state);
    }

    QTreeWidgetItem *parent = item->parent();
    if (!parent)
        return;
    int counted = 0;
    const int siblings = parent->childCount();
    for (int i = 0; i < siblings; ++i) {
        if (parent->child(i)->checkState(0) != Qt::Unchecked)
            ++counted;  // partially checked counts as checked
    }
    if (counted == siblings)
        parent->setCheckState(0, Qt::Checked);
    else if (counted > 0)
        parent->setCheckState(0, Qt::PartiallyChecked);
    else
        parent->setCheckState(0, Qt::Unchecked);
}

QStringList checkedTexts(const QTreeWidget *tree)
{
    QStringList texts;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it) {
        if ((*it)->checkState(0) == Qt::Checked)
            texts.append((*it)->text(0));
    }
    return texts;
}

bool anyUnchecked(const QTreeWidget *tree)
{
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it) {
        if ((*it)->checkState(0) != Qt::Checked)
            return true;
    }
    return false;
}

void setAll(QTreeWidget *tree, Qt::CheckState state)
{
    {
        // Each announced change makes the view look up the entry's row among the visible
        // ones; over a big tree that adds up to quadratic work, so announce nothing.
        const QSignalBlocker treeBlocker(tree);
        const QSignalBlocker modelBlocker(tree->model());
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            (*it)->setCheckState(0, state);
    }
    tree->viewport()->update();
}

}  // namespace check_marks
