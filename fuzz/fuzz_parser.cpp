// libFuzzer entry: any bytes into py::parseModule and py::parseModuleRecovering. Besides
// crashes, sanitizer reports and hangs, it traps when an accepted tree is malformed
// (py::treeShapeProblem), when the recovering parse departs from the exact one (another
// verdict, another first error, another tree of a valid text) or leaves a recovered tree
// malformed, and it decodes every docstring of both trees, so the lazy decoding is fuzzed
// too.

#include "python/parser.h"
#include "python/tree_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void decodeDocstrings(const py::Tree &tree)
{
    for (const py::Node &node : tree.nodes) {
        if (node.docEnd != 0)
            (void)tree.docstring(node);
    }
}

bool sameNodes(const py::Tree &a, const py::Tree &b)
{
    if (a.nodes.size() != b.nodes.size() || a.names != b.names
        || a.targets.size() != b.targets.size())
        return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const py::Node &x = a.nodes[i];
        const py::Node &y = b.nodes[i];
        if (x.kind != y.kind || x.flags != y.flags || x.line != y.line
            || x.endLine != y.endLine || x.firstChild != y.firstChild
            || x.nextSibling != y.nextSibling || x.name != y.name
            || x.firstTarget != y.firstTarget || x.targetCount != y.targetCount
            || x.bodyCount != y.bodyCount || x.docStart != y.docStart || x.docEnd != y.docEnd)
            return false;
    }
    for (std::size_t i = 0; i < a.targets.size(); ++i) {
        if (a.targets[i].isName != b.targets[i].isName || a.targets[i].name != b.targets[i].name)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    const py::ParseResult result = py::parseModule(source);
    const py::ParseResult recovered = py::parseModuleRecovering(source);
    require(result.ok() == recovered.ok());
    require(py::treeShapeProblem(recovered.tree).empty());
    decodeDocstrings(recovered.tree);
    if (!result.ok()) {
        require(!result.error->message.empty());
        require(recovered.error->message == result.error->message
                && recovered.error->line == result.error->line
                && recovered.error->column == result.error->column);
        require(recovered.tree.recovered);
        return 0;
    }
    require(py::treeShapeProblem(result.tree).empty());
    require(!recovered.tree.recovered && sameNodes(result.tree, recovered.tree));
    decodeDocstrings(result.tree);
    return 0;
}
