#pragma once
// The recursive-descent parser behind parseModule, shared by the files that hold its grammar
// areas (parser.cpp: token cursor, errors, entry point; parser_statements.cpp;
// parser_expressions.cpp; parser_targets.cpp).
//
// Statements become tree nodes. Expressions are parsed and checked in full but leave only a
// small summary (Expr) behind: enough to tell whether an expression can be assigned to or
// deleted, and whether it is a docstring.

#include "ast.h"
#include "errors.h"
#include "lexer.h"
#include "literals.h"
#include "parser.h"
#include "token.h"

#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace py::detail {

// The kind of an expression's top node, as ast names it (constants split by what they
// are, since "cannot assign to True" and "cannot assign to literal" differ).
enum class ExprKind : std::uint8_t {
    Name, Attribute, Subscript, Starred, Tuple, List,
    Call, Number, String, Bytes, JoinedStr, True_, False_, None_, Ellipsis,
    BinOp, UnaryOp, BoolOp, Compare, Lambda, IfExp, NamedExpr,
    Dict, Set, ListComp, SetComp, DictComp, GeneratorExp, Await, Yield, YieldFrom,
};

// How error messages name an expression ("function call", "literal", ...).
const char *describe(ExprKind kind);

inline constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

// The first part of an expression that cannot be a target, if any.
struct BadTarget {
    ExprKind kind = ExprKind::Name;
    std::uint32_t start = kNoOffset;
    bool any() const { return start != kNoOffset; }
};

// What an expression parse leaves behind.
struct Expr {
    ExprKind kind = ExprKind::Name;
    bool parenthesized = false;
    bool nonAscii = false;  // Name: needs NFKC normalisation
    // Not an element after which two expressions side by side suggest a missing comma
    // (no element at all, or a slice).
    bool noCommaHint = false;
    std::uint32_t start = 0;  // byte range of the expression, parentheses excluded
    std::uint32_t end = 0;
    // Tuple, List, Starred: the first element that cannot be assigned to (starred elements
    // looked through) and the first that cannot be deleted (starred elements are bad).
    BadTarget bad;
    BadTarget badDel;
};

inline Expr make(ExprKind kind, std::uint32_t start, std::uint32_t end)
{
    Expr e;
    e.kind = kind;
    e.start = start;
    e.end = end;
    return e;
}

// Thrown to unwind the parser at the first error; the error itself is in Parser::error_.
struct Failure {};

// Children of one node being built, appended in source order.
struct ChildList {
    std::uint32_t parent = kNoNode;
    std::uint32_t tail = kNoNode;
    std::uint32_t count = 0;
    std::uint32_t endLine = 0;  // end line of the last child
    std::uint32_t docStart = 0;  // the first child's docstring range, if it is one
    std::uint32_t docEnd = 0;
};

class Parser {
public:
    // `tree` is null for the sub-parsers of f-string expressions, which build no nodes.
    // `depth` counts nesting across a parser and its sub-parsers. A `recovering` parser
    // goes on after syntax errors (see recovery below).
    Parser(std::string_view source, Tree *tree, int *depth, bool recovering = false);

    // file: [statements] ENDMARKER
    void parseFile();
    // The expression of an f-string replacement field, given as "(" text ")".
    void parseFStringExpression();

    const SyntaxError &error() const { return error_; }
    bool lexerFailed() const { return lexerFailed_; }
    // After a parser error: reads the rest of the source, since a tokenizer error further on
    // takes precedence over it, as in CPython.
    void preferLaterTokenizerError();
    // A recovering parse: the first error, as a parse that stops there reports it.
    const std::optional<SyntaxError> &firstError() const { return firstError_; }

private:
    friend struct DepthGuard;
    friend struct BracketGuard;
    friend class Checkpoint;

    // ---- cursor (parser.cpp) ----
    // The current token.
    const Token &cur() const { return toks_[pos_]; }
    // The token n places ahead of the current one (read from the lexer on demand).
    const Token &peek(std::size_t n = 1)
    {
        return pos_ + n < toks_.size() ? toks_[pos_ + n] : peekFar(n);
    }
    // Whether the current token is the operator / keyword / kind.
    bool at(Op op) const { return isOp(cur(), op); }
    bool at(Keyword k) const { return isKeyword(cur(), k); }
    bool at(TokenKind k) const { return cur().kind == k; }
    bool atIdentifier() const
    {
        return cur().kind == TokenKind::Name && cur().keyword == Keyword::None;
    }
    // Consumes the current token and returns it (at the end or an error: stays there).
    Token bump()
    {
        const Token t = toks_[pos_];
        if (t.kind == TokenKind::EndOfFile || t.kind == TokenKind::Error)
            return t;  // sticky: nothing follows
        if (t.kind >= TokenKind::Name) {  // Name, Number, String, Op
            prevEnd_ = t.end;
            prevEndLine_ = lexer_.endLine(t);
        }
        if (++pos_ == toks_.size())
            readToken();
        return t;
    }
    // Consumes the current token if it is `op` / `k`; returns whether it did.
    bool eat(Op op)
    {
        if (!at(op))
            return false;
        bump();
        return true;
    }
    bool eat(Keyword k)
    {
        if (!at(k))
            return false;
        bump();
        return true;
    }
    // Consumes the current token, which the caller has seen to be `op` / `k` (checked in
    // debug builds), and returns it.
    Token consume([[maybe_unused]] Op op)
    {
        assert(at(op));
        return bump();
    }
    Token consume([[maybe_unused]] Keyword k)
    {
        assert(at(k));
        return bump();
    }
    // Consumes the current token, which must be `op` / `k` / an identifier; fails if not.
    void expect(Op op);
    void expect(Keyword k);
    Token expectIdentifier();
    // ':' ending a compound statement's header. A newline in its place gets "expected ':'"
    // (always when `forced`), anything else "invalid syntax".
    void expectColon(bool forced = false);

    // ---- errors (parser.cpp) ----
    [[noreturn]] void failAt(ErrorKind kind, std::uint32_t offset, const std::string &message);
    // "invalid syntax" at the current token (or the lexer's error when it is an Error
    // token, "unexpected indent" at an Indent, ...).
    [[noreturn]] void failHere();
    [[noreturn]] void failWith(const SyntaxError &e);
    // Runs `attempt` from a checkpoint and goes back, as Python reads ahead before it names
    // an error: a tokenizer error met there, and with `parserErrors` a parser error other
    // than "invalid syntax", is raised once back; any other failure is dropped. Returns
    // whether `attempt` ran through. Only on the way to an error message, never on valid
    // text's path.
    bool readAhead(const std::function<void()> &attempt, bool parserErrors = true);
    // Python reads the expression that stands right after another outside brackets, to
    // hint at a missing comma; it names nothing there, but an error found inside that
    // expression (within its brackets, or a bracket never closed) is the one reported.
    // Before "invalid syntax" at the current token: reads it too, failing with such an
    // error.
    void readJuxtaposedExpression();
    // Whether the statement read so far holds a comma outside brackets and no '=' there.
    bool statementHasTopLevelComma() const;
    // Reads the expression at the current token ahead and goes back, as Python reads the
    // second of two expressions side by side: fails with a tokenizer error met there, and
    // with a parser error other than "invalid syntax" when `reportParserErrors`. Returns
    // whether the expression parsed.
    bool readNextExpression(bool reportParserErrors);
    // Whether an operand, after any prefix operators ('not' too when `orNot`), parses at the
    // current token. Consumes nothing.
    bool operandAhead(bool orNot);
    // The tokenizer error further on that takes precedence over the parser's error, read
    // with `lexer` to the end.
    std::optional<SyntaxError> laterTokenizerError(Lexer &lexer) const;

    // ---- statements (parser_statements.cpp) ----
    void statements(ChildList &out);
    void statement(ChildList &out);
    void simpleStatements(ChildList &out);
    void simpleStatement(ChildList &out);
    void expressionStatement(ChildList &out);
    void importStatement(ChildList &out);
    void fromImportStatement(ChildList &out);
    void functionDef(ChildList &out, std::uint32_t asyncLine, bool isAsync);
    void classDef(ChildList &out);
    void decorated(ChildList &out);
    void ifStatement(ChildList &out);
    void whileStatement(ChildList &out);
    void forStatement(ChildList &out, bool isAsync, std::uint32_t line);
    void withStatement(ChildList &out, bool isAsync, std::uint32_t line);
    void withItem();
    void parenthesizedWithItems();
    bool atParenthesizedWithItems();
    void tryStatement(ChildList &out);
    // Whether a Python 3.10 `match` statement starts here (checked on its shape alone).
    bool atMatchStatement();
    [[noreturn]] void refuseMatchStatement();
    // block: NEWLINE INDENT statements DEDENT | simple_stmts
    void block(ChildList &out, const char *what, std::uint32_t headerLine);
    void elseBlock(ChildList &out);
    // Fails with `message` placed before the next statement, as Python places errors
    // about a missing block.
    [[noreturn]] void failBeforeStatement(ErrorKind kind, const std::string &message);
    // Fails where Python places an error raised when `t` is the last token its parser has
    // read: at `t`; one column left of its line's first character for an INDENT or DEDENT;
    // at the end of the last line at the end of the text; the tokenizer's error for an
    // Error token.
    [[noreturn]] void failAtLookahead(const Token &t, ErrorKind kind,
                                      const std::string &message);
    // Fails where Python places an error raised right after a block, the last token its
    // parser read being the block's closing DEDENT or the NEWLINE ending its last line.
    [[noreturn]] void failAfterBlock(ErrorKind kind, const std::string &message);

    std::uint32_t addNode(NodeKind kind, std::uint32_t line);
    void append(ChildList &list, std::uint32_t node, std::uint32_t endLine);
    void finishNode(std::uint32_t node, const ChildList &children);
    void definitionBody(ChildList &out, NodeKind kind, std::uint32_t line, const Token &name,
                        const char *what, bool recovered);
    // The rest of a compound statement once its header's ':' is eaten: its node, its
    // block (`what` names the statement in "expected an indented block after ..."), an
    // else block where `orElse` allows one, and the node appended to `out`. Returns the
    // node's children.
    ChildList compoundTail(ChildList &out, NodeKind kind, std::uint32_t line, const char *what,
                           bool orElse, bool recovered = false);
    std::uint32_t addName(const Token &t);
    std::uint32_t addName(std::uint32_t start, std::uint32_t end, bool nonAscii);
    // Where a NEWLINE token's line end stands, after any comment it starts with (other
    // tokens: their start).
    std::uint32_t lineEnd(const Token &t) const
    {
        std::uint32_t end = t.end;
        if (t.kind != TokenKind::Newline)
            return t.start;
        while (end > t.start && (src_[end - 1] == '\n' || src_[end - 1] == '\r'))
            --end;
        return end;
    }
    // Line of the last character of the last token consumed.
    std::uint32_t lastLine() const { return prevEndLine_; }

    // ---- expressions (parser_expressions.cpp) ----
    // `last`, when given, receives the last element (the expression itself when alone).
    Expr starExpressions(Expr *last = nullptr);
    Expr starExpression();
    Expr starNamedExpression();
    Expr namedExpression(bool assignHint = true);
    void failIfAssignmentMeant(const Expr &e);
    bool startsWithDisplay(const Expr &e);
    Expr expression();
    // Notes `e`, an expression that may be the first of two side by side (see
    // readJuxtaposedExpression), starting at `start`.
    Expr noteExpression(std::uint32_t start, const Expr &e);
    bool startsWithSoftKeyword(std::uint32_t offset) const;
    Expr lambdef();
    Expr disjunction();
    Expr conjunction();
    Expr inversion();
    Expr comparison();
    Expr bitwiseOr();
    Expr binary(int minPrecedence);
    Expr factor();
    Expr power();
    // The rest of each level once its first operand `e`, starting at `start`, is parsed:
    // what the level parses after it, or `e` itself when no operator of the level follows.
    Expr expressionTail(const Expr &e, std::uint32_t start);
    Expr disjunctionTail(const Expr &e, std::uint32_t start);
    Expr conjunctionTail(const Expr &e, std::uint32_t start);
    Expr comparisonTail(const Expr &e, std::uint32_t start);
    Expr binaryTail(Expr left, std::uint32_t start, int minPrecedence);
    Expr powerTail(const Expr &e, std::uint32_t start);
    Expr primary();
    Expr atom();
    Expr strings();
    Expr parenthesized();
    Expr listDisplay();
    Expr braceDisplay();
    Expr yieldExpression();
    void callArguments();
    [[noreturn]] void failArgumentOrder(const Expr &positional, const char *message);
    Expr slices();
    void comprehension();
    void failIfTupleTarget(std::uint32_t first);
    // parameters of def (annotations allowed) or lambda, up to `close`
    void parameters(bool isLambda, Op close);
    bool startsExpression(bool orStar) const;
    bool atComprehension();
    // Fails at a token that cannot follow `element` inside brackets.
    [[noreturn]] void failAfterElement(const Expr &element);
    // Consumes the closing bracket `close`, or fails as failAfterElement(last).
    void expectClose(Op close, const Expr &last);

    // ---- targets (parser_targets.cpp) ----
    // star_targets of for loops and comprehensions: a comma list of (starred) primaries.
    Expr targetList();
    void checkAssignTarget(const Expr &e);
    void checkDeleteTarget(const Expr &e);
    void checkAugTarget(const Expr &e);
    void checkAnnotationTarget(const Expr &e);
    // A name, attribute or subscript: what an annotation or augmented assignment takes.
    static bool isSingleTarget(ExprKind kind);
    // The combined summary of a tuple or list from its elements.
    static void addElement(Expr &container, const Expr &element);
    static BadTarget assignBad(const Expr &e);
    static BadTarget deleteBad(const Expr &e);

    // ---- recovery (parser_recovery.cpp) ----
    // A recovering parse catches the failure of a statement where the statement stands
    // (in its block's statement loop, or in the header of a compound statement) instead of
    // unwinding the whole parse. Nothing is caught, and nothing differs, before the first
    // error; after it the lexer ends brackets at sync lines and steps over its own errors.
    //
    // Runs `parse`, which parses statements into `out`. On a failure: notes the error,
    // drops what the statement built, marks `out`'s node recovered and skips the rest of
    // the logical line.
    template <typename F>
    void recoverable(ChildList &out, F &&parse);
    // Runs `parse`, the rest of a compound statement's header up to its ':'. On a failure:
    // notes the error and skips to the end of the line, so that the statement keeps its
    // block. Returns whether the header parsed.
    template <typename F>
    bool header(F &&parse);
    // Runs `fail`, an error about a statement that is otherwise whole; a recovering parse
    // notes it, marks `node` recovered and goes on.
    template <typename F>
    void tolerate(std::uint32_t node, F &&fail);
    // Notes the error just raised: the first one, with any tokenizer error further on that
    // takes precedence, as the parse that stops there reports it. The first time, the
    // lexer starts recovering, and when `mayRewind`, a bracket region read before the
    // error is cut at its sync line.
    // `list` is the block the failing statement stands in, where the caller rolls it back.
    void noteError(bool mayRewind = true, const ChildList *list = nullptr);
    // At the first error: a docstring left open cut before the definition it swallowed.
    // When that string opened the statement before the failing one in `list`, the caller
    // rolls back to before that statement (stringStatementCut_).
    void rewindToStringCut(const ChildList *list);
    // What a block held before a statement, to roll the statement back to.
    struct StatementMark {
        ChildList list;
        std::size_t nodes = 0, targets = 0, names = 0, chain = 0;
    };
    StatementMark markStatement(const ChildList &out) const
    {
        return {out, tree_->nodes.size(), tree_->targets.size(), tree_->names.size(),
                chain_.size()};
    }
    void rollBack(ChildList &out, const StatementMark &mark);
    // Before the first error: the last statement that opened with a string spanning lines.
    struct StringStatement {
        std::uint32_t offset = kNoOffset;
        const ChildList *list = nullptr;
        StatementMark mark;
    };
    StringStatement stringStatement_;
    bool stringStatementCut_ = false;  // rewindToStringCut cut that statement's string
    std::size_t droppedTokens_ = 0;    // tokens dropConsumedTokens() took off the front
    // Skips tokens to the end of the logical line, consuming its NEWLINE when
    // `consumeNewline`; stops before an INDENT, DEDENT or the end.
    void skipLine(bool consumeNewline);
    // An indented block where no block may start: its statements go into `out`.
    void strayBlock(ChildList &out);
    // A block that could not be parsed ends at the header: no statements.
    void emptyBlock(ChildList &out);
    void markRecovered(std::uint32_t node);

    // Past the first error, whether a logical line will fail for certain: it holds a token
    // the lexer could not read, or ends in a NEWLINE that cuts a bracket short.
    bool lineFails();
    // Past the first error, whether the rest of a compound statement's header will fail for
    // certain, as lineFails() tells it of a line.
    bool headerFails();

    bool recovering_ = false;
    std::optional<SyntaxError> firstError_;
    bool headerCut_ = false;  // expectColon let a header without its ':' end there

    // ---- f-strings (parser.cpp) ----
    std::optional<SyntaxError> parseFStringField(std::uint32_t start, std::uint32_t end);
    FStringExprCallback onField_;
    bool fieldFailed_ = false;  // onField_ returned an error (placed by parseFStringField)

    Lexer lexer_;
    std::string_view src_;
    Tree *tree_;
    int *depth_;
    // Tokens read so far, from a few already consumed to the lookahead. Statements drop the
    // consumed ones, so the buffer stays small; lookahead within a statement may grow it.
    std::vector<Token> toks_;
    std::size_t pos_ = 0;  // index of the current token in toks_
    static constexpr std::size_t kTokenWindow = 256;
    static constexpr std::size_t kKeptTokens = 8;
    void dropConsumedTokens();
    const Token &peekFar(std::size_t n);
    void readToken();
    std::uint32_t prevEnd_ = 0;       // end offset of the last token consumed
    std::uint32_t prevEndLine_ = 1;   // its last line
    std::vector<std::uint32_t> chain_;  // nodes of open if/elif chains
    SyntaxError error_;
    bool lexerFailed_ = false;
    bool final_ = false;  // the error stands even if the tokenizer fails further on
    int openBrackets_ = 0;  // brackets the expression being parsed stands in
    // The last expression that an operator-free token may follow (see noteExpression).
    std::uint32_t lastExpressionStart_ = 0;
    std::uint32_t lastExpressionEnd_ = 0;
    // Reading the second of two expressions side by side (readNextExpression): Python
    // reads it without its error rules, so a failure there hints at nothing and reads no
    // further expression of its own. Without this, an operand that fails where the
    // reading started (`a lambda`) would start the same reading again, without end.
    bool readingNext_ = false;
    // Offsets of bracket displays whose parse failed with no depth limit reached. A
    // look-ahead that takes only an operand (operandAhead) after a longer reading failed
    // would otherwise parse each display once more at every level it is nested in.
    std::unordered_set<std::uint32_t> failedDisplays_;
    std::uint32_t depthFailures_ = 0;  // times a DepthGuard failed
};

// Remembers the cursor and the error state, and puts them back when it goes out of scope:
// a look-ahead parse leaves no trace.
class Checkpoint {
public:
    explicit Checkpoint(Parser *p)
        : parser_(p),
          pos_(p->pos_),
          prevEnd_(p->prevEnd_),
          prevEndLine_(p->prevEndLine_),
          error_(p->error_),
          lexerFailed_(p->lexerFailed_),
          final_(p->final_),
          fieldFailed_(p->fieldFailed_)
    {
    }
    ~Checkpoint()
    {
        parser_->pos_ = pos_;
        parser_->prevEnd_ = prevEnd_;
        parser_->prevEndLine_ = prevEndLine_;
        parser_->error_ = std::move(error_);
        parser_->lexerFailed_ = lexerFailed_;
        parser_->final_ = final_;
        parser_->fieldFailed_ = fieldFailed_;
    }
    Checkpoint(const Checkpoint &) = delete;
    Checkpoint &operator=(const Checkpoint &) = delete;

private:
    Parser *parser_;
    std::size_t pos_;
    std::uint32_t prevEnd_;
    std::uint32_t prevEndLine_;
    SyntaxError error_;
    bool lexerFailed_;
    bool final_;
    bool fieldFailed_;
};

// Counts one level of nesting while alive; past the limit the parse fails cleanly instead
// of exhausting the stack.
struct DepthGuard {
    static constexpr int kMaxDepth = 1000;
    DepthGuard(Parser *p, int weight = 1);
    ~DepthGuard() { *parser->depth_ -= weight; }
    Parser *parser;
    int weight;
};

// Counts one open bracket, and three levels of nesting, while alive.
struct BracketGuard {
    explicit BracketGuard(Parser *p) : depth(p, 3), parser(p) { ++p->openBrackets_; }
    ~BracketGuard() { --parser->openBrackets_; }
    BracketGuard(const BracketGuard &) = delete;
    BracketGuard &operator=(const BracketGuard &) = delete;
    DepthGuard depth;
    Parser *parser;
};

template <typename F>
void Parser::recoverable(ChildList &out, F &&parse)
{
    const StatementMark saved = markStatement(out);
    if (!firstError_ && at(TokenKind::String) && (cur().flags & TokenFlags::MultiLine))
        stringStatement_ = {cur().start, &out, saved};
    try {
        parse();
    } catch (const Failure &) {
        stringStatementCut_ = false;
        noteError(true, &out);
        rollBack(out, stringStatementCut_ ? stringStatement_.mark : saved);
        markRecovered(out.parent);
        skipLine(true);
    }
}

template <typename F>
bool Parser::header(F &&parse)
{
    if (!recovering_) {
        parse();
        return true;
    }
    headerCut_ = false;
    if (firstError_ && headerFails()) {
        // What the failure would leave, without unwinding to get there.
        skipLine(false);
        return false;
    }
    try {
        parse();
        return !headerCut_;
    } catch (const Failure &) {
        noteError();
        skipLine(false);
        return false;
    }
}

template <typename F>
void Parser::tolerate(std::uint32_t node, F &&fail)
{
    if (!recovering_) {
        fail();
        return;
    }
    if (firstError_) {
        // Past the first error only the failure counts: it need not be raised.
        markRecovered(node);
        return;
    }
    try {
        fail();
    } catch (const Failure &) {
        noteError(false);
        markRecovered(node);
    }
}

}  // namespace py::detail
