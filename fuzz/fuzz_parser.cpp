// libFuzzer entry: any bytes into py::parseModule. Besides crashes, sanitizer reports and
// hangs, it traps when an accepted tree is malformed (py::treeShapeProblem), and it decodes
// every docstring, so the lazy decoding is fuzzed too.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    const py::ParseResult result = py::parseModule(source);
    if (!result.ok()) {
        require(!result.error->message.empty());
        return 0;
    }
    require(py::treeShapeProblem(result.tree).empty());
    for (const py::Node &node : result.tree.nodes) {
        if (node.docEnd != 0)
            (void)result.tree.docstring(node);
    }
    return 0;
}
