// libFuzzer entry: any bytes into py::parseModule. Besides crashes, sanitizer reports and
// hangs, it traps when an accepted tree is malformed (indices out of range, a child's lines
// outside its parent's, more body statements than children), and it decodes every
// docstring, so the lazy decoding is fuzzed too.

#include "python/parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void checkNode(const py::Tree &tree, const py::Node &node, int depth)
{
    require(depth < 10000);
    if (node.kind == py::NodeKind::ClassDef || node.kind == py::NodeKind::FunctionDef
        || node.kind == py::NodeKind::AsyncFunctionDef) {
        require(node.name < tree.names.size());
        require(node.docEnd == 0
                || (node.docStart < node.docEnd && node.docEnd <= tree.source.size()));
        (void)tree.docstring(node);
    }
    if (node.kind == py::NodeKind::Assign) {
        require(node.targetCount >= 1);
        require(std::size_t(node.firstTarget) + node.targetCount <= tree.targets.size());
        for (std::uint32_t t = 0; t < node.targetCount; ++t) {
            const py::AssignTarget &target = tree.targets[node.firstTarget + t];
            require(!target.isName || target.name < tree.names.size());
        }
    }
    std::uint32_t children = 0;
    std::uint32_t previousEnd = 0;
    for (std::uint32_t c = node.firstChild; c != py::kNoNode; c = tree.node(c).nextSibling) {
        require(c < tree.nodes.size() && c != 0);
        const py::Node &child = tree.node(c);
        require(child.line >= 1 && child.line <= child.endLine && child.line >= previousEnd);
        if (node.kind != py::NodeKind::Module)
            require(child.line >= node.line && child.endLine <= node.endLine);
        previousEnd = child.endLine;
        ++children;
        checkNode(tree, child, depth + 1);
    }
    require(node.bodyCount <= children);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    const py::ParseResult result = py::parseModule(source);
    if (!result.ok()) {
        require(!result.error->message.empty());
        return 0;
    }
    require(!result.tree.nodes.empty() && result.tree.root().kind == py::NodeKind::Module);
    checkNode(result.tree, result.tree.root(), 0);
    return 0;
}
