// Statements: the only part of the grammar that becomes tree nodes.

#include "parser_internal.h"
#include "unicode.h"

#include <algorithm>
#include <string>

namespace py::detail {

// ---- tree building ----

std::uint32_t Parser::addNode(NodeKind kind, std::uint32_t line)
{
    Node n;
    n.kind = kind;
    n.line = line;
    tree_->nodes.push_back(n);
    return static_cast<std::uint32_t>(tree_->nodes.size() - 1);
}

void Parser::append(ChildList &list, std::uint32_t node, std::uint32_t endLine)
{
    std::vector<Node> &nodes = tree_->nodes;
    if (list.tail == kNoNode)
        nodes[list.parent].firstChild = node;
    else
        nodes[list.tail].nextSibling = node;
    list.tail = node;
    ++list.count;
    list.endLine = endLine;
}

void Parser::finishNode(std::uint32_t node, const ChildList &children)
{
    Node &n = tree_->nodes[node];
    n.endLine = children.endLine;
    n.docStart = children.docStart;
    n.docEnd = children.docEnd;
}

std::uint32_t Parser::addName(std::uint32_t start, std::uint32_t end, bool nonAscii)
{
    const std::string_view text = src_.substr(start, end - start);
    // Python folds identifiers to NFKC, so `ｗｉｄｔｈ` and `width` are one name.
    if (nonAscii)
        tree_->names.push_back(unicode::normalizeIdentifier(text));
    else
        tree_->names.emplace_back(text);
    return static_cast<std::uint32_t>(tree_->names.size() - 1);
}

std::uint32_t Parser::addName(const Token &t)
{
    return addName(t.start, t.end, (t.flags & TokenFlags::NonAscii) != 0);
}

// ---- statement sequences ----

// statements: statement+
void Parser::statements(ChildList &out)
{
    if (!recovering_) {
        while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile))
            statement(out);
        return;
    }
    while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
        dropConsumedTokens();  // lines skipped here reach no statement() that would
        // The first time, statement() fails at the INDENT as the exact parse does.
        if (at(TokenKind::Indent) && firstError_) {
            strayBlock(out);
        } else if (firstError_ && lineFails()) {
            markRecovered(out.parent);
            skipLine(true);
        } else {
            recoverable(out, [&] { statement(out); });
        }
    }
}

// statement: compound_stmt | simple_stmts
void Parser::statement(ChildList &out)
{
    dropConsumedTokens();
    const Token &t = cur();
    if (isOp(t, Op::At)) {
        decorated(out);
        return;
    }
    if (t.kind != TokenKind::Name) {
        simpleStatements(out);
        return;
    }
    switch (t.keyword) {
    case Keyword::Def:
        functionDef(out, t.line, false);
        return;
    case Keyword::Class:
        classDef(out);
        return;
    case Keyword::If:
        ifStatement(out);
        return;
    case Keyword::While:
        whileStatement(out);
        return;
    case Keyword::For:
        forStatement(out, false, t.line);
        return;
    case Keyword::With:
        withStatement(out, false, t.line);
        return;
    case Keyword::Try:
        tryStatement(out);
        return;
    case Keyword::Async: {
        const std::uint32_t line = t.line;
        const Token &next = peek(1);
        if (isKeyword(next, Keyword::Def)) {
            consume(Keyword::Async);
            functionDef(out, line, true);
            return;
        }
        if (isKeyword(next, Keyword::For)) {
            consume(Keyword::Async);
            forStatement(out, true, line);
            return;
        }
        if (isKeyword(next, Keyword::With)) {
            consume(Keyword::Async);
            withStatement(out, true, line);
            return;
        }
        consume(Keyword::Async);  // Python complains about what follows 'async'
        failHere();
    }
    default:
        if (atMatchStatement())
            refuseMatchStatement();
        simpleStatements(out);
        return;
    }
}

// simple_stmts: simple_stmt (';' simple_stmt)* [';'] NEWLINE
void Parser::simpleStatements(ChildList &out)
{
    for (;;) {
        simpleStatement(out);
        if (!eat(Op::Semi) || at(TokenKind::Newline))
            break;
    }
    if (!at(TokenKind::Newline))
        failHere();
    bump();
}

// simple_stmt: assignment | star_expressions | return_stmt | import_stmt | raise_stmt
//   | 'pass' | del_stmt | yield_stmt | assert_stmt | 'break' | 'continue' | global_stmt
//   | nonlocal_stmt
void Parser::simpleStatement(ChildList &out)
{
    const Token t = cur();
    if (t.kind != TokenKind::Name) {
        expressionStatement(out);
        return;
    }
    NodeKind kind;
    switch (t.keyword) {
    case Keyword::Pass:
        kind = NodeKind::Pass;
        bump();
        break;
    case Keyword::Break:
        kind = NodeKind::Break;
        bump();
        break;
    case Keyword::Continue:
        kind = NodeKind::Continue;
        bump();
        break;
    case Keyword::Return:
        // return_stmt: 'return' [star_expressions]
        kind = NodeKind::Return;
        bump();
        if (startsExpression(true))
            starExpressions();
        break;
    case Keyword::Raise:
        // raise_stmt: 'raise' expression ['from' expression] | 'raise'
        kind = NodeKind::Raise;
        bump();
        if (startsExpression(false)) {
            expression();
            if (eat(Keyword::From))
                expression();
        }
        break;
    case Keyword::Global:
    case Keyword::Nonlocal:
        // global_stmt: 'global' ','.NAME+
        kind = t.keyword == Keyword::Global ? NodeKind::Global : NodeKind::Nonlocal;
        bump();
        expectIdentifier();
        while (eat(Op::Comma))
            expectIdentifier();
        break;
    case Keyword::Del: {
        // del_stmt: 'del' del_targets &(';' | NEWLINE)
        kind = NodeKind::Delete;
        bump();
        const Expr targets = starExpressions();
        checkDeleteTarget(targets);
        if (!at(Op::Semi) && !at(TokenKind::Newline))
            failHere();
        break;
    }
    case Keyword::Assert:
        // assert_stmt: 'assert' expression [',' expression]
        kind = NodeKind::Assert;
        bump();
        expression();
        if (eat(Op::Comma))
            expression();
        break;
    case Keyword::Import:
        importStatement(out);
        return;
    case Keyword::From:
        fromImportStatement(out);
        return;
    default:
        expressionStatement(out);
        return;
    }
    const std::uint32_t node = addNode(kind, t.line);
    tree_->nodes[node].endLine = lastLine();
    append(out, node, lastLine());
}

// dotted_name: NAME ('.' NAME)*
// import_name: 'import' ','.(dotted_name ['as' NAME])+
void Parser::importStatement(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::Import).line;
    do {
        expectIdentifier();
        while (eat(Op::Dot))
            expectIdentifier();
        if (eat(Keyword::As))
            expectIdentifier();
    } while (eat(Op::Comma));
    const std::uint32_t node = addNode(NodeKind::Import, line);
    tree_->nodes[node].endLine = lastLine();
    append(out, node, lastLine());
}

// import_from: 'from' ('.' | '...')* dotted_name 'import' import_from_targets
//   | 'from' ('.' | '...')+ 'import' import_from_targets
// import_from_targets: '(' import_from_as_names [','] ')' | import_from_as_names !',' | '*'
void Parser::fromImportStatement(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::From).line;
    bool dots = false;
    while (at(Op::Dot) || at(Op::Ellipsis)) {
        bump();
        dots = true;
    }
    if (!dots || !at(Keyword::Import)) {
        expectIdentifier();
        while (eat(Op::Dot))
            expectIdentifier();
    }
    expect(Keyword::Import);
    if (!eat(Op::Star)) {
        const bool parenthesized = eat(Op::LPar);
        for (;;) {
            expectIdentifier();
            if (eat(Keyword::As))
                expectIdentifier();
            if (!at(Op::Comma))
                break;
            bump();
            if (!atIdentifier()) {
                // invalid_import_from_targets: import_from_as_names ',' NEWLINE
                if (!parenthesized && at(TokenKind::Newline))
                    failAt(ErrorKind::InvalidSyntax, cur().start, msg::kImportTrailingComma);
                if (!parenthesized)
                    failHere();
                break;
            }
        }
        if (parenthesized)
            expect(Op::RPar);
    }
    const std::uint32_t node = addNode(NodeKind::ImportFrom, line);
    tree_->nodes[node].endLine = lastLine();
    append(out, node, lastLine());
}

static bool isAugmentedAssignOp(const Token &t)
{
    return t.kind == TokenKind::Op && t.op >= Op::PlusEqual && t.op <= Op::AtEqual;
}

// assignment: NAME ':' expression ['=' annotated_rhs]
//   | ('(' single_target ')' | single_subscript_attribute_target) ':' expression
//     ['=' annotated_rhs]
//   | (star_targets '=')+ (yield_expr | star_expressions) !'='
//   | single_target augassign ~ (yield_expr | star_expressions)
// star_expressions (an expression statement)
void Parser::expressionStatement(ChildList &out)
{
    const std::uint32_t line = cur().line;
    Expr last;
    const bool yield = at(Keyword::Yield);
    Expr e = yield ? yieldExpression() : starExpressions(&last);
    NodeKind kind = NodeKind::Expr;
    std::uint32_t firstTarget = 0;
    std::uint32_t targetCount = 0;
    if (at(Op::Equal)) {
        kind = NodeKind::Assign;
        firstTarget = static_cast<std::uint32_t>(tree_->targets.size());
        const std::size_t firstEqual = pos_;
        do {
            if (!yield && assignBad(e).any()) {
                // When a target cannot be assigned to, Python reads the first target's last
                // element and what follows its '=' as a comparison written with '='
                // (`a.b*c = d`, `x = y, f() = z`).
                const std::size_t here = pos_;
                pos_ = firstEqual;
                failIfAssignmentMeant(last);
                pos_ = here;
            }
            if ((e.kind == ExprKind::Yield || e.kind == ExprKind::YieldFrom) && !e.parenthesized)
                failAt(ErrorKind::InvalidTarget, e.start, msg::kAssignToYield);
            checkAssignTarget(e);
            AssignTarget target;
            if (e.kind == ExprKind::Name) {
                target.isName = true;
                target.name = addName(e.start, e.end, e.nonAscii);
            }
            tree_->targets.push_back(target);
            ++targetCount;
            consume(Op::Equal);
            e = at(Keyword::Yield) ? yieldExpression() : starExpressions();
        } while (at(Op::Equal));
    } else if (at(Op::Colon)) {
        kind = NodeKind::AnnAssign;
        // Python takes the ':' after what cannot be annotated only to name the bad target,
        // once an annotation follows; without one, the ':' is where it fails.
        if (!isSingleTarget(e.kind)
            && !readAhead([this] {
                   consume(Op::Colon);
                   expression();
               }))
            failHere();
        consume(Op::Colon);
        expression();
        // Python names a bad target only once the annotation has parsed.
        checkAnnotationTarget(e);
        if (eat(Op::Equal)) {
            // annotated_rhs: yield_expr | star_expressions
            if (at(Keyword::Yield))
                yieldExpression();
            else
                starExpressions();
        }
    } else if (isAugmentedAssignOp(cur())) {
        kind = NodeKind::AugAssign;
        checkAugTarget(e);
        bump();
        if (at(Keyword::Yield))
            yieldExpression();
        else
            starExpressions();
    } else if (out.count == 0 && e.kind == ExprKind::String) {
        out.docStart = e.start;
        out.docEnd = e.end;
    }
    const std::uint32_t node = addNode(kind, line);
    Node &n = tree_->nodes[node];
    n.endLine = lastLine();
    n.firstTarget = firstTarget;
    n.targetCount = targetCount;
    append(out, node, lastLine());
}

// ---- compound statements ----

// block: NEWLINE INDENT statements DEDENT | simple_stmts
void Parser::block(ChildList &out, const char *what, std::uint32_t headerLine)
{
    if (!at(TokenKind::Newline)) {
        if (!recovering_) {
            simpleStatements(out);
        } else if (at(TokenKind::Dedent) || at(TokenKind::EndOfFile)) {
            emptyBlock(out);  // a header cut short at the end of its block
        } else {
            const std::uint32_t count = out.count;
            recoverable(out, [&] { simpleStatements(out); });
            if (out.count == count)
                emptyBlock(out);
        }
        return;
    }
    bump();
    if (!at(TokenKind::Indent)) {
        tolerate(out.parent, [&] {
            if (at(TokenKind::Error))
                failHere();
            failBeforeStatement(ErrorKind::ExpectedIndentedBlock,
                                msg::expectedIndentedBlock(what, headerLine));
        });
        emptyBlock(out);
        return;
    }
    bump();
    const std::uint32_t count = out.count;
    statements(out);
    if (recovering_ && out.count == count)
        emptyBlock(out);  // every statement dropped
    if (recovering_ && at(TokenKind::EndOfFile))
        return;
    if (!at(TokenKind::Dedent))
        failHere();
    bump();
}

void Parser::failBeforeStatement(ErrorKind kind, const std::string &message)
{
    // Where Python reports it: at the next statement; at the start of its line when that
    // closes blocks; at the end of the last line when nothing follows.
    std::size_t dedents = 0;
    while (peek(dedents).kind == TokenKind::Dedent)
        ++dedents;
    const Token &next = peek(dedents);
    if (next.kind == TokenKind::Error || next.kind == TokenKind::EndOfFile)
        failAtLookahead(next, kind, message);
    failAtLookahead(dedents > 0 ? peek(dedents - 1) : next, kind, message);
}

void Parser::failAtLookahead(const Token &t, ErrorKind kind, const std::string &message)
{
    if (t.kind == TokenKind::Error) {
        lexerFailed_ = true;
        failWith(lexer_.error());
    }
    const auto n = static_cast<std::uint32_t>(src_.size());
    if (t.kind == TokenKind::EndOfFile || t.start >= n) {
        // At the end of the last line Python's tokenizer read: that line's line end, or the
        // empty line it reads after a final CR LF.
        std::uint32_t at = n;
        const bool crLf = n >= 2 && src_[n - 2] == '\r' && src_[n - 1] == '\n';
        if (!crLf && n > 0 && (src_[n - 1] == '\n' || src_[n - 1] == '\r'))
            at = n - 1;
        failAt(kind, at, message);
    }
    if (t.kind == TokenKind::Dedent || t.kind == TokenKind::Indent) {
        // Where the tokenizer stands: one column left of the line's first character.
        error_ = lexer_.errorAt(t.start, kind, message);
        error_.column = std::max(error_.column - 1, 0);
        throw Failure{};
    }
    failAt(kind, t.start, message);
}

// else_block: 'else' &&':' block
void Parser::elseBlock(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::Else).line;
    if (!header([&] { expectColon(true); }))
        markRecovered(out.parent);
    block(out, "'else' statement", line);
}

// function_def: decorators function_def_raw | function_def_raw
// function_def_raw: ['async'] 'def' NAME &&'(' [params] ')' ['->' expression] &&':' block
void Parser::functionDef(ChildList &out, std::uint32_t line, bool isAsync)
{
    expect(Keyword::Def);
    const Token name = expectIdentifier();
    const bool whole = header([&] {
        if (!at(Op::LPar))
            failAt(ErrorKind::ExpectedToken, cur().start, msg::kExpectedLPar);
        bump();
        parameters(false, Op::RPar);
        expect(Op::RPar);
        if (eat(Op::Arrow))
            expression();
        expectColon(true);
    });
    definitionBody(out, isAsync ? NodeKind::AsyncFunctionDef : NodeKind::FunctionDef, line,
                   name, "function definition", !whole);
}

// class_def_raw: 'class' NAME ['(' [arguments] ')'] ':' block
void Parser::classDef(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::Class).line;
    const Token name = expectIdentifier();
    const bool whole = header([&] {
        if (eat(Op::LPar))
            callArguments();
        expectColon();
    });
    definitionBody(out, NodeKind::ClassDef, line, name, "class definition", !whole);
}

ChildList Parser::compoundTail(ChildList &out, NodeKind kind, std::uint32_t line,
                               const char *what, bool orElse, bool recovered)
{
    ChildList children;
    children.parent = addNode(kind, line);
    if (recovered)
        markRecovered(children.parent);
    block(children, what, line);
    if (orElse && at(Keyword::Else))
        elseBlock(children);
    tree_->nodes[children.parent].endLine = children.endLine;
    append(out, children.parent, children.endLine);
    return children;
}

// The node of a class or function definition and its block, once the header's ':' is eaten.
void Parser::definitionBody(ChildList &out, NodeKind kind, std::uint32_t line,
                            const Token &name, const char *what, bool recovered)
{
    const std::uint32_t nameIndex = addName(name);
    const ChildList body = compoundTail(out, kind, line, what, false, recovered);
    Node &node = tree_->nodes[body.parent];
    node.name = nameIndex;
    node.docStart = body.docStart;
    node.docEnd = body.docEnd;
    node.bodyCount = body.count;
}

// decorators: ('@' named_expression NEWLINE)+
// then a function or class definition
void Parser::decorated(ChildList &out)
{
    while (eat(Op::At)) {
        namedExpression();
        if (!at(TokenKind::Newline))
            failHere();
        bump();
    }
    const Token &t = cur();
    if (at(Keyword::Def)) {
        functionDef(out, t.line, false);
    } else if (at(Keyword::Class)) {
        classDef(out);
    } else if (at(Keyword::Async) && isKeyword(peek(1), Keyword::Def)) {
        const std::uint32_t line = consume(Keyword::Async).line;
        functionDef(out, line, true);
    } else {
        failHere();
    }
}

// if_stmt: 'if' named_expression ':' block (elif_stmt | [else_block])
// elif_stmt: 'elif' named_expression ':' block (elif_stmt | [else_block])
//
// Each `elif` is an If node nested in the orelse of the one before, as in ast. Long chains
// are built in a loop, not by recursion.
void Parser::ifStatement(ChildList &out)
{
    const std::size_t chainBase = chain_.size();
    const std::uint32_t first = addNode(NodeKind::If, cur().line);
    ChildList children;
    children.parent = first;
    for (;;) {
        const Token keyword = bump();  // 'if' or 'elif'
        const bool whole = header([&] {
            namedExpression();
            expectColon();
        });
        if (!whole)
            markRecovered(children.parent);
        block(children,
              keyword.keyword == Keyword::If ? "'if' statement" : "'elif' statement",
              keyword.line);
        if (at(Keyword::Elif)) {
            const std::uint32_t next = addNode(NodeKind::If, cur().line);
            append(children, next, 0);
            chain_.push_back(next);
            children = ChildList{};
            children.parent = next;
            continue;
        }
        if (at(Keyword::Else))
            elseBlock(children);
        break;
    }
    const std::uint32_t endLine = children.endLine;
    tree_->nodes[first].endLine = endLine;
    for (std::size_t i = chainBase; i < chain_.size(); ++i)
        tree_->nodes[chain_[i]].endLine = endLine;
    chain_.resize(chainBase);
    append(out, first, endLine);
}

// while_stmt: 'while' named_expression ':' block [else_block]
void Parser::whileStatement(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::While).line;
    const bool whole = header([&] {
        namedExpression();
        expectColon();
    });
    compoundTail(out, NodeKind::While, line, "'while' statement", true, !whole);
}

// for_stmt: ['async'] 'for' star_targets 'in' ~ star_expressions ':' block [else_block]
void Parser::forStatement(ChildList &out, bool isAsync, std::uint32_t line)
{
    consume(Keyword::For);
    const bool whole = header([&] {
        targetList();
        expect(Keyword::In);
        starExpressions();
        expectColon();
    });
    compoundTail(out, isAsync ? NodeKind::AsyncFor : NodeKind::For, line, "'for' statement",
                 true, !whole);
}

// with_item: expression 'as' star_target &(',' | ')' | ':') | expression
void Parser::withItem()
{
    expression();
    if (!eat(Keyword::As))
        return;
    const std::uint32_t start = cur().start;
    Expr target;
    if (at(Op::Star)) {
        consume(Op::Star);
        const Expr value = bitwiseOr();
        target.kind = ExprKind::Starred;
        target.start = start;
        target.bad = assignBad(value);
    } else {
        target = bitwiseOr();
    }
    // A header without its ':' after a sound target: Python expects the ':' there (the
    // caller says so).
    if (at(TokenKind::Newline) && !assignBad(target).any())
        return;
    // Python names a bad target only when the item ends there.
    if (!at(Op::Comma) && !at(Op::Colon) && !at(Op::RPar))
        failHere();
    checkAssignTarget(target);
}

// The items of Python 3.9's form: '(' ','.with_item+ [','] ')'
void Parser::parenthesizedWithItems()
{
    consume(Op::LPar);
    for (;;) {
        withItem();
        if (!eat(Op::Comma) || at(Op::RPar))
            break;
    }
    expect(Op::RPar);
}

// Whether the tokens after 'with' are Python 3.9's parenthesized items and ':' (which
// Python 3.8 refuses) rather than an expression that starts with a parenthesis. Looks
// ahead without consuming anything.
bool Parser::atParenthesizedWithItems()
{
    std::optional<SyntaxError> badTarget;
    {
        Checkpoint checkpoint(this);
        try {
            parenthesizedWithItems();
            return at(Op::Colon);
        } catch (const Failure &) {
            // Python names a bad target in either form.
            if (error_.kind == ErrorKind::InvalidTarget)
                badTarget = error_;
        }
    }
    if (badTarget)
        failWith(*badTarget);
    return false;
}

// with_stmt: ['async'] 'with' ','.with_item+ ':' block
void Parser::withStatement(ChildList &out, bool isAsync, std::uint32_t line)
{
    consume(Keyword::With);
    bool refused = false;
    const bool whole = header([&] {
        refused = at(Op::LPar) && atParenthesizedWithItems();
        if (refused) {
            parenthesizedWithItems();
        } else {
            withItem();
            while (eat(Op::Comma))
                withItem();
        }
        expectColon();
    });
    const ChildList children = compoundTail(
        out, isAsync ? NodeKind::AsyncWith : NodeKind::With, line, "'with' statement", false,
        !whole);
    // Python notices only after the whole statement.
    if (refused) {
        tolerate(children.parent,
                 [&] { failAfterBlock(ErrorKind::NewerSyntax, msg::kParenthesizedWith); });
    }
}

void Parser::failAfterBlock(ErrorKind kind, const std::string &message)
{
    const Token &last = toks_[pos_ - 1];
    if (last.kind == TokenKind::Dedent && last.start < src_.size())
        failAtLookahead(last, kind, message);
    std::size_t i = pos_;
    while (i > 1 && toks_[i - 1].kind == TokenKind::Dedent)
        --i;
    failAt(kind, lineEnd(toks_[i - 1]), message);
}

// try_stmt: 'try' &&':' block finally_block
//   | 'try' &&':' block except_block+ [else_block] [finally_block]
// except_block: 'except' expression ['as' NAME] ':' block | 'except' ':' block
// finally_block: 'finally' &&':' block
// Python 3.11's `except*` handler is parsed as an except_block and refused after the whole
// statement, at the token after it, as Python does: errors anywhere in the statement come
// first.
void Parser::tryStatement(ChildList &out)
{
    const std::uint32_t line = consume(Keyword::Try).line;
    const bool whole = header([&] { expectColon(true); });
    const std::uint32_t node = addNode(NodeKind::Try, line);
    if (!whole)
        markRecovered(node);
    ChildList children;
    children.parent = node;
    block(children, "'try' statement", line);
    bool handlers = false;
    bool groups = false;  // an `except*` handler
    while (at(Keyword::Except)) {
        const bool star = isOp(peek(), Op::Star);
        if (star && handlers) {
            tolerate(node, [&] {
                failAt(ErrorKind::NewerSyntax, cur().start, msg::kExceptAndExceptStar);
            });
        }
        handlers = true;
        const Token except = consume(Keyword::Except);
        const bool wholeHandler = header([&] {
            if (star) {
                consume(Op::Star);
                if (at(Op::Colon) || at(TokenKind::Newline))
                    failAt(ErrorKind::ExpectedToken, cur().start, msg::kExpectedExceptionTypes);
            }
            if (!at(Op::Colon) && !at(TokenKind::Newline)) {
                const Expr type = expression();
                if (at(Op::Comma))
                    failAt(ErrorKind::InvalidSyntax, type.start, msg::kMultipleExceptionTypes);
                if (eat(Keyword::As))
                    expectIdentifier();
            }
            expectColon();
        });
        compoundTail(children, NodeKind::ExceptHandler, except.line, "'except' statement",
                     false, !wholeHandler);
        groups = groups || star;
    }
    if (handlers && at(Keyword::Else))
        elseBlock(children);
    if (at(Keyword::Finally)) {
        const std::uint32_t finallyLine = consume(Keyword::Finally).line;
        if (!header([&] { expectColon(true); }))
            markRecovered(node);
        block(children, "'finally' statement", finallyLine);
        if (groups) {
            tolerate(node,
                     [&] { failAfterBlock(ErrorKind::NewerSyntax, msg::kExceptionGroups); });
        }
    } else if (!handlers) {
        tolerate(node, [&] {
            failBeforeStatement(ErrorKind::ExpectedToken, msg::kExpectedExceptOrFinally);
        });
    }
    if (groups) {  // Python has looked for a `finally` block
        tolerate(node, [&] {
            failAtLookahead(cur(), ErrorKind::NewerSyntax, msg::kExceptionGroups);
        });
    }
    tree_->nodes[node].endLine = children.endLine;
    append(out, node, children.endLine);
}

bool Parser::atMatchStatement()
{
    const Token &t = cur();
    if (t.kind != TokenKind::Name || t.keyword != Keyword::None || t.end - t.start != 5
        || lexer_.text(t) != "match")
        return false;
    // The header's line ends in ':' and an indented block opening with `case` follows;
    // no statement of Python 3.8 has that shape.
    std::size_t n = 1;
    while (peek(n).kind != TokenKind::Newline) {
        if (peek(n).kind == TokenKind::EndOfFile || peek(n).kind == TokenKind::Error)
            return false;
        ++n;
    }
    if (n < 3 || !isOp(peek(n - 1), Op::Colon) || peek(n + 1).kind != TokenKind::Indent)
        return false;
    const Token &kase = peek(n + 2);
    return kase.kind == TokenKind::Name && kase.keyword == Keyword::None
           && lexer_.text(kase) == "case";
}

// match_stmt: "match" subject_expr ':' NEWLINE INDENT case_block+ DEDENT
void Parser::refuseMatchStatement()
{
    // Python parses the whole statement before refusing it, so a tokenizer error inside
    // the statement comes first. Walk its tokens to the DEDENT that closes its block.
    std::size_t n = 1;
    while (peek(n).kind != TokenKind::Indent)
        ++n;
    int depth = 0;
    for (;; ++n) {
        const Token &t = peek(n);
        if (t.kind == TokenKind::Error) {
            lexerFailed_ = true;
            failWith(lexer_.error());
        }
        if (t.kind == TokenKind::EndOfFile)
            break;
        depth += t.kind == TokenKind::Indent ? 1 : t.kind == TokenKind::Dedent ? -1 : 0;
        if (depth == 0)
            break;
    }
    // Python refuses it once it has read the statement whole: at the last token it read,
    // the one that closes its block.
    const Token last = peek(n);
    failAtLookahead(last, ErrorKind::NewerSyntax, msg::kPatternMatching);
}

}  // namespace py::detail
