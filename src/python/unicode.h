#pragma once
// The few Unicode services the lexer and the string decoder need, on top of ICU.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace py::unicode {

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFFu;

// Decodes the code point starting at s[i] and advances i past it. On a malformed
// sequence returns kBadUtf8 and advances i by one byte.
char32_t decodeUtf8(std::string_view s, std::uint32_t &i);

// Appends cp as UTF-8; surrogates become three-byte sequences (WTF-8), as Python's
// "surrogatepass" does.
void appendUtf8(std::string &out, char32_t cp);

// Identifier characters as Python defines them (XID_Start plus '_', XID_Continue).
bool isXidStart(char32_t cp);
bool isXidContinue(char32_t cp);

// Python's str.isprintable() for one character: false for control, format, surrogate,
// private-use and unassigned characters and for separators other than the space.
bool isPrintable(char32_t cp);

// NFKC form of an identifier, as Python normalises non-ASCII identifiers.
std::string normalizeIdentifier(std::string_view utf8);

// The code point of a character name or name alias as accepted by "\N{...}" (matched
// case-insensitively); std::nullopt for unknown names.
std::optional<char32_t> lookupCharName(std::string_view name);

}  // namespace py::unicode
