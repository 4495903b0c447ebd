// libFuzzer entry for the exact parse: any bytes into py::parseModule. Besides crashes,
// sanitizer reports and hangs, it traps when an accepted tree is malformed
// (py::treeShapeProblem) or a rejected text has no message, and it decodes every
// docstring of an accepted tree.

#include "fuzz_common.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    const py::ParseResult result = py::parseModule(source);
    if (!result.ok()) {
        fuzz::require(!result.error->message.empty());
        return 0;
    }
    fuzz::require(py::treeShapeProblem(result.tree).empty());
    fuzz::decodeDocstrings(result.tree);
    return 0;
}
