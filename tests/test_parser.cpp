// Tests of the Python parser: the statement tree it builds for tricky but valid code, and
// the syntax errors it reports, each checked against what python3's
// ast.parse(text, feature_version=(3, 8)) gives for the same text.

#include "python/parser.h"
#include "python/tree_check.h"

#include <QRandomGenerator>
#include <QtTest>

#include <string>

namespace {

// One line per statement node, depth first in source order, in the form
// "<depth> <Kind> <line>-<endLine>" plus, for definitions, " <name> body=<n>" and the
// docstring's source text, and for assignments the targets (a name, or "*" for others).
QStringList outline(const py::Tree &tree)
{
    QStringList lines;
    // The lambda receives itself as its first parameter because it has no name to call inside its
    // own body. The explicit void return type is needed as well: with a deduced one, the recursive
    // call would be compiled before the type is known.
    const auto visit = [&](const auto &self, std::uint32_t index, int depth) -> void {
        const py::Node &n = tree.node(index);
        QString line = QStringLiteral("%1 %2 %3-%4")
                           .arg(depth)
                           .arg(QString::fromUtf8(py::nodeKindName(n.kind)))
                           .arg(n.line)
                           .arg(n.endLine);
        if (n.kind == py::NodeKind::FunctionDef || n.kind == py::NodeKind::AsyncFunctionDef
            || n.kind == py::NodeKind::ClassDef) {
            // The body count covers the direct statements of the definition, a docstring's
            // expression statement included: a class with a docstring, an assignment and a method
            // prints body=3.
            line += QStringLiteral(" %1 body=%2")
                        .arg(QString::fromStdString(tree.nameOf(n)))
                        .arg(n.bodyCount);
            // A zero end offset stands for no docstring, which is unambiguous because a docstring
            // follows its header and cannot end at offset 0. The two offsets delimit a half-open
            // range of the source, so the quotes are part of the printed text.
            if (n.docEnd != 0) {
                const std::string_view doc = tree.source.substr(n.docStart, n.docEnd - n.docStart);
                line += QStringLiteral(" doc=")
                        + QString::fromUtf8(doc.data(), static_cast<int>(doc.size()));
            }
        }
        if (n.kind == py::NodeKind::Assign) {
            QStringList targets;
            // A statement's targets are a run of targetCount entries in one array shared by the
            // tree, starting at firstTarget. A plain name is looked up by its index in the names
            // table; attributes, subscripts, tuples and starred targets print as "*".
            for (std::uint32_t i = 0; i < n.targetCount; ++i) {
                const py::AssignTarget &t = tree.targets[n.firstTarget + i];
                targets << (t.isName ? QString::fromStdString(tree.names[t.name])
                                     : QStringLiteral("*"));
            }
            line += QStringLiteral(" targets=") + targets.join(QLatin1Char(','));
        }
        // Since this suffix is part of the compared line, a row that expects no suffix also checks
        // that the node is not marked as recovered.
        if (n.flags & py::NodeFlags::Recovered)
            line += QStringLiteral(" recovered");
        // The line is added before the children are visited, which gives the depth-first order the
        // expected lists are written in.
        lines << line;
        tree.forEachChild(n, [&](std::uint32_t child) { self(self, child, depth + 1); });
    };
    // The walk starts at the root's children, so the module itself has no line and top-level
    // statements print at depth 0. A mark set on the root would not show in this text.
    tree.forEachChild(tree.root(), [&](std::uint32_t child) { visit(visit, child, 0); });
    return lines;
}

// Puts a whole verdict into one string, so that a single comparison covers success, position and
// message at once. Several tests use it to check that the recovering parse and the exact parse say
// the same. The error is read only after ok() has returned false, as a successful result has none
// to read.
QString describe(const py::ParseResult &r)
{
    if (r.ok())
        return QStringLiteral("ok");
    return QStringLiteral("%1:%2 %3")
        .arg(r.error->line)
        .arg(r.error->column)
        .arg(QString::fromStdString(r.error->message));
}

}  // namespace

// The tests feed literal Python texts to two entry points. The exact parse, parseModule, is held
// to expected trees and first errors; the recovering parse, parseModuleRecovering, must agree with
// it on both and is further checked for what it keeps after an error. Qt Test pairs each test with
// the function of the same name plus "_data", which is how the recovering tests take over the
// tables of the exact ones.
class TestParser : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void refusedNewerSyntax_data();
    void refusedNewerSyntax();
    void nesting_data();
    void nesting();
    void deliberateDifferences_data();
    void deliberateDifferences();

    // The recovering parse.
    void recoveringKeepsValidTrees_data() { accepted_data(); }
    void recoveringKeepsValidTrees();
    void recoveringBehindBrokenLine_data() { accepted_data(); }
    void recoveringBehindBrokenLine();
    // The message and position columns of this table go unused in the recovering test, which
    // compares with the exact parse directly.
    void recoveringKeepsErrors_data() { rejected_data(); }
    void recoveringKeepsErrors();
    void recovered_data();
    void recovered();
    // The recovering test does not fetch the "ok" column: at each depth, accepted or refused, it
    // asks for the same verdict as the exact parse.
    void recoveringNesting_data() { nesting_data(); }
    void recoveringNesting();
    void recoveringStress_data();
    void recoveringStress();
    void recoveredDefinitionLines_data();
    void recoveredDefinitionLines();
};

// Valid code and the statement outline ast gives for it.
void TestParser::accepted_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected");

    // A definition's line is that of its "def" or "class" keyword: two decorators stand above it,
    // so the function starts at 3, not at 1.
    QTest::newRow("decorated_def")
        << QStringLiteral("@dec\n" "@dec2(1)\n" "def f(a, /, b=1, *c, d, **e) -> int:\n"
                        "    return a\n")
        << QStringList{
               QStringLiteral("0 FunctionDef 3-4 f body=1"),
               QStringLiteral("1 Return 4-4"),
           };
    // A decorator may be any expression, here an attribute of a subscript and a parenthesized
    // name, and still adds no node to the outline.
    QTest::newRow("decorator_expressions")
        << QStringLiteral("@a[0].b\n" "@(x)\n" "class C:\n" "    pass\n")
        << QStringList{
               QStringLiteral("0 ClassDef 3-4 C body=1"),
               QStringLiteral("1 Pass 4-4"),
           };
    // Async forms have node kinds of their own, which start at the word "async". The comprehension
    // on the last line is part of an expression and so gives no line.
    QTest::newRow("async_forms")
        << QStringLiteral("async def f():\n" "    async for x in y:\n" "        await x\n"
                        "    async with a as b, c:\n" "        pass\n"
                        "    return [x async for x in y]\n")
        << QStringList{
               QStringLiteral("0 AsyncFunctionDef 1-6 f body=3"),
               QStringLiteral("1 AsyncFor 2-3"),
               QStringLiteral("2 Expr 3-3"),
               QStringLiteral("1 AsyncWith 4-5"),
               QStringLiteral("2 Pass 5-5"),
               QStringLiteral("1 Return 6-6"),
           };
    QTest::newRow("class_docstring_bases")
        << QStringLiteral("class A(B, *bases, metaclass=M, **kw):\n" "    '''doc'''\n"
                        "    x = 1\n" "    def m(self):\n" "        pass\n")
        << QStringList{
               QStringLiteral("0 ClassDef 1-5 A body=3 doc='''doc'''"),
               QStringLiteral("1 Expr 2-2"),
               QStringLiteral("1 Assign 3-3 targets=x"),
               QStringLiteral("1 FunctionDef 4-5 m body=1"),
               QStringLiteral("2 Pass 5-5"),
           };
    QTest::newRow("elif_chain")
        << QStringLiteral("if a:\n" "    x = 1\n" "elif b:\n" "    x = 2\n" "elif c:\n"
                        "    pass\n" "else:\n" "    y = 3\n")
        << QStringList{
               QStringLiteral("0 If 1-8"),
               QStringLiteral("1 Assign 2-2 targets=x"),
               QStringLiteral("1 If 3-8"),
               QStringLiteral("2 Assign 4-4 targets=x"),
               QStringLiteral("2 If 5-8"),
               QStringLiteral("3 Pass 6-6"),
               QStringLiteral("3 Assign 8-8 targets=y"),
           };
    // Handlers are nodes of their own with their bodies one level deeper, while the statements of
    // the else and finally parts hang directly from the Try. That is why c and d print at depth 1
    // and b at depth 2.
    QTest::newRow("try_all_parts")
        << QStringLiteral("try:\n" "    a = 1\n" "except E as e:\n" "    b = 2\n" "except:\n"
                        "    pass\n" "else:\n" "    c = 3\n" "finally:\n" "    d = 4\n")
        << QStringList{
               QStringLiteral("0 Try 1-10"),
               QStringLiteral("1 Assign 2-2 targets=a"),
               QStringLiteral("1 ExceptHandler 3-4"),
               QStringLiteral("2 Assign 4-4 targets=b"),
               QStringLiteral("1 ExceptHandler 5-6"),
               QStringLiteral("2 Pass 6-6"),
               QStringLiteral("1 Assign 8-8 targets=c"),
               QStringLiteral("1 Assign 10-10 targets=d"),
           };
    // One statement holds six targets in source order. The parenthesized f still counts as a name;
    // the attribute, the list, the subscript and the one-element tuple with a star become "*".
    QTest::newRow("chained_targets")
        << QStringLiteral("a = b.c = [d, e] = (f) = g[0] = *h, = 1\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=a,*,*,f,*,*"),
           };
    QTest::newRow("multiline_end_lines")
        << QStringLiteral("x = f(1,\n" "      2)\n" "s = '''a\n" "b\n" "c'''\n" "def g():\n"
                        "    return (1 +\n" "            2)\n")
        << QStringList{
               QStringLiteral("0 Assign 1-2 targets=x"),
               QStringLiteral("0 Assign 3-5 targets=s"),
               QStringLiteral("0 FunctionDef 6-8 g body=1"),
               QStringLiteral("1 Return 7-8"),
           };
    // Names that merely begin with a keyword, such as return_, must stay names. The row also
    // covers starred items without parentheses in a return and in the iterable of a for.
    QTest::newRow("walrus_and_stars")
        << QStringLiteral("if (n := len(a)) > 10:\n" "    pass\n"
                        "return_ = [y for x in z if (y := x)]\n" "def f():\n"
                        "    return *a, b\n" "for x in *a, b:\n" "    pass\n")
        << QStringList{
               QStringLiteral("0 If 1-2"),
               QStringLiteral("1 Pass 2-2"),
               QStringLiteral("0 Assign 3-3 targets=return_"),
               QStringLiteral("0 FunctionDef 4-5 f body=1"),
               QStringLiteral("1 Return 5-5"),
               QStringLiteral("0 For 6-7"),
               QStringLiteral("1 Pass 7-7"),
           };
    QTest::newRow("lambda_params")
        << QStringLiteral("f = lambda a, /, b=1, *c, d, e=2, **g: a\n" "g = lambda *, k: k\n"
                        "h = lambda: (yield)\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=f"),
               QStringLiteral("0 Assign 2-2 targets=g"),
               QStringLiteral("0 Assign 3-3 targets=h"),
           };
    // A trailing semicolon adds no empty statement, and after a one-line header the rest of the
    // line belongs to its block: both c and d are children of the If.
    QTest::newRow("semicolons")
        << QStringLiteral("a = 1; b = 2;\n" "if x: c = 3; d = 4\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=a"),
               QStringLiteral("0 Assign 1-1 targets=b"),
               QStringLiteral("0 If 2-2"),
               QStringLiteral("1 Assign 2-2 targets=c"),
               QStringLiteral("1 Assign 2-2 targets=d"),
           };
    // These parentheses belong to expressions and are accepted: a tuple before "as", a group
    // followed by a comma, a yield. They mark the border to "with (a):", which rejected_data()
    // expects to be refused as a parenthesized context manager.
    QTest::newRow("with_tuple_expressions")
        << QStringLiteral("with (a, b) as c:\n" "    pass\n" "with (a), b:\n" "    pass\n"
                        "with (yield):\n" "    pass\n")
        << QStringList{
               QStringLiteral("0 With 1-2"),
               QStringLiteral("1 Pass 2-2"),
               QStringLiteral("0 With 3-4"),
               QStringLiteral("1 Pass 4-4"),
               QStringLiteral("0 With 5-6"),
               QStringLiteral("1 Pass 6-6"),
           };
    QTest::newRow("fstrings")
        << QStringLiteral("x = f'{a!r:>{width}} {b[\"k\"]} {f\"{c}\"} {d=}'\n" "y = f'''{\n"
                        "a\n" "+ b}'''\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=x"),
               QStringLiteral("0 Assign 2-4 targets=y"),
           };
    // A nonlocal at module level passes, since the rule against it is about scopes and not about
    // grammar. The trailing comma in the import is fine inside parentheses; rejected_data() has
    // the same comma without them.
    QTest::newRow("simple_statements")
        << QStringLiteral("global a, b\n" "del a, (b), [c]\n" "assert x, 'm'\n"
                        "raise E from None\n" "import a.b as c, d\n"
                        "from .. a import (b, c,)\n" "from . import *\n" "nonlocal q\n")
        << QStringList{
               QStringLiteral("0 Global 1-1"),
               QStringLiteral("0 Delete 2-2"),
               QStringLiteral("0 Assert 3-3"),
               QStringLiteral("0 Raise 4-4"),
               QStringLiteral("0 Import 5-5"),
               QStringLiteral("0 ImportFrom 6-6"),
               QStringLiteral("0 ImportFrom 7-7"),
               QStringLiteral("0 Nonlocal 8-8"),
           };
    // The kept text leaves out enclosing parentheses but spans a run of adjacent strings, the
    // space between them included. An f-string, a bytes literal and a string that is not the first
    // statement are no docstrings, so those definitions print without doc=.
    QTest::newRow("docstring_forms")
        << QStringLiteral("def a():\n" "    ('paren')\n" "def b():\n" "    f'no'\n"
                        "def c():\n" "    b'no'\n" "def d():\n" "    'x' 'y'\n" "def e():\n"
                        "    1\n" "    'no'\n")
        << QStringList{
               QStringLiteral("0 FunctionDef 1-2 a body=1 doc='paren'"),
               QStringLiteral("1 Expr 2-2"),
               QStringLiteral("0 FunctionDef 3-4 b body=1"),
               QStringLiteral("1 Expr 4-4"),
               QStringLiteral("0 FunctionDef 5-6 c body=1"),
               QStringLiteral("1 Expr 6-6"),
               QStringLiteral("0 FunctionDef 7-8 d body=1 doc='x' 'y'"),
               QStringLiteral("1 Expr 8-8"),
               QStringLiteral("0 FunctionDef 9-11 e body=2"),
               QStringLiteral("1 Expr 10-10"),
               QStringLiteral("1 Expr 11-11"),
           };
    // As with If, the else part adds no node: its statements follow the loop's body at the same
    // depth, and the loop ends where the else part does.
    QTest::newRow("loop_else")
        << QStringLiteral("while a:\n" "    b = 1\n" "else:\n" "    c = 2\n" "for x in y:\n"
                        "    pass\n" "else:\n" "    d = 3\n")
        << QStringList{
               QStringLiteral("0 While 1-4"),
               QStringLiteral("1 Assign 2-2 targets=b"),
               QStringLiteral("1 Assign 4-4 targets=c"),
               QStringLiteral("0 For 5-8"),
               QStringLiteral("1 Pass 6-6"),
               QStringLiteral("1 Assign 8-8 targets=d"),
           };
    // A starred item and an assignment expression are accepted directly inside a subscript. The
    // last target is an attribute of a subscripted call, so it prints as "*".
    QTest::newRow("calls_and_slices")
        << QStringLiteral("print(*a, **b)\n" "x = a[1:2, ::3]\n" "y = a[*b]\n" "z = a[x:=1]\n"
                        "f(a)(b)[c].d = 1\n")
        << QStringList{
               QStringLiteral("0 Expr 1-1"),
               QStringLiteral("0 Assign 2-2 targets=x"),
               QStringLiteral("0 Assign 3-3 targets=y"),
               QStringLiteral("0 Assign 4-4 targets=z"),
               QStringLiteral("0 Assign 5-5 targets=*"),
           };
    // Python compares identifiers in NFKC form, so the full-width letters have to be stored as the
    // plain ASCII name "width".
    QTest::newRow("nfkc_names")
        << QStringLiteral("ｗｉｄｔｈ = 1\n" "class Ångström:\n" "    pass\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=width"),
               QStringLiteral("0 ClassDef 2-3 Ångström body=1"),
               QStringLiteral("1 Pass 3-3"),
           };
    // "match", "case" and "_" are keywords in certain places only. Here they are names, and
    // "match(x)" is a call, not the start of a match statement.
    QTest::newRow("match_is_a_name")
        << QStringLiteral("match = 1\n" "match(x)\n" "case = [match]\n" "_ = case\n")
        << QStringList{
               QStringLiteral("0 Assign 1-1 targets=match"),
               QStringLiteral("0 Expr 2-2"),
               QStringLiteral("0 Assign 3-3 targets=case"),
               QStringLiteral("0 Assign 4-4 targets=_"),
           };
    // The first line looks most like a match statement: the word, something in brackets and a
    // colon. With a type after the colon and no indented case block below, it is an annotation of
    // a subscript.
    QTest::newRow("match_name_statements")
        << QStringLiteral("match[x]: int\n" "match.x = lambda: match\n" "def f(match):\n"
                          "    case = match[1:]\n" "    return case\n")
        << QStringList{
               QStringLiteral("0 AnnAssign 1-1"),
               QStringLiteral("0 Assign 2-2 targets=*"),
               QStringLiteral("0 FunctionDef 3-5 f body=2"),
               QStringLiteral("1 Assign 4-4 targets=case"),
               QStringLiteral("1 Return 5-5"),
           };
    // Annotated and augmented assignments have kinds of their own and print no targets, because
    // outline() adds that suffix for Assign nodes alone.
    QTest::newRow("annotated_and_augmented")
        << QStringLiteral("x: int = 1\n" "(y): int\n" "a.b: str\n" "a[0] += 1\n"
                        "z: tuple = *a, b\n")
        << QStringList{
               QStringLiteral("0 AnnAssign 1-1"),
               QStringLiteral("0 AnnAssign 2-2"),
               QStringLiteral("0 AnnAssign 3-3"),
               QStringLiteral("0 AugAssign 4-4"),
               QStringLiteral("0 AnnAssign 5-5"),
           };
    QTest::newRow("yield_forms")
        << QStringLiteral("def g():\n" "    x = yield\n" "    y = yield from z\n"
                        "    yield a, *b\n" "    await_ = 1\n")
        << QStringList{
               QStringLiteral("0 FunctionDef 1-5 g body=4"),
               QStringLiteral("1 Assign 2-2 targets=x"),
               QStringLiteral("1 Assign 3-3 targets=y"),
               QStringLiteral("1 Expr 4-4"),
               QStringLiteral("1 Assign 5-5 targets=await_"),
           };
    QTest::newRow("empty_class_lines")
        << QStringLiteral("class A: pass\n" "class B(\n" "    C,\n" "):\n" "    x = 1\n" "\n"
                        "\n")
        << QStringList{
               QStringLiteral("0 ClassDef 1-1 A body=1"),
               QStringLiteral("1 Pass 1-1"),
               QStringLiteral("0 ClassDef 2-5 B body=1"),
               QStringLiteral("1 Assign 5-5 targets=x"),
           };
}

void TestParser::accepted()
{
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    const std::string text = source.toStdString();
    const py::ParseResult result = py::parseModule(text);
    // The error text goes into the failure message, so a refused row shows where the parse stopped
    // and why. It is checked before the trees are compared, which would report the same problem
    // less clearly.
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    QCOMPARE(outline(result.tree), expected);
}

// Invalid code: Python's message and position.
void TestParser::rejected_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    // Columns count from 1 for an error placed at a character: in "x = 1 = y" the literal is at 5.
    // Errors placed at a change of indentation carry its width instead, so a return to the left
    // margin gives column 0 and an indent of four gives 4, although the first character there is
    // the fifth. Errors at a line's end stand one past its last character.
    QTest::addColumn<int>("column");

    QTest::newRow("assign_call")
        << QStringLiteral("f() = 1\n")
        << QStringLiteral("cannot assign to function call here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 1;
    // The name x is a valid target, so the blame falls on the literal in the middle, at column 5,
    // and not on the start of the statement.
    QTest::newRow("assign_literal")
        << QStringLiteral("x = 1 = y\n")
        << QStringLiteral("cannot assign to literal")
        << 1 << 5;
    QTest::newRow("assign_expression")
        << QStringLiteral("a + 1 = 2\n")
        << QStringLiteral("cannot assign to expression here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 1;
    // Conditional expressions, lambdas, comparisons and None get the bare message. Calls,
    // operators, yields and named expressions at the start of the statement also get the "=="
    // hint.
    QTest::newRow("assign_ifexp")
        << QStringLiteral("a if b else c = 1\n")
        << QStringLiteral("cannot assign to conditional expression")
        << 1 << 1;
    // The position is that of the expression inside the parentheses, hence column 2.
    QTest::newRow("assign_named")
        << QStringLiteral("(a := 1) = 2\n")
        << QStringLiteral("cannot assign to named expression here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 2;
    QTest::newRow("assign_lambda")
        << QStringLiteral("lambda: 1 = 1\n")
        << QStringLiteral("cannot assign to lambda")
        << 1 << 1;
    QTest::newRow("assign_comparison")
        << QStringLiteral("a < b = 1\n")
        << QStringLiteral("cannot assign to comparison")
        << 1 << 1;
    // The element that cannot be assigned to is named, not the tuple around it: the call starts at
    // column 4.
    QTest::newRow("assign_in_tuple")
        << QStringLiteral("a, f() = 1, 2\n")
        << QStringLiteral("cannot assign to function call here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 4;
    // Under a star the starred expression itself is judged, so the column is that of the call and
    // not of the star. There is no hint here.
    QTest::newRow("assign_starred_call")
        << QStringLiteral("*f(), = x\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 2;
    QTest::newRow("assign_keyword_const")
        << QStringLiteral("None = 1\n")
        << QStringLiteral("cannot assign to None")
        << 1 << 1;
    QTest::newRow("assign_yield")
        << QStringLiteral("(yield) = 1\n")
        << QStringLiteral("cannot assign to yield expression here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 2;
    // Python's hint for '=' meant as '==' stops at a second '=', at an expression that
    // starts as a tuple, list or generator display, and at a right side that starts no
    // operand; it names the first target's last element, and the right side may be cut.
    QTest::newRow("assign_chain_call")
        << QStringLiteral("x = f() = 1\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 5;
    QTest::newRow("assign_call_on_tuple")
        << QStringLiteral("(a, b).c() = 1\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 1;
    // The right side has an operator but no operand at all, which is what separates this row from
    // the next one, where an operand comes first and the hint is given although the line breaks
    // off after "+".
    QTest::newRow("assign_call_right_side_unary_only")
        << QStringLiteral("f() = -\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 1;
    QTest::newRow("assign_expression_right_side_cut")
        << QStringLiteral("self.nam*e = name +\n")
        << QStringLiteral("cannot assign to expression here. Maybe you meant '==' instead "
                          "of '='?")
        << 1 << 1;
    // The target that is wrong is the call at column 8, yet the report names x at column 1.
    QTest::newRow("assign_name_before_bad_target")
        << QStringLiteral("x = y, f() = 1\n")
        << QStringLiteral("invalid syntax. Maybe you meant '==' or ':=' instead of '='?")
        << 1 << 1;
    // A syntax error on the right side comes before the complaint about the target, even though it
    // stands further on: the pair without a comma starts at column 9.
    QTest::newRow("assign_right_side_error_first")
        << QStringLiteral("f() = g(a b)\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 9;
    // An open bracket on the right side also comes before the bad target on the left.
    QTest::newRow("assign_right_side_never_closed")
        << QStringLiteral("f() = [1, 2\n")
        << QStringLiteral("'[' was never closed")
        << 1 << 7;
    QTest::newRow("assign_to_yield_in_chain")
        << QStringLiteral("x = yield = 1\n")
        << QStringLiteral("assignment to yield expression not possible")
        << 1 << 5;
    // Python reads the expression that stands right after another before it decides on
    // its hint for a missing comma: an error inside it comes first, a bracket left open is
    // blamed once that reading passed its line, and no hint without a whole operand.
    QTest::newRow("juxtaposed_brace_never_closed")
        << QStringLiteral("assert name {ot in x\ny = 1\n")
        << QStringLiteral("'{' was never closed")
        << 1 << 13;
    // Nothing after the brace closes it, so reading reaches the end of the text and the brace at
    // column 3 is blamed, not the missing comma between b and c.
    QTest::newRow("juxtaposed_brace_read_to_end")
        << QStringLiteral("a {b c\n")
        << QStringLiteral("'{' was never closed")
        << 1 << 3;
    // With the brace closed, the pair inside it is the error: column 8 is b, the first of the two
    // names, and not the brace that follows a.
    QTest::newRow("juxtaposed_brace_comma_inside")
        << QStringLiteral("x = a {b c}\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 8;
    // The brace stays open past its own line, so it is the error, although the pair "urn g" inside
    // it also lacks a comma.
    QTest::newRow("forgot_comma_read_past_line")
        << QStringLiteral("ret{urn g\n\nresult = f(2)\n")
        << QStringLiteral("'{' was never closed")
        << 1 << 4;
    // The failing word stands in an import statement and not after an expression, so nothing
    // behind it is read and the open bracket goes unmentioned.
    QTest::newRow("juxtaposed_outside_expression")
        << QStringLiteral("from test i(mport support\n")
        << QStringLiteral("invalid syntax")
        << 1 << 11;
    // The tilde could begin an operand but nothing follows it. The report is then the plain one,
    // at the tilde in column 10.
    QTest::newRow("no_comma_hint_without_operand")
        << QStringLiteral("f(content~)\n")
        << QStringLiteral("invalid syntax")
        << 1 << 10;
    // One whole operand after the first is enough for the hint, even if the expression breaks off
    // behind it.
    QTest::newRow("comma_hint_operand_cut")
        << QStringLiteral("f(a b +)\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 3;
    // Python takes any name that begins a soft keyword for one there.
    QTest::newRow("no_comma_hint_after_soft_keyword_prefix")
        << QStringLiteral("f(a, ca x)\n")
        << QStringLiteral("invalid syntax")
        << 1 << 9;
    // A backslash ending the text is the parser's to report, once it gets there.
    QTest::newRow("backslash_at_end_after_error")
        << QStringLiteral("x = = 1\ny = \\\n")
        << QStringLiteral("invalid syntax")
        << 1 << 5;
    QTest::newRow("backslash_at_end_after_header_error")
        << QStringLiteral("class A:\n  def f(self)\n   \\")
        << QStringLiteral("expected ':'")
        << 2 << 14;
    // Here the backslash is on the failing line itself and is reached while that line is read, so
    // its error replaces the one at y. Column 6 is one past the backslash.
    QTest::newRow("backslash_at_end_read")
        << QStringLiteral("x y \\")
        << QStringLiteral("unexpected EOF while parsing")
        << 1 << 6;
    // The report stands at the first element, where the missing parenthesis would go. In a set
    // with a star and a trailing comma, the next row, it is the same.
    QTest::newRow("comprehension_target_tuple")
        << QStringLiteral("[a, b for x in y]\n")
        << QStringLiteral("did you forget parentheses around the comprehension target?")
        << 1 << 2;
    QTest::newRow("comprehension_target_trailing_comma_in_set")
        << QStringLiteral("{*a, for x in y}\n")
        << QStringLiteral("did you forget parentheses around the comprehension target?")
        << 1 << 2;
    // Without an iterable after "in", the clause is not whole. The special message is dropped and
    // the error is the word "for" at column 7.
    QTest::newRow("comprehension_target_clause_cut")
        << QStringLiteral("[a, b for x in]\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    // The lone star in parentheses is an error of its own, reported before the group is looked at
    // as a target.
    QTest::newRow("starred_alone_in_group")
        << QStringLiteral("(*a) = 1\n")
        << QStringLiteral("cannot use starred expression here")
        << 1 << 2;
    // An augmented assignment takes a single target. The message quotes the kind of the
    // expression, so the tuple, list and call rows differ in that word.
    QTest::newRow("aug_tuple")
        << QStringLiteral("a, b += 1\n")
        << QStringLiteral("'tuple' is an illegal expression for augmented assignment")
        << 1 << 1;
    QTest::newRow("aug_list")
        << QStringLiteral("[a] += 1\n")
        << QStringLiteral("'list' is an illegal expression for augmented assignment")
        << 1 << 1;
    QTest::newRow("aug_call")
        << QStringLiteral("f() += 1\n")
        << QStringLiteral("'function call' is an illegal expression for augmented assignment")
        << 1 << 1;
    // Tuples and lists have messages of their own here, while other wrong targets such as a call
    // share the general one. Accepted counterparts, a parenthesized name and an attribute, are in
    // accepted_data().
    QTest::newRow("ann_tuple")
        << QStringLiteral("a, b: int\n")
        << QStringLiteral("only single target (not tuple) can be annotated")
        << 1 << 1;
    QTest::newRow("ann_list")
        << QStringLiteral("[a]: int\n")
        << QStringLiteral("only single target (not list) can be annotated")
        << 1 << 1;
    QTest::newRow("ann_call")
        << QStringLiteral("f(): int\n")
        << QStringLiteral("illegal target for annotation")
        << 1 << 1;
    QTest::newRow("del_call")
        << QStringLiteral("del f()\n")
        << QStringLiteral("cannot delete function call")
        << 1 << 5;
    QTest::newRow("del_starred")
        << QStringLiteral("del *a\n")
        << QStringLiteral("cannot delete starred")
        << 1 << 5;
    // The check goes into the parentheses: column 9 is the star of the second element, not the
    // start of the tuple at 5.
    QTest::newRow("del_starred_in_tuple")
        << QStringLiteral("del (a, *b)\n")
        << QStringLiteral("cannot delete starred")
        << 1 << 9;
    QTest::newRow("del_literal")
        << QStringLiteral("del a, 1\n")
        << QStringLiteral("cannot delete literal")
        << 1 << 8;
    // Targets outside an assignment statement, here and in the comprehension and with rows below,
    // give the bare message, as the "==" hint has no "=" to refer to.
    QTest::newRow("for_target_call")
        << QStringLiteral("for f() in y: pass\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 5;
    QTest::newRow("for_target_binop")
        << QStringLiteral("for a + b in y: pass\n")
        << QStringLiteral("cannot assign to expression")
        << 1 << 5;
    QTest::newRow("comprehension_target")
        << QStringLiteral("[x for f() in y]\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 8;
    QTest::newRow("with_target_call")
        << QStringLiteral("with a as f(): pass\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 11;
    // An assignment expression binds a plain name, so the attribute is refused at its start in
    // column 2.
    QTest::newRow("walrus_attribute")
        << QStringLiteral("(a.b := 1)\n")
        << QStringLiteral("cannot use assignment expressions with attribute")
        << 1 << 2;
    // Without parentheses an assignment expression cannot be a statement, and the error is the
    // operator itself.
    QTest::newRow("walrus_statement")
        << QStringLiteral("x := 1\n")
        << QStringLiteral("invalid syntax")
        << 1 << 3;
    // The column is where the expression starts, not where its "=" stands: 3 and not 6.
    QTest::newRow("keyword_attribute")
        << QStringLiteral("f(a.b=1)\n")
        << QStringLiteral("expression cannot contain assignment, perhaps you meant \"==\"?")
        << 1 << 3;
    QTest::newRow("keyword_literal")
        << QStringLiteral("f(1=2)\n")
        << QStringLiteral("expression cannot contain assignment, perhaps you meant \"==\"?")
        << 1 << 3;
    // The first "=" makes a proper keyword argument, so the second one, at column 6, is simply
    // unexpected.
    QTest::newRow("keyword_twice")
        << QStringLiteral("f(a=1=2)\n")
        << QStringLiteral("invalid syntax")
        << 1 << 6;
    // The column is that of the closing parenthesis, 9, and not of the misplaced argument at 8.
    QTest::newRow("positional_after_keyword")
        << QStringLiteral("f(a=1, b)\n")
        << QStringLiteral("positional argument follows keyword argument")
        << 1 << 9;
    // Python reads the rest of the arguments first: it names the order at the last token
    // read, and an error met on the way comes first.
    QTest::newRow("positional_after_keyword_more_follow")
        << QStringLiteral("f(a=1, b, c=2)\n")
        << QStringLiteral("positional argument follows keyword argument")
        << 1 << 14;
    QTest::newRow("positional_after_keyword_comma_missing")
        << QStringLiteral("f(a=1, b\n  c=2)\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 8;
    // The missing parenthesis comes before the argument order as well, and is placed at the
    // bracket that opened the call.
    QTest::newRow("positional_after_keyword_never_closed")
        << QStringLiteral("f(a=1, b, c=2\n")
        << QStringLiteral("'(' was never closed")
        << 1 << 2;
    QTest::newRow("positional_after_unpacking")
        << QStringLiteral("f(**a, b)\n")
        << QStringLiteral("positional argument follows keyword argument unpacking")
        << 1 << 9;
    // A starred argument after an unpacking is refused at its star, column 8, whereas the plain
    // argument in the row above is reported at the closing parenthesis.
    QTest::newRow("iterable_after_unpacking")
        << QStringLiteral("f(**a, *b)\n")
        << QStringLiteral("iterable argument unpacking follows keyword argument unpacking")
        << 1 << 8;
    QTest::newRow("generator_not_alone")
        << QStringLiteral("f(a for a in b, c)\n")
        << QStringLiteral("Generator expression must be parenthesized")
        << 1 << 3;
    // A trailing comma is enough to require the parentheses, even with no second argument.
    QTest::newRow("generator_trailing_comma")
        << QStringLiteral("f(x for x in y,)\n")
        << QStringLiteral("Generator expression must be parenthesized")
        << 1 << 3;
    QTest::newRow("non_default_after_default")
        << QStringLiteral("def f(a=1, b): pass\n")
        << QStringLiteral("non-default argument follows default argument")
        << 1 << 12;
    // The slash does not reset the rule: a default before it still obliges the parameters after
    // it, so b at column 15 is wrong.
    QTest::newRow("non_default_after_slash")
        << QStringLiteral("def f(a=1, /, b): pass\n")
        << QStringLiteral("non-default argument follows default argument")
        << 1 << 15;
    QTest::newRow("bare_star")
        << QStringLiteral("def f(*): pass\n")
        << QStringLiteral("named arguments must follow bare *")
        << 1 << 7;
    // Keyword unpacking does not count as a named argument, so the star at column 7 is as bare as
    // in the row above.
    QTest::newRow("bare_star_then_kwargs")
        << QStringLiteral("def f(*, **k): pass\n")
        << QStringLiteral("named arguments must follow bare *")
        << 1 << 7;
    // For a lambda the column is that of the colon after the star, 9. The two rows for "def" point
    // at the star itself.
    QTest::newRow("lambda_bare_star")
        << QStringLiteral("lambda *: 0\n")
        << QStringLiteral("named arguments must follow bare *")
        << 1 << 9;
    // A slash needs a parameter before it. Here the error is the general one, whereas the slash
    // after a star, next, has a message of its own.
    QTest::newRow("slash_first")
        << QStringLiteral("def f(/): pass\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    QTest::newRow("slash_after_star")
        << QStringLiteral("def f(*, a, /): pass\n")
        << QStringLiteral("/ must be ahead of *")
        << 1 << 13;
    QTest::newRow("star_twice")
        << QStringLiteral("def f(*a, *b): pass\n")
        << QStringLiteral("* argument may appear only once")
        << 1 << 11;
    QTest::newRow("after_kwargs")
        << QStringLiteral("def f(**a, b): pass\n")
        << QStringLiteral("arguments cannot follow var-keyword argument")
        << 1 << 12;
    // The old statement form is recognized by the name, so the report starts at "print" in column
    // 1 and not at the string after it. "exec" is treated the same way.
    QTest::newRow("print_statement")
        << QStringLiteral("print 'x'\n")
        << QStringLiteral("Missing parentheses in call to 'print'. Did you mean print(...)?")
        << 1 << 1;
    QTest::newRow("exec_statement")
        << QStringLiteral("exec code\n")
        << QStringLiteral("Missing parentheses in call to 'exec'. Did you mean exec(...)?")
        << 1 << 1;
    // The column is the width of the indentation, 4, while y itself is the fifth character.
    QTest::newRow("unexpected_indent")
        << QStringLiteral("x = 1\n    y = 2\n")
        << QStringLiteral("unexpected indent")
        << 2 << 4;
    // The error is placed at the end of the line, not at its indentation: two spaces and five
    // characters make seven, so the column is 8.
    QTest::newRow("unindent_mismatch")
        << QStringLiteral("if x:\n    pass\n  y = 1\n")
        << QStringLiteral("unindent does not match any outer indentation level")
        << 3 << 8;
    // The message names the line of the header, while the position is the token found where the
    // block should begin. The two differ by design and both have to be right.
    QTest::newRow("expected_block")
        << QStringLiteral("if x:\npass\n")
        << QStringLiteral("expected an indented block after 'if' statement on line 1")
        << 2 << 1;
    QTest::newRow("expected_block_dedent")
        << QStringLiteral("class A:\n    def f():\nx = 1\n")
        << QStringLiteral("expected an indented block after function definition on line 2")
        << 3 << 0;
    // At the end of the text there is no next token to point at, so the error stays on the
    // header's line, one past its eight characters.
    QTest::newRow("expected_block_eof")
        << QStringLiteral("def f():\n")
        << QStringLiteral("expected an indented block after function definition on line 1")
        << 1 << 9;
    QTest::newRow("expected_colon_def")
        << QStringLiteral("def f()\n    pass\n")
        << QStringLiteral("expected ':'")
        << 1 << 8;
    QTest::newRow("expected_colon_else")
        << QStringLiteral("if x:\n    pass\nelse\n    pass\n")
        << QStringLiteral("expected ':'")
        << 3 << 5;
    // The colon is missing here too, but another word stands in its place. The special message
    // appears when the line ends there, as in the two rows above.
    QTest::newRow("missing_colon_if")
        << QStringLiteral("if x pass\n")
        << QStringLiteral("invalid syntax")
        << 1 << 6;
    QTest::newRow("never_closed")
        << QStringLiteral("x = (1,\ny = 2\n")
        << QStringLiteral("'(' was never closed")
        << 1 << 5;
    QTest::newRow("never_closed_eof")
        << QStringLiteral("foo(a, b\n")
        << QStringLiteral("'(' was never closed")
        << 1 << 4;
    QTest::newRow("unmatched_close")
        << QStringLiteral("x = 1 + )\n")
        << QStringLiteral("unmatched ')'")
        << 1 << 9;
    // Inside brackets the hint is given, with the position of the first operand. Without brackets,
    // in the row named "juxtaposed", it is a plain error at the second one.
    QTest::newRow("forgot_comma_list")
        << QStringLiteral("[a b]\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 2;
    QTest::newRow("forgot_comma_call")
        << QStringLiteral("f(a b)\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 3;
    QTest::newRow("juxtaposed")
        << QStringLiteral("a b\n")
        << QStringLiteral("invalid syntax")
        << 1 << 3;
    // Adjacent literals are joined after the run has been read, so the error is at the token
    // behind the run, here the line end at column 13.
    QTest::newRow("mix_bytes")
        << QStringLiteral("x = 'a' b'b'\n")
        << QStringLiteral("cannot mix bytes and nonbytes literals")
        << 1 << 13;
    QTest::newRow("try_alone")
        << QStringLiteral("try:\n    pass\nx = 1\n")
        << QStringLiteral("expected 'except' or 'finally' block")
        << 3 << 1;
    QTest::newRow("try_else_only")
        << QStringLiteral("try:\n    pass\nelse:\n    pass\n")
        << QStringLiteral("expected 'except' or 'finally' block")
        << 3 << 1;
    QTest::newRow("except_tuple_unparenthesized")
        << QStringLiteral("try:\n    pass\nexcept E, F:\n    pass\n")
        << QStringLiteral("multiple exception types must be parenthesized")
        << 3 << 8;
    QTest::newRow("parenthesized_with_items")
        << QStringLiteral("with (a as b):\n    pass\n")
        << QStringLiteral("Parenthesized context managers are only supported in Python 3.9 "
                          "and greater")
        << 2 << 9;
    // One expression in parentheses is refused as well, since nothing after the group makes it
    // part of a larger expression.
    QTest::newRow("parenthesized_with_single")
        << QStringLiteral("with (a):\n    pass\n")
        << QStringLiteral("Parenthesized context managers are only supported in Python 3.9 "
                          "and greater")
        << 2 << 9;
    QTest::newRow("trailing_comma_import")
        << QStringLiteral("from a import b,\n")
        << QStringLiteral("trailing comma not allowed without surrounding parentheses")
        << 1 << 17;
    // Only a line end directly after the comma gives the message about trailing commas. A number
    // or a semicolon in that place is a plain error at its own column, 18.
    QTest::newRow("import_comma_then_not_a_name")
        << QStringLiteral("from a import b, 1\n")
        << QStringLiteral("invalid syntax")
        << 1 << 18;
    QTest::newRow("import_comma_then_semicolon")
        << QStringLiteral("from a import b, ;\n")
        << QStringLiteral("invalid syntax")
        << 1 << 18;
    QTest::newRow("import_as_dotted")
        << QStringLiteral("import a as b.c\n")
        << QStringLiteral("invalid syntax")
        << 1 << 14;
    QTest::newRow("yield_from_nothing")
        << QStringLiteral("x = yield from\n")
        << QStringLiteral("invalid syntax")
        << 1 << 15;
    QTest::newRow("empty_subscript")
        << QStringLiteral("a[]\n")
        << QStringLiteral("invalid syntax")
        << 1 << 3;
    // The position is the start of the whole conditional, column 5, and not the line end where
    // "else" was expected.
    QTest::newRow("else_missing")
        << QStringLiteral("x = a if b\n")
        << QStringLiteral("expected 'else' after 'if' expression")
        << 1 << 5;
    QTest::newRow("async_alone")
        << QStringLiteral("async x\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    QTest::newRow("await_await")
        << QStringLiteral("await await x\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    QTest::newRow("later_tokenizer_error_wins")
        << QStringLiteral("a b\nc = 'unterminated\n")
        << QStringLiteral("unterminated string literal (detected at line 2)")
        << 2 << 5;
    QTest::newRow("dict_unpacking_comprehension")
        << QStringLiteral("{**a for a in b}\n")
        << QStringLiteral("dict unpacking cannot be used in dict comprehension")
        << 1 << 2;
    QTest::newRow("list_unpacking_comprehension")
        << QStringLiteral("[*a for a in b]\n")
        << QStringLiteral("iterable unpacking cannot be used in comprehension")
        << 1 << 2;
    QTest::newRow("decorator_on_assignment")
        << QStringLiteral("@x\ny = 1\n")
        << QStringLiteral("invalid syntax")
        << 2 << 1;
    // The word has eight characters, so the line end where a name was expected is column 9.
    QTest::newRow("nonlocal_needs_name")
        << QStringLiteral("nonlocal\n")
        << QStringLiteral("invalid syntax")
        << 1 << 9;
    QTest::newRow("except_then_except_star")
        << QStringLiteral("try:\n    pass\nexcept E:\n    pass\nexcept* E:\n    pass\n")
        << QStringLiteral("cannot have both 'except' and 'except*' on the same 'try'")
        << 5 << 1;
    QTest::newRow("except_star_without_type")
        << QStringLiteral("try:\n    pass\nexcept*:\n    pass\n")
        << QStringLiteral("expected one or more exception types")
        << 3 << 8;
    // An error in the block stands on its own: the refusal of "except*" belongs to a statement
    // that was read to its end, and this one was not.
    QTest::newRow("except_star_error_in_block")
        << QStringLiteral("try:\n    pass\nexcept* E:\n  x = = 1\n")
        << QStringLiteral("invalid syntax")
        << 4 << 7;
    // The refusal of the match statement also gives way to an error of indentation in its block,
    // placed at the end of the badly indented line.
    QTest::newRow("match_block_tokenizer_error")
        << QStringLiteral("match x:\n    case 1:\n        pass\n    case 2:\n pass\n")
        << QStringLiteral("unindent does not match any outer indentation level")
        << 5 << 6;
    // At the end of the text the column counts the trailing comment: its last character is the
    // 13th, so the error is at 14. For a missing colon before a comment, further down, the column
    // is where the comment begins.
    QTest::newRow("parenthesized_with_comment_last")
        << QStringLiteral("with (a as b):\n    pass  # c\n")
        << QStringLiteral("Parenthesized context managers are only supported in Python 3.9 "
                          "and greater")
        << 2 << 14;
    QTest::newRow("string_error_after_run")
        << QStringLiteral("x = (\"\\x1\"\n     \"a\")\n")
        << QStringLiteral("(unicode error) 'unicodeescape' codec can't decode bytes in "
                          "position 0-2: truncated \\xXX escape")
        << 2 << 9;
    QTest::newRow("mix_bytes_after_run")
        << QStringLiteral("x = 'a' b'b' 'c' + 1\n")
        << QStringLiteral("cannot mix bytes and nonbytes literals")
        << 1 << 18;
    // The bytes literal comes first and the mix is noticed before the fields of the f-string are
    // read, so its open brace is not what is reported. In the next row the f-string comes first
    // and its own error wins. The column is 15 in both, the "+" after the run.
    QTest::newRow("mix_bytes_before_fstring_fields")
        << QStringLiteral("x = b'a' f'{' + 1\n")
        << QStringLiteral("cannot mix bytes and nonbytes literals")
        << 1 << 15;
    QTest::newRow("fstring_error_before_mix")
        << QStringLiteral("x = f'{' b'a' + 1\n")
        << QStringLiteral("f-string: expecting '}'")
        << 1 << 15;
    // The pieces are handled from left to right: the unknown character name in the first is
    // reported before the two names side by side in the f-string. Column 24 is the "+" behind the
    // run.
    QTest::newRow("escape_error_before_fstring")
        << QStringLiteral("x = '\\N{foo}' f'{a b}' + 1\n")
        << QStringLiteral("(unicode error) 'unicodeescape' codec can't decode bytes in "
                          "position 0-6: unknown Unicode character name")
        << 1 << 24;
    // Unlike the other errors in a run, this one is placed at the start of the bytes literal,
    // column 5. It also comes before the short escape in the second piece.
    QTest::newRow("bytes_non_ascii_at_piece")
        << QStringLiteral("x = b'\\xffé' '\\x1' + 1\n")
        << QStringLiteral("bytes can only contain ASCII literal characters")
        << 1 << 5;
    QTest::newRow("fstring_conversion_after_run")
        << QStringLiteral("x = f'{a!z}' 'a' + 1\n")
        << QStringLiteral("f-string: invalid conversion character: expected 's', 'r', or 'a'")
        << 1 << 18;
    // The run cannot be completed, because its second piece has no closing quote. That error, at
    // the quote in column 11, therefore comes before the bad escape in the first piece.
    QTest::newRow("tokenizer_error_after_run")
        << QStringLiteral("x = '\\x1' 'abc\n")
        << QStringLiteral("unterminated string literal (detected at line 1)")
        << 1 << 11;
    // The line ends where its comment begins as far as the position goes: column 7 is the "#", not
    // the end of x at 5. The next two rows show the same for a string run and an import.
    QTest::newRow("colon_missing_before_comment")
        << QStringLiteral("if x  # comment\n    pass\n")
        << QStringLiteral("expected ':'")
        << 1 << 7;
    QTest::newRow("mix_bytes_before_comment")
        << QStringLiteral("x = 'a' b'b'  # c\n")
        << QStringLiteral("cannot mix bytes and nonbytes literals")
        << 1 << 15;
    QTest::newRow("import_comma_before_comment")
        << QStringLiteral("from a import b,  # c\n")
        << QStringLiteral("trailing comma not allowed without surrounding parentheses")
        << 1 << 19;
    QTest::newRow("block_missing_comment_last")
        << QStringLiteral("if x:\n  # c")
        << QStringLiteral("expected an indented block after 'if' statement on line 1")
        << 2 << 6;
    // With a CR LF the position moves to the start of the line after the header. The same kind of
    // text ended by a plain LF, in expected_block_eof, stays on the header's line.
    QTest::newRow("block_missing_crlf_end")
        << QStringLiteral("if x:\r\n")
        << QStringLiteral("expected an indented block after 'if' statement on line 1")
        << 2 << 1;
    QTest::newRow("block_missing_blank_lines_end")
        << QStringLiteral("try:\n  pass\n# c\n\n")
        << QStringLiteral("expected 'except' or 'finally' block")
        << 4 << 1;
    // The last line holds three spaces and no line feed, so the error stands at column 4 of that
    // line.
    QTest::newRow("block_missing_spaces_end")
        << QStringLiteral("if x:\n   ")
        << QStringLiteral("expected an indented block after 'if' statement on line 1")
        << 2 << 4;
    QTest::newRow("never_closed_parse_read_past")
        << QStringLiteral("x = foo(a, b\ny = 2\n")
        << QStringLiteral("'(' was never closed")
        << 1 << 8;
    QTest::newRow("never_closed_keyword_then_positional")
        << QStringLiteral("f(a=1, b\nc = 2\n")
        << QStringLiteral("'(' was never closed")
        << 1 << 2;
    // The "=" inside the bracket would earn the hint about "==", but the bracket is not closed by
    // the end of the text and is blamed first.
    QTest::newRow("never_closed_after_assignment_hint")
        << QStringLiteral("mode[IFLAG = mode[IFLAG] & 1\ny = 2\n")
        << QStringLiteral("'[' was never closed")
        << 1 << 5;
    QTest::newRow("expected_block_dedent_indented")
        << QStringLiteral("class A:\n    def f():\n        def g():\n    x = 1\n")
        << QStringLiteral("expected an indented block after function definition on line 3")
        << 4 << 4;
    // A decorator that ends the text inside a class is reported as an unindent, one past the last
    // character.
    QTest::newRow("unexpected_unindent_at_end")
        << QStringLiteral("class A:\n    @cl")
        << QStringLiteral("unexpected unindent")
        << 2 << 8;
    QTest::newRow("except_star_at_end")
        << QStringLiteral("try:\n    pass\nexcept* E:\n    pass\n")
        << QStringLiteral("Exception groups are only supported in Python 3.11 and greater")
        << 4 << 9;
    // After the handler's block another handler, else or finally could still follow, so the parser
    // looks one token further: x at column 1. In the nested row below, that next token is a second
    // dedent, to four spaces, which gives column 4.
    QTest::newRow("except_star_next_statement")
        << QStringLiteral("try:\n    pass\nexcept* E:\n    pass\nx = 1\n")
        << QStringLiteral("Exception groups are only supported in Python 3.11 and greater")
        << 5 << 1;
    QTest::newRow("except_star_dedent")
        << QStringLiteral("class A:\n    def f():\n        try:\n            pass\n"
                          "        except* E:\n            pass\n    x = 1\n")
        << QStringLiteral("Exception groups are only supported in Python 3.11 and greater")
        << 7 << 4;
    QTest::newRow("except_star_finally_dedent")
        << QStringLiteral("class A:\n    def f():\n        try:\n            pass\n"
                          "        except* E:\n            pass\n        finally:\n"
                          "            pass\n    x = 1\n")
        << QStringLiteral("Exception groups are only supported in Python 3.11 and greater")
        << 9 << 4;
    // A with statement has no further parts, so the dedent that closes its block is already the
    // place, four spaces wide.
    QTest::newRow("parenthesized_with_dedent")
        << QStringLiteral("def f():\n    with (a as b):\n        pass\n    x = 1\n")
        << QStringLiteral("Parenthesized context managers are only supported in Python "
                          "3.9 and greater")
        << 4 << 4;
    QTest::newRow("parenthesized_with_trailing_comma")
        << QStringLiteral("with (a as b, c as d,):\n    pass\n")
        << QStringLiteral("Parenthesized context managers are only supported in Python "
                          "3.9 and greater")
        << 2 << 9;
    // The bad target is an error in the items themselves and comes before the refusal of the
    // parenthesized form.
    QTest::newRow("parenthesized_with_bad_target")
        << QStringLiteral("with (a as f()):\n    pass\n")
        << QStringLiteral("cannot assign to function call")
        << 1 << 12;
    // In a condition "=" is wrong as such. For a plain name the message offers ":=" too, and it
    // stands at the name, not at the "=".
    QTest::newRow("assignment_meant_name")
        << QStringLiteral("if size = 1:\n    pass\n")
        << QStringLiteral("invalid syntax. Maybe you meant '==' or ':=' instead of '='?")
        << 1 << 4;
    QTest::newRow("assignment_meant_in_list")
        << QStringLiteral("x = [a = 1, 2]\n")
        << QStringLiteral("invalid syntax. Maybe you meant '==' or ':=' instead of '='?")
        << 1 << 6;
    QTest::newRow("assignment_meant_decorator")
        << QStringLiteral("@a = b\ndef f(): pass\n")
        << QStringLiteral("invalid syntax. Maybe you meant '==' or ':=' instead of '='?")
        << 1 << 2;
    // An attribute cannot be bound by ":=", so the message offers "==" alone and names the kind of
    // expression.
    QTest::newRow("assignment_meant_attribute")
        << QStringLiteral("if a.b = 1:\n    pass\n")
        << QStringLiteral("cannot assign to attribute here. Maybe you meant '==' instead of '='?")
        << 1 << 4;
    // Parentheses are enough to lose the ":=" suggestion, and the column is that of the name
    // inside them, 5.
    QTest::newRow("assignment_meant_parenthesized_name")
        << QStringLiteral("if (x) = 1: pass\n")
        << QStringLiteral("cannot assign to name here. Maybe you meant '==' instead of '='?")
        << 1 << 5;
    QTest::newRow("assignment_meant_call")
        << QStringLiteral("if f() = 1: pass\n")
        << QStringLiteral("cannot assign to function call here. Maybe you meant '==' "
                          "instead of '='?")
        << 1 << 4;
    // A second "=" switches the hint off, and the error falls back to the first "=" at column 6. A
    // list on the left does the same in the next row, where the "=" is at 8.
    QTest::newRow("assignment_chain_no_hint")
        << QStringLiteral("if x = y = 1: pass\n")
        << QStringLiteral("invalid syntax")
        << 1 << 6;
    QTest::newRow("assignment_list_no_hint")
        << QStringLiteral("if [a] = 1: pass\n")
        << QStringLiteral("invalid syntax")
        << 1 << 8;
    // The column is the last character of the key: abc takes 8 to 10, so it is 10. For a run of
    // two strings, next, it is the closing quote of the second.
    QTest::newRow("dict_key_without_colon")
        << QStringLiteral("{1: 2, abc}\n")
        << QStringLiteral("':' expected after dictionary key")
        << 1 << 10;
    QTest::newRow("dict_key_without_colon_strings")
        << QStringLiteral("{1: 2, \"a\" \"b\",\n 3: 4}\n")
        << QStringLiteral("':' expected after dictionary key")
        << 1 << 14;
    QTest::newRow("except_without_colon")
        << QStringLiteral("try:\n    pass\nexcept\n    pass\n")
        << QStringLiteral("expected ':'")
        << 3 << 7;
    // An empty subscript after a space is read as an empty list display, so it counts as a second
    // operand and the hint applies.
    QTest::newRow("forgot_comma_empty_subscript")
        << QStringLiteral("f(a.b() [])\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 3;
    QTest::newRow("empty_subscript_outside_brackets")
        << QStringLiteral("x = a[]\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    // The surrounding braces allow the hint, at k in column 11. The same pair in a for statement,
    // next, has no brackets around it and is a plain error at the second name.
    QTest::newRow("forgot_comma_comprehension_target")
        << QStringLiteral("{k: v for k v in x}\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?")
        << 1 << 11;
    QTest::newRow("for_target_juxtaposed")
        << QStringLiteral("for k v in x: pass\n")
        << QStringLiteral("invalid syntax")
        << 1 << 7;
    // A line cut short after a ':': Python fails at the ':' after what no annotation can
    // follow, and at the line's end after a name.
    QTest::newRow("colon_after_call")
        << QStringLiteral("def __init__(self):\n    it__(self):\n")
        << QStringLiteral("invalid syntax") << 2 << 15;
    // The column is the colon itself, 6, while the name in the next row can take an annotation and
    // fails one column after its colon, where the type is missing.
    QTest::newRow("colon_after_expression")
        << QStringLiteral("a + 1:\n") << QStringLiteral("invalid syntax") << 1 << 6;
    QTest::newRow("colon_after_name")
        << QStringLiteral("x:\n") << QStringLiteral("invalid syntax") << 1 << 3;
    QTest::newRow("double_starred_group")
        << QStringLiteral("x = (**a)\n")
        << QStringLiteral("cannot use double starred expression here") << 1 << 6;
    // Next to other elements the special message does not apply and the error is a general one at
    // the stars.
    QTest::newRow("double_starred_in_tuple")
        << QStringLiteral("(**a, b)\n") << QStringLiteral("invalid syntax") << 1 << 2;
    // A token the tokenizer cannot read where the parser expects a given one: the
    // tokenizer's error comes first.
    const QString continuation =
        QStringLiteral("unexpected character after line continuation character");
    // The column is one past the backslash, which is the sixth character. In each of these three
    // rows the parser expected a certain token, yet the message is not that this token is missing.
    QTest::newRow("continuation_before_parameters")
        << QStringLiteral("def f\\ (x):\n    pass\n") << continuation << 1 << 7;
    QTest::newRow("continuation_before_colon")
        << QStringLiteral("if x\\ :\n    pass\n") << continuation << 1 << 6;
    QTest::newRow("continuation_after_key")
        << QStringLiteral("d = {1 \\ : 2}\n") << continuation << 1 << 9;
    // Parameter lists stand in parentheses, so a default or an annotation followed by another name
    // gets the comma hint at the default or annotation, not at the parameter's name. A lambda has
    // no such parentheses, and its row gives a plain error at b.
    QTest::newRow("forgot_comma_after_default")
        << QStringLiteral("def f(a=[] b): pass\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?") << 1 << 9;
    QTest::newRow("forgot_comma_after_annotation")
        << QStringLiteral("def f(a: int b): pass\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?") << 1 << 10;
    QTest::newRow("forgot_comma_after_default_on_next_line")
        << QStringLiteral("def f(a,\n    b = []\n    c, d=1):\n    pass\n")
        << QStringLiteral("invalid syntax. Perhaps you forgot a comma?") << 2 << 9;
    QTest::newRow("lambda_default_juxtaposed")
        << QStringLiteral("lambda a=1 b: 0\n") << QStringLiteral("invalid syntax") << 1 << 12;
    // The hint is about d, the name right before the "=", at column 9. The pair without a comma
    // earlier in the line is passed over.
    QTest::newRow("juxtaposed_in_tuple_then_assignment")
        << QStringLiteral("a, b c, d = e\n")
        << QStringLiteral("invalid syntax. Maybe you meant '==' or ':=' instead of '='?") << 1
        << 9;
    // The attribute before "=" starts at column 6, which is also where the second of the two
    // adjacent names stands.
    QTest::newRow("juxtaposed_in_tuple_then_attribute_assignment")
        << QStringLiteral("a, b c.d = e\n")
        << QStringLiteral("cannot assign to attribute here. Maybe you meant '==' instead of '='?")
        << 1 << 6;
    // Once a first "=" has been read, the later one earns no hint and the error is the name c at
    // column 10. The same holds for a pair that starts the statement, next.
    QTest::newRow("juxtaposed_in_assigned_tuple")
        << QStringLiteral("x = a, b c = e\n") << QStringLiteral("invalid syntax") << 1 << 10;
    QTest::newRow("juxtaposed_before_assignment")
        << QStringLiteral("b c = e\n") << QStringLiteral("invalid syntax") << 1 << 3;
    // After a plain name as target, the missing colon is named. After a call in that place, in the
    // next row, the message is the general one.
    QTest::newRow("with_target_without_colon")
        << QStringLiteral("with open(s, 'rb') as f\n    pass\n") << QStringLiteral("expected ':'")
        << 1 << 24;
    QTest::newRow("with_call_target_without_colon")
        << QStringLiteral("with a as f()\n    pass\n") << QStringLiteral("invalid syntax") << 1 << 14;
    // A `match` statement, refused where Python has read it whole: at the token that closes
    // its block.
    const QString matching =
        QStringLiteral("Pattern matching is only supported in Python 3.10 and greater");
    // With no token after the block, the position is the end of the last line: eight spaces and
    // "pass" make twelve characters, so column 13. A missing final line feed changes nothing, as
    // the last of these rows shows.
    QTest::newRow("match_at_end_of_text")
        << QStringLiteral("match x:\n    case 1:\n        pass\n") << matching << 3 << 13;
    QTest::newRow("match_then_statement")
        << QStringLiteral("match x:\n    case 1:\n        pass\ny = 2\n") << matching << 4 << 0;
    // The dedent that closes the match goes back to the function's block, so the column is 4 and
    // not 0.
    QTest::newRow("match_nested")
        << QStringLiteral("def f():\n    match x:\n        case 1:\n            pass\n"
                          "    return 1\n")
        << matching << 5 << 4;
    QTest::newRow("match_nested_at_end")
        << QStringLiteral("def f():\n    match x:\n        case 1:\n            pass\n")
        << matching << 4 << 17;
    // One line ends several blocks here, and the position is still the width of that line's
    // indentation, 0.
    QTest::newRow("match_two_blocks_closed")
        << QStringLiteral("class A:\n    def f():\n        match x:\n            case 1:\n"
                          "                pass\ny = 1\n")
        << matching << 6 << 0;
    QTest::newRow("match_blank_lines_after")
        << QStringLiteral("match x:\n    case 1:\n        pass\n\n\n# c\nz = 1\n") << matching
        << 7 << 0;
    QTest::newRow("match_two_cases")
        << QStringLiteral("match x:\n    case 1:\n        pass\n    case _:\n        y = 2\n"
                          "z = 3\n")
        << matching << 6 << 0;
    QTest::newRow("match_inline_case")
        << QStringLiteral("match x:\n    case 1: pass\nz = 3\n") << matching << 3 << 0;
    // As with the parenthesized with, a comment on the last line counts: it ends at column 17 and
    // the error is at 18.
    QTest::newRow("match_comment_at_end")
        << QStringLiteral("match x:\n    case 1:\n        pass  # c\n") << matching << 3 << 18;
    QTest::newRow("match_no_final_newline")
        << QStringLiteral("match x:\n    case 1:\n        pass") << matching << 3 << 13;
    // An operand that cannot start where two expressions stand side by side: Python reads
    // no hint there.
    QTest::newRow("lambda_juxtaposed")
        << QStringLiteral("a lambda\n") << QStringLiteral("invalid syntax") << 1 << 3;
    // A lambda cannot directly follow an operand in these statements, and the report names the
    // word itself, here at column 6, whatever statement is around it.
    QTest::newRow("lambda_juxtaposed_if")
        << QStringLiteral("if a lambda:\n    pass\n") << QStringLiteral("invalid syntax")
        << 1 << 6;
    QTest::newRow("lambda_juxtaposed_assign")
        << QStringLiteral("x = 1 lambda\n") << QStringLiteral("invalid syntax") << 1 << 7;
    QTest::newRow("lambda_juxtaposed_return")
        << QStringLiteral("return a lambda\n") << QStringLiteral("invalid syntax") << 1 << 10;
    QTest::newRow("lambda_juxtaposed_del")
        << QStringLiteral("del a lambda\n") << QStringLiteral("invalid syntax") << 1 << 7;
    QTest::newRow("lambda_juxtaposed_parameters")
        << QStringLiteral("a lambda x=1\n") << QStringLiteral("invalid syntax") << 1 << 3;
    QTest::newRow("byte_order_mark_in_text")
        << QChar(0xFEFF) + QStringLiteral("x = 1\n")
        << QStringLiteral("invalid non-printable character U+FEFF")
        << 1 << 1;
}

void TestParser::rejected()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);
    const std::string text = source.toStdString();
    const py::ParseResult result = py::parseModule(text);
    // The verdict is checked first because the error is read right after it, and an accepted text
    // has none.
    QVERIFY2(!result.ok(), "accepted");
    // Message, line and column are compared one by one, so a failure shows which of them changed.
    QCOMPARE(QString::fromStdString(result.error->message), message);
    QCOMPARE(result.error->line, line);
    QCOMPARE(result.error->column, column);
}

// Syntax of later Pythons, which ast.parse refuses under feature_version=(3, 8), and
// errors inside f-string fields: only the verdict is checked (see deliberateDifferences
// for the positions).
void TestParser::refusedNewerSyntax_data()
{
    // One column is enough: the rows hold texts, and the test asks for nothing but a refusal.
    QTest::addColumn<QString>("source");

    QTest::newRow("match_statement") << QStringLiteral("match x:\n    case 1:\n        pass\n");
    QTest::newRow("except_star") << QStringLiteral("try:\n    pass\nexcept* E:\n    pass\n");
    QTest::newRow("parenthesized_with_items")
        << QStringLiteral("with (a as b, c as d,):\n    pass\n");
    QTest::newRow("parenthesized_with_expression") << QStringLiteral("with (a + b):\n    pass\n");
    // The four f-string rows make sure that fields are parsed and not skipped as text; the last
    // one has its error two strings deep.
    QTest::newRow("fstring_juxtaposed") << QStringLiteral("f'{a b}'\n");
    QTest::newRow("fstring_starred") << QStringLiteral("f'{*a}'\n");
    QTest::newRow("fstring_unmatched") << QStringLiteral("x = f'{)}'\n");
    QTest::newRow("fstring_nested_error") << QStringLiteral("f'{f\"{a b}\"}'\n");
}

void TestParser::refusedNewerSyntax()
{
    QFETCH(QString, source);
    const std::string text = source.toStdString();
    QVERIFY(!py::parseModule(text).ok());
}

// Deep nesting of every recursive form: fine up to a modest depth, and a clean syntax
// error past the parser's bound instead of a stack overflow.
void TestParser::nesting_data()
{
    // A row's text is the prefix repeated "depth" times, a single x, and the suffix repeated as
    // often: "f(" and ")" at depth 2 give f(f(x)).
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("ok");

    const QString none;
    // Chains without brackets are accepted at 900, under the bound of 1000 levels;
    // deliberateDifferences_data() shows where refusal starts.
    QTest::newRow("unary_900") << QStringLiteral("-") << none << 900 << true;
    QTest::newRow("not_900") << QStringLiteral("not ") << none << 900 << true;
    QTest::newRow("lambda_450") << QStringLiteral("lambda: ") << none << 450 << true;
    QTest::newRow("conditional_450") << QStringLiteral("a if b else ") << none << 450 << true;
    QTest::newRow("power_900") << QStringLiteral("2**") << none << 900 << true;
    QTest::newRow("parentheses_199") << QStringLiteral("(") << QStringLiteral(")") << 199 << true;
    QTest::newRow("subscripts_199") << QStringLiteral("a[") << QStringLiteral("]") << 199 << true;
    QTest::newRow("calls_199") << QStringLiteral("f(") << QStringLiteral(")") << 199 << true;
    // Errors whose message reads the expression after the failing one: each level fails
    // and reads the next, once.
    QTest::newRow("displays_juxtaposed_60") << QStringLiteral("{a ") << QStringLiteral("}") << 60
                                            << false;
    // At depth 60, a reader that went through the next level twice on each level would take 2 to
    // the power of 60 readings, so this row finishes only while one reading per level is kept.
    QTest::newRow("not_displays_60") << QStringLiteral("not {a ") << QStringLiteral("}") << 60
                                     << false;
    QTest::newRow("display_assignments_60") << QStringLiteral("{a = ") << QStringLiteral("}")
                                            << 60 << false;
    QTest::newRow("lambdas_juxtaposed_1000") << QStringLiteral("lambda x=1 ") << none << 1000
                                             << false;
    // From here on the depth is a hundred times the bound. Without the bound, recursion this deep
    // would use up the stack and end the test program instead of returning an error.
    QTest::newRow("unary_100000") << QStringLiteral("-") << none << 100000 << false;
    QTest::newRow("not_100000") << QStringLiteral("not ") << none << 100000 << false;
    QTest::newRow("lambda_100000") << QStringLiteral("lambda: ") << none << 100000 << false;
    QTest::newRow("conditional_100000") << QStringLiteral("a if b else ") << none << 100000
                                        << false;
    QTest::newRow("power_100000") << QStringLiteral("2**") << none << 100000 << false;
    // This prefix alternates two recursive forms, so both have to count towards the same bound.
    QTest::newRow("await_unary_100000") << QStringLiteral("await -") << none << 100000 << false;
    QTest::newRow("parentheses_100000") << QStringLiteral("(") << QStringLiteral(")") << 100000
                                        << false;
}

void TestParser::nesting()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(int, depth);
    QFETCH(bool, ok);
    const std::string text =
        (prefix.repeated(depth) + QStringLiteral("x") + suffix.repeated(depth)).toStdString()
        + "\n";
    const py::ParseResult result = py::parseModule(text);
    QCOMPARE(result.ok(), ok);
    // The error may be read only on a refused row; on an accepted one there is none.
    if (!ok)
        QCOMPARE(result.error->line, 1);
}

// Deliberate differences from python3's ast.parse, each with its reason. The test checks
// that we still behave as the row says.
void TestParser::deliberateDifferences_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("ours");  // our verdict: "ok" or "<line>:<column> <message>"

    // Python accepts up to ~3000 levels of nesting and then fails with RecursionError or
    // MemoryError (not a SyntaxError). We stop at 1000 levels with a syntax error, so that
    // the stack stays small even under AddressSanitizer and in the GUI thread.
    QTest::newRow("unary_1500") << QStringLiteral("-").repeated(1500) + QStringLiteral("x")
                                << QStringLiteral("1:1000 too many nested expressions");
    // The position shows the bound at work: 999 prefixes of four characters fill columns 1 to
    // 3996, so column 3997 is the start of the thousandth "not".
    QTest::newRow("not_1500") << QStringLiteral("not ").repeated(1500) + QStringLiteral("x")
                              << QStringLiteral("1:3997 too many nested expressions");
    // The prefix has eight characters, so 1000 of them fill 8000 columns and the refusal is at the
    // lambda after them, one later than in the rows above.
    QTest::newRow("lambda_1500")
        << QStringLiteral("lambda: ").repeated(1500) + QStringLiteral("x")
        << QStringLiteral("1:8001 too many nested expressions");
    // Python parses a `match` statement and only then refuses it for 3.8 (or reports an
    // error inside its patterns first). We know it by its shape, `match <subject>:` and an
    // indented block opening with `case`, and refuse it where Python does; we read no
    // patterns.
    QTest::newRow("match_pattern_error")
        << QStringLiteral("match x:\n    case 1 +:\n        pass\n")
        << QStringLiteral("3:13 Pattern matching is only supported in Python 3.10 and greater");
    // At a statement cut short at the end of the text, Python places "invalid syntax" at
    // column 0 of the last line; we stand at the end of what was read.
    QTest::newRow("decorator_at_end")
        << QStringLiteral("x = 1\n\n@dep")
        << QStringLiteral("3:5 invalid syntax");
    // Python refuses a text holding a NUL character before reading a token and names no
    // place; we name the first NUL's, so the editor and the check tool can point at it.
    QTest::newRow("nul_position")
        << QStringLiteral("x = 1\ny = ") + QChar(0) + QStringLiteral(" 2\n")
        << QStringLiteral("2:5 source code cannot contain null bytes");
}

void TestParser::deliberateDifferences()
{
    QFETCH(QString, source);
    QFETCH(QString, ours);
    const std::string text = source.toStdString();
    // The row fixes position and message together, so a change of either has to be made in the
    // table as well.
    QCOMPARE(describe(py::parseModule(text)), ours);
}

// The recovering parse gives the exact parse's tree on every valid text...
void TestParser::recoveringKeepsValidTrees()
{
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    const std::string text = source.toStdString();
    const py::ParseResult result = py::parseModuleRecovering(text);
    QVERIFY2(result.ok(), qPrintable(describe(result)));
    // The flag on the tree tells the two outcomes apart: it stays false when nothing had to be
    // recovered.
    QVERIFY(!result.tree.recovered);
    QCOMPARE(outline(result.tree), expected);
}

// ...and past a first error, the same tree of every line after it: lines skipped as failing
// for certain (by their tokens alone) never include a valid one.
void TestParser::recoveringBehindBrokenLine()
{
    QFETCH(QString, source);
    for (const char *broken : {"x = $\n", "a b\n", "x = = 1\n", "def\n", "lambda\n"}) {
        const std::string text = broken + source.toStdString();
        const py::ParseResult recovering = py::parseModuleRecovering(text);
        // An empty line takes the place of the broken one, which keeps the line numbers of both
        // trees equal without adjusting them.
        const py::ParseResult valid = py::parseModule("\n" + source.toStdString());
        QVERIFY(!recovering.ok());
        // Equal outlines mean that the broken line left no node behind and that no statement after
        // it was lost, moved or marked as recovered.
        QCOMPARE(outline(recovering.tree), outline(valid.tree));
    }
}

// ...and the exact parse's error on every broken one, with a tree of sound shape.
void TestParser::recoveringKeepsErrors()
{
    QFETCH(QString, source);
    const std::string text = source.toStdString();
    const py::ParseResult result = py::parseModuleRecovering(text);
    // The comparison is with a fresh exact parse and not with the row's columns, so it covers the
    // first error in full: position and message.
    QCOMPARE(describe(result), describe(py::parseModule(text)));
    QVERIFY(result.tree.recovered);
    // The shape check returns an empty string for a sound tree and a description of the problem
    // otherwise, which a failure then prints.
    QCOMPARE(QString::fromStdString(py::treeShapeProblem(result.tree)), QString());
}

// Broken texts, one row per kind of break that typing leaves: the first error as the exact
// parse reports it, and the outline of what recovery keeps. Most rows break a method above
// or inside a class whose other methods must survive at their lines.
void TestParser::recovered_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("expected");

    // This two-line method follows the break in most rows. It shows that recovery went on, and its
    // line numbers show that no line was lost: behind four lines it must print as 5-6.
    const QString methodB = QStringLiteral("    def b(self):\n        z = 3\n");
    QTest::newRow("unclosed_call_above_method")
        << QStringLiteral("class A:\n    def a(self):\n        x = foo(1,\n\n") + methodB
        << QStringLiteral("3:16 '(' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 a body=0 recovered"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    QTest::newRow("unclosed_call_then_assignment")
        << QStringLiteral("class A:\n    def a(self):\n        x = foo(1,\n        y = 2\n")
               + methodB
        << QStringLiteral("3:16 '(' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    QTest::newRow("unclosed_list")
        << QStringLiteral("class A:\n    def a(self):\n        x = [1,\n") + methodB
        << QStringLiteral("3:13 '[' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-5 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 a body=0 recovered"),
               QStringLiteral("1 FunctionDef 4-5 b body=1"),
               QStringLiteral("2 Assign 5-5 targets=z"),
           };
    // At top level the broken statement leaves no trace in the outline: the class is whole, so it
    // is not marked.
    QTest::newRow("unclosed_dict_before_class")
        << QStringLiteral("d = {1: 2,\nclass B:\n    def m(self):\n        q = 1\n")
        << QStringLiteral("1:5 '{' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 2-4 B body=1"),
               QStringLiteral("1 FunctionDef 3-4 m body=1"),
               QStringLiteral("2 Assign 4-4 targets=q"),
           };
    // A line that continues the bracket (no statement's start) is swallowed with it; a
    // sync line further left ends it and the blocks it stands left of.
    QTest::newRow("unclosed_call_two_levels_in")
        << QStringLiteral("class A:\n    def a(self):\n        def inner():\n"
                          "            f(1,\n            2,\n")
               + methodB
        << QStringLiteral("4:14 '(' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-7 A body=2"),
               QStringLiteral("1 FunctionDef 2-5 a body=1"),
               QStringLiteral("2 FunctionDef 3-5 inner body=0 recovered"),
               QStringLiteral("1 FunctionDef 6-7 b body=1"),
               QStringLiteral("2 Assign 7-7 targets=z"),
           };
    // The name is known although the parameters are not finished, so the method is kept, without a
    // body and marked. The next "def" ends the open parenthesis and is not taken for a parameter.
    QTest::newRow("def_open_parameters")
        << QStringLiteral("class A:\n    def new(self,\n") + methodB
        << QStringLiteral("2:12 '(' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=2"),
               QStringLiteral("1 FunctionDef 2-2 new body=0 recovered"),
               QStringLiteral("1 FunctionDef 3-4 b body=1"),
               QStringLiteral("2 Assign 4-4 targets=z"),
           };
    // A missing colon costs nothing but the mark: the indented lines below still become the
    // method's body.
    QTest::newRow("def_without_colon")
        << QStringLiteral("class A:\n    def a(self)\n        x = 1\n") + methodB
        << QStringLiteral("2:16 expected ':'")
        << QStringList{
               QStringLiteral("0 ClassDef 1-5 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 a body=1 recovered"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("1 FunctionDef 4-5 b body=1"),
               QStringLiteral("2 Assign 5-5 targets=z"),
           };
    // The next method stands at the same indentation, so it becomes a sibling and not the missing
    // body. The method without one is kept with body=0.
    QTest::newRow("def_without_body")
        << QStringLiteral("class A:\n    def a(self):\n") + methodB
        << QStringLiteral("3:5 expected an indented block after function definition on line 2")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=2"),
               QStringLiteral("1 FunctionDef 2-2 a body=0 recovered"),
               QStringLiteral("1 FunctionDef 3-4 b body=1"),
               QStringLiteral("2 Assign 4-4 targets=z"),
           };
    QTest::newRow("def_without_body_at_end")
        << QStringLiteral("class A:\n") + methodB + QStringLiteral("    def a(self):\n")
        << QStringLiteral("4:17 expected an indented block after function definition on line 4")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 b body=1"),
               QStringLiteral("2 Assign 3-3 targets=z"),
               QStringLiteral("1 FunctionDef 4-4 a body=0 recovered"),
           };
    // Without a name there is no definition to keep, so the statement is dropped and the mark goes
    // to the class around it, whose count is 1.
    QTest::newRow("def_keyword_alone")
        << QStringLiteral("class A:\n    def\n") + methodB
        << QStringLiteral("2:8 invalid syntax")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=1 recovered"),
               QStringLiteral("1 FunctionDef 3-4 b body=1"),
               QStringLiteral("2 Assign 4-4 targets=z"),
           };
    // Two letters of a name are enough: compared with the row above, the method now has a node,
    // and the mark is on it instead of on the class.
    QTest::newRow("def_name_only")
        << QStringLiteral("class A:\n    def ne\n") + methodB
        << QStringLiteral("2:11 expected '('")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=2"),
               QStringLiteral("1 FunctionDef 2-2 ne body=0 recovered"),
               QStringLiteral("1 FunctionDef 3-4 b body=1"),
               QStringLiteral("2 Assign 4-4 targets=z"),
           };
    // A class header without its colon keeps its block as a function does, and the method inside
    // is not marked.
    QTest::newRow("class_without_colon")
        << QStringLiteral("class A(Base)\n    def a(self):\n        x = 1\n")
        << QStringLiteral("1:14 expected ':'")
        << QStringList{
               QStringLiteral("0 ClassDef 1-3 A body=1 recovered"),
               QStringLiteral("1 FunctionDef 2-3 a body=1"),
               QStringLiteral("2 Assign 3-3 targets=x"),
           };
    QTest::newRow("assignment_without_value")
        << QStringLiteral("class A:\n    def a(self):\n        x = \n        y = 2\n") + methodB
        << QStringLiteral("3:13 invalid syntax")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    QTest::newRow("expression_cut_short")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1 +\n        y = 2\n")
        << QStringLiteral("3:16 invalid syntax")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=1"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
           };
    // The line that is indented too far joins the block it stands in and opens no level of its
    // own, so three assignments print side by side. The method carries the mark, though no
    // statement was lost.
    QTest::newRow("unexpected_indent")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1\n            y = 2\n"
                          "        w = 4\n")
               + methodB
        << QStringLiteral("4:12 unexpected indent")
        << QStringList{
               QStringLiteral("0 ClassDef 1-7 A body=2"),
               QStringLiteral("1 FunctionDef 2-5 a body=3 recovered"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("2 Assign 5-5 targets=w"),
               QStringLiteral("1 FunctionDef 6-7 b body=1"),
               QStringLiteral("2 Assign 7-7 targets=z"),
           };
    // Between two levels, a line stays in the block it has not left.
    QTest::newRow("unindent_between_levels")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1\n      y = 2\n") + methodB
        << QStringLiteral("4:12 unindent does not match any outer indentation level")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=2 recovered"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    // A tab where the block uses spaces is an error for Python, but the line is kept in the method
    // it follows. The method's end line of 4 shows that it was not moved out.
    QTest::newRow("tabs_and_spaces")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1\n\ty = 2\n") + methodB
        << QStringLiteral("4:1 inconsistent use of tabs and spaces in indentation")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=2 recovered"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    // The broken statement is dropped whole: the valid beginning "x = 1" does not survive as an
    // assignment.
    QTest::newRow("stray_token")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1 $ 2\n        y = 2\n")
               + methodB
        << QStringLiteral("3:15 invalid syntax")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    QTest::newRow("invalid_character")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1 \u00b7 2\n        y = 2\n")
        << QStringLiteral("3:15 invalid character '\u00b7' (U+00B7)")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=1"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
           };
    QTest::newRow("unterminated_string")
        << QStringLiteral("class A:\n    def a(self):\n        x = 'abc\n        y = 2\n")
               + methodB
        << QStringLiteral("3:13 unterminated string literal (detected at line 3)")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-4 a body=1 recovered"),
               QStringLiteral("2 Assign 4-4 targets=y"),
               QStringLiteral("1 FunctionDef 5-6 b body=1"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    // The rest of the text is the string's: what stands before it is kept.
    QTest::newRow("unterminated_triple_quoted_string")
        << QStringLiteral("class A:\n    def a(self):\n        x = 1\n    def b(self):\n"
                          "        s = '''abc\n        z = 3\n")
        << QStringLiteral("5:13 unterminated triple-quoted string literal (detected at line 6)")
        << QStringList{
               QStringLiteral("0 ClassDef 1-5 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 a body=1"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("1 FunctionDef 4-5 b body=0 recovered"),
           };
    // A docstring being typed pairs its quotes with the next docstring's; the string ends
    // before the definition it swallowed.
    QTest::newRow("docstring_left_open")
        << QStringLiteral("class A:\n    def a(self):\n        \"\"\"Ty\n    def b(self):\n"
                          "        \"\"\"Doc of b.\"\"\"\n        z = 3\n")
        << QStringLiteral("5:21 unterminated triple-quoted string literal (detected at line 6)")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=2"),
               QStringLiteral("1 FunctionDef 2-3 a body=0 recovered"),
               QStringLiteral("1 FunctionDef 4-6 b body=2 doc=\"\"\"Doc of b.\"\"\""),
               QStringLiteral("2 Expr 5-5"),
               QStringLiteral("2 Assign 6-6 targets=z"),
           };
    // The mark is on the innermost statement that was broken, the If, and the function around it
    // stays unmarked with both of its statements.
    QTest::newRow("if_without_colon")
        << QStringLiteral("class A:\n    def a(self):\n        if x\n            y = 1\n"
                          "        w = 2\n")
        << QStringLiteral("3:13 expected ':'")
        << QStringList{
               QStringLiteral("0 ClassDef 1-5 A body=1"),
               QStringLiteral("1 FunctionDef 2-5 a body=2"),
               QStringLiteral("2 If 3-4 recovered"),
               QStringLiteral("3 Assign 4-4 targets=y"),
               QStringLiteral("2 Assign 5-5 targets=w"),
           };
    QTest::newRow("else_header_broken")
        << QStringLiteral("def f():\n    if x:\n        y = 1\n    else x:\n        w = 2\n"
                          "    v = 3\n")
        << QStringLiteral("4:10 expected ':'")
        << QStringList{
               QStringLiteral("0 FunctionDef 1-6 f body=2"),
               QStringLiteral("1 If 2-5 recovered"),
               QStringLiteral("2 Assign 3-3 targets=y"),
               QStringLiteral("2 Assign 5-5 targets=w"),
               QStringLiteral("1 Assign 6-6 targets=v"),
           };
    QTest::newRow("try_without_handlers")
        << QStringLiteral("def f():\n    try:\n        y = 1\n    v = 2\n")
        << QStringLiteral("4:5 expected 'except' or 'finally' block")
        << QStringList{
               QStringLiteral("0 FunctionDef 1-4 f body=2"),
               QStringLiteral("1 Try 2-3 recovered"),
               QStringLiteral("2 Assign 3-3 targets=y"),
               QStringLiteral("1 Assign 4-4 targets=v"),
           };
    // The decorator has no node to carry a mark, so the class gets it. The method below is whole:
    // its "def" ends the open parenthesis.
    QTest::newRow("decorator_unclosed")
        << QStringLiteral("class A:\n    @prop(\n    def a(self):\n        x = 1\n")
        << QStringLiteral("2:10 '(' was never closed")
        << QStringList{
               QStringLiteral("0 ClassDef 1-4 A body=1 recovered"),
               QStringLiteral("1 FunctionDef 3-4 a body=1"),
               QStringLiteral("2 Assign 4-4 targets=x"),
           };
    // Errors one after another: each is stepped over in turn.
    QTest::newRow("every_def_without_colon")
        << QStringLiteral("class A:\n    def a(self)\n        x = 1\n    def b(self)\n"
                          "        y = 2\n    def c(self)\n")
        << QStringLiteral("2:16 expected ':'")
        << QStringList{
               QStringLiteral("0 ClassDef 1-6 A body=3"),
               QStringLiteral("1 FunctionDef 2-3 a body=1 recovered"),
               QStringLiteral("2 Assign 3-3 targets=x"),
               QStringLiteral("1 FunctionDef 4-5 b body=1 recovered"),
               QStringLiteral("2 Assign 5-5 targets=y"),
               QStringLiteral("1 FunctionDef 6-6 c body=0 recovered"),
           };
}

void TestParser::recovered()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    QFETCH(QStringList, expected);
    const std::string text = source.toStdString();
    const py::ParseResult result = py::parseModuleRecovering(text);
    QCOMPARE(describe(result), error);
    // The row's error is held against the exact parse too, so the table cannot drift away from
    // what the exact parser reports.
    QCOMPARE(describe(py::parseModule(text)), error);
    QVERIFY(result.tree.recovered);
    // The shape is checked before the outline, because outline() walks the tree by its child links
    // and relies on them.
    QCOMPARE(QString::fromStdString(py::treeShapeProblem(result.tree)), QString());
    QCOMPARE(outline(result.tree), expected);
}

// Recovery stays within the exact parser's depth limits.
void TestParser::recoveringNesting()
{
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(int, depth);
    const std::string text =
        (prefix.repeated(depth) + QStringLiteral("x") + suffix.repeated(depth)).toStdString()
        + "\n";
    const py::ParseResult result = py::parseModuleRecovering(text);
    // The recovering parse must give the same verdict at each depth, the deepest rows included,
    // where it meets the bound and then has to go on without exceeding the stack.
    QCOMPARE(describe(result), describe(py::parseModule(text)));
    QCOMPARE(QString::fromStdString(py::treeShapeProblem(result.tree)), QString());
}

// Texts broken everywhere: recovery goes through them in one pass (its cost is measured by
// `nuvrel-bench recover`), keeping the first error and a tree of sound shape.
void TestParser::recoveringStress_data()
{
    // The source is a byte array because the random rows hold bytes that are no valid text.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("definitions");  // how many recovery keeps, or -1: not counted

    QByteArray noColons;
    // Each of the 2000 rounds adds a class and a method whose header has no colon. Both have a
    // name and are kept, which makes the expected 4000.
    for (int i = 0; i < 2000; ++i)
        noColons += "class C" + QByteArray::number(i) + ":\n    def m(self)\n        x = 1\n";
    QTest::newRow("every_def_without_colon") << noColons << 4000;
    QTest::newRow("unclosed_brackets") << QByteArray("f(\n").repeated(10000) << 0;
    // Each line starts a statement that breaks off in an open bracket, so recovery has 10000
    // errors to step over and no definition to find.
    QTest::newRow("unclosed_bracket_on_every_line")
        << QByteArray("x = f(\n").repeated(10000) << 0;
    // There is no line feed here: the whole text is one line of opening brackets.
    QTest::newRow("open_parentheses") << QByteArray("(").repeated(10000) << 0;
    QTest::newRow("names_side_by_side") << QByteArray("a b\n").repeated(10000) << 0;
    QTest::newRow("operators_side_by_side") << QByteArray("x = = 1\n").repeated(10000) << 0;
    // A "def" without a name gives no node, so 10000 of them count as 0, as in the row
    // def_keyword_alone.
    QTest::newRow("defs_without_name") << QByteArray("def (\n").repeated(10000) << 0;
    QByteArray indented;
    // The indentation climbs by four spaces from 0 to 356 and falls back to 0 after 90 lines, so
    // blocks are opened in long stairs and then closed all at once.
    for (int i = 0; i < 10000; ++i)
        indented += QByteArray(4 * (i % 90), ' ') + "def f(\n";
    QTest::newRow("open_defs_indented") << indented << -1;
    QByteArray random(1 << 20, '\0');
    // The fixed seed gives the same megabyte on each run, so a failure can be repeated.
    QRandomGenerator generator(21);
    for (char &c : random)
        c = char(generator.bounded(256));
    QTest::newRow("random_bytes") << random << -1;
    QByteArray characters = random;
    // The literal holds 30 characters and the remainder is 0 to 29, so the terminating zero is not
    // picked; adding a character means changing the 30. The cast to uchar keeps the index from
    // going negative where char is signed.
    for (char &c : characters)
        c = "()[]{}:=,.'\"\\#@ \n\tabdeficlsx01"[uchar(c) % 30];
    QTest::newRow("random_python_characters") << characters << -1;
}

void TestParser::recoveringStress()
{
    QFETCH(QByteArray, source);
    QFETCH(int, definitions);
    // The length is passed explicitly, as random bytes include zeros and a C string would stop at
    // the first one.
    const std::string_view text(source.constData(), size_t(source.size()));
    const py::ParseResult result = py::parseModuleRecovering(text);
    QCOMPARE(describe(result), describe(py::parseModule(text)));
    QCOMPARE(QString::fromStdString(py::treeShapeProblem(result.tree)), QString());
    if (definitions >= 0) {
        int kept = 0;
        // This reads the flat array of nodes instead of walking the tree, and each match adds 1.
        // Async functions are not counted, and the rows with a fixed count have none.
        for (const py::Node &node : result.tree.nodes)
            kept += node.kind == py::NodeKind::ClassDef || node.kind == py::NodeKind::FunctionDef;
        QCOMPARE(kept, definitions);
    }
}

// Every lexer error the recovering parse steps over, before definitions that must keep
// their lines: each definition recovered stands on the line of its `def` or `class`.
void TestParser::recoveredDefinitionLines_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("expected");  // "<name> <line>" of each definition

    const QByteArray classes = "class B:\n    pass\nclass C:\n    pass\n";
    const QStringList bc{QStringLiteral("B 2"), QStringLiteral("C 4")};
    // Each literal is refused by the tokenizer: a prefix without digits, a digit outside its base,
    // a misplaced underscore, an exponent without digits, a decimal with a leading zero. The
    // literal also serves as the row's name.
    for (const char *number : {"0x", "0b2", "0o", "1_", "0o8", "0b", "0x_", "1e", "09", "1__0"})
        QTest::newRow(number) << QByteArray("x = ") + number + "\n" + classes << bc;
    // The bad number comes last and without a line feed, so the classes before it keep their own
    // lines, 1 and 3.
    QTest::newRow("number_at_end_of_text") << classes + "x = 0x" << QStringList{
        QStringLiteral("B 1"), QStringLiteral("C 3")};
    QTest::newRow("number_in_brackets")
        << QByteArray("x = (0x,\n     1)\n") + "class B:\n    pass\n"
        << QStringList{QStringLiteral("B 3")};
    // The first 18 bytes are the whole class B, nine for its header and nine for its body, so the
    // zero byte follows complete code. It is built with a count because a literal would end at it.
    QTest::newRow("nul_at_end")
        << QByteArray("def a():\n    pass\n") + classes.mid(0, 18) + QByteArray(1, '\0')
        << QStringList{QStringLiteral("a 1"), QStringLiteral("B 3")};
    // The zero byte stands right behind the colon of a header, and the function is still expected,
    // as are both classes after it.
    QTest::newRow("nul_in_first_line")
        << QByteArray("def a():") + QByteArray(1, '\0') + "\n    pass\n" + classes
        << QStringList{QStringLiteral("a 1"), QStringLiteral("B 3"), QStringLiteral("C 5")};
    QTest::newRow("nul_in_middle")
        << QByteArray("def a():\n    pass\nx = 1") + QByteArray(1, '\0') + "\n" + classes
        << QStringList{QStringLiteral("a 1"), QStringLiteral("B 4"), QStringLiteral("C 6")};
    QTest::newRow("invalid_character") << QByteArray("x = $\n") + classes << bc;
    QTest::newRow("unterminated_string") << QByteArray("x = 'abc\n") + classes << bc;
    QTest::newRow("character_after_continuation")
        << QByteArray("x = 1 \\ 2\n") + classes << bc;
    QTest::newRow("unmatched_bracket") << QByteArray("x = 1)\n") + classes << bc;
    QTest::newRow("inconsistent_dedent")
        << QByteArray("if x:\n        a = 1\n    b = 2\n") + "class B:\n    pass\n"
        << QStringList{QStringLiteral("B 4")};
    // A docstring being typed, its closing quotes not yet there: the definitions after it
    // keep their entries, however the quotes pair with those further on.
    const QByteArray methodB = "    def b(self):\n";
    const QByteArray methodC = "    def c(self):\n        pass\n";
    const QStringList abc{QStringLiteral("A 1"), QStringLiteral("a 2"), QStringLiteral("b 4"),
                          QStringLiteral("c 7")};
    QTest::newRow("method_docstring")
        << "class A:\n    def a(self):\n        \"\"\"Doc\n" + methodB
               + "        \"\"\"Return b.\"\"\"\n        return 1\n" + methodC
        << abc;
    // The quotes of b stand on lines of their own, which adds two lines to its docstring: c moves
    // from 7 to 9.
    QTest::newRow("method_docstring_text_on_next_line")
        << "class A:\n    def a(self):\n        \"\"\"\n" + methodB
               + "        \"\"\"\n        Return b.\n        \"\"\"\n        return 1\n" + methodC
        << QStringList{QStringLiteral("A 1"), QStringLiteral("a 2"), QStringLiteral("b 4"),
                       QStringLiteral("c 9")};
    // Nothing later closes the string, so read plainly it would run to the end of the text.
    // Without a docstring b is one line shorter, which puts c on 6.
    QTest::newRow("method_docstring_no_quotes_after")
        << "class A:\n    def a(self):\n        \"\"\"Doc\n" + methodB
               + "        return 1\n" + methodC
        << abc.mid(0, 3) + QStringList{QStringLiteral("c 6")};
    QTest::newRow("single_quotes")
        << "class A:\n    def a(self):\n        '''Doc\n" + methodB
               + "        '''Return b.'''\n        return 1\n" + methodC
        << abc;
    // The prefix of the string must make no difference, neither the f with a field in the text nor
    // the r in the next row.
    QTest::newRow("fstring")
        << "class A:\n    def a(self):\n        f\"\"\"Doc {x}\n" + methodB
               + "        \"\"\"Return b.\"\"\"\n        return 1\n" + methodC
        << abc;
    // The open docstring has a blank line and a second line of text before the next "def", so the
    // string may not simply be ended after its first line: b is on 6 and c on 11.
    QTest::newRow("raw_with_blank_line")
        << "class A:\n    def a(self):\n        r\"\"\"Doc\n\n        more\n" + methodB
               + "        \"\"\"\n        Return b.\n        \"\"\"\n        return 1\n" + methodC
        << QStringList{QStringLiteral("A 1"), QStringLiteral("a 2"), QStringLiteral("b 6"),
                       QStringLiteral("c 11")};
    // With the quotes paired the wrong way, the text of b's docstring is read as code, and its
    // apostrophe would open a further string. The definitions must not depend on that.
    QTest::newRow("apostrophe_in_next_docstring")
        << "class A:\n    def a(self):\n        \"\"\"Doc\n" + methodB
               + "        \"\"\"Return b's value.\"\"\"\n        return 1\n" + methodC
        << abc;
    // The open string belongs to the class and not to a method, so b has to come out as the first
    // thing in the class, and the class after it at top level.
    QTest::newRow("class_docstring")
        << QByteArray("class A:\n    \"\"\"Class doc\n\n") + methodB
               + "        \"\"\"Return b.\"\"\"\n        return 1\n\nclass B:\n    pass\n"
        << QStringList{QStringLiteral("A 1"), QStringLiteral("b 4"), QStringLiteral("B 8")};
    // Here the string opens the text, and the import below it is swallowed as well. Both
    // definitions that follow have docstrings of their own for the quotes to pair with.
    QTest::newRow("module_docstring")
        << QByteArray("\"\"\"Module doc\nimport os\n\ndef f():\n    \"\"\"Doc of f.\"\"\"\n"
                      "    return 1\n\nclass C:\n    \"\"\"Doc of C.\"\"\"\n")
        << QStringList{QStringLiteral("f 4"), QStringLiteral("C 8")};
    QByteArray everyLine;
    QStringList everyLineDefinitions;
    for (int i = 0; i < 50; ++i) {
        everyLine += "def (\nclass K" + QByteArray::number(i) + ":\n    x = 0b2\n";
        everyLineDefinitions << QStringLiteral("K%1 %2").arg(i).arg(3 * i + 2);
    }
    QTest::newRow("broken_every_other_line") << everyLine << everyLineDefinitions;
}

void TestParser::recoveredDefinitionLines()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, expected);
    const std::string_view text(source.constData(), size_t(source.size()));
    const py::ParseResult result = py::parseModuleRecovering(text);
    // This guards the rows themselves: a text that happened to be valid would test nothing about
    // recovery.
    QVERIFY(!result.ok());
    QCOMPARE(describe(result), describe(py::parseModule(text)));
    QCOMPARE(QString::fromStdString(py::treeShapeProblem(result.tree)), QString());
    QStringList definitions;
    // The definitions are listed in the order of the node array and compared without sorting, so
    // the expected lists also fix that order: a class before its methods, and methods from top to
    // bottom.
    for (const py::Node &node : result.tree.nodes) {
        if (node.kind == py::NodeKind::ClassDef || node.kind == py::NodeKind::FunctionDef)
            definitions << QStringLiteral("%1 %2")
                               .arg(QString::fromStdString(result.tree.nameOf(node)))
                               .arg(node.line);
    }
    QCOMPARE(definitions, expected);
}

// This main creates a QCoreApplication and no GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestParser)
#include "test_parser.moc"
