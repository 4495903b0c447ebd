#pragma once
// The kinds of the entries an outline lists, one type for the analysis, the index and the
// tree's Type column.

#include <QString>

#include <cstdint>

namespace analysis {

// The first four are those of the filing by depth; the filing by real nesting adds the
// async definitions and the class attributes.
enum class SymbolKind : std::uint8_t {
    Class,
    Method,
    Function,
    Variable,
    AsyncMethod,
    AsyncFunction,
    Attribute,
};

// The Type column's words: "Class", "Method", "Function", "Variable", "Async Method",
// "Async Function", "Attribute".
const QString &symbolKindName(SymbolKind kind);

// Whether the kind is that of an `async def`.
bool isAsync(SymbolKind kind);

// The kind with `async` left out: Method for AsyncMethod, Function for AsyncFunction, the
// kind itself otherwise.
SymbolKind withoutAsync(SymbolKind kind);

}  // namespace analysis
