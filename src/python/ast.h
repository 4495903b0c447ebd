#pragma once
// The syntax tree our parser produces.
//
// Only statements become nodes: expressions are parsed and checked in full but not kept,
// because nothing downstream needs them. Every statement kind of Python's `ast` module has
// a NodeKind, and the children of a node are exactly its statement-level children
// (bodies, `else`/`elif` parts, except handlers, `finally`) in source order, which is the
// order `ast.iter_child_nodes` yields them in when expressions are ignored.
//
// Nodes live in one vector; children form a singly linked list (firstChild, nextSibling),
// so building a tree allocates nothing per node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py {

enum class NodeKind : std::uint8_t {
    Module,
    FunctionDef,
    AsyncFunctionDef,
    ClassDef,
    Return,
    Delete,
    Assign,
    AugAssign,
    AnnAssign,
    For,
    AsyncFor,
    While,
    If,
    With,
    AsyncWith,
    Raise,
    Try,
    ExceptHandler,  // one `except ...:` clause; a child of its Try
    Assert,
    Import,
    ImportFrom,
    Global,
    Nonlocal,
    Expr,
    Pass,
    Break,
    Continue,
};

// The `ast` class name of a kind ("FunctionDef", "ExceptHandler", ...).
const char *nodeKindName(NodeKind kind);

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// One target of an assignment statement (`a = b = 0` has two).
struct AssignTarget {
    bool isName = false;   // a plain name (ast.Name); tuples, attributes, subscripts are not
    std::uint32_t name = 0;  // index into Tree::names when isName
};

namespace NodeFlags {
// Made by a recovering parse around a syntax error: a compound statement whose header was
// cut short or whose block is missing, or any node one of whose statements was dropped.
inline constexpr std::uint8_t Recovered = 1;
}  // namespace NodeFlags

struct Node {
    NodeKind kind = NodeKind::Module;
    std::uint8_t flags = 0;  // NodeFlags
    // First line of the statement, from 1. For definitions the line of the `def`/`class`
    // keyword (decorators stand before it), as ast's `lineno`.
    std::uint32_t line = 0;
    // Last line, as ast's `end_lineno`: for compound statements the last line of the last
    // statement of their last block.
    std::uint32_t endLine = 0;
    std::uint32_t firstChild = kNoNode;
    std::uint32_t nextSibling = kNoNode;
    // ClassDef, FunctionDef, AsyncFunctionDef: index into Tree::names of the identifier.
    std::uint32_t name = 0;
    // Assign: its targets are Tree::targets[firstTarget, firstTarget + targetCount).
    std::uint32_t firstTarget = 0;
    std::uint32_t targetCount = 0;
    // ClassDef, FunctionDef, AsyncFunctionDef: number of statements in the body (ast's
    // len(node.body)); the body statements are the first bodyCount children.
    std::uint32_t bodyCount = 0;
    // Definitions whose first body statement is a string-literal expression statement:
    // byte range [docStart, docEnd) of the source covering the literal (all adjacent
    // pieces); docEnd == 0 when there is none. Decoded on demand (Tree::docstring).
    std::uint32_t docStart = 0;
    std::uint32_t docEnd = 0;
};

struct Tree {
    std::vector<Node> nodes;        // nodes[0] is the Module
    std::vector<AssignTarget> targets;
    std::vector<std::string> names;  // identifiers in UTF-8, NFKC-normalised
    std::string_view source;         // the text that was parsed (not owned)
    // The text has a syntax error and the tree is what a recovering parse made of it.
    bool recovered = false;

    const Node &root() const { return nodes[0]; }
    const Node &node(std::uint32_t index) const { return nodes[index]; }
    const std::string &nameOf(const Node &n) const { return names[n.name]; }

    // The value of a definition's docstring (ast.get_docstring(node, clean=False)), as
    // UTF-8; std::nullopt when the definition has none. Lone surrogates produced by
    // escapes such as "\ud800" are encoded as three-byte sequences (WTF-8).
    std::optional<std::string> docstring(const Node &n) const;

    // Calls f(childIndex) for each child of n in source order.
    template <typename F>
    void forEachChild(const Node &n, F &&f) const {
        for (std::uint32_t c = n.firstChild; c != kNoNode; c = nodes[c].nextSibling)
            f(c);
    }
};

}  // namespace py
