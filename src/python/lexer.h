#pragma once
// The tokenizer: Python 3.8 source text (UTF-8) to tokens, one at a time, in one pass.
//
// Follows CPython's lexer: INDENT/DEDENT with tab stops of 8 and the tab-as-1 consistency
// check, at most 100 indentation levels, at most 200 open brackets, implicit line joining
// inside brackets, backslash continuation, comments and blank lines skipped, a NEWLINE
// token before EOF when the last line lacks one, DEDENTs closing every open block at EOF.
// Lines end at LF, CR and CR LF.
//
// Characters no rule accepts ('$', '?', '`', '<>') come out as Op tokens with Op::None, so
// that the parser reports "invalid syntax" at them unless the lexer finds a worse error
// further on. Brackets still open at the end give "'(' was never closed" at the bracket.
//
// For a recovering parse the lexer can also go on past its errors (resume) and end a
// bracket left open at a line that looks like the next statement (see Recovery).

#include "errors.h"
#include "token.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py {

// Maps byte offsets to (line, column). The line starts are found in one pass over the source
// on the first query: only errors and a few rare paths ask, so a clean parse never pays.
class LineIndex {
public:
    explicit LineIndex(std::string_view source) : source_(source) {}
    // Line of a byte offset, from 1 (binary search over line starts).
    std::uint32_t lineOf(std::uint32_t offset) const;
    // Column of a byte offset, from 1, counted in code points from the line's start.
    std::uint32_t columnOf(std::uint32_t offset) const;
    std::uint32_t lineStart(std::uint32_t line) const { return starts()[line - 1]; }
    std::uint32_t lineCount() const { return static_cast<std::uint32_t>(starts().size()); }

private:
    const std::vector<std::uint32_t> &starts() const
    {
        if (starts_.empty())
            findLineStarts();
        return starts_;
    }
    void findLineStarts() const;

    std::string_view source_;
    mutable std::vector<std::uint32_t> starts_;  // empty until the first query
};

class Lexer {
public:
    explicit Lexer(std::string_view source);

    // The next token. After an Error or EndOfFile token, keeps returning that token.
    Token next();

    // Set when next() returned an Error token: message and position (line, column).
    const SyntaxError &error() const { return error_; }

    // The text of a token, sliced from the source.
    std::string_view text(const Token &t) const
    {
        return source_.substr(t.start, t.end - t.start);
    }

    // The line of a token's last character.
    std::uint32_t endLine(const Token &t) const
    {
        if (t.kind == TokenKind::String && (t.flags & TokenFlags::MultiLine))
            return endLineOfLongString(t);
        return t.line;
    }

    std::string_view source() const { return source_; }
    const LineIndex &lines() const { return lines_; }

    // Builds a SyntaxError at a byte offset (line and column computed from it).
    SyntaxError errorAt(std::uint32_t offset, ErrorKind kind, std::string message) const;

    // ---- recovery ----
    // A bracket left open is the commonest state of a line being typed, and Python's rules
    // let it swallow the rest of the text. A sync line ends it: a line inside brackets that
    // starts at or left of the indentation of the statement that opened them with something
    // that starts a statement (`def`, `class`, a decorator, a statement keyword, `name =`).
    enum class Recovery : std::uint8_t {
        Off,       // the exact lexer
        Watching,  // exact tokens; notes the first sync line inside each bracket region
        Active,    // a sync line ends the brackets with a NEWLINE of its own
    };
    void setRecovery(Recovery mode) { recovery_ = mode; }
    // After an Error token: steps past what caused it (the character, the number, the rest
    // of the line of an unterminated string, an unterminated triple-quoted one up to its
    // stringCut() or else the whole text after it, the indentation of a badly indented
    // line, brackets still open at the end) so that next() goes on.
    void resume();
    // Whether the lexer's error, if any, stood before a line's first token: it is about
    // the line's indentation, or a NUL refused before the first token of all.
    bool failedBeforeLine() const
    {
        return done_ && last_.kind == TokenKind::Error
               && (error_.kind == ErrorKind::TabsAndSpaces
                   || error_.kind == ErrorKind::TooDeepIndentation
                   || error_.kind == ErrorKind::InconsistentDedent
                   || error_.kind == ErrorKind::NullByte);
    }
    // Watching, with brackets open: when the outermost of them has a sync line, moves the
    // scan back to that line's start, so that it ends the brackets there once Active, and
    // returns the line's offset.
    std::optional<std::uint32_t> rewindToSyncLine();
    // A triple-quoted string `t` that opens a logical line and holds a line that starts a
    // statement at or left of the string's own indentation was most likely left open and
    // closed by the next string's opening quotes: moves the scan back to `t`, which then
    // ends before that line (a sync line), and returns true. False when it holds none.
    bool rewindToStringCut(const Token &t);
    // Where a triple-quoted string from `start` to `end` is taken to end when it was most
    // likely left open: the start of its first line that begins a definition (`def`,
    // `async def`, `class`, a decorator) at or left of the indentation of the string's own
    // first line (left of it only, with `leftOnly`); 0 when none does.
    std::uint32_t stringCut(std::uint32_t start, std::uint32_t end, bool leftOnly = false) const;
    // Whether the line part from `at` reads as a definition's header: `def NAME (`,
    // `async def NAME (`, `class NAME (`, `class NAME :`, or a decorator alone on its line.
    bool definitionHeader(std::uint32_t at) const;

private:
    std::uint32_t endLineOfLongString(const Token &t) const;

    std::string_view source_;
    LineIndex lines_;
    SyntaxError error_;
    // The scanners return the next token, or the Error token of fail(). The helpers that
    // may fail return whether they succeeded and on failure leave fail()'s token in `error`.
    Token scan();
    bool scanAtLineStart(Token &error);
    Token scanName(std::uint32_t start);
    bool checkNonAsciiName(std::uint32_t start, std::uint32_t end, Token &error);
    Token scanNumber(std::uint32_t start);
    Token scanString(std::uint32_t start, std::uint32_t quote, std::uint8_t flags);
    Token scanOperator(std::uint32_t start);
    bool skipLineContinuation(std::uint32_t backslash, Token &error);
    Token make(TokenKind kind, std::uint32_t start, std::uint32_t end) const;

    // How an error's column is counted from its offset.
    enum class Column {
        OfCharacter,      // the character at the offset
        BeforeCharacter,  // the one before: CPython reports there, one past the culprit
        InBytes,          // in bytes from the line's start, as CPython does for a few
    };
    // The one way the lexer reports an error: records it, moves the scan to `offset` and
    // returns the Error token that ends the token stream.
    // Cold, and the message a view, so that no scanning path pays for the error paths.
    [[gnu::cold]] Token fail(ErrorKind kind, std::uint32_t offset, std::string_view message,
                             Column column = Column::OfCharacter);
    // "'(' was never closed" at the innermost open bracket.
    [[gnu::cold]] Token failNeverClosed();
    int peek(std::uint32_t at) const
    {
        return at < source_.size() ? static_cast<unsigned char>(source_[at]) : -1;
    }

    // Indentation: columns with tabs to multiples of 8 and, for the consistency check,
    // with tabs counted as 1 column.
    std::vector<int> indents_{0};
    std::vector<int> altIndents_{0};
    struct Bracket {
        char ch;
        std::uint32_t offset;
        std::uint32_t line;
    };
    std::vector<Bracket> brackets_;
    std::uint32_t pos_ = 0;
    std::uint32_t line_ = 1;
    int pendingIndents_ = 0;  // > 0: INDENTs to emit, < 0: DEDENTs
    std::uint32_t indentPos_ = 0;  // where pending INDENT/DEDENT tokens stand
    bool atLineStart_ = true;
    bool blankLine_ = false;  // the current physical line holds only white space/comment
    // Where each string spanning lines ends, in source order: tokens stay small.
    struct LongString {
        std::uint32_t start;
        std::uint32_t endLine;
    };
    std::vector<LongString> longStrings_;
    bool done_ = false;
    bool atEnd_ = false;  // the end of the source was reached (line_ moved back once)
    bool hasNul_ = false;
    std::uint32_t nulOffset_ = 0;
    // CPython reads an extra empty line after a final CR LF; a few positions show it.
    bool endsWithCrLf_ = false;
    bool hasCr_ = false;  // any CR at all; without, a comment ends at the next LF
    Token last_{};

    // Recovery.
    bool startsStatement(std::uint32_t at) const;
    // Past the first error: errors are only stepped over, their messages never read.
    bool quiet() const { return recovery_ == Recovery::Active; }
    Recovery recovery_ = Recovery::Off;
    bool syntheticNewline_ = false;  // a sync line ended the brackets: NEWLINE comes next
    std::uint32_t stringStop_ = 0;   // where the scan of an unterminated string stopped
    std::uint32_t unterminatedCut_ = 0;  // a triple-quoted one's stringCut(), or 0
    struct LongStringStart {
        std::uint32_t start = 0xFFFFFFFFu;
        std::vector<int> indents;
        std::vector<int> altIndents;
    };
    // The last strings spanning lines, and the indentation levels open where each stands
    // (a failure right after one may have read a few tokens past it).
    static constexpr std::size_t kRecentLongStrings = 4;
    std::vector<LongStringStart> recentLongStrings_;
    std::uint32_t cutStringStart_ = 0;  // a string rewound to, and where it now ends
    std::uint32_t cutStringEnd_ = 0;
    std::pair<int, int> popped_;     // the last indentation level left (both counts)
    struct SyncLine {
        std::uint32_t start;    // offset of the line's first character
        std::uint32_t line;
        std::uint32_t bracket;  // offset of the outermost bracket open there
    };
    std::vector<SyncLine> syncLines_;
};

}  // namespace py
