#include "literals.h"

#include "errors.h"
#include "lexer.h"
#include "unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace py {

namespace {

constexpr bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A literal piece: its prefix flags and the byte range of the text between the quotes.
struct Piece {
    std::uint8_t flags = 0;
    std::uint32_t bodyStart = 0;
    std::uint32_t bodyEnd = 0;
};

// Splits a String token [start, end) into prefix, quotes and body.
Piece splitPiece(std::string_view source, std::uint32_t start, std::uint32_t end)
{
    Piece piece;
    std::uint32_t q = start;
    while (source[q] != '"' && source[q] != '\'') {
        switch (source[q] | 0x20) {
        case 'b': piece.flags |= TokenFlags::Bytes; break;
        case 'r': piece.flags |= TokenFlags::Raw; break;
        case 'u': piece.flags |= TokenFlags::Unicode; break;
        case 'f': piece.flags |= TokenFlags::Format; break;
        default: break;
        }
        ++q;
    }
    const char quote = source[q];
    const bool triple = end - q >= 6 && source[q + 1] == quote && source[q + 2] == quote;
    const std::uint32_t quoteLen = triple ? 3 : 1;
    piece.bodyStart = q + quoteLen;
    piece.bodyEnd = end - quoteLen;
    return piece;
}

// Python decodes str escapes from an intermediate text in which line ends are LF, every
// non-ASCII character is spelled "\UXXXXXXXX" and a backslash before a non-ASCII
// character or at the very end is spelled "\u005c". Error positions count in that text,
// so we build it too. Returns `out`.
const std::string &toEscapeForm(std::string_view body, std::string &out)
{
    out.clear();
    out.reserve(body.size() + 16);
    const auto n = static_cast<std::uint32_t>(body.size());
    std::uint32_t i = 0;
    while (i < n) {
        std::uint32_t run = i;  // plain ASCII stands as written
        while (run < n && body[run] != '\\' && body[run] != '\r'
               && !(static_cast<unsigned char>(body[run]) & 0x80))
            ++run;
        out.append(body.data() + i, run - i);
        i = run;
        if (i >= n)
            break;
        if (body[i] == '\\') {
            out += '\\';
            ++i;
            if (i >= n || (static_cast<unsigned char>(body[i]) & 0x80)) {
                out += "u005c";
                if (i >= n)
                    break;
            }
        }
        const auto c = static_cast<unsigned char>(body[i]);
        if (c & 0x80) {
            const char32_t cp = unicode::decodeUtf8(body, i);
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\U%08x",
                          static_cast<unsigned>(cp == unicode::kBadUtf8 ? 0xFFFD : cp));
            out += buf;
        } else if (c == '\r') {
            out += '\n';
            i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

// The first index k in [i, end) with s[k] == c, or end.
std::uint32_t findByte(std::string_view s, std::uint32_t i, std::uint32_t end, char c)
{
    const void *found = std::memchr(s.data() + i, c, end - i);
    return found ? static_cast<std::uint32_t>(static_cast<const char *>(found) - s.data())
                 : end;
}

// The first index k >= i of s with s[k] == '\r' or s[k] >= 0x80, or the size of s; eight
// bytes at a time while none of them is one.
std::uint32_t skipPlainAscii(std::string_view s, std::uint32_t i)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const auto n = static_cast<std::uint32_t>(s.size());
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        const std::uint64_t cr = word ^ (kOnes * '\r');  // a zero byte where s has '\r'
        if (((cr - kOnes) & ~cr & kHighs) | (word & kHighs))
            break;
    }
    while (i < n && s[i] != '\r' && !(static_cast<unsigned char>(s[i]) & 0x80))
        ++i;
    return i;
}

// Appends a piece's body with no escapes to decode: line ends made LF, and with
// `recode` every non-ASCII character decoded and encoded again (a malformed byte becomes
// U+FFFD), which is what the round trip through the escape form gives.
void appendWithLineFeeds(std::string_view body, std::string &out, bool recode)
{
    const char *s = body.data();
    const auto n = static_cast<std::uint32_t>(body.size());
    out.reserve(out.size() + n);
    std::uint32_t i = 0;
    while (i < n) {
        // Copy the run of plain bytes in one go.
        const std::uint32_t run = recode ? skipPlainAscii(body, i) : findByte(body, i, n, '\r');
        out.append(s + i, run - i);
        i = run;
        if (i >= n)
            break;
        if (s[i] == '\r') {
            out += '\n';
            i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
        } else {
            const char32_t cp = unicode::decodeUtf8(body, i);
            unicode::appendUtf8(out, cp == unicode::kBadUtf8 ? 0xFFFD : cp);
        }
    }
}

// Decodes the escapes of an intermediate text (see toEscapeForm) the way Python's
// unicode-escape codec does, appending the value to `out` when it is given. Returns the
// error message of the first bad escape, if any.
std::optional<std::string> decodeEscapes(std::string_view s, std::string *out)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    const auto put = [out](char32_t cp) {
        if (out)
            unicode::appendUtf8(*out, cp);
    };
    while (i < n) {
        if (s[i] != '\\') {  // the run up to the next backslash stands as written
            const void *next = std::memchr(s.data() + i, '\\', n - i);
            const std::size_t run =
                next ? static_cast<std::size_t>(static_cast<const char *>(next) - s.data()) : n;
            if (out)
                out->append(s.data() + i, run - i);
            i = run;
            continue;
        }
        const std::size_t start = i++;
        if (i >= n)
            return msg::unicodeEscape(start, i, msg::kBackslashAtEnd);
        const char e = s[i++];
        switch (e) {
        case '\n': continue;
        case '\\': put('\\'); continue;
        case '\'': put('\''); continue;
        case '"': put('"'); continue;
        case 'b': put('\b'); continue;
        case 'f': put('\f'); continue;
        case 't': put('\t'); continue;
        case 'n': put('\n'); continue;
        case 'r': put('\r'); continue;
        case 'v': put('\v'); continue;
        case 'a': put('\a'); continue;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            char32_t ch = static_cast<char32_t>(e - '0');
            for (int k = 0; k < 2 && i < n && s[i] >= '0' && s[i] <= '7'; ++k)
                ch = (ch << 3) + static_cast<char32_t>(s[i++] - '0');
            put(ch);
            continue;
        }
        case 'x':
        case 'u':
        case 'U': {
            int count = e == 'x' ? 2 : e == 'u' ? 4 : 8;
            const char *reason = e == 'x' ? msg::kTruncatedX
                : e == 'u'                ? msg::kTruncatedU
                                          : msg::kTruncatedBigU;
            char32_t ch = 0;
            for (; count; ++i, --count) {
                if (i >= n || !isHexDigit(s[i]))
                    return msg::unicodeEscape(start, i, reason);
                ch = (ch << 4) + static_cast<char32_t>(hexValue(s[i]));
            }
            if (ch > 0x10FFFF)
                return msg::unicodeEscape(start, i, msg::kIllegalUnicode);
            put(ch);
            continue;
        }
        case 'N': {
            const char *reason = msg::kMalformedN;
            if (i >= n || s[i] != '{')
                return msg::unicodeEscape(start, i, reason);
            const std::size_t nameStart = ++i;
            while (i < n && s[i] != '}')
                ++i;
            if (i >= n || i == nameStart)
                return msg::unicodeEscape(start, i, reason);
            const auto cp = unicode::lookupCharName(s.substr(nameStart, i - nameStart));
            ++i;
            if (!cp)
                return msg::unicodeEscape(start, i, msg::kUnknownName);
            put(*cp);
            continue;
        }
        default:
            // Unknown escapes stay as written (Python only warns about them).
            if (out) {
                *out += '\\';
                *out += e;
            }
            continue;
        }
    }
    return std::nullopt;
}

// Reused between calls so that checking literals with escapes does not allocate.
thread_local std::string escapeBuffer;

std::optional<std::string> checkStrEscapes(std::string_view body)
{
    if (!std::memchr(body.data(), '\\', body.size()))
        return std::nullopt;
    toEscapeForm(body, escapeBuffer);
    return decodeEscapes(escapeBuffer, nullptr);
}

std::optional<std::string> checkBytesEscapes(std::string_view body)
{
    if (!std::memchr(body.data(), '\\', body.size()))
        return std::nullopt;
    // Positions count in the text with line ends made LF.
    std::string &text = escapeBuffer;
    text.clear();
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            text += '\n';
            if (i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
        } else {
            text += body[i];
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\')
            continue;
        ++i;
        if (i < text.size() && text[i] == 'x') {
            if (!(i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])))
                return msg::invalidBytesEscape(i - 1);
            i += 2;
        }
    }
    return std::nullopt;
}

// The replacement fields of an f-string body, scanned as CPython 3.11 does
// (Parser/string_parser.c): literal parts with "{{" "}}" escapes, expressions ended by
// '!', ':', '=' or '}' outside brackets and quotes, conversions, and format specs that
// may hold one more level of fields.
class FStringScanner {
public:
    FStringScanner(std::string_view source, std::uint32_t end, bool raw,
                   const FStringExprCallback &onExpr)
        : s_(source), end_(end), raw_(raw), onExpr_(onExpr)
    {
    }

    // Scans fields from `pos`; at level 0 up to the end of the body, deeper up to the '}'
    // that closes the enclosing field.
    bool parse(std::uint32_t &pos, int level)
    {
        for (;;) {
            const int literal = findLiteral(pos, level);
            if (literal < 0)
                return false;
            if (literal == 1)
                continue;  // a doubled brace: the literal goes on
            if (pos >= end_ || s_[pos] == '}')
                break;
            if (!findExpression(pos, level))
                return false;
        }
        if (level != 0 && (pos >= end_ || s_[pos] != '}'))
            return fail(msg::kFStringExpectingBrace);
        return true;
    }

    std::optional<std::string> message;      // a structural or escape error
    ErrorKind messageKind = ErrorKind::FString;
    std::optional<SyntaxError> exprError;    // the error onExpr reported

private:
    bool fail(std::string text)
    {
        message = std::move(text);
        return false;
    }

    // The literal text up to the next single '{' (or '}' after a field's format colon). Returns 1
    // after a doubled brace, 0 at a field or the end, -1 on error.
    int findLiteral(std::uint32_t &pos, int level)
    {
        std::uint32_t p = pos;
        const std::uint32_t literalStart = p;
        std::uint32_t literalEnd = 0;
        int result = 0;
        while (p < end_) {
            char ch = s_[p++];
            if (!raw_ && ch == '\\' && p < end_) {
                ch = s_[p++];
                if (ch == 'N') {
                    // "\N{NAME}": its braces are not fields.
                    if (p < end_ && s_[p++] == '{') {
                        while (p < end_ && s_[p++] != '}') {
                        }
                    }
                    continue;
                }
            }
            if (ch == '{' || ch == '}') {
                if (level == 0) {
                    if (p < end_ && s_[p] == ch) {
                        literalEnd = p;
                        pos = p + 1;
                        result = 1;
                        break;
                    }
                    if (ch == '}')
                        return fail(msg::kFStringSingleBrace), -1;
                }
                --p;
                break;
            }
        }
        if (result == 0) {
            literalEnd = p;
            pos = p;
        }
        if (!raw_ && literalEnd > literalStart) {
            if (auto error = checkStrEscapes(s_.substr(literalStart, literalEnd - literalStart))) {
                messageKind = ErrorKind::StringEscape;
                return fail(std::move(*error)), -1;
            }
        }
        return result;
    }

    bool findExpression(std::uint32_t &pos, int level)
    {
        if (level >= 2)
            return fail(msg::kFStringTooDeep);
        std::uint32_t p = pos + 1;  // past '{'
        const std::uint32_t exprStart = p;
        char quote = 0;
        int stringType = 0;
        char stack[200];
        int depth = 0;
        for (; p < end_; ++p) {
            const char ch = s_[p];
            if (ch == '\\')
                return fail(msg::kFStringBackslash);
            if (quote) {
                if (ch == quote) {
                    if (stringType == 3) {
                        if (p + 2 < end_ && s_[p + 1] == ch && s_[p + 2] == ch) {
                            p += 2;
                            quote = 0;
                            stringType = 0;
                        }
                    } else {
                        quote = 0;
                        stringType = 0;
                    }
                }
                continue;
            }
            if (ch == '\'' || ch == '"') {
                if (p + 2 < end_ && s_[p + 1] == ch && s_[p + 2] == ch) {
                    stringType = 3;
                    p += 2;
                } else {
                    stringType = 1;
                }
                quote = ch;
            } else if (ch == '[' || ch == '{' || ch == '(') {
                if (depth >= 200)
                    return fail(msg::kFStringTooManyParens);
                stack[depth++] = ch;
            } else if (ch == '#') {
                return fail(msg::kFStringHash);
            } else if (depth == 0
                       && (ch == '!' || ch == ':' || ch == '}' || ch == '=' || ch == '>'
                           || ch == '<')) {
                // "!=", "==", "<=", ">=" are operators, not the end of the expression.
                if (p + 1 < end_ && s_[p + 1] == '=' && ch != ':' && ch != '}') {
                    ++p;
                    continue;
                }
                if (ch == '>' || ch == '<')
                    continue;
                break;
            } else if (ch == ']' || ch == '}' || ch == ')') {
                if (depth == 0)
                    return fail(msg::fstringUnmatched(ch));
                const char opening = stack[--depth];
                if (!((opening == '(' && ch == ')') || (opening == '[' && ch == ']')
                      || (opening == '{' && ch == '}'))) {
                    return fail(msg::fstringMismatched(ch, opening));
                }
            }
        }
        const std::uint32_t exprEnd = p;
        if (quote)
            return fail(msg::kFStringUnterminated);
        if (depth)
            return fail(msg::fstringUnmatched(stack[depth - 1]));
        if (p >= end_)
            return fail(msg::kFStringExpectingBrace);

        bool empty = true;
        for (std::uint32_t i = exprStart; i < exprEnd && empty; ++i) {
            const char c = s_[i];
            empty = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        }
        if (empty) {
            const char c = s_[exprEnd];
            if (c == '!' || c == ':' || c == '=')
                return fail(msg::fstringExpressionRequired(c));
            return fail(msg::kFStringEmpty);
        }
        if (onExpr_) {
            if (auto error = onExpr_(exprStart, exprEnd)) {
                exprError = std::move(error);
                return false;
            }
        }

        if (s_[p] == '=') {  // the self-documenting "{x=}"
            ++p;
            while (p < end_ && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\n'
                                || s_[p] == '\r' || s_[p] == '\v' || s_[p] == '\f'))
                ++p;
            if (p >= end_)
                return fail(msg::kFStringExpectingBrace);
        }
        if (s_[p] == '!') {
            ++p;
            if (p >= end_)
                return fail(msg::kFStringExpectingBrace);
            const char conversion = s_[p++];
            if (conversion != 's' && conversion != 'r' && conversion != 'a')
                return fail(msg::kFStringConversion);
        }
        if (p < end_ && s_[p] == ':') {
            ++p;
            if (p >= end_)
                return fail(msg::kFStringExpectingBrace);
            if (!parse(p, level + 1))
                return false;
        }
        if (p >= end_ || s_[p] != '}')
            return fail(msg::kFStringExpectingBrace);
        pos = p + 1;
        return true;
    }

    std::string_view s_;
    std::uint32_t end_;
    bool raw_;
    const FStringExprCallback &onExpr_;
};

}  // namespace

std::optional<SyntaxError> checkStringToken(std::string_view source, const LineIndex &lines,
                                            const Token &token,
                                            const FStringExprCallback &onExpr)
{
    const Piece piece = splitPiece(source, token.start, token.end);
    const std::string_view body = source.substr(piece.bodyStart, piece.bodyEnd - piece.bodyStart);
    // Python reports escape and f-string errors after the whole run of pieces, at the
    // token that follows it; the end of this piece is the nearest place we know.
    const auto errorAtEnd = [&](ErrorKind kind, std::string message) {
        SyntaxError e;
        e.kind = kind;
        e.message = std::move(message);
        e.line = static_cast<int>(lines.lineOf(token.end));
        e.column = static_cast<int>(lines.columnOf(token.end));
        return e;
    };
    const bool raw = piece.flags & TokenFlags::Raw;
    if (piece.flags & TokenFlags::Bytes) {
        for (char c : body) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                SyntaxError e;
                e.kind = ErrorKind::BytesNonAscii;
                e.message = msg::kBytesNonAscii;
                e.line = static_cast<int>(lines.lineOf(token.start));
                e.column = static_cast<int>(lines.columnOf(token.start));
                return e;
            }
        }
        if (!raw) {
            if (auto error = checkBytesEscapes(body))
                return errorAtEnd(ErrorKind::StringEscape, std::move(*error));
        }
        return std::nullopt;
    }
    if (piece.flags & TokenFlags::Format) {
        FStringScanner scanner(source, piece.bodyEnd, raw, onExpr);
        std::uint32_t pos = piece.bodyStart;
        if (scanner.parse(pos, 0))
            return std::nullopt;
        if (scanner.exprError)
            return scanner.exprError;
        return errorAtEnd(scanner.messageKind, scanner.message.value_or(msg::kInvalidSyntax));
    }
    if (!raw) {
        if (auto error = checkStrEscapes(body))
            return errorAtEnd(ErrorKind::StringEscape, std::move(*error));
    }
    return std::nullopt;
}

std::string decodeStringLiterals(std::string_view source, std::uint32_t start, std::uint32_t end)
{
    std::string value;
    std::string buffer;
    std::uint32_t p = start;
    while (p < end) {
        const char c = source[p];
        if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r' || c == '\\') {
            ++p;
            continue;
        }
        if (c == '#') {
            while (p < end && source[p] != '\n' && source[p] != '\r')
                ++p;
            continue;
        }
        // One piece: prefix letters, then the quoted text.
        std::uint32_t q = p;
        while (q < end && source[q] != '"' && source[q] != '\'')
            ++q;
        if (q >= end)
            break;
        const char quote = source[q];
        const bool triple = q + 2 < end && source[q + 1] == quote && source[q + 2] == quote;
        std::uint32_t r = q + (triple ? 3 : 1);
        while (r < end) {
            // Straight to the next quote or backslash, whichever comes first.
            const std::uint32_t quoteAt = findByte(source, r, end, quote);
            const std::uint32_t backslashAt = findByte(source, r, quoteAt, '\\');
            if (backslashAt < quoteAt) {
                r = backslashAt + 2;
                continue;
            }
            r = quoteAt;
            if (r >= end)
                break;
            if (!triple || (r + 2 < end && source[r + 1] == quote && source[r + 2] == quote)) {
                r += triple ? 3 : 1;
                break;
            }
            ++r;
        }
        r = std::min(r, end);
        const Piece piece = splitPiece(source, p, r);
        const std::string_view body =
            source.substr(piece.bodyStart, piece.bodyEnd - piece.bodyStart);
        if (piece.flags & TokenFlags::Raw)
            appendWithLineFeeds(body, value, false);
        else if (!std::memchr(body.data(), '\\', body.size()))
            appendWithLineFeeds(body, value, true);
        else
            decodeEscapes(toEscapeForm(body, buffer), &value);
        p = r;
    }
    return value;
}

}  // namespace py
