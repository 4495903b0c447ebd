#pragma once
// Entry point of our Python 3.8 parser.

#include "ast.h"

#include <optional>
#include <string>
#include <string_view>

namespace py {

struct SyntaxError {
    std::string message;  // e.g. "invalid syntax", "unexpected indent"
    int line = 0;         // from 1
    int column = 0;       // from 1, counted in code points of the line, as Python's offset
};

struct ParseResult {
    Tree tree;                          // valid only when !error
    std::optional<SyntaxError> error;
    bool ok() const { return !error.has_value(); }
};

// Parses `source` (UTF-8) as a module, accepting exactly what
// ast.parse(source, feature_version=(3, 8)) accepts. `source` must outlive the result's
// tree. Never throws, crashes or recurses without bound, whatever the input.
ParseResult parseModule(std::string_view source);

}  // namespace py
