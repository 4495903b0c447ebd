#pragma once
// Where Qt's layout of a text document stands.

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Qt lays a document out from the top down, part of it at once and the rest from a timer:
// until it is done, the first line has a layout and the last has none. (A document never
// laid out, in a field not yet shown, has none on its first line either.)
inline bool layoutUnfinished(const QTextDocument &document)
{
    return document.firstBlock().layout()->lineCount() > 0
        && document.lastBlock().layout()->lineCount() == 0;
}
