#pragma once
// String literals: checking a String token's body and decoding its value on demand.

#include "errors.h"
#include "token.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace py {

class LineIndex;

// Called for each replacement-field expression of an f-string, nested ones in format
// specs included, with the byte range [start, end) of the expression text in the source
// (between '{' and the '!', ':', '=' or '}' that ends it). Returns the error of parsing it,
// if any; the first error stops the scan.
using FStringExprCallback =
    std::function<std::optional<SyntaxError>(std::uint32_t start, std::uint32_t end)>;

// Checks one String token the way Python does when it evaluates the literal: escapes
// (unknown \N{NAME} names, truncated \x \u \U escapes, out-of-range \U), bytes holding only
// ASCII characters, and for f-strings the structure of the replacement fields ("f-string:
// expecting '}'", "f-string: single '}' is not allowed", "f-string: empty expression not
// allowed", backslash or '#' in an expression, invalid conversion character), calling
// onExpr for each expression. Returns the first error.
//
// Where errors stand: "bytes can only contain ASCII literal characters" at the token
// itself, errors from onExpr as onExpr placed them, and all others at the token's end.
// Python reports those others at the start of the token that follows the whole run of
// adjacent pieces (the parser's lookahead), so the parser moves them there.
std::optional<SyntaxError> checkStringToken(std::string_view source, const LineIndex &lines,
                                            const Token &token,
                                            const FStringExprCallback &onExpr);

// The value of a run of adjacent non-f, non-bytes string literal pieces covering the byte
// range [start, end) of the source (white space, comments and line continuations between
// pieces are skipped), as UTF-8 (WTF-8 for lone surrogates). The pieces must already have
// passed checkStringToken.
std::string decodeStringLiterals(std::string_view source, std::uint32_t start, std::uint32_t end);

}  // namespace py
