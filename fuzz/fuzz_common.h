#pragma once
// What both fuzz targets share: a trap that libFuzzer reports as a crash, and the checks
// every tree must pass whichever parse made it.

#include "python/parser.h"
#include "python/tree_check.h"

#include <cstddef>

namespace fuzz {

inline void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Decodes every docstring, so the lazy decoding is fuzzed with the parse.
inline void decodeDocstrings(const py::Tree &tree)
{
    for (const py::Node &node : tree.nodes) {
        if (node.docEnd != 0)
            (void)tree.docstring(node);
    }
}

}  // namespace fuzz
