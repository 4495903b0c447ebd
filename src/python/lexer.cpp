/*
 * Turns Python source text into tokens, one for each call of next(), which runs scan(). scan()
 * first hands out queued newline, indent and dedent tokens, then measures the indentation of a new
 * line, and then picks a scanner by the first byte of the token. The scanners share the position,
 * the line number, the bracket stack and two parallel indentation stacks. An error token ends the
 * stream until resume() chooses where to go on, and the two rewind methods move back to an earlier
 * place and undo the state built after it. Line starts are kept in LineIndex, which turns byte
 * offsets into lines and columns.
 */
#include "lexer.h"

#include "byte_scan.h"
#include "errors.h"
#include "unicode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace py {

namespace {

constexpr int kTabSize = 8;
// The limit is compared with indents_.size(), which includes the entry of the outermost level, so
// 99 nested blocks fit and the next one fails.
constexpr std::size_t kMaxIndentLevels = 100;
// Brackets open at the same time, of all three kinds together; the 201st fails.
constexpr std::size_t kMaxBrackets = 200;

using scan::kIdentChar;
using scan::skipIdentChars;
using scan::skipSpaces;

// Bytes inside a string literal that the scanner must look at; the others it skips.
constexpr std::array<bool, 256> makeStringStopTable()
{
    // Line ends are stops because they must be counted and because they end a single-quoted
    // literal. Both quote characters stop the scan whichever one opened the literal; the other one
    // just resets the count of closing quotes.
    std::array<bool, 256> t{};
    t['\\'] = t['\n'] = t['\r'] = t['"'] = t['\''] = true;
    return t;
}
constexpr std::array<bool, 256> kStringStop = makeStringStopTable();

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// What may continue a name, as the tokenizer sees it before checking Unicode properties.
constexpr bool isPotentialIdentChar(int c)
{
    // peek() gives -1 at the end of the text, so the test for c >= 0 must come before the table is
    // indexed.
    return c >= 0x80 || (c >= 0 && kIdentChar[c]);
}

Keyword keywordOf(const char *p, std::size_t len)
{
    // The shortest keywords have two letters ("as", "if") and the longest eight ("continue",
    // "nonlocal"). The check also keeps p[0] from being read for an empty name.
    if (len < 2 || len > 8)
        return Keyword::None;
    // The name is a slice of the source with no NUL after it, hence the explicit length. Comparing
    // lengths first also keeps "as" from matching the start of "assert".
    const auto is = [p, len](const char *k) {
        return std::strlen(k) == len && std::memcmp(p, k, len) == 0;
    };
    // Switching on the first letter leaves at most five comparisons for a name. Words such as
    // "match", "case" and "type" are not in the list and come out as plain names.
    switch (p[0]) {
    case 'F': return is("False") ? Keyword::False_ : Keyword::None;
    // None_ is the Python constant, while None means that the name is not a keyword.
    case 'N': return is("None") ? Keyword::None_ : Keyword::None;
    case 'T': return is("True") ? Keyword::True_ : Keyword::None;
    case 'a':
        if (is("and")) return Keyword::And;
        if (is("as")) return Keyword::As;
        if (is("assert")) return Keyword::Assert;
        if (is("async")) return Keyword::Async;
        if (is("await")) return Keyword::Await;
        return Keyword::None;
    case 'b': return is("break") ? Keyword::Break : Keyword::None;
    case 'c':
        if (is("class")) return Keyword::Class;
        if (is("continue")) return Keyword::Continue;
        return Keyword::None;
    case 'd':
        if (is("def")) return Keyword::Def;
        if (is("del")) return Keyword::Del;
        return Keyword::None;
    case 'e':
        if (is("elif")) return Keyword::Elif;
        if (is("else")) return Keyword::Else;
        if (is("except")) return Keyword::Except;
        return Keyword::None;
    case 'f':
        if (is("finally")) return Keyword::Finally;
        if (is("for")) return Keyword::For;
        if (is("from")) return Keyword::From;
        return Keyword::None;
    case 'g': return is("global") ? Keyword::Global : Keyword::None;
    case 'i':
        if (is("if")) return Keyword::If;
        if (is("import")) return Keyword::Import;
        if (is("in")) return Keyword::In;
        if (is("is")) return Keyword::Is;
        return Keyword::None;
    case 'l': return is("lambda") ? Keyword::Lambda : Keyword::None;
    case 'n':
        if (is("nonlocal")) return Keyword::Nonlocal;
        if (is("not")) return Keyword::Not;
        return Keyword::None;
    case 'o': return is("or") ? Keyword::Or : Keyword::None;
    case 'p': return is("pass") ? Keyword::Pass : Keyword::None;
    case 'r':
        if (is("raise")) return Keyword::Raise;
        if (is("return")) return Keyword::Return;
        return Keyword::None;
    case 't': return is("try") ? Keyword::Try : Keyword::None;
    case 'w':
        if (is("while")) return Keyword::While;
        if (is("with")) return Keyword::With;
        return Keyword::None;
    case 'y': return is("yield") ? Keyword::Yield : Keyword::None;
    default: return Keyword::None;
    }
}

// The flags of a string prefix, or 0xFF when the letters are not one. Python accepts
// b, r, u, f and the pairs br, rb, fr, rf in any case; u combines with nothing.
std::uint8_t prefixFlags(std::string_view prefix)
{
    // The flags gathered so far decide whether the next letter may join them. "Rb" sets Raw and
    // then Bytes; "bu" fails at the u because Bytes is set; "rr" fails because a letter may not
    // repeat.
    std::uint8_t flags = 0;
    for (char ch : prefix) {
        // Setting bit 0x20 lowers an ASCII letter. A byte of a non-ASCII character keeps its high
        // bit and so equals none of the four letters.
        const char lower = static_cast<char>(ch | 0x20);
        const bool b = flags & TokenFlags::Bytes, r = flags & TokenFlags::Raw;
        const bool u = flags & TokenFlags::Unicode, f = flags & TokenFlags::Format;
        if (lower == 'b' && !(b || u || f))
            flags |= TokenFlags::Bytes;
        else if (lower == 'u' && !(b || u || r || f))
            flags |= TokenFlags::Unicode;
        else if (lower == 'r' && !(r || u))
            flags |= TokenFlags::Raw;
        else if (lower == 'f' && !(f || b || u))
            flags |= TokenFlags::Format;
        else
            return 0xFF;
    }
    return flags;
}

std::string hex4(char32_t cp)
{
    // Room for eight hex digits and the NUL. %04X pads short values and leaves long ones whole:
    // 0x41 gives "0041" and 0x1F600 gives "1F600".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(cp));
    return buf;
}

std::string invalidCharacterMessage(char32_t cp)
{
    // The decoder's failure value must be handled first, as it is not a character that could be
    // tested or printed.
    if (cp == unicode::kBadUtf8)
        return msg::kInvalidUtf8;
    // A character that cannot be shown is named by its number alone; a printable one is given both
    // as text and as number.
    if (!unicode::isPrintable(cp))
        return msg::kNonPrintable + hex4(cp);
    std::string text;
    unicode::appendUtf8(text, cp);
    return msg::invalidCharacter(text, hex4(cp));
}

}  // namespace

// ---------------------------------------------------------------------------------------

void LineIndex::findLineStarts() const
{
    const std::string_view source = source_;
    starts_.reserve(source.size() / 24 + 1);  // typical lines are longer: no regrowth
    starts_.push_back(0);
    const char *p = source.data();
    const auto n = static_cast<std::uint32_t>(source.size());
    if (n == 0)
        return;
    // A single CR anywhere selects the slower loop below, since a CR may end a line alone or
    // together with an LF.
    if (!std::memchr(p, '\r', n)) {
        // The common case: LF only, found with memchr.
        const char *at = p;
        const char *end = p + n;
        while ((at = static_cast<const char *>(std::memchr(at, '\n', end - at)))) {
            ++at;
            // An LF at the very end adds a start equal to the source size: "a\n" gives {0, 2}. The
            // next memchr then searches zero bytes and ends the loop.
            starts_.push_back(static_cast<std::uint32_t>(at - p));
        }
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n') {
            starts_.push_back(i + 1);
        } else if (c == '\r') {
            // CR LF ends one line, not two: "a\r\nb" gives the starts {0, 3}.
            if (i + 1 < n && p[i + 1] == '\n')
                ++i;
            starts_.push_back(i + 1);
        }
    }
}

std::uint32_t LineIndex::lineOf(std::uint32_t offset) const
{
    const std::vector<std::uint32_t> &starts = this->starts();
    // The index of the first start beyond the offset is the line number counted from 1. With
    // starts {0, 3, 7}, offset 2 yields index 1 and offset 3 yields index 2. An offset past the
    // end belongs to the last line.
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return static_cast<std::uint32_t>(it - starts.begin());
}

std::uint32_t LineIndex::columnOf(std::uint32_t offset) const
{
    const std::uint32_t start = lineStart(lineOf(offset));
    // Errors can stand at the end of the text, so the offset is clamped before bytes are read.
    const std::uint32_t end = std::min<std::uint32_t>(offset, source_.size());
    std::uint32_t column = 1;
    for (std::uint32_t i = start; i < end; ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a column
        // counts characters. In "é=" the equals sign is at byte 2 and in column 2.
        if ((static_cast<unsigned char>(source_[i]) & 0xC0) != 0x80)
            ++column;
    }
    return column;
}

// ---------------------------------------------------------------------------------------

Lexer::Lexer(std::string_view source) : source_(source), lines_(source)
{
    // An empty view may hold a null pointer, which memchr must not be given even for zero bytes.
    if (!source.empty()) {
        if (const void *nul = std::memchr(source.data(), 0, source.size())) {
            hasNul_ = true;
            const auto *at = static_cast<const char *>(nul);
            nulOffset_ = static_cast<std::uint32_t>(at - source.data());
        }
    }
    // Kept because the line number reported at the end of the input differs after a final CR LF.
    endsWithCrLf_ = source.size() >= 2 && source.substr(source.size() - 2) == "\r\n";
    // Without a CR in the source, scan() can find the end of a comment with one memchr.
    hasCr_ = !source.empty() && std::memchr(source.data(), '\r', source.size()) != nullptr;
    indents_.reserve(16);
    altIndents_.reserve(16);
    brackets_.reserve(16);
}

SyntaxError Lexer::errorAt(std::uint32_t offset, ErrorKind kind, std::string message) const
{
    // Line and column count from 1. The column is in characters here; fail() adjusts it afterwards
    // for errors reported in another way.
    SyntaxError e;
    e.kind = kind;
    e.message = std::move(message);
    e.line = static_cast<int>(lines_.lineOf(offset));
    e.column = static_cast<int>(lines_.columnOf(offset));
    return e;
}

Token Lexer::next()
{
    // An error or the end of the file is repeated on each further call, until resume() or a rewind
    // clears done_. A caller may therefore read ahead past the end.
    if (done_)
        return last_;
    Token t = scan();
    if (t.kind == TokenKind::Error || t.kind == TokenKind::EndOfFile) {
        done_ = true;
        last_ = t;
    }
    return t;
}

std::uint32_t Lexer::endLineOfLongString(const Token &t) const
{
    // The binary search needs longStrings_ sorted by start. Scanning from left to right keeps it
    // so, and the rewinds drop the entries at or after the place they return to. A string without
    // an entry ends on the line where it starts.
    const auto it = std::lower_bound(
        longStrings_.begin(), longStrings_.end(), t.start,
        [](const LongString &s, std::uint32_t start) { return s.start < start; });
    return it != longStrings_.end() && it->start == t.start ? it->endLine : t.line;
}

Token Lexer::make(TokenKind kind, std::uint32_t start, std::uint32_t end) const
{
    // The token takes the current line_ and pos_ stays as it is. A caller that crosses a line end
    // must make the token before counting the line, or set the line itself.
    Token t;
    t.kind = kind;
    t.start = start;
    t.end = end;
    t.line = line_;
    return t;
}

Token Lexer::fail(ErrorKind kind, std::uint32_t offset, std::string_view message,
                  Column column)
{
    // resume() starts from this position, so each error leaves the scan at its own offset and not
    // where reading stopped.
    pos_ = offset;
    // The kind is still stored in this case because resume() chooses its action by it.
    if (recovery_ == Recovery::Active) {
        // After the first error no one reads the message or the place: not worth working out.
        error_.kind = kind;
        return make(TokenKind::Error, pos_, pos_);
    }
    error_ = errorAt(offset, kind, std::string(message));
    // BeforeCharacter points at the character before the offset: for "12abc" the offset is 2,
    // whose column is 3, and the error is put in column 2, on the last digit. InBytes counts bytes
    // instead of characters: in "é = 012" the number is in byte column 6 but character column 5.
    if (column == Column::BeforeCharacter)
        error_.column -= 1;
    else if (column == Column::InBytes)
        error_.column = static_cast<int>(offset - lines_.lineStart(lines_.lineOf(offset))) + 1;
    return make(TokenKind::Error, pos_, pos_);
}

Token Lexer::failNeverClosed()
{
    // Names the innermost open bracket. The stack must not be empty, which both callers check
    // first.
    const Bracket &b = brackets_.back();
    return fail(ErrorKind::NeverClosed, b.offset, msg::neverClosed(b.ch));
}

// Consumes a backslash and the line end after it. On failure fills `error`.
bool Lexer::skipLineContinuation(std::uint32_t backslash, Token &error)
{
    std::uint32_t p = backslash + 1;
    // A backslash as the last byte of the text gives -1 here. It passes this check and is dealt
    // with by the end-of-input test below.
    const int c = peek(p);
    if (c != '\n' && c != '\r' && c != -1) {
        error = fail(ErrorKind::LineContinuation, p, msg::kLineContinuation);
        return false;
    }
    if (c != -1) {
        // The line end is stepped over as a whole, two bytes for CR LF, and counted as one line.
        p += (c == '\r' && peek(p + 1) == '\n') ? 2 : 1;
        ++line_;
    }
    // A continuation with nothing after it is an error, except when the source ends in CR LF. With
    // a bracket open, the bracket is reported rather than the early end.
    if (p >= source_.size() && !endsWithCrLf_) {
        if (!brackets_.empty()) {
            error = failNeverClosed();
        } else {
            // line_ has already moved past the backslash. It is set back so that the error token
            // carries the line of the backslash.
            line_ = lines_.lineOf(backslash);
            error = fail(ErrorKind::UnexpectedEof, backslash + 1, msg::kUnexpectedEof);
        }
        return false;
    }
    // The position moves on success alone; a failure leaves it where fail() put it.
    pos_ = p;
    return true;
}

// Measures the indentation of a new physical line and queues INDENT/DEDENT tokens.
bool Lexer::scanAtLineStart(Token &error)
{
    // Expects pos_ at the first byte of a line and returns false just when it has filled the
    // error. The beginning is kept because a sync line must be measured again from there after a
    // rewind.
    const std::uint32_t lineBegin = pos_;
    // The indentation is measured twice: col takes tabs to the next multiple of eight and altCol
    // counts a tab as one. A comparison that comes out differently in the two depends on the tab
    // width and is refused. One tab gives (8, 1) and eight spaces give (8, 8), so the two cannot
    // stand for the same block.
    int col = 0, altCol = 0, contCol = 0;
    {
        // Plain spaces first, in a tight loop: the usual indentation.
        const char *s = source_.data();
        const auto n = static_cast<std::uint32_t>(source_.size());
        const std::uint32_t p = skipSpaces(s, pos_, n);
        col = altCol = static_cast<int>(p - pos_);
        pos_ = p;
    }
    for (;;) {
        const int c = peek(pos_);
        if (c == ' ') {
            ++col, ++altCol, ++pos_;
        } else if (c == '\t') {
            // A tab moves to the next tab stop, by at least one column: 3 becomes 8, and 8 becomes
            // 16.
            col = (col / kTabSize + 1) * kTabSize;
            ++altCol, ++pos_;
        } else if (c == '\f') {
            // A form feed starts the measuring again at column 0, so blanks before it do not
            // count.
            col = altCol = 0, ++pos_;
        } else if (c == '\\') {
            // Indentation split by backslashes counts up to the first of them.
            contCol = contCol ? contCol : col;
            if (!skipLineContinuation(pos_, error))
                return false;
        } else {
            break;
        }
    }
    const int c = peek(pos_);
    // Indent, dedent and synthetic newline tokens are empty and stand here. After an indentation
    // error resume() also goes on from here, past the blanks.
    indentPos_ = pos_;
    if (c == -1) {
        // End of input: close every block (inside brackets the caller reports them).
        if (brackets_.empty()) {
            // One dedent is due for each level above the outermost: levels {0, 4, 8} queue -2.
            // When scan() comes back here a single level is left, so the count is 0 and the end of
            // file can follow.
            pendingIndents_ = -static_cast<int>(indents_.size() - 1);
            indents_.resize(1);
            altIndents_.resize(1);
        }
        blankLine_ = false;
        return true;
    }
    // Blank and comment lines neither change the indentation nor yield a NEWLINE; scan() reads
    // this flag to drop it.
    blankLine_ = c == '#' || c == '\n' || c == '\r';
    if (blankLine_)
        return true;
    if (!brackets_.empty()) {
        // Inside brackets indentation has no meaning, so the line simply continues the expression.
        // With recovery on, a line no deeper than the current block that begins like a statement
        // is taken as a sign that a bracket was left open.
        if (recovery_ == Recovery::Off || col > indents_.back() || !startsStatement(pos_))
            return true;
        if (recovery_ == Recovery::Watching) {
            // Watching leaves the tokens unchanged and notes the first such line for each
            // outermost bracket, identified by its offset. rewindToSyncLine() goes back to it if
            // parsing fails later.
            if (syncLines_.empty() || syncLines_.back().bracket != brackets_.front().offset)
                syncLines_.push_back({lineBegin, line_, brackets_.front().offset});
            return true;
        }
        // A sync line: the brackets end before it, and it is indented as any line.
        brackets_.clear();
        // Ends the statement the brackets belonged to. scan() gives this NEWLINE before any indent
        // or dedent that the code below queues.
        syntheticNewline_ = true;
    }
    // With two spaces before the backslash and six on the next line, col has reached 8 but the
    // line counts as indented by 2. altCol gets the same value, so tabs after the backslash play
    // no part.
    if (contCol) {
        col = contCol;
        altCol = contCol;
    }
    const auto tabError = [this, &error] {
        error = fail(ErrorKind::TabsAndSpaces, lines_.lineStart(line_), msg::kTabsAndSpaces);
        return false;
    };
    // Equal columns must be equal in both measures.
    if (col == indents_.back()) {
        if (altCol != altIndents_.back())
            return tabError();
    } else if (col > indents_.back()) {
        // Tested before the push, so a refused line leaves the stacks at the level already
        // reached, where resume() keeps it.
        if (indents_.size() >= kMaxIndentLevels) {
            error = fail(ErrorKind::TooDeepIndentation, lines_.lineStart(line_),
                         msg::kTooDeepIndentation);
            return false;
        }
        // A deeper line must be deeper in both measures. After four spaces (4, 4), a line with one
        // tab (8, 1) is deeper in the first alone and fails.
        if (altCol <= altIndents_.back())
            return tabError();
        indents_.push_back(col);
        altIndents_.push_back(altCol);
        pendingIndents_ = 1;
    } else {
        // Each level left behind queues one dedent: going from {0, 4, 8} to column 0 pops two
        // levels and leaves the count at -2. The outermost level stays on the stack.
        while (indents_.size() > 1 && col < indents_.back()) {
            // The last level popped is remembered for resume(), which puts it back when the new
            // column matches no level.
            popped_ = {indents_.back(), altIndents_.back()};
            indents_.pop_back();
            altIndents_.pop_back();
            --pendingIndents_;
        }
        // The column must equal a level that is still open. With {0, 4, 8} and column 6, the 8 is
        // popped and 6 is not 4.
        if (col != indents_.back()) {
            // This error is placed at the end of the line, so the rest of the line is passed over
            // first.
            std::uint32_t end = pos_;
            while (end < source_.size() && source_[end] != '\n' && source_[end] != '\r')
                ++end;
            error = fail(ErrorKind::InconsistentDedent, end, msg::kInconsistentDedent);
            return false;
        }
        if (altCol != altIndents_.back())
            return tabError();
    }
    return true;
}

Token Lexer::scan()
{
    // Python refuses the whole text before reading a token; we name the first NUL's place.
    if (hasNul_)
        return fail(ErrorKind::NullByte, nulOffset_, msg::kNullBytes);
    const char *s = source_.data();
    const auto n = static_cast<std::uint32_t>(source_.size());
    for (;;) {
        // The order of these checks is the order of the tokens: the NEWLINE that closes a
        // statement, then its indents or dedents, then the text of the line.
        if (syntheticNewline_) {
            syntheticNewline_ = false;
            Token t = make(TokenKind::Newline, indentPos_, indentPos_);
            t.flags = TokenFlags::Synthetic;
            return t;
        }
        if (pendingIndents_ != 0) {
            Token t = make(pendingIndents_ > 0 ? TokenKind::Indent : TokenKind::Dedent,
                           indentPos_, indentPos_);
            // The count moves towards zero from either side, one token for each pass.
            pendingIndents_ += pendingIndents_ > 0 ? -1 : 1;
            return t;
        }
        if (atLineStart_) {
            atLineStart_ = false;
            Token error;
            if (!scanAtLineStart(error))
                return error;
            if (pos_ >= n) {
                // CPython's line counter stays on the last line read; it reads one
                // more, empty, line after a final CR LF.
                if (!atEnd_ && n > 0 && !endsWithCrLf_
                    && (s[n - 1] == '\n' || s[n - 1] == '\r'))
                    --line_;
                // This branch runs again after the dedents. The flag makes sure that the line
                // number is lowered once and not on each visit.
                atEnd_ = true;
                // An open bracket is reported in place of the closing dedents, which are not
                // queued while a bracket is open.
                if (!brackets_.empty()) {
                    return failNeverClosed();
                }
                atLineStart_ = true;  // come back here: dedents first, then the end
                if (pendingIndents_ != 0)
                    continue;
                return make(TokenKind::EndOfFile, n, n);
            }
            // The line has changed the block structure, so those tokens must go out before its
            // first word is read.
            if (pendingIndents_ != 0 || syntheticNewline_)
                continue;
        }

        // A local position: stores through `s` could alias a member.
        std::uint32_t p = pos_;
        while (p < n && (s[p] == ' ' || s[p] == '\t' || s[p] == '\f'))
            ++p;
        // A NEWLINE after a comment starts where the comment does, as in CPython; errors
        // reported at the end of a line stand there.
        const std::uint32_t comment = p;
        if (p < n && s[p] == '#') {
            // With LF as the sole line end one memchr finds the end of the comment. Otherwise the
            // loop must also stop at a CR.
            if (!hasCr_) {
                const void *lf = std::memchr(s + p, '\n', n - p);
                p = lf ? static_cast<std::uint32_t>(static_cast<const char *>(lf) - s) : n;
            } else {
                while (p < n && s[p] != '\n' && s[p] != '\r')
                    ++p;
            }
        }
        pos_ = p;
        const std::uint32_t start = p;
        // The next pass goes through the line start and meets the end-of-input branch above. Blank
        // lines and open brackets give no NEWLINE here either.
        if (start >= n) {
            // A last line without a line end still ends its logical line.
            atLineStart_ = true;
            if (blankLine_ || !brackets_.empty())
                continue;
            return make(TokenKind::Newline, comment, n);
        }
        const auto c = static_cast<unsigned char>(s[start]);
        if (c == '\n' || c == '\r') {
            pos_ += (c == '\r' && start + 1 < n && s[start + 1] == '\n') ? 2 : 1;
            // The token is made before the line is counted, so it carries the number of the line
            // it ends.
            Token t = make(TokenKind::Newline, comment, pos_);
            ++line_;
            atLineStart_ = true;
            // Line ends inside brackets are mere blanks to the grammar. The loop goes on, and
            // atLineStart_ still has the next line checked as a possible sync line.
            if (blankLine_ || !brackets_.empty())
                continue;
            return t;
        }
        if (c == '\\') {
            Token error;
            if (!skipLineContinuation(start, error))
                return error;
            // atLineStart_ stays false, so blanks at the beginning of the continued line are not
            // measured as indentation.
            continue;
        }
        if (kIdentChar[c] && !isDigit(c))
            return scanName(start);
        // Any non-ASCII byte is taken as part of a name here; scanName() then checks that the
        // characters are allowed.
        if (c >= 0x80)
            return scanName(start);
        // A dot followed by a digit begins a number, as in ".5". This must be decided before
        // scanOperator() takes the dot as an operator.
        if (isDigit(c) || (c == '.' && start + 1 < n && isDigit(s[start + 1])))
            return scanNumber(start);
        if (c == '"' || c == '\'')
            return scanString(start, start, 0);
        return scanOperator(start);
    }
}

// Each character of a name with non-ASCII characters must be XID_Start (the first) or
// XID_Continue. On failure fills `error`.
bool Lexer::checkNonAsciiName(std::uint32_t start, std::uint32_t end, Token &error)
{
    // The view ends with the name, so decoding a cut-off character cannot run into the text after
    // it. It starts at 0, so its indexes are also source offsets.
    const std::string_view name = source_.substr(0, end);
    std::uint32_t i = start;
    bool first = true;
    while (i < end) {
        // decodeUtf8() moves i past the character, while an error must point at its first byte.
        const std::uint32_t at = i;
        const char32_t cp = unicode::decodeUtf8(name, i);
        const bool ok = cp != unicode::kBadUtf8
            && (first ? unicode::isXidStart(cp) : unicode::isXidContinue(cp));
        if (!ok) {
            error = fail(ErrorKind::InvalidCharacter, at,
                         quiet() ? std::string() : invalidCharacterMessage(cp));
            return false;
        }
        first = false;
    }
    return true;
}

Token Lexer::scanName(std::uint32_t start)
{
    const char *s = source_.data();
    const auto n = static_cast<std::uint32_t>(source_.size());
    // Most names are plain ASCII and end here. The slower loop below runs when a non-ASCII byte
    // follows directly.
    std::uint32_t p = skipIdentChars(s, start, n);
    bool nonAscii = false;
    if (p < n && static_cast<unsigned char>(s[p]) >= 0x80) {
        nonAscii = true;
        while (p < n && isPotentialIdentChar(static_cast<unsigned char>(s[p])))
            ++p;
    }
    // One or two characters touching a quote may be a string prefix: rb" starts a bytes literal.
    // When they are not a prefix, as in x", they become a name and the next call reads the string.
    // A non-ASCII character gives 0xFF and takes the same way.
    if (p - start <= 2 && p < n && (s[p] == '"' || s[p] == '\'')) {
        const std::uint8_t flags = prefixFlags(source_.substr(start, p - start));
        if (flags != 0xFF)
            return scanString(start, p, flags);
    }
    if (nonAscii) {
        Token error;
        if (!checkNonAsciiName(start, p, error))
            return error;
    }
    pos_ = p;
    Token t = make(TokenKind::Name, start, p);
    // Keywords are looked up for ASCII names alone; a name with other characters is flagged
    // instead and keeps its default keyword value.
    if (nonAscii)
        t.flags = TokenFlags::NonAscii;
    else
        t.keyword = keywordOf(s + start, p - start);
    return t;
}

Token Lexer::scanNumber(std::uint32_t start)
{
    std::uint32_t p = start;
    // p stands one past the character last returned, even at the end of the text. The code below
    // therefore steps p back once before it ends the token or reports that character.
    const auto nextc = [this, &p] { return peek(p++); };
    // After a number only a keyword that can follow one may touch it (Python warns about
    // `1if x else y` but accepts it); any other name character is an error.
    Token error;
    // c is the first character after the number and p is just past it. In "1or x" the 'o' is
    // followed by "r" and a blank, so the number is fine; in "1orx" the name goes on after "or"
    // and the number is invalid.
    const auto verifyEnd = [&](int c, const char *kind) {
        bool keywordFollows = false;
        const auto lookahead = [&](const char *rest) {
            const std::size_t len = std::strlen(rest);
            if (p + len > source_.size() || source_.compare(p, len, rest) != 0)
                return false;
            return !isPotentialIdentChar(peek(p + static_cast<std::uint32_t>(len)));
        };
        switch (c) {
        case 'a': keywordFollows = lookahead("nd"); break;
        case 'e': keywordFollows = lookahead("lse"); break;
        case 'f': keywordFollows = lookahead("or"); break;
        case 'o': keywordFollows = lookahead("r"); break;
        case 'n': keywordFollows = lookahead("ot"); break;
        // For "if", "in" and "is" the second letter alone is tested; what comes after it is not
        // looked at.
        case 'i': {
            const int c2 = peek(p);
            keywordFollows = c2 == 'f' || c2 == 'n' || c2 == 's';
            break;
        }
        default: break;
        }
        // Non-ASCII characters after a number do not count here: they start a name.
        if (!keywordFollows && c >= 0 && c < 0x80 && kIdentChar[c]) {
            --p;
            error =
                fail(ErrorKind::InvalidNumber, p,
                     quiet() ? std::string() : msg::invalidNumber(kind), Column::BeforeCharacter);
            return false;
        }
        return true;
    };
    // Reads digits in groups joined by single underscores, with the first digit already in c, and
    // leaves the first character after them in c. "1_000" passes; "1__0" fails because a digit
    // must follow each underscore.
    const auto decimalTail = [&](int &c) {
        for (;;) {
            do {
                c = nextc();
            } while (isDigit(c));
            if (c != '_')
                return true;
            c = nextc();
            if (!isDigit(c)) {
                --p;
                error = fail(ErrorKind::InvalidNumber, p,
                             quiet() ? std::string() : msg::invalidNumber("decimal"),
                             Column::BeforeCharacter);
                return false;
            }
        }
    };
    const auto radixLiteral = [&](int &c, int radix, const char *kind) {
        const auto inRadix = [radix](int ch) {
            return radix == 16 ? isHexDigit(ch) : (ch >= '0' && ch < '0' + radix);
        };
        // Each round takes one optional underscore and at least one digit, so "0x_1f" passes while
        // "0x" and "0x_" fail.
        c = nextc();
        do {
            if (c == '_')
                c = nextc();
            if (!inRadix(c)) {
                // A decimal digit too large for the radix gets a message of its own. p is not
                // stepped back here, so the column before it is that of the digit: in "0b2" the
                // offset is 3 and the column is 3, the '2'. Hexadecimal cannot come here, since it
                // accepts all decimal digits.
                if (radix != 16 && isDigit(c)) {
                    error = fail(ErrorKind::InvalidNumber, p,
                                 quiet() ? std::string() : msg::invalidDigit(char(c), kind),
                                 Column::BeforeCharacter);
                } else {
                    --p;
                    error = fail(ErrorKind::InvalidNumber, p,
                                 quiet() ? std::string() : msg::invalidNumber(kind),
                                 Column::BeforeCharacter);
                }
                return false;
            }
            do {
                c = nextc();
            } while (inRadix(c));
        } while (c == '_');
        // The same error after some valid digits, as in "0b12", where the loop has stopped at the
        // 2.
        if (radix != 16 && isDigit(c)) {
            error = fail(ErrorKind::InvalidNumber, p,
                         quiet() ? std::string() : msg::invalidDigit(char(c), kind),
                         Column::BeforeCharacter);
            return false;
        }
        return verifyEnd(c, kind);
    };

    int c = nextc();
    // Declared before the gotos, as C++ does not let a jump enter the scope of an initialized
    // variable past its initialization.
    int e = 0;
    if (c == '.') {
        c = nextc();
        // A number that begins with a dot has no integer part and joins the shared code at its
        // fraction.
        goto fraction;
    }
    if (c == '0') {
        c = nextc();
        if (c == 'x' || c == 'X') {
            if (!radixLiteral(c, 16, "hexadecimal"))
                return error;
        } else if (c == 'o' || c == 'O') {
            if (!radixLiteral(c, 8, "octal"))
                return error;
        } else if (c == 'b' || c == 'B') {
            if (!radixLiteral(c, 2, "binary"))
                return error;
        } else {
            // Zeros alone, such as "00" or "0_0", are a valid integer. Once another digit follows
            // them, the number is valid just as a float or an imaginary: "012.5", "012e1" and
            // "012j" pass and "012" fails.
            bool nonzero = false;
            for (;;) {
                if (c == '_') {
                    c = nextc();
                    if (!isDigit(c)) {
                        --p;
                        return fail(ErrorKind::InvalidNumber, p,
                                    quiet() ? std::string() : msg::invalidNumber("decimal"),
                                    Column::BeforeCharacter);
                    }
                }
                if (c != '0')
                    break;
                c = nextc();
            }
            if (isDigit(c)) {
                nonzero = true;
                if (!decimalTail(c))
                    return error;
            }
            if (c == '.') {
                c = nextc();
                goto fraction;
            }
            if (c == 'e' || c == 'E')
                goto exponent;
            if (c == 'j' || c == 'J')
                goto imaginary;
            if (nonzero) {
                // CPython reports this one at a byte column.
                return fail(ErrorKind::InvalidNumber, start, msg::kLeadingZeros,
                            Column::InBytes);
            }
            if (!verifyEnd(c, "decimal"))
                return error;
        }
    } else {
        if (!decimalTail(c))
            return error;
        if (c == '.') {
            c = nextc();
        // Reached with the character after the dot in c. Digits are optional here, so "1." is
        // complete.
        fraction:
            if (isDigit(c) && !decimalTail(c))
                return error;
        }
        if (c == 'e' || c == 'E') {
        exponent:
            // The letter is kept because c goes on to the next character, and the 'e' may turn out
            // to be the start of "else".
            e = c;
            c = nextc();
            if (c == '+' || c == '-') {
                c = nextc();
                // After a sign a digit is required; "1e+" cannot be read in another way, so there
                // is no going back to the 'e'.
                if (!isDigit(c)) {
                    --p;
                    return fail(ErrorKind::InvalidNumber, p,
                                quiet() ? std::string() : msg::invalidNumber("decimal"),
                                Column::BeforeCharacter);
                }
            } else if (!isDigit(c)) {
                // In "1else" c holds the 'l'. Stepping back puts p on it, just after the 'e',
                // where verifyEnd() expects to find "lse". A second step back leaves p on the 'e',
                // so the number token is "1". For "1ex" verifyEnd() reports the error.
                --p;
                if (!verifyEnd(e, "decimal"))
                    return error;
                --p;  // the 'e' starts the keyword after the number
                pos_ = p;
                return make(TokenKind::Number, start, p);
            }
            if (!decimalTail(c))
                return error;
        }
        if (c == 'j' || c == 'J') {
        imaginary:
            c = nextc();
            if (!verifyEnd(c, "imaginary"))
                return error;
        } else if (!verifyEnd(c, "decimal")) {
            return error;
        }
    }
    // The character after the number has been read and is given back.
    --p;
    pos_ = p;
    return make(TokenKind::Number, start, p);
}

Token Lexer::scanString(std::uint32_t start, std::uint32_t quotePos, std::uint8_t flags)
{
    // The token belongs to the line of its opening quote, while line_ moves on with each line end
    // inside the string.
    const std::uint32_t firstLine = line_;
    const auto n = static_cast<std::uint32_t>(source_.size());
    if (cutStringEnd_ != 0 && start == cutStringStart_) {
        // Cut before its sync line, which starts a statement of its own.
        Token t = make(TokenKind::String, start, cutStringEnd_);
        t.flags = flags | TokenFlags::MultiLine;
        pos_ = cutStringEnd_;
        // The cut was set by rewindToStringCut() for this one string. Clearing it makes it apply
        // once.
        cutStringEnd_ = 0;
        line_ = lines_.lineOf(pos_);
        // line_ is now the line that follows the cut, so the string ends on the line before.
        longStrings_.push_back({start, line_ - 1});
        atLineStart_ = true;
        syntheticNewline_ = true;
        return t;
    }
    const char quote = source_[quotePos];
    std::uint32_t p = quotePos + 1;
    const auto nextc = [this, &p] { return peek(p++); };
    // The string closes when the run of closing quotes in a row, endQuoteSize, reaches quoteSize.
    int quoteSize = 1, endQuoteSize = 0;
    int c = nextc();
    // Up to two more characters decide the kind: a third quote opens a triple-quoted string, and
    // two quotes followed by something else are the empty string, for which the loop below does
    // not run. The character that is not a quote is given back.
    if (c == quote) {
        c = nextc();
        if (c == quote)
            quoteSize = 3;
        else
            endQuoteSize = 1;  // the empty string
    }
    if (c != quote)
        --p;
    const char *s = source_.data();
    while (endQuoteSize != quoteSize) {
        const std::uint32_t from = p;
        while (p < n && !kStringStop[static_cast<unsigned char>(s[p])])
            ++p;
        // Ordinary bytes break a run of quotes, so the quotes in ""x" do not add up to three.
        if (p != from)
            endQuoteSize = 0;
        c = nextc();
        if (c == -1 || (quoteSize == 1 && (c == '\n' || c == '\r'))) {
            // Where resume() goes on. For a single-quoted string that is the line end itself, so
            // the line still yields its NEWLINE; otherwise nothing is left to read.
            stringStop_ = c == -1 || quoteSize == 3 ? n : p - 1;
            // The message names the line where the text ended. After a final line end other than
            // CR LF that is one less than line_.
            std::uint32_t detected = line_;
            if (c == -1 && n > 0 && (source_[n - 1] == '\n' || source_[n - 1] == '\r')
                && !endsWithCrLf_)
                detected = line_ - 1;
            line_ = firstLine;
            // A triple-quoted string being typed most likely ends before the definition
            // it runs into: a recovering lexer resumes there.
            unterminatedCut_ =
                quoteSize == 3 && recovery_ != Recovery::Off ? stringCut(start, n) : 0;
            return fail(ErrorKind::UnterminatedString, start,
                        quiet() ? std::string()
                                : msg::unterminatedString(quoteSize == 3, detected));
        }
        if (c == quote) {
            ++endQuoteSize;
            continue;
        }
        endQuoteSize = 0;
        // The character after a backslash is consumed, so an escaped quote does not close the
        // string, in raw strings too. An escaped line end is left in c and counted below. At the
        // end of the text p steps back so that the next round meets the end again.
        if (c == '\\') {
            c = nextc();
            if (c == -1)
                --p;
        }
        // Reached inside a triple-quoted string or after a backslash; a bare line end in a
        // single-quoted string has already failed above.
        if (c == '\n') {
            ++line_;
        } else if (c == '\r') {
            if (peek(p) == '\n')
                ++p;
            ++line_;
        }
    }
    pos_ = p;
    Token t = make(TokenKind::String, start, p);
    t.line = firstLine;
    t.flags = flags;
    if (line_ != firstLine) {
        t.flags |= TokenFlags::MultiLine;
        if (recovery_ != Recovery::Off) {
            // The indentation a rewind to this string (rewindToStringCut) starts from.
            if (recentLongStrings_.size() == kRecentLongStrings)
                recentLongStrings_.erase(recentLongStrings_.begin());
            // Both stacks are copied, so just the latest kRecentLongStrings strings are kept and
            // the oldest makes room.
            recentLongStrings_.push_back({start, indents_, altIndents_});
            // Past the first error, a string that opens its line and runs into a
            // definition left of its own indentation is a docstring left open: it ends
            // before that line, as in rewindToStringCut. (A definition at its indentation
            // may be an example in a valid docstring.)
            std::uint32_t lineStart = start;
            while (lineStart > 0 && (s[lineStart - 1] == ' ' || s[lineStart - 1] == '\t'))
                --lineStart;
            // True when nothing but blanks stands before the string on its line, which is where a
            // docstring would be.
            const bool opensLine = lineStart == 0 || s[lineStart - 1] == '\n'
                                   || s[lineStart - 1] == '\r';
            if (recovery_ == Recovery::Active && quoteSize == 3 && opensLine
                && brackets_.empty()) {
                // Words right after its closing quotes are a docstring's text read as
                // code: then a definition at its indentation ends it as well.
                std::uint32_t after = p;
                while (after < n && (s[after] == ' ' || s[after] == '\t'))
                    ++after;
                const bool wordAfter =
                    after < n && (kIdentChar[static_cast<unsigned char>(s[after])] != 0);
                // A cut is the offset of a line after the first and so cannot be 0, which stands
                // for no cut.
                if (const std::uint32_t cut = stringCut(start, p, !wordAfter)) {
                    t.end = cut;
                    pos_ = cut;
                    // The synthetic NEWLINE takes its position from here.
                    indentPos_ = cut;
                    line_ = lines_.lineOf(cut);
                    longStrings_.push_back({start, line_ - 1});
                    atLineStart_ = true;
                    syntheticNewline_ = true;
                    return t;
                }
            }
        }
        // Lets endLineOfLongString() find the last line, as the token itself holds its first.
        longStrings_.push_back({start, line_});
    }
    return t;
}

Token Lexer::scanOperator(std::uint32_t start)
{
    const auto c = static_cast<unsigned char>(source_[start]);
    const int c2 = peek(start + 1);
    const int c3 = peek(start + 2);
    Op op = Op::None;
    std::uint32_t len = 1;
    // For operators whose single longer form adds an equals sign; the others are handled in their
    // own cases.
    const auto pick = [&](Op one, Op withEqual) {
        if (c2 == '=') {
            op = withEqual;
            len = 2;
        } else {
            op = one;
        }
    };
    switch (c) {
    case '(':
    case '[':
    case '{':
        if (brackets_.size() >= kMaxBrackets)
            return fail(ErrorKind::TooManyBrackets, start, msg::kTooManyBrackets);
        // The offset and line are kept for errors about this bracket, and the offset also
        // identifies it among the sync lines.
        brackets_.push_back({static_cast<char>(c), start, line_});
        op = c == '(' ? Op::LPar : c == '[' ? Op::LSqb : Op::LBrace;
        break;
    case ')':
    case ']':
    case '}': {
        const char ch = static_cast<char>(c);
        if (brackets_.empty())
            return fail(ErrorKind::UnmatchedBracket, start,
                        quiet() ? std::string() : msg::unmatched(ch));
        // A copy, because the entry is popped before the two are compared. It is popped on a
        // mismatch too, so after an error the scan goes on one level further out.
        const Bracket open = brackets_.back();
        brackets_.pop_back();
        const char expected = open.ch == '(' ? ')' : open.ch == '[' ? ']' : '}';
        if (ch != expected) {
            // The opening line is passed when it differs from the current one, and 0 when both
            // brackets stand on the same line.
            return fail(ErrorKind::UnmatchedBracket, start,
                        msg::mismatchedBracket(ch, open.ch, open.line != line_ ? open.line : 0));
        }
        op = c == ')' ? Op::RPar : c == ']' ? Op::RSqb : Op::RBrace;
        break;
    }
    case ':':
        pick(Op::Colon, Op::ColonEqual);
        break;
    case ',': op = Op::Comma; break;
    case ';': op = Op::Semi; break;
    case '~': op = Op::Tilde; break;
    case '.':
        // Three dots make one token, while two dots are two separate Dot tokens.
        if (c2 == '.' && c3 == '.') {
            op = Op::Ellipsis;
            len = 3;
        } else {
            op = Op::Dot;
        }
        break;
    case '+': pick(Op::Plus, Op::PlusEqual); break;
    case '%': pick(Op::Percent, Op::PercentEqual); break;
    case '&': pick(Op::Amper, Op::AmperEqual); break;
    case '|': pick(Op::VBar, Op::VBarEqual); break;
    case '^': pick(Op::Circumflex, Op::CircumflexEqual); break;
    case '@': pick(Op::At, Op::AtEqual); break;
    case '=': pick(Op::Equal, Op::EqEqual); break;
    case '!': pick(Op::Bang, Op::NotEqual); break;
    case '-':
        if (c2 == '>') {
            op = Op::Arrow;
            len = 2;
        } else {
            pick(Op::Minus, Op::MinEqual);
        }
        break;
    case '*':
        // The longest form wins: "**=" takes three bytes, "**" two, and then "*=" and "*" are
        // tried. The doubled slash and angle brackets below follow the same pattern.
        if (c2 == '*') {
            op = c3 == '=' ? Op::DoubleStarEqual : Op::DoubleStar;
            len = c3 == '=' ? 3 : 2;
        } else {
            pick(Op::Star, Op::StarEqual);
        }
        break;
    case '/':
        if (c2 == '/') {
            op = c3 == '=' ? Op::DoubleSlashEqual : Op::DoubleSlash;
            len = c3 == '=' ? 3 : 2;
        } else {
            pick(Op::Slash, Op::SlashEqual);
        }
        break;
    case '<':
        if (c2 == '<') {
            op = c3 == '=' ? Op::LeftShiftEqual : Op::LeftShift;
            len = c3 == '=' ? 3 : 2;
        } else if (c2 == '>') {
            op = Op::None;  // the old inequality: a token no rule accepts
            len = 2;
        } else {
            pick(Op::Less, Op::LessEqual);
        }
        break;
    case '>':
        if (c2 == '>') {
            op = c3 == '=' ? Op::RightShiftEqual : Op::RightShift;
            len = c3 == '=' ? 3 : 2;
        } else {
            pick(Op::Greater, Op::GreaterEqual);
        }
        break;
    default:
        // Control characters stop the scan. Once resume() has cleared the NUL refusal, a NUL byte
        // in the text also arrives here.
        if (c < 0x20 || c == 0x7F)
            return fail(ErrorKind::InvalidCharacter, start,
                        quiet() ? std::string() : invalidCharacterMessage(c));
        // '$', '?', '`': an operator token no rule accepts, so that the parser reports
        // "invalid syntax" there unless the lexer finds a worse error further on.
        break;
    }
    pos_ = start + len;
    Token t = make(TokenKind::Op, start, pos_);
    t.op = op;
    return t;
}

// ---------------------------------------------------------------------------------------
// Recovery

// Whether the line whose first character stands at `at` starts a statement that cannot
// continue an expression: a decorator, a keyword only statements begin with, a compound
// header ending in ':', or an assignment to a (dotted) name.
bool Lexer::startsStatement(std::uint32_t at) const
{
    const char *s = source_.data();
    const auto n = static_cast<std::uint32_t>(source_.size());
    // The name must follow the sign directly, since a line inside brackets may continue a matrix
    // product with "@ b".
    if (peek(at) == '@')
        return at + 1 < n && kIdentChar[static_cast<unsigned char>(s[at + 1])]
               && !isDigit(s[at + 1]);
    const std::uint32_t end = skipIdentChars(s, at, n);
    if (end == at || isDigit(s[at]))
        return false;
    // The rest of the line, for the two tests that need it.
    const auto lineEndsWithColon = [&] {
        // Finds the last character that is not a blank, before a comment or the line end; last is
        // one past it, and 0 means there was none.
        std::uint32_t p = end;
        std::uint32_t last = 0;
        while (p < n && s[p] != '\n' && s[p] != '\r' && s[p] != '#') {
            if (s[p] != ' ' && s[p] != '\t')
                last = p + 1;
            ++p;
        }
        return last > 0 && s[last - 1] == ':';
    };
    switch (keywordOf(s + at, end - at)) {
    case Keyword::Def:
    case Keyword::Class:
    case Keyword::Return:
    case Keyword::Import:
    case Keyword::Pass:
    case Keyword::Raise:
    case Keyword::Del:
    case Keyword::Assert:
    case Keyword::Global:
    case Keyword::Nonlocal:
    case Keyword::Break:
    case Keyword::Continue:
    case Keyword::Try:
    case Keyword::While:
    case Keyword::With:
    case Keyword::Except:
    case Keyword::Finally:
    case Keyword::Elif:
        return true;
    case Keyword::If:
    case Keyword::Else:
    case Keyword::For:
        // These also continue conditional expressions and comprehensions.
        return lineEndsWithColon();
    // "async def" starts a statement, while "async for" can continue a comprehension.
    case Keyword::Async: {
        std::uint32_t p = end;
        while (p < n && (s[p] == ' ' || s[p] == '\t'))
            ++p;
        return source_.compare(p, 3, "def") == 0;
    }
    case Keyword::None:
        break;
    // The remaining keywords, such as "and", "lambda", "not" or "from", can stand inside an
    // expression.
    default:
        return false;
    }
    // name(.name)* followed by '=' (not '=='), or by an augmented assignment.
    std::uint32_t p = end;
    // Follows a dotted name, blanks around the dots included, so that "a . b = 1" is seen as an
    // assignment. A dot without a name after it ends the attempt.
    for (;;) {
        while (p < n && (s[p] == ' ' || s[p] == '\t'))
            ++p;
        if (p < n && s[p] == '.') {
            ++p;
            while (p < n && (s[p] == ' ' || s[p] == '\t'))
                ++p;
            const std::uint32_t next = skipIdentChars(s, p, n);
            if (next == p)
                return false;
            p = next;
            continue;
        }
        break;
    }
    if (p >= n)
        return false;
    // A keyword argument on a line of its own looks the same as an assignment. The callers
    // therefore also require that the line is not indented deeper than the block or string it
    // would end.
    if (s[p] == '=')
        return peek(p + 1) != '=';
    // Augmented assignments: `+=` and the like, `//=`, `**=`, `<<=`, `>>=`.
    const int c = s[p];
    // strchr() also finds the terminating NUL of its list, so a NUL byte has to be excluded first.
    if (c != 0 && std::strchr("+-*/%&|^@", c) && peek(p + 1) == '=')
        return true;
    return (c == '/' || c == '*' || c == '<' || c == '>') && peek(p + 1) == c
           && peek(p + 2) == '=';
}

void Lexer::resume()
{
    // Does nothing unless the stream stopped at an error, so the end of the file stays final.
    if (!done_ || last_.kind != TokenKind::Error)
        return;
    done_ = false;
    const auto n = static_cast<std::uint32_t>(source_.size());
    std::uint32_t at = pos_;  // fail() left the scan at the error's offset
    switch (error_.kind) {
    case ErrorKind::NullByte:
        // Refused before the first token: the scan starts over, the first line included,
        // and a NUL is then an invalid character of its own.
        hasNul_ = false;
        pos_ = 0;
        line_ = 1;
        atLineStart_ = true;
        return;
    case ErrorKind::UnterminatedString:
        if (unterminatedCut_ != 0) {
            // The string ends before that line, which starts a statement of its own.
            brackets_.clear();
            pos_ = unterminatedCut_;
            indentPos_ = unterminatedCut_;
            line_ = lines_.lineOf(pos_);
            unterminatedCut_ = 0;
            atLineStart_ = true;
            // Closes the statement the string was in before the new line is read.
            syntheticNewline_ = true;
            return;
        }
        at = stringStop_;
        break;
    case ErrorKind::NeverClosed:
        // The bracket is found open at the end of the input. If it stayed on the stack, the end
        // would report the same error again instead of giving the dedents and the end of file.
        brackets_.clear();
        at = n;
        break;
    case ErrorKind::UnexpectedEof:
        at = n;
        break;
    case ErrorKind::LineContinuation:
        break;  // the character after the backslash
    case ErrorKind::InconsistentDedent:
        // Between two levels: the line stays in the deeper block, which it has not left.
        indents_.push_back(popped_.first);
        altIndents_.push_back(popped_.second);
        // Takes back the dedent of the restored level. With {0, 4, 8} and column 2, two levels
        // were popped; putting the 4 back leaves one dedent, from 8 to 4.
        ++pendingIndents_;
        at = indentPos_;
        break;
    case ErrorKind::TabsAndSpaces:
    case ErrorKind::TooDeepIndentation:
        // The line stays at the level reached (dedents already queued still come).
        at = indentPos_;
        break;
    // Moves on by at least one byte, so the same error cannot repeat. In "12abc + 1" the error is
    // at offset 2 and the scan goes on at 5.
    case ErrorKind::InvalidNumber:
        // The rest of the number; a number cut short by its line's end (`0x`) stops there,
        // and the line end still ends the line.
        if (at < n && source_[at] != '\n' && source_[at] != '\r')
            at = std::max(skipIdentChars(source_.data(), at, n), at + 1);
        break;
    case ErrorKind::InvalidCharacter:
        // The character, and with a non-ASCII one the run of non-ASCII bytes it stands in
        // (bytes that are not text come in runs).
        ++at;
        while (at < n && static_cast<unsigned char>(source_[at]) >= 0x80)
            ++at;
        break;
    default:
        ++at;  // a bracket that matches nothing, or one too many
        break;
    }
    pos_ = std::min(at, n);
    // Whatever was stepped over, the line is the one the scan now stands on.
    line_ = lines_.lineOf(pos_);
    // The indentation of this line is not measured again. After an indentation error, doing so
    // would raise the same error once more.
    atLineStart_ = false;
}

// A stricter test than startsStatement(), made on the same position, which must lie inside the
// text.
bool Lexer::definitionHeader(std::uint32_t at) const
{
    const char *s = source_.data();
    const auto n = static_cast<std::uint32_t>(source_.size());
    const auto skipBlanks = [&](std::uint32_t p) {
        while (p < n && (s[p] == ' ' || s[p] == '\t'))
            ++p;
        return p;
    };
    if (s[at] == '@') {
        // `@name.name` alone on its line, or called.
        std::uint32_t p = skipBlanks(at + 1);
        for (;;) {
            const std::uint32_t end = skipIdentChars(s, p, n);
            if (end == p || isDigit(s[p]))
                return false;
            p = skipBlanks(end);
            if (p >= n || s[p] != '.')
                break;
            p = skipBlanks(p + 1);
        }
        // Other words after the name mean prose, as in "@name said so".
        return p >= n || s[p] == '\n' || s[p] == '\r' || s[p] == '#' || s[p] == '(';
    }
    std::uint32_t word = skipIdentChars(s, at, n);
    Keyword k = keywordOf(s + at, word - at);
    // Moves on to the word after "async", which must be "def" for the line to count.
    if (k == Keyword::Async) {
        at = skipBlanks(word);
        word = skipIdentChars(s, at, n);
        k = keywordOf(s + at, word - at);
        if (k != Keyword::Def)
            return false;
    }
    if (k != Keyword::Def && k != Keyword::Class)
        return false;
    // `def NAME (` or `class NAME` then `(` or `:`.
    const std::uint32_t name = skipBlanks(word);
    const std::uint32_t nameEnd = skipIdentChars(s, name, n);
    if (nameEnd == name || isDigit(s[name]))
        return false;
    const std::uint32_t after = skipBlanks(nameEnd);
    if (after >= n)
        return false;
    // "class X:" and "def f(" pass. "class that" followed by another word does not, nor does "def
    // f:" without parentheses.
    return s[after] == '(' || (k == Keyword::Class && s[after] == ':');
}

std::uint32_t Lexer::stringCut(std::uint32_t start, std::uint32_t end, bool leftOnly) const
{
    const char *s = source_.data();
    const auto n = static_cast<std::uint32_t>(source_.size());
    // The indentation of the string's first line.
    const std::uint32_t lineStart = lines_.lineStart(lines_.lineOf(start));
    std::uint32_t first = lineStart;
    while (first < start && (s[first] == ' ' || s[first] == '\t'))
        ++first;
    // Counts bytes, a tab as one, in the same way as the column of each line it is compared with
    // below.
    const int indentation = static_cast<int>(first - lineStart);
    for (std::uint32_t i = start; i < end; ++i) {
        if (s[i] != '\n' && s[i] != '\r')
            continue;
        // The comparison adds 1 when an LF follows the CR, so begin is the first byte of the next
        // line.
        const std::uint32_t begin = i + 1 + (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n');
        std::uint32_t p = begin;
        while (p < end && (s[p] == ' ' || s[p] == '\t'))
            ++p;
        const int column = static_cast<int>(p - begin);
        // In a string whose line is indented by 4, a definition at column 0 ends it and one at
        // column 8 does not. One at column 4 does unless leftOnly is set.
        if (p >= end || column > indentation || (leftOnly && column == indentation)
            || !startsStatement(p))
            continue;
        // The line must be a definition's header: prose in a docstring may well begin with
        // `if`, or with "class that ...".
        if (definitionHeader(p))
            return begin;
    }
    // A found line lies after a line end, so its offset is at least 1 and 0 is free to mean that
    // there is none.
    return 0;
}

bool Lexer::rewindToStringCut(const Token &t)
{
    const std::string_view text = this->text(t);
    // Just a string over several lines with triple quotes can have run into a definition; a
    // single-quoted one continued by backslashes is left as it is.
    if (t.kind != TokenKind::String || !(t.flags & TokenFlags::MultiLine)
        || (text.find("\"\"\"") == std::string_view::npos
            && text.find("\'\'\'") == std::string_view::npos))
        return false;
    const auto known = std::find_if(recentLongStrings_.begin(), recentLongStrings_.end(),
                                    [&t](const LongStringStart &l) { return l.start == t.start; });
    if (known == recentLongStrings_.end())
        return false;  // the indentation it started from is no longer known
    if (const std::uint32_t begin = stringCut(t.start, t.end)) {
        // Blocks may have opened or closed since the string was read, so both stacks go back to
        // what they were there.
        indents_ = known->indents;
        altIndents_ = known->altIndents;
        cutStringStart_ = t.start;
        cutStringEnd_ = begin;
        brackets_.clear();
        // The string itself is scanned again, and scanString() then returns it shorter, ending at
        // the cut stored above.
        pos_ = t.start;
        line_ = t.line;
        // The indentation before the string was handled on the first pass; measuring it again
        // could queue the same tokens twice.
        atLineStart_ = false;
        atEnd_ = false;
        done_ = false;
        pendingIndents_ = 0;
        syntheticNewline_ = false;
        // These entries are added again as the text is scanned once more. Leaving them would break
        // the order that endLineOfLongString() searches by.
        while (!longStrings_.empty() && longStrings_.back().start >= t.start)
            longStrings_.pop_back();
        return true;
    }
    return false;
}

std::optional<std::uint32_t> Lexer::rewindToSyncLine()
{
    // The noted line counts just while the bracket it was noted for is still the outermost open
    // one. Otherwise nothing changes and the caller gets no offset.
    if (brackets_.empty() || syncLines_.empty()
        || syncLines_.back().bracket != brackets_.front().offset)
        return std::nullopt;
    const SyncLine sync = syncLines_.back();
    syncLines_.clear();
    // One open bracket is enough for scanAtLineStart() to treat the line as a sync line and, when
    // recovery is active, to drop the bracket and end the statement. The indentation stacks need
    // no restoring, as lines inside brackets left them alone.
    brackets_.resize(1);
    pos_ = sync.start;
    line_ = sync.line;
    // The line is entered from its first byte, so its indentation is measured this time.
    atLineStart_ = true;
    // The end may have been reached already; its line number has to be worked out anew on the
    // second pass.
    atEnd_ = false;
    done_ = false;
    pendingIndents_ = 0;
    syntheticNewline_ = false;
    while (!longStrings_.empty() && longStrings_.back().start >= sync.start)
        longStrings_.pop_back();
    return sync.start;
}

}  // namespace py
