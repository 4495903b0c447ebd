/*
 * Gives syntax-tree nodes their printable kind names and decodes docstrings on request. The tree
 * keeps only the byte range of a docstring, so its text is read from the source each time it is
 * asked for.
 */
#include "ast.h"

#include "literals.h"

namespace py {

const char *nodeKindName(NodeKind kind)
{
    // There is no default label, so compilers that check enum switches can report a kind added
    // without a name.
    switch (kind) {
    case NodeKind::Module: return "Module";
    case NodeKind::FunctionDef: return "FunctionDef";
    case NodeKind::AsyncFunctionDef: return "AsyncFunctionDef";
    case NodeKind::ClassDef: return "ClassDef";
    case NodeKind::Return: return "Return";
    case NodeKind::Delete: return "Delete";
    case NodeKind::Assign: return "Assign";
    case NodeKind::AugAssign: return "AugAssign";
    case NodeKind::AnnAssign: return "AnnAssign";
    case NodeKind::For: return "For";
    case NodeKind::AsyncFor: return "AsyncFor";
    case NodeKind::While: return "While";
    case NodeKind::If: return "If";
    case NodeKind::With: return "With";
    case NodeKind::AsyncWith: return "AsyncWith";
    case NodeKind::Raise: return "Raise";
    case NodeKind::Try: return "Try";
    case NodeKind::ExceptHandler: return "ExceptHandler";
    case NodeKind::Assert: return "Assert";
    case NodeKind::Import: return "Import";
    case NodeKind::ImportFrom: return "ImportFrom";
    case NodeKind::Global: return "Global";
    case NodeKind::Nonlocal: return "Nonlocal";
    case NodeKind::Expr: return "Expr";
    case NodeKind::Pass: return "Pass";
    case NodeKind::Break: return "Break";
    case NodeKind::Continue: return "Continue";
    }
    return "?";
}

std::optional<std::string> Tree::docstring(const Node &n) const
{
    // Zero can mean "none" because a literal's end lies past its quotes. An empty docstring
    // therefore still has a nonzero docEnd and is decoded.
    if (n.docEnd == 0)
        return std::nullopt;
    return decodeStringLiterals(source, n.docStart, n.docEnd);
}

}  // namespace py
