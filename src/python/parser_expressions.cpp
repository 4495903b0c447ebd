// Expressions: parsed and checked in full, summarised (Expr) rather than stored.

#include "literals.h"
#include "parser_internal.h"

#include <cctype>

namespace py::detail {

bool Parser::startsExpression(bool orStar) const
{
    const Token &t = cur();
    switch (t.kind) {
    case TokenKind::Name:
        switch (t.keyword) {
        case Keyword::None:
        case Keyword::True_:
        case Keyword::False_:
        case Keyword::None_:
        case Keyword::Lambda:
        case Keyword::Not:
        case Keyword::Await:
            return true;
        default:
            return false;
        }
    case TokenKind::Number:
    case TokenKind::String:
        return true;
    case TokenKind::Op:
        switch (t.op) {
        case Op::LPar:
        case Op::LSqb:
        case Op::LBrace:
        case Op::Minus:
        case Op::Plus:
        case Op::Tilde:
        case Op::Ellipsis:
            return true;
        case Op::Star:
            return orStar;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool Parser::atComprehension()
{
    return at(Keyword::For) || (at(Keyword::Async) && isKeyword(peek(1), Keyword::For));
}

// Fails at a token that cannot follow an element inside brackets. Two expressions side by
// side there are most likely a missing comma, and Python says so at the first of them.
void Parser::failAfterElement(const Expr &element)
{
    const bool disjunction = !element.noCommaHint && element.kind != ExprKind::Lambda
                             && element.kind != ExprKind::IfExp
                             && element.kind != ExprKind::Starred
                             && element.kind != ExprKind::Yield
                             && element.kind != ExprKind::YieldFrom
                             && !(element.kind == ExprKind::NamedExpr && !element.parenthesized);
    const bool nameThenString = element.kind == ExprKind::Name && !element.parenthesized
                                && at(TokenKind::String);
    const bool softKeyword = !element.parenthesized && startsWithSoftKeyword(element.start);
    if (disjunction && !nameThenString && !softKeyword && startsExpression(false) && !at(TokenKind::Error)) {
        // Python reads the second expression, and the token after it, before it hints: a
        // tokenizer error met there comes first, and a bracket left open is blamed when
        // that reading went past its line.
        if (readNextExpression(false))
            failAt(ErrorKind::InvalidSyntax, element.start, msg::kForgotComma);
    }
    failHere();
}

// Python's expression rules settle for the longest part that parses: any operand with its
// prefix operators will do, whatever stands after it.
bool Parser::operandAhead(bool orNot)
{
    Checkpoint checkpoint(this);
    try {
        while (at(Op::Plus) || at(Op::Minus) || at(Op::Tilde) || at(Keyword::Await)
               || (orNot && at(Keyword::Not)))
            bump();
        // A display that failed fails again: reading it again would read every display
        // nested in it again, twice at each level.
        if ((at(Op::LPar) || at(Op::LSqb) || at(Op::LBrace))
            && failedDisplays_.count(cur().start) != 0)
            return false;
        atom();
        return true;
    } catch (const Failure &) {
        return false;
    }
}

bool Parser::readNextExpression(bool reportParserErrors)
{
    struct Reading {
        explicit Reading(bool *flag) : flag(flag), was(*flag) { *flag = true; }
        ~Reading() { *flag = was; }
        bool *flag;
        bool was;
    } reading(&readingNext_);
    const bool parsed = readAhead(
        [this] {
            expression();
            if (at(TokenKind::Error))
                failHere();
        },
        reportParserErrors);
    return parsed || operandAhead(true);
}

void Parser::expectClose(Op close, const Expr &last)
{
    if (!eat(close))
        failAfterElement(last);
}

// star_expressions: star_expression (',' star_expression)* [',']
Expr Parser::starExpressions(Expr *last)
{
    const std::uint32_t start = cur().start;
    Expr element = starExpression();
    if (last)
        *last = element;
    if (!at(Op::Comma))
        return element;
    Expr tuple = make(ExprKind::Tuple, start, 0);
    addElement(tuple, element);
    while (eat(Op::Comma)) {
        if (!startsExpression(true))
            break;
        element = starExpression();
        if (last)
            *last = element;
        addElement(tuple, element);
    }
    tuple.end = prevEnd_;
    return tuple;
}

// star_expression: '*' bitwise_or | expression
Expr Parser::starExpression()
{
    if (!at(Op::Star))
        return expression();
    const std::uint32_t start = consume(Op::Star).start;
    const Expr value = bitwiseOr();
    Expr e = make(ExprKind::Starred, start, prevEnd_);
    e.bad = assignBad(value);
    return e;
}

// star_named_expression: '*' bitwise_or | named_expression
Expr Parser::starNamedExpression()
{
    if (!at(Op::Star))
        return namedExpression();
    const std::uint32_t start = consume(Op::Star).start;
    const Expr value = bitwiseOr();
    Expr e = make(ExprKind::Starred, start, prevEnd_);
    e.bad = assignBad(value);
    return e;
}

// named_expression: NAME ':=' ~ expression | expression !':='
// An '=' after it gets a hint when `assignHint` (everywhere but in call arguments).
Expr Parser::namedExpression(bool assignHint)
{
    if (atIdentifier() && isOp(peek(1), Op::ColonEqual)) {
        const std::uint32_t start = bump().start;
        consume(Op::ColonEqual);
        expression();
        return make(ExprKind::NamedExpr, start, prevEnd_);
    }
    const Expr e = expression();
    if (at(Op::ColonEqual))
        failAt(ErrorKind::InvalidTarget, e.start,
               std::string(msg::kWalrusTarget) + describe(e.kind));
    if (assignHint && at(Op::Equal))
        failIfAssignmentMeant(e);
    return e;
}

// Whether an expression is one Python's hint for '=' in place of '==' may name: a
// bitwise_or that does not start as a list, tuple, generator or keyword constant does.
static bool mayBeNamedInHint(const Expr &e)
{
    switch (e.kind) {
    case ExprKind::Compare:
    case ExprKind::BoolOp:
    case ExprKind::Lambda:
    case ExprKind::IfExp:
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
        return e.parenthesized;  // a group is an atom of bitwise_or
    case ExprKind::Starred:
    case ExprKind::List:
    case ExprKind::Tuple:
    case ExprKind::GeneratorExp:
    case ExprKind::True_:
    case ExprKind::False_:
    case ExprKind::None_:
        return false;
    case ExprKind::NamedExpr:
        return e.parenthesized;
    default:
        return true;
    }
}

// Whether `e` starts as a list, tuple or generator display or a keyword constant would:
// Python's hint for '=' never names such an expression (`(a, b).c() = 1`).
bool Parser::startsWithDisplay(const Expr &e)
{
    // The statement's tokens are all still at hand (they are dropped between statements).
    std::size_t first = 0, count = pos_;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (toks_[first + half].start < e.start) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    if (first >= pos_ || toks_[first].start != e.start)
        return false;
    const Token &t = toks_[first];
    if (isKeyword(t, Keyword::True_) || isKeyword(t, Keyword::False_)
        || isKeyword(t, Keyword::None_))
        return true;
    if (!isOp(t, Op::LPar) && !isOp(t, Op::LSqb))
        return false;
    Checkpoint checkpoint(this);
    pos_ = first;
    try {
        const Expr display = atom();
        return display.kind == ExprKind::List || display.kind == ExprKind::GeneratorExp
               || (display.kind == ExprKind::Tuple && display.parenthesized);
    } catch (const Failure &) {
        return false;
    }
}

// invalid_named_expression:
//   | NAME '=' bitwise_or !('=' | ':=')   "invalid syntax. Maybe you meant '==' or ':=' ..."
//   | !(list | tuple | genexp | 'True' | 'None' | 'False') bitwise_or '=' bitwise_or
//     !('=' | ':=')                        "cannot assign to ... here. Maybe you meant '==' ..."
// At the '=' after `e`: fails with the hint that fits, or returns (the caller's error
// stands) when neither rule matches.
void Parser::failIfAssignmentMeant(const Expr &e)
{
    const bool name = e.kind == ExprKind::Name && !e.parenthesized;
    const bool inversion = e.kind == ExprKind::UnaryOp && src_[e.start] == 'n';  // `not x`
    if (!name && (!mayBeNamedInHint(e) || inversion || startsWithDisplay(e)))
        return;
    bool matched = false;
    // An error Python raises on reading the right side comes first.
    const bool parsed = readAhead([this, &matched] {
        consume(Op::Equal);
        bitwiseOr();
        if (at(TokenKind::Error))
            failHere();
        matched = !at(Op::Equal) && !at(Op::ColonEqual);
    });
    if (!parsed) {
        Checkpoint checkpoint(this);
        consume(Op::Equal);
        matched = operandAhead(false);
    }
    if (!matched)
        return;
    if (name)
        failAt(ErrorKind::InvalidSyntax, e.start, msg::kMeantEqualOrWalrus);
    failAt(ErrorKind::InvalidTarget, e.start, msg::meantEqual(describe(e.kind)));
}

// Whether `t`, after an operand, ends the expression at every level from power up to
// expression: a delimiter no level takes as its operator.
static bool endsExpression(const Token &t)
{
    return t.kind == TokenKind::Newline
        || (t.kind == TokenKind::Op
            && (t.op == Op::Comma || t.op == Op::RPar || t.op == Op::RSqb
                || t.op == Op::RBrace || t.op == Op::Colon || t.op == Op::Equal
                || t.op == Op::Semi));
}

// expression: disjunction 'if' disjunction 'else' expression | disjunction | lambdef
Expr Parser::expression()
{
    // Fast path: most expressions are a lone name or number before a delimiter.
    const Token &t = cur();
    if ((t.kind == TokenKind::Name && t.keyword == Keyword::None)
        || t.kind == TokenKind::Number) {
        if (endsExpression(peek(1))) {
            const Token one = bump();
            Expr e = make(one.kind == TokenKind::Name ? ExprKind::Name : ExprKind::Number,
                          one.start, one.end);
            e.nonAscii = (one.flags & TokenFlags::NonAscii) != 0;
            return e;
        }
    }
    DepthGuard guard(this);
    if (at(Keyword::Lambda))
        return lambdef();
    const std::uint32_t start = cur().start;
    if (atIdentifier()) {
        // A name, most often with trailers (`a.b(c)[d]`): no prefix operator stands before
        // it, so its primary is parsed straight away and each level from power up to here
        // only looks for its operators after it, most often finding none.
        const Expr e = primary();
        if (endsExpression(cur()))
            return e;
        return noteExpression(start, expressionTail(disjunctionTail(conjunctionTail(
            comparisonTail(binaryTail(powerTail(e, start), start, 1), start), start), start),
            start));
    }
    return noteExpression(start, expressionTail(disjunction(), start));
}

Expr Parser::noteExpression(std::uint32_t start, const Expr &e)
{
    lastExpressionStart_ = start;
    lastExpressionEnd_ = prevEnd_;
    return e;
}

// Python's check for a soft keyword ('match', 'case', '_') at the start of an expression
// that may be the first of two side by side takes any name that begins one.
bool Parser::startsWithSoftKeyword(std::uint32_t offset) const
{
    std::size_t end = offset;
    while (end < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[end]))
                                 || src_[end] == '_'))
        ++end;
    const std::string_view name = src_.substr(offset, end - offset);
    if (name.empty())
        return false;
    for (const std::string_view keyword : {"match", "case", "_"}) {
        if (keyword.substr(0, name.size()) == name)
            return true;
    }
    return false;
}

// The rest of an expression once `e`, its disjunction starting at `start`, is parsed.
Expr Parser::expressionTail(const Expr &e, std::uint32_t start)
{
    if (!at(Keyword::If))
        return e;
    consume(Keyword::If);
    disjunction();
    if (!at(Keyword::Else)) {
        if (!at(Op::Colon))
            failAt(ErrorKind::ExpectedToken, start, msg::kExpectedElse);
        failHere();
    }
    bump();
    expression();
    return make(ExprKind::IfExp, start, prevEnd_);
}

// lambdef: 'lambda' [lambda_params] ':' expression
Expr Parser::lambdef()
{
    const std::uint32_t start = consume(Keyword::Lambda).start;
    parameters(true, Op::Colon);
    expect(Op::Colon);
    expression();
    return make(ExprKind::Lambda, start, prevEnd_);
}

// disjunction: conjunction ('or' conjunction)+ | conjunction
Expr Parser::disjunction()
{
    const std::uint32_t start = cur().start;
    return disjunctionTail(conjunction(), start);
}

Expr Parser::disjunctionTail(const Expr &e, std::uint32_t start)
{
    if (!at(Keyword::Or))
        return e;
    while (eat(Keyword::Or))
        conjunction();
    return make(ExprKind::BoolOp, start, prevEnd_);
}

// conjunction: inversion ('and' inversion)+ | inversion
Expr Parser::conjunction()
{
    const std::uint32_t start = cur().start;
    return conjunctionTail(inversion(), start);
}

Expr Parser::conjunctionTail(const Expr &e, std::uint32_t start)
{
    if (!at(Keyword::And))
        return e;
    while (eat(Keyword::And))
        inversion();
    return make(ExprKind::BoolOp, start, prevEnd_);
}

// inversion: 'not' inversion | comparison
Expr Parser::inversion()
{
    if (!at(Keyword::Not))
        return comparison();
    DepthGuard guard(this);
    const std::uint32_t start = consume(Keyword::Not).start;
    inversion();
    return make(ExprKind::UnaryOp, start, prevEnd_);
}

// comparison: bitwise_or compare_op_bitwise_or_pair+ | bitwise_or
// compare_op: '==' | '!=' | '<=' | '<' | '>=' | '>' | 'not' 'in' | 'in' | 'is' 'not' | 'is'
Expr Parser::comparison()
{
    const std::uint32_t start = cur().start;
    return comparisonTail(bitwiseOr(), start);
}

Expr Parser::comparisonTail(const Expr &e, std::uint32_t start)
{
    bool compared = false;
    for (;;) {
        const Token &t = cur();
        if (t.kind == TokenKind::Op) {
            switch (t.op) {
            case Op::EqEqual:
            case Op::NotEqual:
            case Op::Less:
            case Op::LessEqual:
            case Op::Greater:
            case Op::GreaterEqual:
                bump();
                break;
            default:
                return compared ? make(ExprKind::Compare, start, prevEnd_) : e;
            }
        } else if (t.kind == TokenKind::Name && t.keyword == Keyword::In) {
            bump();
        } else if (t.kind == TokenKind::Name && t.keyword == Keyword::Is) {
            bump();
            eat(Keyword::Not);
        } else if (t.kind == TokenKind::Name && t.keyword == Keyword::Not
                   && isKeyword(peek(1), Keyword::In)) {
            bump();
            bump();
        } else {
            return compared ? make(ExprKind::Compare, start, prevEnd_) : e;
        }
        bitwiseOr();
        compared = true;
    }
}

// Binding strength of a binary operator token; 0 when it is none.
static int binaryPrecedence(const Token &t)
{
    if (t.kind != TokenKind::Op)
        return 0;
    switch (t.op) {
    case Op::VBar: return 1;
    case Op::Circumflex: return 2;
    case Op::Amper: return 3;
    case Op::LeftShift:
    case Op::RightShift: return 4;
    case Op::Plus:
    case Op::Minus: return 5;
    case Op::Star:
    case Op::Slash:
    case Op::DoubleSlash:
    case Op::Percent:
    case Op::At: return 6;
    default: return 0;
    }
}

// bitwise_or: bitwise_or '|' bitwise_xor | bitwise_xor
Expr Parser::bitwiseOr()
{
    return binary(1);
}

// The left-associative binary levels from bitwise_or down to term, by precedence climbing:
// bitwise_xor '^', bitwise_and '&', shift_expr '<<' '>>', sum '+' '-',
// term '*' '/' '//' '%' '@'
Expr Parser::binary(int minPrecedence)
{
    const std::uint32_t start = cur().start;
    return binaryTail(factor(), start, minPrecedence);
}

Expr Parser::binaryTail(Expr left, std::uint32_t start, int minPrecedence)
{
    for (;;) {
        const int precedence = binaryPrecedence(cur());
        if (precedence == 0 || precedence < minPrecedence)
            return left;
        bump();
        binary(precedence + 1);
        left = make(ExprKind::BinOp, start, prevEnd_);
    }
}

// factor: '+' factor | '-' factor | '~' factor | power
Expr Parser::factor()
{
    if (!at(Op::Plus) && !at(Op::Minus) && !at(Op::Tilde))
        return power();
    DepthGuard guard(this);
    const std::uint32_t start = bump().start;
    factor();
    return make(ExprKind::UnaryOp, start, prevEnd_);
}

// power: await_primary '**' factor | await_primary
// await_primary: AWAIT primary | primary
Expr Parser::power()
{
    const std::uint32_t start = cur().start;
    Expr e;
    if (at(Keyword::Await)) {
        bump();
        primary();
        e = make(ExprKind::Await, start, prevEnd_);
    } else {
        e = primary();
    }
    return powerTail(e, start);
}

Expr Parser::powerTail(const Expr &e, std::uint32_t start)
{
    if (!at(Op::DoubleStar))
        return e;
    DepthGuard guard(this);  // `2**2**2**...` nests to the right
    bump();
    factor();
    return make(ExprKind::BinOp, start, prevEnd_);
}

// primary: primary '.' NAME | primary genexp | primary '(' [arguments] ')'
//   | primary '[' slices ']' | atom
Expr Parser::primary()
{
    const std::uint32_t start = cur().start;
    Expr e = atom();
    for (;;) {
        if (at(Op::Dot)) {
            bump();
            expectIdentifier();
            e = make(ExprKind::Attribute, start, prevEnd_);
        } else if (at(Op::LPar)) {
            BracketGuard guard(this);
            bump();
            callArguments();
            e = make(ExprKind::Call, start, prevEnd_);
        } else if (at(Op::LSqb)) {
            // Inside brackets, `x []` is two elements with no comma between (Python reads
            // the '[' as a list display once the subscript fails).
            if (openBrackets_ > 0 && isOp(peek(1), Op::RSqb))
                failAt(ErrorKind::InvalidSyntax, start, msg::kForgotComma);
            BracketGuard guard(this);
            bump();
            const Expr last = slices();
            expectClose(Op::RSqb, last);
            e = make(ExprKind::Subscript, start, prevEnd_);
        } else {
            return e;
        }
    }
}

// atom: NAME | 'True' | 'False' | 'None' | strings | NUMBER | (tuple | group | genexp)
//   | (list | listcomp) | (dict | set | dictcomp | setcomp) | '...'
Expr Parser::atom()
{
    const Token &t = cur();
    switch (t.kind) {
    case TokenKind::Name: {
        ExprKind kind;
        switch (t.keyword) {
        case Keyword::None: kind = ExprKind::Name; break;
        case Keyword::True_: kind = ExprKind::True_; break;
        case Keyword::False_: kind = ExprKind::False_; break;
        case Keyword::None_: kind = ExprKind::None_; break;
        default: failHere();
        }
        const Token name = bump();
        Expr e = make(kind, name.start, name.end);
        e.nonAscii = (name.flags & TokenFlags::NonAscii) != 0;
        return e;
    }
    case TokenKind::Number: {
        const Token n = bump();
        return make(ExprKind::Number, n.start, n.end);
    }
    case TokenKind::String:
        return strings();
    case TokenKind::Op:
        switch (t.op) {
        case Op::LPar:
        case Op::LSqb:
        case Op::LBrace: {
            const std::uint32_t open = t.start;
            const Op op = t.op;
            const std::uint32_t depthFailures = depthFailures_;
            try {
                return op == Op::LPar ? parenthesized()
                       : op == Op::LSqb ? listDisplay() : braceDisplay();
            } catch (const Failure &) {
                // Only a failure that no depth limit took part in fails at any depth.
                if (depthFailures == depthFailures_)
                    failedDisplays_.insert(open);
                throw;
            }
        }
        case Op::Ellipsis: {
            const Token dots = bump();
            return make(ExprKind::Ellipsis, dots.start, dots.end);
        }
        default: break;
        }
        break;
    default:
        break;
    }
    failHere();
}

// strings: STRING+
Expr Parser::strings()
{
    const std::uint32_t start = cur().start;
    const bool bytes = (cur().flags & TokenFlags::Bytes) != 0;
    bool formatted = false;
    // Python checks the pieces in order once it has read the whole run, so the first error
    // found stands, and most errors stand at the token after the run.
    std::optional<SyntaxError> error;
    bool placed = false;  // the error already stands at its place
    while (at(TokenKind::String)) {
        const Token t = bump();
        formatted = formatted || (t.flags & TokenFlags::Format) != 0;
        if (error)
            continue;
        const bool mixed = ((t.flags & TokenFlags::Bytes) != 0) != bytes;
        // An f-string piece's fields are read after the mix check, other pieces' escapes
        // before it.
        if (mixed && (t.flags & TokenFlags::Format) != 0) {
            error = SyntaxError{ErrorKind::MixedBytes, msg::kMixBytes, 0, 0};
            continue;
        }
        fieldFailed_ = false;
        error = checkStringToken(src_, lexer_.lines(), t, onField_);
        if (error)
            placed = fieldFailed_ || error->kind == ErrorKind::BytesNonAscii;
        else if (mixed)
            error = SyntaxError{ErrorKind::MixedBytes, msg::kMixBytes, 0, 0};
    }
    if (error) {
        if (placed)
            failWith(*error);
        if (at(TokenKind::Error))
            failHere();  // the tokenizer fails on the token after the run first
        failAt(error->kind, cur().start, error->message);
    }
    const ExprKind kind =
        formatted ? ExprKind::JoinedStr : bytes ? ExprKind::Bytes : ExprKind::String;
    return make(kind, start, prevEnd_);
}

// tuple: '(' [star_named_expression ',' [star_named_expressions]] ')'
// group: '(' (yield_expr | named_expression) ')'
// genexp: '(' (assignment_expression | expression !':=') for_if_clauses ')'
Expr Parser::parenthesized()
{
    BracketGuard guard(this);
    const std::uint32_t open = consume(Op::LPar).start;
    if (eat(Op::RPar)) {
        Expr e = make(ExprKind::Tuple, open, prevEnd_);
        e.parenthesized = true;
        return e;
    }
    if (at(Keyword::Yield)) {
        Expr e = yieldExpression();
        expectClose(Op::RPar, e);
        e.parenthesized = true;
        return e;
    }
    if (at(Op::DoubleStar)) {
        // invalid_group: '(' '**' expression ')'
        const std::uint32_t stars = cur().start;
        if (readAhead([this] {
                bump();
                expression();
                if (!at(Op::RPar))
                    failHere();
            }))
            failAt(ErrorKind::InvalidSyntax, stars, msg::kDoubleStarredHere);
        failHere();
    }
    Expr first = starNamedExpression();
    if (atComprehension()) {
        if (first.kind == ExprKind::Starred)
            failAt(ErrorKind::InvalidUnpacking, first.start,
                   msg::kIterableUnpackingInComprehension);
        comprehension();
        expectClose(Op::RPar, first);
        Expr e = make(ExprKind::GeneratorExp, open, prevEnd_);
        e.parenthesized = true;
        return e;
    }
    if (at(Op::Comma)) {
        Expr tuple = make(ExprKind::Tuple, open, 0);
        addElement(tuple, first);
        Expr last = first;
        while (eat(Op::Comma) && !at(Op::RPar)) {
            last = starNamedExpression();
            addElement(tuple, last);
        }
        expectClose(Op::RPar, last);
        tuple.end = prevEnd_;
        tuple.parenthesized = true;
        return tuple;
    }
    expectClose(Op::RPar, first);
    if (first.kind == ExprKind::Starred)
        failAt(ErrorKind::InvalidTarget, first.start, msg::kStarredHere);
    first.parenthesized = true;
    return first;
}

// list: '[' [star_named_expressions] ']'
// listcomp: '[' named_expression for_if_clauses ']'
Expr Parser::listDisplay()
{
    BracketGuard guard(this);
    const std::uint32_t open = consume(Op::LSqb).start;
    Expr list = make(ExprKind::List, open, 0);
    if (eat(Op::RSqb)) {
        list.end = prevEnd_;
        return list;
    }
    Expr last = starNamedExpression();
    if (atComprehension()) {
        if (last.kind == ExprKind::Starred)
            failAt(ErrorKind::InvalidUnpacking, last.start,
                   msg::kIterableUnpackingInComprehension);
        comprehension();
        expectClose(Op::RSqb, last);
        return make(ExprKind::ListComp, open, prevEnd_);
    }
    addElement(list, last);
    const std::uint32_t first = last.start;
    bool comma = false;
    while (eat(Op::Comma) && !at(Op::RSqb)) {
        comma = true;
        if (atComprehension())
            break;
        last = starNamedExpression();
        addElement(list, last);
    }
    if (comma)
        failIfTupleTarget(first);
    expectClose(Op::RSqb, last);
    list.end = prevEnd_;
    return list;
}

// dict: '{' [double_starred_kvpairs] '}'
// set: '{' star_named_expressions '}'
// dictcomp: '{' kvpair for_if_clauses '}'
// setcomp: '{' named_expression for_if_clauses '}'
// double_starred_kvpair: '**' bitwise_or | expression ':' expression
Expr Parser::braceDisplay()
{
    BracketGuard guard(this);
    const std::uint32_t open = consume(Op::LBrace).start;
    if (eat(Op::RBrace))
        return make(ExprKind::Dict, open, prevEnd_);
    Expr last;
    if (at(Op::DoubleStar)) {
        const std::uint32_t stars = bump().start;
        last = bitwiseOr();
        if (atComprehension())
            failAt(ErrorKind::InvalidUnpacking, stars, msg::kDictUnpackingInComprehension);
    } else {
        const Expr first = starNamedExpression();
        if (!at(Op::Colon)) {
            // a set
            last = first;
            if (atComprehension()) {
                if (first.kind == ExprKind::Starred)
                    failAt(ErrorKind::InvalidUnpacking, first.start,
                           msg::kIterableUnpackingInComprehension);
                comprehension();
                expectClose(Op::RBrace, last);
                return make(ExprKind::SetComp, open, prevEnd_);
            }
            bool comma = false;
            while (eat(Op::Comma) && !at(Op::RBrace)) {
                comma = true;
                if (atComprehension())
                    break;
                last = starNamedExpression();
            }
            if (comma)
                failIfTupleTarget(first.start);
            expectClose(Op::RBrace, last);
            return make(ExprKind::Set, open, prevEnd_);
        }
        if (first.kind == ExprKind::Starred
            || (first.kind == ExprKind::NamedExpr && !first.parenthesized))
            failHere();
        consume(Op::Colon);
        last = expression();
        if (atComprehension()) {
            comprehension();
            expectClose(Op::RBrace, last);
            return make(ExprKind::DictComp, open, prevEnd_);
        }
    }
    while (eat(Op::Comma) && !at(Op::RBrace)) {
        if (eat(Op::DoubleStar)) {
            last = bitwiseOr();
        } else {
            last = expression();
            if (!at(Op::Colon)) {
                // Python places this at the key's last character.
                std::uint32_t lastChar = prevEnd_ - 1;
                while (lastChar > last.start
                       && (static_cast<unsigned char>(src_[lastChar]) & 0xC0) == 0x80)
                    --lastChar;
                failAt(ErrorKind::ExpectedToken, lastChar, msg::kExpectedColonAfterKey);
            }
            consume(Op::Colon);
            last = expression();
        }
    }
    expectClose(Op::RBrace, last);
    return make(ExprKind::Dict, open, prevEnd_);
}

// invalid_comprehension:
//   ('[' | '{') star_named_expression ',' [star_named_expressions] for_if_clauses
// At a 'for' after two elements or more of a list or set display: fails, naming the first
// element at `first`, when a comprehension follows.
void Parser::failIfTupleTarget(std::uint32_t first)
{
    if (!atComprehension())
        return;
    if (readAhead([this] { comprehension(); }))
        failAt(ErrorKind::InvalidSyntax, first, msg::kComprehensionTarget);
}

// for_if_clauses: (['async'] 'for' star_targets 'in' ~ disjunction ('if' disjunction)*)+
void Parser::comprehension()
{
    while (atComprehension()) {
        eat(Keyword::Async);
        consume(Keyword::For);
        const Expr targets = targetList();
        if (!at(Keyword::In) && targets.kind != ExprKind::Tuple)
            failAfterElement(targets);
        expect(Keyword::In);
        disjunction();
        while (eat(Keyword::If))
            disjunction();
    }
}

// yield_expr: 'yield' 'from' expression | 'yield' [star_expressions]
Expr Parser::yieldExpression()
{
    const std::uint32_t start = consume(Keyword::Yield).start;
    if (eat(Keyword::From)) {
        expression();
        return make(ExprKind::YieldFrom, start, prevEnd_);
    }
    if (startsExpression(true))
        starExpressions();
    return make(ExprKind::Yield, start, prevEnd_);
}

// arguments: args [','] &')'
// args: ','.(starred_expression | (assignment_expression | expression !':=') !'=')+
//       [',' kwargs] | kwargs
// kwargs: ','.kwarg_or_starred+ ',' ','.kwarg_or_double_starred+ | ...
// kwarg_or_starred: NAME '=' expression | starred_expression
// kwarg_or_double_starred: NAME '=' expression | '**' expression
// A generator expression may stand unparenthesised only as the sole argument.
void Parser::callArguments()
{
    bool keyword = false;
    bool keywordUnpacking = false;
    int count = 0;
    Expr last;
    last.noCommaHint = true;  // no argument yet
    while (!at(Op::RPar)) {
        const std::uint32_t start = cur().start;
        if (at(Op::Star)) {
            bump();
            last = expression();
            if (keywordUnpacking)
                failAt(ErrorKind::InvalidArguments, start, msg::kIterableAfterUnpacking);
        } else if (at(Op::DoubleStar)) {
            bump();
            last = expression();
            keywordUnpacking = true;
        } else if (atIdentifier() && isOp(peek(1), Op::Equal)) {
            bump();
            bump();
            last = expression();
            keyword = true;
        } else {
            last = namedExpression(false);
            if (at(Op::Equal))
                failAt(ErrorKind::InvalidArguments, last.start, msg::kKeywordExpression);
            if (atComprehension()) {
                comprehension();
                if (count > 0 || !at(Op::RPar))
                    failAt(ErrorKind::InvalidArguments, last.start,
                           msg::kGeneratorNotParenthesized);
            } else if (keywordUnpacking) {
                failArgumentOrder(last, msg::kPositionalAfterUnpacking);
            } else if (keyword) {
                failArgumentOrder(last, msg::kPositionalAfterKeyword);
            }
        }
        ++count;
        if (!eat(Op::Comma))
            break;
    }
    expectClose(Op::RPar, last);
}

// invalid_arguments: args ',' args
// Python reads the second args, from `positional` on, in full before it names the order of
// the arguments, at the last token it has read; an error met while reading comes first.
void Parser::failArgumentOrder(const Expr &positional, const char *message)
{
    readAhead([this, &positional] {
        Expr last = positional;
        for (;;) {
            if (at(TokenKind::Error))
                failHere();
            if (!at(Op::Comma)) {
                if (!at(Op::RPar))
                    failAfterElement(last);
                break;
            }
            bump();
            if (at(Op::RPar))
                break;
            if (at(Op::Star) || at(Op::DoubleStar)) {
                bump();
                last = expression();
            } else if (atIdentifier() && isOp(peek(1), Op::Equal)) {
                bump();
                bump();
                last = expression();
            } else {
                last = namedExpression(false);
            }
        }
    });
    failAt(ErrorKind::InvalidArguments, toks_.back().start, message);
}

// slices: slice !',' | ','.(slice | starred_expression)+ [',']
// slice: [expression] ':' [expression] [':' [expression]] | named_expression
// Returns the last element, for the missing-comma hint.
Expr Parser::slices()
{
    Expr last;
    for (;;) {
        if (at(Op::Star)) {
            bump();
            last = expression();
        } else {
            if (!at(Op::Colon)) {
                last = namedExpression();
                if (!at(Op::Colon))
                    goto next;
                if (last.kind == ExprKind::NamedExpr && !last.parenthesized)
                    failHere();
            }
            consume(Op::Colon);
            if (startsExpression(false))
                expression();
            if (eat(Op::Colon) && startsExpression(false))
                expression();
            last.noCommaHint = true;  // a slice
        }
    next:
        if (!eat(Op::Comma) || at(Op::RSqb))
            return last;
    }
}

// params (and lambda_params, without annotations), in order:
//   positional-only ones ending in '/', plain ones, '*' [NAME] or '*' alone followed by
//   keyword-only ones, '**' NAME last. Defaults, once begun, continue up to '*'.
void Parser::parameters(bool isLambda, Op close)
{
    bool sawDefault = false;
    bool sawSlash = false;
    bool sawStar = false;
    bool sawDoubleStar = false;
    std::uint32_t bareStar = kNoOffset;
    int positional = 0;
    // The annotation or default a parameter ended with, if any: inside a def's parentheses
    // another expression right after it is most likely a missing comma, as in a call.
    std::optional<Expr> last;
    while (!at(close)) {
        const Token t = cur();
        last.reset();
        if (at(Op::Slash)) {
            if (sawStar)
                failAt(ErrorKind::InvalidParameters, t.start, msg::kSlashAfterStar);
            if (positional == 0 || sawSlash || sawDoubleStar)
                failHere();
            bump();
            sawSlash = true;
        } else if (at(Op::Star)) {
            if (sawDoubleStar)
                failAt(ErrorKind::InvalidParameters, t.start, msg::kAfterDoubleStar);
            if (sawStar)
                failAt(ErrorKind::InvalidParameters, t.start, msg::kStarTwice);
            bump();
            sawStar = true;
            if (atIdentifier()) {
                bump();
                // param_star_annotation: ':' star_expression (`*args: *Ts`)
                if (!isLambda && eat(Op::Colon))
                    starExpression();
            } else {
                bareStar = t.start;
            }
        } else if (at(Op::DoubleStar)) {
            if (sawDoubleStar)
                failAt(ErrorKind::InvalidParameters, t.start, msg::kAfterDoubleStar);
            bump();
            expectIdentifier();
            if (!isLambda && eat(Op::Colon))
                last = expression();
            sawDoubleStar = true;
        } else {
            if (!atIdentifier())
                failHere();
            if (sawDoubleStar)
                failAt(ErrorKind::InvalidParameters, t.start, msg::kAfterDoubleStar);
            bump();
            if (!isLambda && eat(Op::Colon))
                last = expression();
            if (eat(Op::Equal)) {
                last = expression();
                if (!sawStar)
                    sawDefault = true;
            } else if (!sawStar && sawDefault) {
                failAt(ErrorKind::InvalidParameters, t.start, msg::kNonDefaultAfterDefault);
            }
            if (sawStar)
                bareStar = kNoOffset;
            else
                ++positional;
        }
        if (!eat(Op::Comma)) {
            if (last && !isLambda && !at(close))
                failAfterElement(*last);
            break;
        }
    }
    if (bareStar != kNoOffset)
        failAt(ErrorKind::InvalidParameters, isLambda ? cur().start : bareStar, msg::kBareStar);
}

}  // namespace py::detail
