/*
 * Walks syntax trees to find the first thing wrong with one, or the first difference between two,
 * and puts it into words; an empty string means nothing was found. The shape walk takes nodes from
 * an explicit stack and tests each node's own fields, then its children, before going on. The
 * comparison descends both trees in step. It indexes nodes and targets without range checks, so
 * its trees must already have sound indices.
 */
#include "tree_check.h"

#include <vector>

namespace py {

namespace {

std::string describe(const char *problem, const Node &node)
{
    return std::string(problem) + " at " + nodeKindName(node.kind) + " on lines "
           + std::to_string(node.line) + "-" + std::to_string(node.endLine);
}

// The problem of one node's own fields, apart from its children.
std::string fieldProblem(const Tree &tree, const Node &node)
{
    if (node.kind == NodeKind::ClassDef || node.kind == NodeKind::FunctionDef
        || node.kind == NodeKind::AsyncFunctionDef) {
        if (node.name >= tree.names.size())
            return describe("name out of range", node);
        // A docEnd of 0 means no docstring. Otherwise the range must not be empty but may end
        // where the source does: with a source of size 25, 10 to 25 passes and 10 to 10 fails.
        if (node.docEnd != 0
            && !(node.docStart < node.docEnd && node.docEnd <= tree.source.size()))
            return describe("docstring range out of the source", node);
    }
    if (node.kind == NodeKind::Assign) {
        if (node.targetCount < 1
            || std::size_t(node.firstTarget) + node.targetCount > tree.targets.size())
            return describe("targets out of range", node);
        for (std::uint32_t t = 0; t < node.targetCount; ++t) {
            const AssignTarget &target = tree.targets[node.firstTarget + t];
            if (target.isName && target.name >= tree.names.size())
                return describe("target name out of range", node);
        }
    }
    return std::string();
}

}  // namespace

std::string treeShapeProblem(const Tree &tree)
{
    if (tree.nodes.empty() || tree.root().kind != NodeKind::Module)
        return "no Module at the root";
    // Iterative, so that long elif chains (nested If nodes) cannot exhaust the stack.
    std::vector<std::uint32_t> pending{0};
    std::size_t reached = 0;
    while (!pending.empty()) {
        const Node &node = tree.node(pending.back());
        pending.pop_back();
        // With N nodes, visit N + 1 must repeat one, so a cycle ends the walk here instead of
        // running forever.
        if (++reached > tree.nodes.size())
            return "a node reached twice";
        std::string problem = fieldProblem(tree, node);
        if (!problem.empty())
            return problem;
        std::uint32_t children = 0;
        std::uint32_t previousEnd = 0;
        for (std::uint32_t c = node.firstChild; c != kNoNode; c = tree.node(c).nextSibling) {
            // Must come before the child is read, both below and by the loop's step to
            // nextSibling. Index 0 is the root, which can be nobody's child, and the count stops a
            // sibling chain that loops back on itself.
            if (c >= tree.nodes.size() || c == 0 || children >= tree.nodes.size())
                return describe("child index out of range", node);
            const Node &child = tree.node(c);
            if (child.line < 1 || child.endLine < child.line)
                return describe("lines out of order", child);
            if (child.line < previousEnd)
                return describe("starts before its previous sibling ends", child);
            if (node.kind != NodeKind::Module
                && (child.line < node.line || child.endLine > node.endLine))
                return describe("lines outside its parent's", child);
            previousEnd = child.endLine;
            ++children;
            pending.push_back(c);
        }
        // Children past bodyCount are allowed, so only the upper limit is tested.
        if (node.bodyCount > children)
            return describe("more body statements than children", node);
    }
    return std::string();
}

}  // namespace py

namespace py {

namespace {

std::string nodeDifference(const Tree &a, const Tree &b, const Node &x, const Node &y)
{
    if (x.kind != y.kind)
        return describe("kinds differ", x) + " against " + nodeKindName(y.kind);
    if (x.flags != y.flags)
        return describe("flags differ", x);
    if (x.line != y.line || x.endLine != y.endLine)
        return describe("lines differ", x) + " against " + std::to_string(y.line) + "-"
               + std::to_string(y.endLine);
    if (x.bodyCount != y.bodyCount)
        return describe("body counts differ", x);
    if (x.docStart != y.docStart || x.docEnd != y.docEnd)
        return describe("docstring ranges differ", x);
    // Names are compared as text, since the same name may have different indices in the two trees.
    if ((x.kind == NodeKind::ClassDef || x.kind == NodeKind::FunctionDef
         || x.kind == NodeKind::AsyncFunctionDef)
        && a.nameOf(x) != b.nameOf(y))
        return describe("names differ", x) + ": " + a.nameOf(x) + " against " + b.nameOf(y);
    if (x.kind == NodeKind::Assign) {
        // Equal counts let one bound serve both target ranges in the loop below.
        if (x.targetCount != y.targetCount)
            return describe("target counts differ", x);
        for (std::uint32_t t = 0; t < x.targetCount; ++t) {
            const AssignTarget &s = a.targets[x.firstTarget + t];
            const AssignTarget &u = b.targets[y.firstTarget + t];
            if (s.isName != u.isName || (s.isName && a.names[s.name] != b.names[u.name]))
                return describe("targets differ", x);
        }
    }
    std::uint32_t c = x.firstChild;
    std::uint32_t d = y.firstChild;
    for (; c != kNoNode && d != kNoNode; c = a.nodes[c].nextSibling, d = b.nodes[d].nextSibling) {
        std::string problem = nodeDifference(a, b, a.nodes[c], b.nodes[d]);
        if (!problem.empty())
            return problem;
    }
    // The loop stops when either chain ends. With three children against two, c still holds the
    // third while d is kNoNode.
    if (c != kNoNode || d != kNoNode)
        return describe("child counts differ", x);
    return {};
}

}  // namespace

std::string treeDifference(const Tree &a, const Tree &b)
{
    if (a.recovered != b.recovered)
        return a.recovered ? "only the first is recovered" : "only the second is recovered";
    // Two empty trees count as equal; root() below needs a node in each.
    if (a.nodes.empty() || b.nodes.empty())
        return a.nodes.size() == b.nodes.size() ? std::string() : "one tree is empty";
    return nodeDifference(a, b, a.root(), b.root());
}

}  // namespace py
