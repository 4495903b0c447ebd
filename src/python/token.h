#pragma once
// Tokens of the lexer: small plain structs sliced from the source on demand.

#include <cstdint>

namespace py {

enum class TokenKind : std::uint8_t {
    EndOfFile,
    Newline,   // end of a logical line
    Indent,
    Dedent,
    // Name, Number, String and Op, the tokens with text, stay together in this order.
    Name,      // identifier or keyword; see Token::keyword
    Number,
    String,    // one string literal piece, prefix and quotes included (f-strings too)
    Op,        // operator or delimiter; see Token::op
    Error,     // the lexer stopped; Lexer::error() says why
};

// Keywords (Name tokens whose text is a keyword). `None` for ordinary identifiers.
// Soft keywords of later Pythons (match, case, _) are plain names here.
enum class Keyword : std::uint8_t {
    None, False_, None_, True_, And, As, Assert, Async, Await, Break, Class, Continue, Def,
    Del, Elif, Else, Except, Finally, For, From, Global, If, Import, In, Is, Lambda,
    Nonlocal, Not, Or, Pass, Raise, Return, Try, While, With, Yield,
};

// Operators and delimiters.
enum class Op : std::uint8_t {
    None,  // an Op token no rule accepts: '$', '?', '`' or the old '<>'
    LPar, RPar, LSqb, RSqb, LBrace, RBrace,
    Colon, Comma, Semi, Dot, Ellipsis, Arrow, ColonEqual, At, Equal,
    Plus, Minus, Star, Slash, VBar, Amper, Less, Greater, Percent, Tilde, Circumflex,
    EqEqual, NotEqual, LessEqual, GreaterEqual, LeftShift, RightShift, DoubleStar,
    DoubleSlash,
    PlusEqual, MinEqual, StarEqual, SlashEqual, PercentEqual, AmperEqual, VBarEqual,
    CircumflexEqual, LeftShiftEqual, RightShiftEqual, DoubleStarEqual, DoubleSlashEqual,
    AtEqual,
    Bang,  // '!' alone: only meaningful as an f-string conversion; an error elsewhere
};

struct Token {
    TokenKind kind = TokenKind::EndOfFile;
    Keyword keyword = Keyword::None;
    Op op = Op::None;
    std::uint8_t flags = 0;   // see TokenFlags
    std::uint32_t start = 0;  // byte offsets into the source: [start, end)
    std::uint32_t end = 0;
    std::uint32_t line = 0;   // line of `start`, from 1
};

namespace TokenFlags {
// String: which prefix letters it carries.
inline constexpr std::uint8_t Bytes = 1;
inline constexpr std::uint8_t Raw = 2;
inline constexpr std::uint8_t Format = 4;    // f-string
inline constexpr std::uint8_t Unicode = 8;   // u prefix
// Name: the identifier holds non-ASCII characters and must be NFKC-normalised.
inline constexpr std::uint8_t NonAscii = 16;
// String: spans more than one line; Lexer::endLine knows its last line.
inline constexpr std::uint8_t MultiLine = 32;
// Newline: made by a recovering lexer to end brackets left open (not in the text).
inline constexpr std::uint8_t Synthetic = 64;
}  // namespace TokenFlags

// Whether `t` is the operator `op`.
inline bool isOp(const Token &t, Op op)
{
    return t.op == op && t.kind == TokenKind::Op;
}

// Whether `t` is the keyword `k`.
inline bool isKeyword(const Token &t, Keyword k)
{
    return t.keyword == k && t.kind == TokenKind::Name;
}

}  // namespace py
