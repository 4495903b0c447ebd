/*
 * Walks a Python syntax tree and files its definitions and assignments as records, and cuts pieces
 * of source text by line range. The filing setting picks one of two walks: one builds a single
 * list with parent links, the other sorts records into classes, functions and variables by how
 * deep the scope stack is. The second walk leans on current_scope and on the latest class and
 * method, so the order of pushes matters. Both append to what is already there. Line ranges use
 * tables built on first request, separate from the walks.
 */
#include "python_code_analyzer.h"

#include "docstring.h"
#include "unit_scan.h"

#include <algorithm>
#include <utility>

namespace analysis {

namespace {

// No docstring gives nullopt, while an empty one gives an empty string, so callers can tell the
// two apart.
std::optional<QString> docstringOf(const py::Tree &tree, const py::Node &node)
{
    const std::optional<std::string> raw = tree.docstring(node);
    if (!raw)
        return std::nullopt;
    return cleanDocstring(fromWtf8(*raw));
}

QString nameOf(const py::Tree &tree, const py::Node &node)
{
    return QString::fromStdString(tree.nameOf(node));
}

}  // namespace

// Tries the record types in turn. The result is empty when the reference holds none of them, and
// also when it holds a variable without a line number.
std::optional<int> RecordRef::line() const
{
    if (const ClassRecord *cls = asClass())
        return cls->start_line;
    if (const FunctionRecord *function = asFunction())
        return function->start_line;
    if (const VariableRecord *variable = asVariable())
        return variable->line_number;
    if (const NestedRecord *nestedRecord = asNested())
        return nestedRecord->start_line;
    return std::nullopt;
}

// The source serves get_code_segment; the walks read the tree alone.
PythonCodeAnalyzer::PythonCodeAnalyzer(QString source) : source_code(std::move(source)) {}

void PythonCodeAnalyzer::visit(const py::Tree &tree)
{
    // An empty tree has no root node to start from.
    if (tree.nodes.empty())
        return;
    if (filing == Filing::ByNesting)
        visitNested(tree, tree.root(), -1);
    else
        visitNode(tree, 0);
}

// Files the statements below node in source order, parents before children. scope is the index in
// nested of the enclosing definition, or -1 at module level.
void PythonCodeAnalyzer::visitNested(const py::Tree &tree, const py::Node &node, int scope)
{
    // Both values are copied before the walk, because nested grows during it and a reference into
    // it could be left dangling.
    const bool inClass = scope >= 0 && nested[size_t(scope)].kind == SymbolKind::Class;
    const int depth = scope >= 0 ? nested[size_t(scope)].depth + 1 : 0;
    tree.forEachChild(node, [&](std::uint32_t index) {
        const py::Node &child = tree.node(index);
        SymbolKind kind;
        switch (child.kind) {
        case py::NodeKind::ClassDef:
            kind = SymbolKind::Class;
            break;
        case py::NodeKind::FunctionDef:
            kind = inClass ? SymbolKind::Method : SymbolKind::Function;
            break;
        case py::NodeKind::AsyncFunctionDef:
            kind = inClass ? SymbolKind::AsyncMethod : SymbolKind::AsyncFunction;
            break;
        case py::NodeKind::Assign:
            // Module-level assignments are not listed; the targets hold no statements.
            if (scope < 0)
                return;
            // An assignment with several name targets makes one record for each, all with the same
            // lines.
            for (std::uint32_t i = 0; i < child.targetCount; ++i) {
                const py::AssignTarget &target = tree.targets[child.firstTarget + i];
                if (!target.isName)
                    continue;
                NestedRecord record;
                record.kind = inClass ? SymbolKind::Attribute : SymbolKind::Variable;
                record.name = QString::fromStdString(tree.names[target.name]);
                record.start_line = static_cast<int>(child.line);
                record.end_line = static_cast<int>(child.endLine);
                record.parent = scope;
                record.depth = depth;
                nested.push_back(std::move(record));
            }
            return;
        default:
            // Blocks (if, for, try, with...) are no scope: what they hold belongs to the
            // enclosing class or definition.
            visitNested(tree, child, scope);
            return;
        }
        NestedRecord record;
        record.kind = kind;
        record.name = nameOf(tree, child);
        if (record_docstrings)
            record.docstring = docstringOf(tree, child);
        record.start_line = static_cast<int>(child.line);
        record.end_line = static_cast<int>(child.endLine);
        record.parent = scope;
        record.depth = depth;
        nested.push_back(std::move(record));
        // The record was just pushed, so the last index is its own. Pushing it before the walk is
        // what gives the children a parent to name.
        visitNested(tree, child, static_cast<int>(nested.size() - 1));
    });
}

// Sends a node to its handler for filing by depth. Since an async def adds nothing to
// current_scope, a def directly inside a module-level one is filed as a module-level function.
void PythonCodeAnalyzer::visitNode(const py::Tree &tree, std::uint32_t index)
{
    const py::Node &node = tree.node(index);
    switch (node.kind) {
    case py::NodeKind::ClassDef:
        visit_ClassDef(tree, node);
        break;
    case py::NodeKind::FunctionDef:
        visit_FunctionDef(tree, node);
        break;
    case py::NodeKind::Assign:
        visit_Assign(tree, node);
        break;
    default:
        // `async def` among them: walked, never recorded, nothing pushed.
        visitChildren(tree, node);
        break;
    }
}

void PythonCodeAnalyzer::visitChildren(const py::Tree &tree, const py::Node &node)
{
    tree.forEachChild(node, [&](std::uint32_t child) { visitNode(tree, child); });
}

// The record goes in before the children are walked, so that they find it as classes.back(). A
// nested class stays the latest after it ends: in class A holding class B and then def f, f is
// filed under B.
void PythonCodeAnalyzer::visit_ClassDef(const py::Tree &tree, const py::Node &node)
{
    const QString name = nameOf(tree, node);
    current_scope.append(name);
    ClassRecord record;
    record.name = name;
    if (record_docstrings)
        record.docstring = docstringOf(tree, node);
    record.start_line = static_cast<int>(node.line);
    record.end_line = static_cast<int>(node.endLine);
    classes.push_back(std::move(record));
    visitChildren(tree, node);
    current_scope.removeLast();
}

void PythonCodeAnalyzer::visit_FunctionDef(const py::Tree &tree, const py::Node &node)
{
    FunctionRecord record;
    record.name = nameOf(tree, node);
    if (record_docstrings)
        record.docstring = docstringOf(tree, node);
    record.start_line = static_cast<int>(node.line);
    record.end_line = static_cast<int>(node.endLine);
    // Copied out because the record is moved away before the scope needs the name.
    const QString name = record.name;
    // Any enclosing definition makes this a method of the latest class. With no class met
    // yet there is nowhere to put it but the module-level list.
    if (!current_scope.isEmpty() && !classes.empty())
        classes.back().methods.push_back(std::move(record));
    else
        functions.push_back(std::move(record));
    // Pushed after the filing above, whose test must see the enclosing scopes and not the function
    // itself.
    current_scope.append(name);
    visitChildren(tree, node);
    current_scope.removeLast();
}

// Files the name targets by the number of enclosing scopes. With class A, def f, x = 1 the depth
// is 2 and x goes to f; directly in the class body the depth is 1 and x is an attribute; at depth
// 3 it goes to the module-level list.
void PythonCodeAnalyzer::visit_Assign(const py::Tree &tree, const py::Node &node)
{
    const int depth = current_scope.size();
    const bool inMethod = depth == 2 && !classes.empty() && !classes.back().methods.empty();
    // Unless other variables are wanted, assignments outside the depth-2 case record nothing,
    // though their children are still visited.
    const std::uint32_t recorded = inMethod || record_other_variables ? node.targetCount : 0;
    for (std::uint32_t i = 0; i < recorded; ++i) {
        const py::AssignTarget &target = tree.targets[node.firstTarget + i];
        if (!target.isName)
            continue;
        VariableRecord record;
        record.name = QString::fromStdString(tree.names[target.name]);
        record.line_number = static_cast<int>(node.line);
        // The depth alone picks the destination; when that record does not exist (no class
        // yet, or a class without methods) the variable stays at module level.
        if (inMethod)
            classes.back().methods.back().variables.push_back(std::move(record));
        else if (depth == 1 && !classes.empty())
            classes.back().attributes.push_back(std::move(record));
        else
            variables.push_back(std::move(record));
    }
    visitChildren(tree, node);
}

// Fills three tables: where each line starts, where it ends without its break, and how many breaks
// other than a lone LF come before it. For "a\r\nb\nc" the starts are 0, 3, 5, the ends 1, 4, 6
// and the counts 0, 1, 1, 1. The counts have one entry more than there are lines.
void PythonCodeAnalyzer::splitLines() const
{
    const auto *text = reinterpret_cast<const char16_t *>(source_code.constData());
    const int n = source_code.size();
    const size_t estimate = static_cast<size_t>(n) / 32 + 1;  // lines are seldom shorter
    lineStarts_.reserve(estimate);
    lineEnds_.reserve(estimate);
    nonLfBreaks_.reserve(estimate + 1);
    nonLfBreaks_.push_back(0);
    int start = 0;
    int i = 0;
    while (i < n) {
        i = skipBelowLineBoundaries(text, i, n);
        if (i >= n)
            break;
        const char16_t c = text[i];
        // The skip may stop at a unit that is no line boundary, so it is checked again here.
        if (!isLineBoundary(c)) {
            ++i;
            continue;
        }
        int width = 1;
        // CR LF is one break two units wide. As c is the CR, it counts as a break other than LF.
        if (c == 0x0D && i + 1 < n && text[i + 1] == 0x0A)
            width = 2;
        lineStarts_.push_back(start);
        lineEnds_.push_back(i);
        nonLfBreaks_.push_back(nonLfBreaks_.back() + (c == 0x0A ? 0 : 1));
        i += width;
        start = i;
    }
    // A boundary at the very end makes no empty last line.
    if (start < n) {
        lineStarts_.push_back(start);
        lineEnds_.push_back(n);
        // The last line has no break, so the count is repeated to keep the table one longer than
        // the lines.
        nonLfBreaks_.push_back(nonLfBreaks_.back());
    }
    linesSplit_ = true;
}

// The first call builds the line tables and later ones reuse them, so source_code must not change
// in between. Breaks in the result are LF whatever the source has, and the last line comes without
// one.
QString PythonCodeAnalyzer::get_code_segment(int start_line, int end_line) const
{
    if (!linesSplit_)
        splitLines();
    // The range is the slice lines[start_line - 1 : end_line], with Python's slice rules.
    const long long count = static_cast<long long>(lineStarts_.size());
    // Negative indices count from the end. With 10 lines, start_line 0 becomes index -1 and then
    // 9, so the range 0 to 10 gives the last line.
    auto clamp = [count](long long index) {
        if (index < 0)
            index = std::max(index + count, 0LL);
        return std::min(index, count);
    };
    // Widened before subtracting, so the smallest int does not overflow.
    const long long first = clamp(static_cast<long long>(start_line) - 1);
    const long long last = clamp(static_cast<long long>(end_line));  // exclusive
    if (first >= last)
        return QString();

    const size_t lo = static_cast<size_t>(first);
    const size_t hi = static_cast<size_t>(last);
    if (nonLfBreaks_[hi - 1] == nonLfBreaks_[lo])
        return source_code.mid(lineStarts_[lo], lineEnds_[hi - 1] - lineStarts_[lo]);

    int size = 0;
    // One unit per line for the LF is one more than needed, which does no harm in a reserve.
    for (size_t k = lo; k < hi; ++k)
        size += lineEnds_[k] - lineStarts_[k] + 1;
    QString out;
    out.reserve(size);
    for (size_t k = lo; k < hi; ++k) {
        if (k > lo)
            out.append(QLatin1Char('\n'));
        // midRef refers to the source text, which spares a temporary string for each line.
        out.append(source_code.midRef(lineStarts_[k], lineEnds_[k] - lineStarts_[k]));
    }
    return out;
}

}  // namespace analysis
