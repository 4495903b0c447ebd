// Recovery: how a recovering parse goes on after a syntax error (see parser_internal.h).

#include "parser_internal.h"

#include <algorithm>

namespace py::detail {

void Parser::noteError(bool mayRewind, const ChildList *list)
{
    if (!firstError_) {
        // What the parse that stops here reports: this error, unless the tokenizer fails
        // further on. A copy of the lexer reads on, so that this one can go on recovering.
        SyntaxError first = error_;
        Lexer ahead = lexer_;
        ahead.setRecovery(Lexer::Recovery::Off);
        if (std::optional<SyntaxError> later = laterTokenizerError(ahead))
            first = std::move(*later);
        firstError_ = std::move(first);
        lexer_.setRecovery(Lexer::Recovery::Active);
        // Tokens may now differ from those the failed displays were read from.
        failedDisplays_.clear();
        // The lexer may have read on inside a bracket left open, past the line where it
        // ends now: it reads again from that line. Tokens from there on are dropped, and
        // the cursor goes back to the first of them if it stood past it.
        if (const std::optional<std::uint32_t> sync =
                mayRewind ? lexer_.rewindToSyncLine() : std::nullopt) {
            std::size_t keep = toks_.size();
            while (keep > 0 && toks_[keep - 1].start >= *sync)
                --keep;
            toks_.resize(keep);
            pos_ = std::min(pos_, keep);
            if (prevEnd_ > *sync) {
                prevEnd_ = *sync;
                prevEndLine_ = std::max<std::uint32_t>(lexer_.lines().lineOf(*sync) - 1, 1);
            }
            if (pos_ == toks_.size())
                readToken();
        } else if (mayRewind) {
            rewindToStringCut(list);
        }
    }
    lexerFailed_ = false;
    final_ = false;
}

void Parser::rewindToStringCut(const ChildList *list)
{
    // A docstring being typed: its opening quotes pair with the next docstring's, which
    // turns the code between into a string and that docstring's text into code. The
    // failure comes right after the string, on its last line or on the logical line after
    // it (the text that was a docstring's), and the string opens its logical line.
    const auto opensLine = [this](std::size_t at) {
        if (at == 0)
            return droppedTokens_ == 0;  // the first token of the text
        const TokenKind before = toks_[at - 1].kind;
        return before == TokenKind::Newline || before == TokenKind::Indent
               || before == TokenKind::Dedent;
    };
    const auto cut = [this](std::size_t at) {
        if (!lexer_.rewindToStringCut(toks_[at]))
            return false;
        toks_.resize(at);
        pos_ = at;
        readToken();
        return true;
    };
    // The string in the failing statement itself, on the failure's line.
    std::size_t at = pos_ + 1;
    while (at > 0 && toks_[at - 1].kind != TokenKind::String)
        --at;
    if (at > 0 && opensLine(at - 1) && lexer_.endLine(toks_[at - 1]) == cur().line
        && cut(at - 1))
        return;
    // The string of the statement before, in the same block: that statement goes too.
    if (list == nullptr || stringStatement_.list != list)
        return;
    int newlines = 0;
    for (std::size_t i = pos_; i-- > 0;) {
        const Token &t = toks_[i];
        if (t.start < stringStatement_.offset)
            return;
        if (t.start == stringStatement_.offset) {
            if (newlines == 1 && t.kind == TokenKind::String && opensLine(i) && cut(i))
                stringStatementCut_ = true;
            return;
        }
        newlines += t.kind == TokenKind::Newline;
    }
}

void Parser::skipLine(bool consumeNewline)
{
    for (;;) {
        switch (cur().kind) {
        case TokenKind::EndOfFile:
        case TokenKind::Dedent:
        case TokenKind::Indent:
            return;
        case TokenKind::Newline:
            if (consumeNewline)
                bump();
            return;
        case TokenKind::Error: {
            // The lexer stopped at the token it could not read: it steps past it. A line
            // badly indented still holds a statement of its own, and so does the first
            // line of a text refused for a NUL.
            const bool lineStart = lexer_.failedBeforeLine();
            lexer_.resume();
            toks_[pos_] = lexer_.next();
            if (lineStart)
                return;
            break;
        }
        case TokenKind::String:
            // A triple-quoted string on a broken line most likely opens where quotes were
            // lost (`""Text."""`): it ends before the definition it runs into.
            if ((cur().flags & TokenFlags::MultiLine) && firstError_
                && lexer_.rewindToStringCut(cur())) {
                toks_.resize(pos_);
                readToken();
            }
            bump();
            break;
        default:
            bump();
            break;
        }
    }
}

// Whether `t` fails wherever it stands: a token the lexer could not read, or a character no
// rule accepts.
static bool failsAnywhere(const Token &t)
{
    return t.kind == TokenKind::Error
           || (t.kind == TokenKind::Op && (t.op == Op::None || t.op == Op::Bang));
}

// An operator that needs an operand on its left (not `.`: `from .. import`).
static bool needsLeftOperand(const Token &t)
{
    if (t.kind != TokenKind::Op)
        return false;
    switch (t.op) {
    case Op::Equal: case Op::EqEqual: case Op::NotEqual: case Op::LessEqual:
    case Op::GreaterEqual: case Op::Less: case Op::Greater: case Op::Slash:
    case Op::DoubleSlash: case Op::Percent: case Op::VBar: case Op::Amper:
    case Op::Circumflex: case Op::LeftShift: case Op::RightShift: case Op::ColonEqual:
    case Op::Arrow: case Op::PlusEqual: case Op::MinEqual: case Op::StarEqual:
    case Op::SlashEqual: case Op::PercentEqual: case Op::AmperEqual: case Op::VBarEqual:
    case Op::CircumflexEqual: case Op::LeftShiftEqual: case Op::RightShiftEqual:
    case Op::DoubleStarEqual: case Op::DoubleSlashEqual: case Op::AtEqual:
        return true;
    default:
        return false;
    }
}

// Whether no operator that needs a left operand may follow `t` (a comma may: `a, = b`).
static bool leavesNoLeftOperand(const Token &t)
{
    return needsLeftOperand(t)
           || (t.kind == TokenKind::Op
               && (t.op == Op::LPar || t.op == Op::LSqb || t.op == Op::LBrace
                   || t.op == Op::Semi));
}

// Whether a logical line may not end with `t`: it waits for an operand.
static bool waitsForOperand(const Token &t)
{
    if (needsLeftOperand(t))
        return true;
    if (t.kind == TokenKind::Op)
        return t.op == Op::Plus || t.op == Op::Minus || t.op == Op::Tilde;
    if (t.kind != TokenKind::Name)
        return false;
    switch (t.keyword) {
    case Keyword::And: case Keyword::Or: case Keyword::Not: case Keyword::In:
    case Keyword::Is: case Keyword::Lambda: case Keyword::Import: case Keyword::From:
    case Keyword::Del: case Keyword::Assert: case Keyword::Global: case Keyword::Nonlocal:
    case Keyword::Await: case Keyword::If: case Keyword::Else: case Keyword::As:
        return true;
    default:
        return false;
    }
}

// Whether `t` ends an operand, and whether it starts one; two operands side by side are an
// error anywhere in Python 3.8 but for strings, which concatenate.
static bool isOperand(const Token &t)
{
    if (t.kind == TokenKind::Name)
        return t.keyword == Keyword::None || t.keyword == Keyword::True_
               || t.keyword == Keyword::False_ || t.keyword == Keyword::None_;
    return t.kind == TokenKind::Number || t.kind == TokenKind::String;
}

static bool endsOperandToken(const Token &t)
{
    return isOperand(t)
           || (t.kind == TokenKind::Op
               && (t.op == Op::RPar || t.op == Op::RSqb || t.op == Op::RBrace));
}

bool Parser::lineFails()
{
    // A compound statement keeps its header's block however its line ends, once it has
    // its name.
    const Token &first = cur();
    if (first.kind == TokenKind::Name) {
        switch (first.keyword) {
        case Keyword::Else:
        case Keyword::Elif:
        case Keyword::Except:
        case Keyword::Finally:
            return true;  // their statements take them; no statement starts with them
        case Keyword::Def:
        case Keyword::Class: {
            const Token &name = peek(1);
            return name.kind != TokenKind::Name || name.keyword != Keyword::None;
        }
        case Keyword::Async: {
            const Token &next = peek(1);
            if (isKeyword(next, Keyword::For) || isKeyword(next, Keyword::With))
                return false;
            if (!isKeyword(next, Keyword::Def))
                return true;  // `async` starts only `def`, `for` and `with`
            const Token &name = peek(2);
            return name.kind != TokenKind::Name || name.keyword != Keyword::None;
        }
        case Keyword::If:
        case Keyword::While:
        case Keyword::For:
        case Keyword::With:
        case Keyword::Try:
            return false;
        default:
            break;
        }
    } else if (isOp(first, Op::At)) {
        return peek(1).kind == TokenKind::Newline;
    }
    for (std::size_t n = 0;; ++n) {
        const Token &t = peek(n);
        if (failsAnywhere(t))
            return true;  // skipLine() steps over an Error (and only over it, at a line start)
        // Certain failures of the tokens' order alone: two operands side by side, an
        // operator without its left operand, a line that ends waiting for an operand.
        if (n == 0 && needsLeftOperand(t))
            return true;
        if (n > 0) {
            const Token &before = peek(n - 1);
            if (isOperand(t) && endsOperandToken(before)
                && !(t.kind == TokenKind::String && before.kind == TokenKind::String))
                return true;
            if (needsLeftOperand(t) && leavesNoLeftOperand(before))
                return true;
            if (t.kind == TokenKind::Newline && waitsForOperand(before))
                return true;
        }
        switch (t.kind) {
        case TokenKind::Newline:
            return (t.flags & TokenFlags::Synthetic) != 0;
        case TokenKind::EndOfFile:
        case TokenKind::Indent:
        case TokenKind::Dedent:
            return false;
        default:
            break;
        }
    }
}

bool Parser::headerFails()
{
    for (std::size_t n = 0;; ++n) {
        const Token &t = peek(n);
        if (failsAnywhere(t))
            return true;
        switch (t.kind) {
        case TokenKind::Newline:
            // A bracket cut at a sync line: the header reaches its line's end inside it.
            return (t.flags & TokenFlags::Synthetic) != 0;
        case TokenKind::EndOfFile:
        case TokenKind::Indent:
        case TokenKind::Dedent:
            return false;
        default:
            break;
        }
    }
}

void Parser::strayBlock(ChildList &out)
{
    bump();  // the INDENT
    markRecovered(out.parent);
    try {
        DepthGuard guard(this);
        statements(out);
    } catch (const Failure &) {
        // Nested too deeply: the block's statements go on at this level.
        noteError(false);
        return;
    }
    if (at(TokenKind::Dedent))
        bump();
}

void Parser::emptyBlock(ChildList &out)
{
    markRecovered(out.parent);
    out.endLine = std::max(out.endLine, lastLine());
}

void Parser::rollBack(ChildList &out, const StatementMark &mark)
{
    // Nodes, targets and names are only ever appended: what the statements built is what
    // stands past the sizes before them, and only the list's last link points there.
    tree_->nodes.resize(mark.nodes);
    tree_->targets.resize(mark.targets);
    tree_->names.resize(mark.names);
    chain_.resize(mark.chain);
    out = mark.list;
    if (out.tail == kNoNode)
        tree_->nodes[out.parent].firstChild = kNoNode;
    else
        tree_->nodes[out.tail].nextSibling = kNoNode;
}

void Parser::markRecovered(std::uint32_t node)
{
    tree_->nodes[node].flags |= NodeFlags::Recovered;
}

}  // namespace py::detail
