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

#include "parser.h"  // SyntaxError
#include "token.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace py {

// Maps byte offsets to (line, column). Built once per source in one pass.
class LineIndex {
public:
    explicit LineIndex(std::string_view source);
    // Line of a byte offset, from 1 (binary search over line starts).
    std::uint32_t lineOf(std::uint32_t offset) const;
    // Column of a byte offset, from 1, counted in code points from the line's start.
    std::uint32_t columnOf(std::uint32_t offset) const;
    std::uint32_t lineStart(std::uint32_t line) const { return starts_[line - 1]; }
    std::uint32_t lineCount() const { return static_cast<std::uint32_t>(starts_.size()); }

private:
    std::string_view source_;
    std::vector<std::uint32_t> starts_;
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

    std::string_view source() const { return source_; }
    const LineIndex &lines() const { return lines_; }

    // Builds a SyntaxError at a byte offset (line and column computed from it).
    SyntaxError errorAt(std::uint32_t offset, std::string message) const;

private:
    std::string_view source_;
    LineIndex lines_;
    SyntaxError error_;
    Token scan();
    Token scanAtLineStart(bool &handled);
    Token scanName(std::uint32_t start);
    Token scanNumber(std::uint32_t start);
    Token scanString(std::uint32_t start, std::uint32_t quote, std::uint8_t flags);
    Token scanOperator(std::uint32_t start);
    Token make(TokenKind kind, std::uint32_t start, std::uint32_t end) const;
    Token fail(SyntaxError error);
    Token failAt(std::uint32_t offset, std::string message);
    Token failBefore(std::uint32_t offset, std::string message);
    bool skipLineContinuation(std::uint32_t backslash, Token &error);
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
    bool done_ = false;
    bool hasNul_ = false;
    std::uint32_t nulOffset_ = 0;
    // CPython reads an extra empty line after a final CR LF; a few positions show it.
    bool endsWithCrLf_ = false;
    Token last_{};
};

}  // namespace py
