// Targets: which expressions may be assigned to, deleted, annotated or augmented, and the
// errors that say why not.

#include "parser_internal.h"

#include <string>

namespace py::detail {

// Decides whether a parsed expression may stand as a target, and builds the error text when it may
// not. Targets are first parsed as ordinary expressions. As a tuple is built, addElement records
// in it the first element that can't be assigned to and, separately, the first that can't be
// deleted. The check methods later read those records, so an error can point at the offending
// element inside a container and name its kind with the words chosen here.
const char *describe(ExprKind kind)
{
    switch (kind) {
    case ExprKind::Name: return "name";
    case ExprKind::Attribute: return "attribute";
    case ExprKind::Subscript: return "subscript";
    case ExprKind::Starred: return "starred";
    case ExprKind::Tuple: return "tuple";
    case ExprKind::List: return "list";
    case ExprKind::Call: return "function call";
    case ExprKind::Number:
    case ExprKind::String:
    case ExprKind::Bytes: return "literal";
    case ExprKind::JoinedStr: return "f-string expression";
    case ExprKind::True_: return "True";
    case ExprKind::False_: return "False";
    case ExprKind::None_: return "None";
    case ExprKind::Ellipsis: return "ellipsis";
    case ExprKind::BinOp:
    case ExprKind::UnaryOp:
    case ExprKind::BoolOp: return "expression";
    case ExprKind::Compare: return "comparison";
    case ExprKind::Lambda: return "lambda";
    case ExprKind::IfExp: return "conditional expression";
    case ExprKind::NamedExpr: return "named expression";
    case ExprKind::Dict: return "dict literal";
    case ExprKind::Set: return "set display";
    case ExprKind::ListComp: return "list comprehension";
    case ExprKind::SetComp: return "set comprehension";
    case ExprKind::DictComp: return "dict comprehension";
    case ExprKind::GeneratorExp: return "generator expression";
    case ExprKind::Await: return "await expression";
    case ExprKind::Yield:
    case ExprKind::YieldFrom: return "yield expression";
    }
    return "expression";
}

// Looks at the kind alone, so the `parenthesized` flag has no effect on the answer.
bool Parser::isSingleTarget(ExprKind kind)
{
    return kind == ExprKind::Name || kind == ExprKind::Attribute
           || kind == ExprKind::Subscript;
}

// An empty result means the target is assignable. Containers and starred expressions answer with
// the verdict stored in them, so `bad` must be filled in before this is called.
BadTarget Parser::assignBad(const Expr &e)
{
    if (isSingleTarget(e.kind))
        return BadTarget{};
    if (e.kind == ExprKind::Tuple || e.kind == ExprKind::List || e.kind == ExprKind::Starred)
        return e.bad;
    return BadTarget{e.kind, e.start};
}

// Unlike assignBad, a starred expression is itself bad here: for `a, *b` the tuple's `bad` stays
// empty while `badDel` names the starred element.
BadTarget Parser::deleteBad(const Expr &e)
{
    if (isSingleTarget(e.kind))
        return BadTarget{};
    if (e.kind == ExprKind::Tuple || e.kind == ExprKind::List)
        return e.badDel;
    return BadTarget{e.kind, e.start};
}

// The first bad element wins, so elements must be added in source order. With `a, f(), 1` the call
// is recorded and the literal is ignored. A nested tuple passes up its own inner culprit.
void Parser::addElement(Expr &container, const Expr &element)
{
    if (!container.bad.any())
        container.bad = assignBad(element);
    if (!container.badDel.any())
        container.badDel = deleteBad(element);
}

// star_targets: star_target !',' | star_target (',' star_target)* [',']
// star_target: '*' (!'*' star_target) | target_with_star_atom
// The elements are parsed as bitwise_or expressions (which stop before 'in') and then
// checked, so that a bad target gets a message naming what it is.
Expr Parser::targetList()
{
    const std::uint32_t start = cur().start;
    Expr list = make(ExprKind::Tuple, start, 0);
    bool first = true;
    Expr element;
    do {
        // Ends the list after a trailing comma, as in `for x, in y`. The first element skips this
        // test, so a missing target is left to bitwiseOr.
        if (!first && !startsExpression(true))
            break;
        const std::uint32_t elementStart = cur().start;
        if (eat(Op::Star)) {
            const Expr value = bitwiseOr();
            // `element` is reused between rounds, so it is reset to keep fields of the previous
            // element from leaking into this one.
            element = Expr{};
            element.kind = ExprKind::Starred;
            element.start = elementStart;
            element.end = prevEnd_;
            element.bad = assignBad(value);
        } else {
            element = bitwiseOr();
        }
        // A lone target without a comma is returned as itself, while `x,` goes on to become a
        // one-element tuple.
        if (first && !at(Op::Comma)) {
            checkAssignTarget(element);
            return element;
        }
        first = false;
        addElement(list, element);
    } while (eat(Op::Comma));
    list.end = prevEnd_;
    // Checked only after the whole list has parsed, so a syntax error in a later element is
    // reported before a bad target in an earlier one.
    checkAssignTarget(list);
    return list;
}

void Parser::checkAssignTarget(const Expr &e)
{
    const BadTarget bad = assignBad(e);
    if (bad.any())
        failAt(ErrorKind::InvalidTarget, bad.start,
               std::string(msg::kCannotAssignTo) + describe(bad.kind));
}

void Parser::checkDeleteTarget(const Expr &e)
{
    const BadTarget bad = deleteBad(e);
    if (bad.any())
        failAt(ErrorKind::InvalidTarget, bad.start,
               std::string(msg::kCannotDelete) + describe(bad.kind));
}

// single_target: single_subscript_attribute_target | NAME | '(' single_target ')'
void Parser::checkAugTarget(const Expr &e)
{
    // Tuples and lists are refused even when all their elements are assignable, and the error is
    // placed at the start of the whole expression: `a, b += 1` is reported at `a` as 'tuple'.
    if (!isSingleTarget(e.kind))
        failAt(ErrorKind::InvalidTarget, e.start,
               std::string("'") + describe(e.kind) + "'" + msg::kIllegalAugTarget);
}

void Parser::checkAnnotationTarget(const Expr &e)
{
    if (isSingleTarget(e.kind))
        return;
    if (e.kind == ExprKind::Tuple)
        failAt(ErrorKind::InvalidTarget, e.start, msg::kAnnotatedTuple);
    if (e.kind == ExprKind::List)
        failAt(ErrorKind::InvalidTarget, e.start, msg::kAnnotatedList);
    failAt(ErrorKind::InvalidTarget, e.start, msg::kIllegalAnnotationTarget);
}

}  // namespace py::detail
