#pragma once
// The tokens of one line at a time, for colouring text line by line: the lexer runs over a
// single line, started in the state the lines before it left (inside a string that spans
// lines, inside brackets, after a backslash), and says what each token is to a reader of the
// code: a keyword, the name a `def` or `class` introduces, a decorator, a string and the
// replacement fields of an f-string, a comment, a number.
//
// A line holding text the lexer refuses yields the pieces before the refused character and
// nothing from there on; the next line starts afresh from the state this one reached.

#include "token.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace py {

// What a line inherits from the lines before it. Packs into a non-negative int (pack and
// unpack), so that an editor can keep one per line; the state of a file's start packs to 0.
struct LineState {
    enum class String : std::uint8_t {
        None,
        Single,        // '...' continued by a backslash at the end of the line
        Double,        // "..." likewise
        TripleSingle,  // '''...
        TripleDouble,  // """...
    };
    // Where an open f-string's text stands at the line start.
    enum class Field : std::uint8_t {
        Literal,           // plain text
        Expression,        // the expression of a replacement field
        FormatSpecifier,   // the format specifier after ':'
        NestedExpression,  // a field inside the format specifier
    };
    static constexpr int kMaxBrackets = 31;      // more open brackets are counted as 31
    static constexpr int kKnownBrackets = 8;     // the kinds of the innermost 8 are kept

    String string = String::None;
    bool format = false;  // the open string is an f-string
    bool raw = false;     // ... with an r prefix
    Field field = Field::Literal;
    std::uint8_t fieldDepth = 0;  // brackets open inside a field's expression (up to 3)
    bool continued = false;       // the line before ended in a backslash, outside brackets
    std::uint8_t bracketCount = 0;
    // The innermost open brackets, 2 bits each, the innermost lowest: 1 '(', 2 '[', 3 '{';
    // 0 where the kind is not known.
    std::uint16_t bracketKinds = 0;

    int pack() const;
    static LineState unpack(int packed);
    bool operator==(const LineState &other) const { return pack() == other.pack(); }
    bool operator!=(const LineState &other) const { return !(*this == other); }
};

// What a piece of a line is, for colouring.
enum class PieceKind : std::uint8_t {
    Keyword,          // a hard keyword of 3.8 (async and await included)
    Constant,         // True, False, None
    Definition,       // the name after `def` or `class`
    Decorator,        // '@' at the start of a statement and the dotted name after it
    String,           // a string literal or the part of one on this line
    FieldDelimiter,   // an f-string field's braces, conversion ('!r') and format specifier
    FieldExpression,  // the expression inside a field: code, not string text
    Number,
    Comment,
};

// A piece of the line, in UTF-8 byte offsets from the line's start. Pieces come in line
// order, except that a string's field pieces follow the string piece they lie inside (and
// the tokens of a field's expression follow the expression): later pieces lie over earlier.
struct LinePiece {
    PieceKind kind;
    std::uint32_t start;
    std::uint32_t end;
    bool operator==(const LinePiece &o) const
    {
        return kind == o.kind && start == o.start && end == o.end;
    }
};

class LineLexer {
public:
    // Tokenizes `line` (one line's text without its line end, UTF-8) starting in `state`.
    // Fills `pieces` and returns the state the next line starts in. `refusedAt`, when given,
    // receives the offset from which the line did not tokenize, or the line's size.
    LineState tokenize(std::string_view line, const LineState &state,
                       std::vector<LinePiece> &pieces, std::uint32_t *refusedAt = nullptr);

private:
    // The replacement fields of the f-string text buffer_[from, to), starting in `state`'s
    // field mode; updates the mode for what follows.
    void scanFields(std::uint32_t from, std::uint32_t to, bool raw, LineState &state);
    // Pieces for the tokens of a field's expression buffer_[from, to).
    void expressionPieces(std::uint32_t from, std::uint32_t to);
    void add(PieceKind kind, std::uint32_t start, std::uint32_t end);

    struct OpenBracket {
        char ch;
        std::uint32_t offset;  // in buffer_
    };
    std::vector<OpenBracket> brackets_;  // open at the point the lexer has reached
    std::string buffer_;  // the brackets and string opening the line is inside, then the line
    std::uint32_t base_ = 0;  // where the line starts in buffer_
    std::uint32_t lineEnd_ = 0;
    std::vector<LinePiece> *pieces_ = nullptr;
};

}  // namespace py
