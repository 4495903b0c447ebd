/*
 * Turns an analysis result into text for tests to compare: an error first, then classes with their
 * methods and attributes, functions, module variables and nested records. Small lambdas format the
 * shared parts and append to one list, joined at the end. Records keep their containers' order, so
 * a mere reordering also shows as a difference.
 */
#pragma once
// An analysis written out whole, one line per record with every field, so that two analyses
// compare as texts and a difference reads as the line that differs.

#include "analysis/analysis_run.h"

#include <QStringList>

inline QString dumpAnalysis(const analysis::AnalysisResult &result)
{
    QStringList lines;
    if (result.error)
        lines << QStringLiteral("error ") + result.error->description();
    // Must come before the dereference below. With no error either, the list is empty and the
    // result is "\nno analysis".
    if (!result.analyzer)
        return lines.join(QLatin1Char('\n')) + QStringLiteral("\nno analysis");
    const analysis::PythonCodeAnalyzer &a = *result.analyzer;
    // The quotes keep an empty docstring ("") apart from an absent one (-).
    const auto doc = [](const std::optional<QString> &d) {
        return d ? QStringLiteral("\"%1\"").arg(*d) : QStringLiteral("-");
    };
    const auto variable = [&](const char *what, const analysis::VariableRecord &v) {
        lines << QStringLiteral("  %1 %2 line=%3").arg(QLatin1String(what), v.name)
                     .arg(v.line_number ? QString::number(*v.line_number) : QStringLiteral("-"));
    };
    const auto function = [&](const char *what, const analysis::FunctionRecord &f) {
        // The docstring goes in last: arg() fills the lowest-numbered marker left, so a "%1"
        // inside a docstring would otherwise swallow a later value.
        lines << QStringLiteral("%1 %2 %3-%4 doc=%5").arg(QLatin1String(what), f.name)
                     .arg(f.start_line).arg(f.end_line).arg(doc(f.docstring));
        for (const analysis::VariableRecord &v : f.variables)
            variable("variable", v);
    };
    for (const analysis::ClassRecord &c : a.classes) {
        lines << QStringLiteral("class %1 %2-%3 doc=%4").arg(c.name).arg(c.start_line)
                     .arg(c.end_line).arg(doc(c.docstring));
        for (const analysis::FunctionRecord &m : c.methods)
            function("method", m);
        // These follow the last method's own variables at the same indent; only the word
        // "attribute" tells them apart.
        for (const analysis::VariableRecord &v : c.attributes)
            variable("attribute", v);
    }
    for (const analysis::FunctionRecord &f : a.functions)
        function("function", f);
    for (const analysis::VariableRecord &v : a.variables)
        variable("module variable", v);
    for (const analysis::NestedRecord &n : a.nested) {
        lines << QStringLiteral("nested %1 %2 %3-%4 parent=%5 depth=%6 doc=%7")
                     .arg(analysis::symbolKindName(n.kind), n.name)
                     .arg(n.start_line).arg(n.end_line).arg(n.parent).arg(n.depth)
                     .arg(doc(n.docstring));
    }
    return lines.join(QLatin1Char('\n'));
}
