#pragma once
// A structure outline written out whole, one line per definition with every field and link,
// so that two outlines compare as texts and a difference reads as the line that differs.

#include "compare/structure_diff.h"

#include <QString>
#include <QPair>
#include <QStringList>

#include <algorithm>

inline QString dumpOutline(const analysis::StructureOutline &outline)
{
    QStringList lines;
    if (outline.error) {
        lines << QStringLiteral("error %1:%2 %3")
                     .arg(outline.error->line)
                     .arg(outline.error->column)
                     .arg(outline.error->message);
    }
    lines << QStringLiteral("first %1").arg(outline.firstTopLevel);
    for (size_t i = 0; i < outline.definitions.size(); ++i) {
        const analysis::Definition &d = outline.definitions[i];
        lines << QStringLiteral("%1 %2 %3 line=%4 parent=%5 child=%6 next=%7 attrs=[%8] text=%9")
                     .arg(i)
                     .arg(analysis::symbolKindName(d.kind), d.name,
                          d.line ? QString::number(*d.line) : QStringLiteral("-"))
                     .arg(d.parent)
                     .arg(d.firstChild)
                     .arg(d.nextSibling)
                     .arg(d.attributes.join(QLatin1Char(',')),
                          d.text ? *d.text : QStringLiteral("<none>"));
    }
    return lines.join(QLatin1Char('\n'));
}

// The first line where two dumps differ, each with its number, for a failure to show.
inline QPair<QString, QString> firstDifference(const QString &actual, const QString &expected)
{
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList b = expected.split(QLatin1Char('\n'));
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString left = i < a.size() ? a[i] : QStringLiteral("<end>");
        const QString right = i < b.size() ? b[i] : QStringLiteral("<end>");
        if (left != right)
            return {QStringLiteral("%1: %2").arg(i).arg(left), QStringLiteral("%1: %2").arg(i).arg(right)};
    }
    return {};
}
