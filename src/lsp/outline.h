#pragma once
// What the requests answer from one text of a document: its symbols by real nesting, its
// syntax error, its folding ranges and the ranges a selection grows through. Made once per
// text and shared by every request for that text.
//
// The text is read as the window reads a file (a byte-order mark dropped, CR LF and lone CR
// turned into LF) and parsed recovering, so a text with an error still has its outline.
// Lines stay the client's lines; columns are converted back into the client's encoding
// (a dropped byte-order mark counted again on the first line) only when answering.

#include "document.h"

#include "python/parser.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lsp {

// The protocol's symbol kinds that a Python outline uses.
namespace SymbolKinds {
inline constexpr int Class = 5;
inline constexpr int Method = 6;
inline constexpr int Property = 7;
inline constexpr int Field = 8;
inline constexpr int Function = 12;
inline constexpr int Variable = 13;
inline constexpr int Constant = 14;
}  // namespace SymbolKinds

// One symbol; offsets are UTF-8 byte offsets into Outline::source().
struct OutlineSymbol {
    QString name;
    int kind = SymbolKinds::Class;
    bool async = false;
    std::uint32_t start = 0;  // the first decorator, the `def`/`class` keyword or `async`
    std::uint32_t end = 0;    // the end of its last statement's last line
    std::uint32_t nameStart = 0;
    std::uint32_t nameEnd = 0;
    int parent = -1;  // index of the enclosing symbol, -1 at the top
};

struct OutlineError {
    QString message;
    std::uint32_t start = 0;  // the character or token python3 points at
    std::uint32_t end = 0;
};

struct FoldingItem {
    int startLine = 0;  // from 0
    int endLine = 0;
    const char *kind = nullptr;  // "imports", "comment", or none
};

class Outline {
public:
    explicit Outline(const QString &text);
    Outline(const Outline &) = delete;
    Outline &operator=(const Outline &) = delete;

    const std::string &source() const { return source_; }
    bool recovered() const { return parse_.tree.recovered; }
    // In source order, each after its parent.
    const std::vector<OutlineSymbol> &symbols() const { return symbols_; }
    const std::optional<OutlineError> &error() const { return error_; }

    // Where a byte offset of source() stands in the client's text.
    Position position(std::uint32_t offset, PositionEncoding encoding) const;
    Range range(std::uint32_t start, std::uint32_t end, PositionEncoding encoding) const;
    // The byte offset of a client's position; a character past the line's end is its end.
    std::uint32_t offsetOf(Position position, PositionEncoding encoding) const;

    // Classes, functions, compound statements, strings and brackets over several lines,
    // runs of imports and of comment lines; sorted by start line.
    std::vector<FoldingItem> foldingRanges() const;
    // For a position, the ranges around it from the innermost: the name or token, the
    // brackets, the statement, the block, each enclosing definition or compound statement
    // with its block, the module. Each holds the one before.
    std::vector<std::pair<std::uint32_t, std::uint32_t>>
    selectionRanges(std::uint32_t offset) const;

private:
    struct Definition {
        std::uint32_t line = 0;  // of the statement's first token, as the tree's nodes
        std::uint32_t start = 0;
        std::uint32_t nameStart = 0;
        std::uint32_t nameEnd = 0;
        bool property = false;
    };
    struct Bracket {
        std::uint32_t open = 0;
        std::uint32_t close = 0;  // the closing bracket's offset
    };
    struct LongString {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };

    void scanTokens();
    void collectSymbols(std::uint32_t node, int scope);
    void addVariable(const py::Node &node, const std::string &name, int kind, int scope);
    const Definition *definitionAt(std::uint32_t line) const;
    int lineOf(std::uint32_t offset) const;  // from 0
    std::uint32_t lineStart(int line) const { return lineStarts_[size_t(line)]; }
    std::uint32_t lineEnd(int line) const;     // before its LF
    std::uint32_t contentEnd(int line) const;  // trailing white space left out
    std::uint32_t indentEnd(int line) const;   // leading white space left out
    std::uint32_t nodeStart(const py::Node &node) const;
    std::uint32_t nodeEnd(const py::Node &node) const;

    std::string source_;
    bool bom_ = false;
    std::vector<std::uint32_t> lineStarts_;
    py::ParseResult parse_;
    std::vector<OutlineSymbol> symbols_;
    std::optional<OutlineError> error_;
    std::vector<Definition> definitions_;  // by line
    std::vector<Bracket> brackets_;        // by closing offset
    std::vector<LongString> longStrings_;  // strings over several lines, in order
};

}  // namespace lsp
