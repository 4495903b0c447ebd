#pragma once
// Entry point of our Python 3.8 parser.

#include "ast.h"
#include "errors.h"

#include <optional>
#include <string_view>

namespace py {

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
