// The parser's token cursor, error reporting and entry point, and the sub-parsers of
// f-string replacement fields.

#include "parser.h"

#include "literals.h"
#include "parser_internal.h"

#include <algorithm>
#include <utility>

namespace py {
namespace detail {

Parser::Parser(std::string_view source, Tree *tree, int *depth, bool recovering)
    : recovering_(recovering),
      onField_([this](std::uint32_t start, std::uint32_t end) {
          return parseFStringField(start, end);
      }),
      lexer_(source),
      src_(source),
      tree_(tree),
      depth_(depth)
{
    if (recovering)
        lexer_.setRecovery(Lexer::Recovery::Watching);
    toks_.reserve(kTokenWindow * 2);
    toks_.push_back(lexer_.next());
}

void Parser::dropConsumedTokens()
{
    // Keep a few consumed tokens: errors look back at them.
    if (pos_ < kTokenWindow)
        return;
    const std::size_t drop = pos_ - kKeptTokens;
    toks_.erase(toks_.begin(), toks_.begin() + static_cast<std::ptrdiff_t>(drop));
    pos_ -= drop;
    droppedTokens_ += drop;
}

DepthGuard::DepthGuard(Parser *p, int w) : parser(p), weight(w)
{
    *p->depth_ += w;
    if (*p->depth_ > kMaxDepth) {
        *p->depth_ -= w;  // the destructor will not run
        ++p->depthFailures_;
        p->failAt(ErrorKind::TooDeeplyNested, p->cur().start, msg::kTooDeep);
    }
}

// ---- cursor ----

const Token &Parser::peekFar(std::size_t n)
{
    while (pos_ + n >= toks_.size()) {
        const Token &last = toks_.back();
        if (last.kind == TokenKind::EndOfFile || last.kind == TokenKind::Error)
            return last;
        toks_.push_back(lexer_.next());
    }
    return toks_[pos_ + n];
}

void Parser::readToken()
{
    toks_.push_back(lexer_.next());
}

void Parser::expect(Op op)
{
    if (!eat(op))
        failHere();
}

void Parser::expect(Keyword k)
{
    if (!eat(k))
        failHere();
}

Token Parser::expectIdentifier()
{
    if (!atIdentifier())
        failHere();
    return bump();
}

void Parser::expectColon(bool forced)
{
    if (eat(Op::Colon))
        return;
    if (firstError_ && at(TokenKind::Newline)) {
        // Past the first error a header without its ':' is common enough (every `def`
        // line of a text may lack it) to be cut short here rather than by unwinding.
        headerCut_ = true;
        return;
    }
    if (forced || at(TokenKind::Newline))
        failAt(ErrorKind::ExpectedToken, cur().start, msg::kExpectedColon);
    failHere();
}

// ---- errors ----

void Parser::failAt(ErrorKind kind, std::uint32_t offset, const std::string &message)
{
    if (firstError_) {
        // Past the first error only the failure counts, not its place or words.
        error_.kind = kind;
        throw Failure{};
    }
    if (cur().kind == TokenKind::Error) {
        // Python's parser has asked for the token the tokenizer could not read: its error
        // comes first.
        lexerFailed_ = true;
        failWith(lexer_.error());
    }
    error_ = lexer_.errorAt(offset, kind, message);
    throw Failure{};
}

void Parser::failWith(const SyntaxError &e)
{
    error_ = e;
    throw Failure{};
}

bool Parser::readAhead(const std::function<void()> &attempt, bool parserErrors)
{
    std::optional<SyntaxError> raised;
    bool fromLexer = false;
    bool parsed = false;
    {
        Checkpoint checkpoint(this);
        try {
            attempt();
            parsed = true;
        } catch (const Failure &) {
            const bool generic = error_.kind == ErrorKind::InvalidSyntax
                                 && error_.message == msg::kInvalidSyntax;
            if (lexerFailed_ || (parserErrors && !generic)) {
                raised = error_;
                fromLexer = lexerFailed_;
            }
        }
    }
    if (raised) {
        lexerFailed_ = fromLexer;
        failWith(*raised);
    }
    return parsed;
}

static bool isLegacyStatementName(std::string_view name)
{
    return name == "print" || name == "exec";
}

void Parser::failHere()
{
    const Token &t = cur();
    switch (t.kind) {
    case TokenKind::Error:
        lexerFailed_ = true;
        failWith(lexer_.error());
    case TokenKind::Indent:
    case TokenKind::Dedent:
        // Python places these where its tokenizer stands and reads no further for other
        // errors.
        final_ = true;
        if (t.kind == TokenKind::Indent)
            failAtLookahead(t, ErrorKind::UnexpectedIndent, msg::kUnexpectedIndent);
        failAtLookahead(t, ErrorKind::UnexpectedUnindent, msg::kUnexpectedUnindent);
    default:
        break;
    }
    readJuxtaposedExpression();
    // `print x`: Python 2 habits get a friendlier message, at the name.
    if (pos_ > 0 && !at(Op::LPar) && startsExpression(true)) {
        const Token &prev = toks_[pos_ - 1];
        const bool afterDot = pos_ > 1 && isOp(toks_[pos_ - 2], Op::Dot);
        if (prev.kind == TokenKind::Name && prev.keyword == Keyword::None && !afterDot
            && isLegacyStatementName(lexer_.text(prev))) {
            failAt(ErrorKind::MissingParentheses, prev.start,
                   msg::missingParentheses(std::string(lexer_.text(prev))));
        }
    }
    failAt(ErrorKind::InvalidSyntax, t.start, msg::kInvalidSyntax);
}

// Whether `t` ends an operand: what Python's hint for a missing comma may take as the
// first of two expressions side by side.
static bool endsOperand(const Token &t)
{
    switch (t.kind) {
    case TokenKind::Name:
        return t.keyword == Keyword::None || t.keyword == Keyword::True_
               || t.keyword == Keyword::False_ || t.keyword == Keyword::None_;
    case TokenKind::Number:
    case TokenKind::String:
        return true;
    case TokenKind::Op:
        return t.op == Op::RPar || t.op == Op::RSqb || t.op == Op::RBrace;
    default:
        return false;
    }
}

void Parser::readJuxtaposedExpression()
{
    if (firstError_ || readingNext_ || openBrackets_ > 0 || pos_ == 0
        || !startsExpression(false)
        || lastExpressionEnd_ != prevEnd_ || lastExpressionEnd_ == 0)
        return;
    const Token &prev = toks_[pos_ - 1];
    if (!endsOperand(prev))
        return;
    if (prev.kind == TokenKind::Name && prev.start == lastExpressionStart_
        && at(TokenKind::String))
        return;
    if (statementHasTopLevelComma()) {
        // Python reads on from here as the rest of a comma list whose elements may be named
        // expressions: a hint about an '=' there (`a, b c = d`) is the error it reports.
        readAhead([this] {
            do
                namedExpression(true);
            while (eat(Op::Comma) && startsExpression(true));
        });
    }
    readNextExpression(true);
}

bool Parser::statementHasTopLevelComma() const
{
    int depth = 0;
    bool comma = false;
    for (std::size_t i = pos_; i-- > 0;) {
        const Token &t = toks_[i];
        if (t.kind == TokenKind::Newline || t.kind == TokenKind::Indent
            || t.kind == TokenKind::Dedent || isOp(t, Op::Semi))
            break;
        if (isOp(t, Op::RPar) || isOp(t, Op::RSqb) || isOp(t, Op::RBrace))
            ++depth;
        else if (isOp(t, Op::LPar) || isOp(t, Op::LSqb) || isOp(t, Op::LBrace))
            --depth;
        else if (depth == 0 && isOp(t, Op::Equal))
            return false;  // the list stands on the right of an assignment
        else if (depth == 0 && isOp(t, Op::Comma))
            comma = true;
    }
    return comma;
}

void Parser::preferLaterTokenizerError()
{
    if (std::optional<SyntaxError> later = laterTokenizerError(lexer_))
        error_ = std::move(*later);
}

std::optional<SyntaxError> Parser::laterTokenizerError(Lexer &lexer) const
{
    if (lexerFailed_ || final_)
        return std::nullopt;
    Token t = toks_.back();
    // The line of the last token the parser read, which may lie past the error's own.
    const auto lastReadLine = static_cast<int>(t.line);
    while (t.kind != TokenKind::EndOfFile && t.kind != TokenKind::Error)
        t = lexer.next();
    if (t.kind != TokenKind::Error)
        return std::nullopt;
    const SyntaxError &later = lexer.error();
    switch (later.kind) {
    case ErrorKind::NeverClosed:
        // A bracket left open at the end explains only a parse that read past its line.
        if (lastReadLine <= later.line)
            return std::nullopt;
        break;
    case ErrorKind::InconsistentDedent:
    case ErrorKind::TabsAndSpaces:
    case ErrorKind::TooDeepIndentation:
    case ErrorKind::LineContinuation:
    case ErrorKind::UnexpectedEof:
        // Python's check sees only the errors its tokenizer raises itself; those of
        // indentation, line continuation and a backslash ending the text it leaves for
        // the parser, which never gets there.
        return std::nullopt;
    default:
        break;
    }
    return later;
}

// ---- f-strings ----

std::optional<SyntaxError> Parser::parseFStringField(std::uint32_t start, std::uint32_t end)
{
    // Python compiles the field as the text "(" + field + ")".
    std::string text;
    text.reserve(end - start + 2);
    text += '(';
    text.append(src_.substr(start, end - start));
    text += ')';
    Parser sub(text, nullptr, depth_);
    try {
        sub.parseFStringExpression();
        return std::nullopt;
    } catch (const Failure &) {
        sub.preferLaterTokenizerError();
    }
    SyntaxError e = sub.error();
    e.message = msg::kFStringPrefix + e.message;
    const LineIndex &lines = lexer_.lines();
    const int firstLine = static_cast<int>(lines.lineOf(start));
    if (e.line <= 1)
        e.column = static_cast<int>(lines.columnOf(start)) + std::max(e.column - 2, 0);
    e.line = firstLine + std::max(e.line - 1, 0);
    fieldFailed_ = true;
    return e;
}

// fstring: star_expressions
void Parser::parseFStringExpression()
{
    starExpressions();
    if (!at(TokenKind::Newline))
        failHere();
    bump();
    if (!at(TokenKind::EndOfFile))
        failHere();
}

// ---- entry ----

// file: [statements] ENDMARKER
void Parser::parseFile()
{
    tree_->source = src_;
    tree_->nodes.reserve(src_.size() / 40 + 4);
    tree_->names.reserve(src_.size() / 200 + 4);
    const std::uint32_t module = addNode(NodeKind::Module, 1);
    ChildList body;
    body.parent = module;
    statements(body);
    // After recovery a block may have ended twice; its second DEDENT closes nothing.
    while (recovering_ && at(TokenKind::Dedent)) {
        bump();
        statements(body);
    }
    if (!at(TokenKind::EndOfFile))
        failHere();
    finishNode(module, body);
}

}  // namespace detail

ParseResult parseModule(std::string_view source)
{
    ParseResult result;
    int depth = 0;
    detail::Parser parser(source, &result.tree, &depth);
    try {
        parser.parseFile();
    } catch (const detail::Failure &) {
        parser.preferLaterTokenizerError();
        result.error = parser.error();
        result.tree = Tree{};
    }
    return result;
}

ParseResult parseModuleRecovering(std::string_view source)
{
    ParseResult result;
    int depth = 0;
    detail::Parser parser(source, &result.tree, &depth, true);
    try {
        parser.parseFile();
    } catch (const detail::Failure &) {
        // Every statement catches its own failures; should one still get here, the error
        // stands and the tree is the empty module.
        if (!parser.firstError()) {
            parser.preferLaterTokenizerError();
            result.error = parser.error();
        }
        result.tree = Tree{};
        result.tree.source = source;
        result.tree.nodes.emplace_back();
        result.tree.nodes.back().line = 1;
    }
    if (parser.firstError()) {
        result.error = parser.firstError();
        result.tree.recovered = true;
    }
    return result;
}

}  // namespace py
