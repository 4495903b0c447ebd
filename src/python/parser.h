#pragma once
// Entry point of our Python 3.8 parser.

#include "ast.h"
#include "errors.h"

#include <optional>
#include <string_view>

namespace py {

struct ParseResult {
    Tree tree;                          // valid when !error, or when tree.recovered
    std::optional<SyntaxError> error;
    bool ok() const { return !error.has_value(); }
};

// Parses `source` (UTF-8) as a module, accepting exactly what
// ast.parse(source, feature_version=(3, 8)) accepts. `source` must outlive the result's
// tree. Never throws, crashes or recurses without bound, whatever the input.
ParseResult parseModule(std::string_view source);

// The same, and on a syntax error (the same error, at the same place) a tree of what could
// be made of the text all the same, marked recovered: the statements before the error as
// parsed, a broken statement dropped or cut short, parsing resumed at the next statement it
// can find (by indentation; a bracket left open ends at a line that starts a statement at
// or left of its statement's indentation). In one pass, at most a few times the cost of
// parseModule on any text. On a text parseModule accepts, the same tree.
ParseResult parseModuleRecovering(std::string_view source);

}  // namespace py
