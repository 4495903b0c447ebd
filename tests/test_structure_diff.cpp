// The structural difference of two texts: identities, the added/removed/changed rules, the
// order of the changes, and sides without structure.

#include "compare/structure_diff.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace analysis;

namespace {

// One line per change (StructuralChange::describe), preceded by one line per failed side:
// "old: syntax: MESSAGE (line L, column C)" or "new: read: REASON".
QStringList describe(const StructureDiff &diff)
{
    QStringList lines;
    // Adds nothing for a side without an error, so a pair of readable texts yields the change
    // lines alone. It captures `lines` by reference and must not outlive this function.
    auto side = [&lines](const char *name, const std::optional<SideError> &error) {
        if (!error)
            return;
        // The three values go in through one arg() call, which substitutes in a single pass: a
        // `%1` inside the message stays as it is. Chained calls would fill it in.
        QString line = QStringLiteral("%1: %2: %3")
                           .arg(QLatin1String(name), sideErrorKindName(error->kind),
                                error->message);
        // The position is appended for syntax errors alone. A read error has no line or column,
        // and where a place is known its message already holds it, as in "byte offset 3".
        if (error->kind == SideErrorKind::Syntax)
            line += QStringLiteral(" (line %1, column %2)").arg(error->line).arg(error->column);
        lines << line;
    };
    // Old before new, whichever failed: the rows with two failed sides expect this order.
    side("old", diff.oldError);
    side("new", diff.newError);
    // The changes are not sorted here, so comparing the result with an expected list also checks
    // the order in which the diff gives them.
    for (const StructuralChange &change : diff.changes)
        lines << change.describe();
    return lines;
}

// `|` stands for a line feed, so each row of the table reads as one line.
QString code(const char *text)
{
    // "class A:|    pass|" becomes two lines, each ended by a line feed, and `||` leaves an empty
    // line. A sample can therefore hold no `|` of its own, such as a union type or a bitwise or.
    return QString::fromUtf8(text).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

}  // namespace

// QtTest pairs the slots by name: `differences` runs once per row that `differences_data` adds,
// and a slot without a `_data` partner runs once. Renaming one of a pair without the other leaves
// its QFETCH calls with no data.
class TestStructureDiff : public QObject {
    Q_OBJECT
private slots:
    void differences_data();
    void differences();
    void changeCarriesPathParts();
    void movesByNesting_data();
    void movesByNesting();
    void unreadableSide_data();
    void unreadableSide();
};

// Each row holds two texts and the complete list of lines expected from them, so an extra change
// fails a row just as a lacking one does. Line numbers count from 1.
void TestStructureDiff::differences_data()
{
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QStringList>("expected");

    const char *base = "class A:|    def f(self):|        x = 1|    def g(self):|        pass|";

    // An empty list stands for no change and also no failed side, as a failure would have added a
    // line.
    QTest::newRow("same text") << code(base) << code(base) << QStringList();
    // The new method and the variable in it are two symbols with a line each. Class A is not
    // reported: gaining a method does not change the class itself.
    QTest::newRow("added method")
        << code(base) << code("class A:|    def f(self):|        x = 1|    def g(self):|"
                              "        pass|    def h(self):|        y = 2|")
        << QStringList{"added Method A.h (new line 6)", "added Variable A.h.y (new line 7)"};
    QTest::newRow("removed method")
        << code(base) << code("class A:|    def g(self):|        pass|")
        << QStringList{"removed Method A.f (old line 2)", "removed Variable A.f.x (old line 3)"};
    QTest::newRow("added class with its members")
        << code("def f():|    pass|") << code("class B:|    def m(self):|        v = 0|"
                                             "def f():|    pass|")
        << QStringList{"added Class B (new line 1)", "added Method B.m (new line 2)",
                       "added Variable B.m.v (new line 3)"};
    // An empty text is a valid side without definitions, not a failed one, so all of A is removed,
    // in line order with the members after their class.
    QTest::newRow("removed class")
        << code(base) << code("")
        << QStringList{"removed Class A (old line 1)", "removed Method A.f (old line 2)",
                       "removed Variable A.f.x (old line 3)", "removed Method A.g (old line 4)"};
    // The bodies differ (`pass` against `return 1`), so the two do not pair as a rename. The
    // removed f has no kept neighbour after it and comes after the added g.
    QTest::newRow("added and removed function")
        << code("def f():|    pass|") << code("def g():|    return 1|")
        << QStringList{"added Function g (new line 1)", "removed Function f (old line 1)"};
    // A change in a method's body is reported for the method alone; class A, whose text contains
    // it, stays out of the list.
    QTest::newRow("changed method body")
        << code(base) << code("class A:|    def f(self):|        x = 1|    def g(self):|"
                              "        return 0|")
        << QStringList{"changed Method A.g (old line 4, new line 4)"};
    // The parameters count as part of the method's text. The new parameter `n` is not listed as an
    // added variable.
    QTest::newRow("changed method signature")
        << code(base) << code("class A:|    def f(self, n):|        x = 1|    def g(self):|"
                              "        pass|")
        << QStringList{"changed Method A.f (old line 2, new line 2)"};
    QTest::newRow("changed function")
        << code("def f():|    return 1|") << code("def f():|    return 2|")
        << QStringList{"changed Function f (old line 1, new line 1)"};
    QTest::newRow("changed variable line")
        << code(base) << code("class A:|    def f(self):|        x = 2|    def g(self):|"
                              "        pass|")
        << QStringList{"changed Method A.f (old line 2, new line 2)",
                       "changed Variable A.f.x (old line 3, new line 3)"};
    // The located line is the first `x =` of the method: a later one changing changes the
    // method only.
    QTest::newRow("variable's later assignment is not its line")
        << code("class A:|    def f(self):|        x = 1|        x = 2|")
        << code("class A:|    def f(self):|        x = 1|        x = 3|")
        << QStringList{"changed Method A.f (old line 2, new line 2)"};
    QTest::newRow("repeated variable names")
        << code("class A:|    def f(self):|        x = 1|")
        << code("class A:|    def f(self):|        x = 1|        x = 2|")
        << QStringList{"changed Method A.f (old line 2, new line 2)",
                       "added Variable A.f.x#2 (new line 3)"};
    // The bases are part of the class line, so adding one changes the class. The methods below
    // keep their text and are not mentioned.
    QTest::newRow("changed class line")
        << code(base) << code("class A(Base):|    def f(self):|        x = 1|    def g(self):|"
                              "        pass|")
        << QStringList{"changed Class A (old line 1, new line 1)"};
    // In this filing an attribute has no entry of its own; the attribute names are compared as
    // part of the class, which is reported at its own line.
    QTest::newRow("class attribute added")
        << code("class A:|    x = 1|") << code("class A:|    x = 1|    y = 2|")
        << QStringList{"changed Class A (old line 1, new line 1)"};
    // The same two names in another order still count as a change, so the names are compared as a
    // sequence and not as a set.
    QTest::newRow("class attributes reordered")
        << code("class A:|    x = 1|    y = 2|") << code("class A:|    y = 2|    x = 1|")
        << QStringList{"changed Class A (old line 1, new line 1)"};
    // Attribute names are compared but their values are not: `x = 1` turned into `x = 2` gives
    // nothing, unlike a variable inside a method.
    QTest::newRow("class attribute's value is not its name")
        << code("class A:|    x = 1|") << code("class A:|    x = 2|") << QStringList();
    QTest::newRow("decorator is not the class line")
        << code("class A:|    pass|") << code("@dataclass|class A:|    pass|") << QStringList();
    // The getter and the setter share the name p, so the second is `p#2`. Its line is that of the
    // `def`, 6, and not that of the decorator above it, 5.
    QTest::newRow("repeated method names")
        << code("class A:|    @property|    def p(self):|        return 1|    @p.setter|"
                "    def p(self, v):|        pass|")
        << code("class A:|    @property|    def p(self):|        return 1|    @p.setter|"
                "    def p(self, value):|        pass|")
        << QStringList{"changed Method A.p#2 (old line 6, new line 6)"};
    // Identities count in order: dropping the first `p` leaves the second as `p`.
    QTest::newRow("first of repeated names removed")
        << code("class A:|    def p(self):|        return 1|    def p(self):|        return 2|")
        << code("class A:|    def p(self):|        return 2|")
        << QStringList{"changed Method A.p (old line 2, new line 2)",
                       "removed Method A.p#2 (old line 4)"};
    QTest::newRow("repeated top-level names count per kind")
        << code("class f:|    pass|def f():|    pass|def f():|    return 1|")
        << code("class f:|    pass|def f():|    pass|def f():|    return 2|")
        << QStringList{"changed Function f#2 (old line 5, new line 5)"};
    // The kind is part of the identity, so the same name as a class is another symbol. The equal
    // bodies do not make it a rename either, as a function does not pair with a class.
    QTest::newRow("function becomes class")
        << code("def f():|    pass|") << code("class f:|    pass|")
        << QStringList{"added Class f (new line 1)", "removed Function f (old line 1)"};
    // f and g keep their identity and text, and the order of siblings is not compared.
    QTest::newRow("methods swapped")
        << code(base) << code("class A:|    def g(self):|        pass|    def f(self):|"
                              "        x = 1|")
        << QStringList();
    QTest::newRow("everything moved down")
        << code(base) << code("import os|||class A:|    def f(self):|        x = 1|"
                              "    def g(self):|        pass|")
        << QStringList();
    QTest::newRow("function moved after class")
        << code("def h():|    pass|class A:|    pass|")
        << code("class A:|    pass|def h():|    pass|") << QStringList();
    // What would be a removal from A and an addition to B has the same text and becomes one
    // `moved` line, with the old and the new path. Neither class is reported as changed.
    QTest::newRow("method moved to another class")
        << code("class A:|    def f(self):|        pass|class B:|    pass|")
        << code("class A:|    pass|class B:|    def f(self):|        pass|")
        << QStringList{"moved Method A.f -> B.f (old line 2, new line 4)"};
    // The analyser's class list is flat: a nested class is a class of its own, and the outer
    // class's methods after it are filed under it.
    QTest::newRow("nested class")
        << code("class A:|    def f(self):|        pass|")
        << code("class A:|    class B:|        def m(self):|            pass|"
                "    def f(self):|        pass|")
        << QStringList{"added Class B (new line 2)", "added Method B.m (new line 3)",
                       "moved Method A.f -> B.f (old line 2, new line 5)"};
    // The edited line belongs to B alone. A is not reported, although its text contains that of B.
    QTest::newRow("nested class changed")
        << code("class A:|    class B:|        pass|")
        << code("class A:|    class B(A):|        pass|")
        << QStringList{"changed Class B (old line 2, new line 2)"};
    // The removed b is listed where it stood, before its kept neighbour c and so ahead of the
    // added d. d returns 1 because with the body `pass` it would have the text of b and pair with
    // it as a rename.
    QTest::newRow("removed among siblings stays in place")
        << code("class A:|    def a(self): pass|    def b(self): pass|    def c(self): pass|")
        << code("class A:|    def a(self): pass|    def c(self): pass|    def d(self): return 1|")
        << QStringList{"removed Method A.b (old line 3)", "added Method A.d (new line 4)"};
    // Enough siblings that they are matched through a table rather than pairwise: the same
    // rules hold.
    {
        // Old lines: m0 to m11 on 2 to 13, the two p on 14 and 15. The new text lacks m3, so the
        // two p are on 13 and 14 and m12 is on 15.
        QString older = QStringLiteral("class A:|");
        QString newer = older;
        for (int k = 0; k < 12; ++k) {
            const QString method = QStringLiteral("    def m%1(self): pass|").arg(k);
            older += method;
            if (k != 3)
                newer += method;
        }
        // Two methods named p check that repeated names are numbered in the table as well: the
        // first is unchanged, and the second, `p#2`, returns 3 in place of 2.
        older += QStringLiteral("    def p(self): return 1|    def p(self): return 2|");
        newer += QStringLiteral("    def p(self): return 1|    def p(self): return 3|"
                                "    def m12(self): return 12|");
        // code() takes a C string, so the built texts go through UTF-8. The temporary byte arrays
        // live until the end of the full expression, long enough for code() to copy from them.
        QTest::newRow("many siblings")
            << code(older.toUtf8().constData()) << code(newer.toUtf8().constData())
            << QStringList{"removed Method A.m3 (old line 5)",
                           "changed Method A.p#2 (old line 15, new line 14)",
                           "added Method A.m12 (new line 15)"};
    }
    // Removed definitions follow their kept neighbours at each level: b comes after a within class
    // A, and class C after the whole of A. C and Z have different bodies, so they do not pair as a
    // rename.
    QTest::newRow("removed at the end stays after the kept")
        << code("class A:|    def a(self): pass|    def b(self): pass|class C:|    pass|")
        << code("class Z:|    z = 0|class A:|    def a(self): pass|")
        << QStringList{"added Class Z (new line 1)", "removed Method A.b (old line 3)",
                       "removed Class C (old line 4)"};
    // Moves and renames: a removed definition paired with an added one of the same text.
    QTest::newRow("renamed function")
        << code("def load(p):|    return p|") << code("def read_file(p):|    return p|")
        << QStringList{"renamed Function load -> read_file (old line 1, new line 1)"};
    // The variable does not pair by itself; it comes along with its method. It is `moved` and not
    // `renamed` because its own name is still x and just the path before it differs.
    QTest::newRow("renamed method brings its variables as moved")
        << code("class A:|    def f(self):|        x = 1|")
        << code("class A:|    def g(self):|        x = 1|")
        << QStringList{"renamed Method A.f -> A.g (old line 2, new line 2)",
                       "moved Variable A.f.x -> A.g.x (old line 3, new line 3)"};
    // The name of the class is left out of the comparison, so A and B have equal texts. f keeps
    // its name under the renamed class and is therefore reported as moved.
    QTest::newRow("renamed class brings its methods as moved")
        << code("class A:|    def f(self):|        pass|")
        << code("class B:|    def f(self):|        pass|")
        << QStringList{"renamed Class A -> B (old line 1, new line 1)",
                       "moved Method A.f -> B.f (old line 2, new line 2)"};
    // Both the class and the name differ here. There is one word for a pair, and `moved` takes
    // precedence over `renamed`.
    QTest::newRow("moved and renamed is moved")
        << code("class A:|    def f(self):|        return 1|class B:|    pass|")
        << code("class A:|    pass|class B:|    def g(self):|        return 1|")
        << QStringList{"moved Method A.f -> B.g (old line 2, new line 4)"};
    // The same name in another class is not enough to pair: the texts must be equal, and `return
    // 1` is not `return 2`.
    QTest::newRow("moved and changed stays removed and added")
        << code("class A:|    def f(self):|        return 1|class B:|    pass|")
        << code("class A:|    pass|class B:|    def f(self):|        return 2|")
        << QStringList{"removed Method A.f (old line 2)", "added Method B.f (new line 4)"};
    QTest::newRow("renamed and changed stays removed and added")
        << code("def load(p):|    return p|") << code("def read(p):|    return [p]|")
        << QStringList{"added Function read (new line 1)", "removed Function load (old line 1)"};
    // Just the name in the `def` line is set aside when texts are compared. The calls `f(n - 1)`
    // and `g(n - 1)` in the bodies still differ, so a recursive function does not pair with its
    // renamed self.
    QTest::newRow("a recursive call is not its own name")
        << code("def f(n):|    return f(n - 1)|") << code("def g(n):|    return g(n - 1)|")
        << QStringList{"added Function g (new line 1)", "removed Function f (old line 1)"};
    // The indentation common to the lines goes; a line of spaces alone counts as empty.
    QTest::newRow("method moved out to a function")
        << code("class A:|    def f(self):|        if self:|            return 1|        |"
                "        return 2|")
        << code("class A:|    pass|def f(self):|    if self:|        return 1||    return 2|")
        << QStringList{"moved Function A.f -> f (old line 2, new line 3)"};
    // Removing the common indentation of 4 leaves `return 1` at 8 spaces in the old text and at 6
    // in the new one. The relative indentation is part of the text, so the two do not pair.
    QTest::newRow("indentation inside differs")
        << code("class A:|    def f(self):|        if self:|            return 1|class B:|"
                "    pass|")
        << code("class A:|    pass|class B:|    def f(self):|        if self:|"
                "          return 1|")
        << QStringList{"removed Method A.f (old line 2)", "added Method B.f (new line 4)"};
    // The decorator belongs to the compared text, and here it is the same on both sides. The
    // reported lines are still those of the `def`, 3 and 5.
    QTest::newRow("decorators come with the definition")
        << code("class A:|    @staticmethod|    def f():|        pass|class B:|    pass|")
        << code("class A:|    pass|class B:|    @staticmethod|    def f():|        pass|")
        << QStringList{"moved Method A.f -> B.f (old line 3, new line 5)"};
    // The `def` line and the body are equal, yet the decorators are not, which is enough to keep
    // the two apart.
    QTest::newRow("a different decorator is a change")
        << code("class A:|    @staticmethod|    def f():|        pass|class B:|    pass|")
        << code("class A:|    pass|class B:|    @classmethod|    def f():|        pass|")
        << QStringList{"removed Method A.f (old line 3)", "added Method B.f (new line 5)"};
    // The difference is in the middle of the decorator, `size=1` against `size=2`. Looking just at
    // the line above the `def`, a closing bracket on both sides, would make these two a move.
    QTest::newRow("decorator over several lines")
        << code("class A:|    @cache(|        size=1,|    )|    def f(self):|        pass|"
                "class B:|    pass|")
        << code("class A:|    pass|class B:|    @cache(|        size=2,|    )|"
                "    def f(self):|        pass|")
        << QStringList{"removed Method A.f (old line 5)", "added Method B.f (new line 7)"};
    // The new g has the body of the old f, but f still exists and so is changed, not free to pair.
    // Its x and the x of g have the same line and nevertheless stay a removal and an addition.
    QTest::newRow("variables never pair on their own")
        << code("class A:|    def f(self):|        x = 1|")
        << code("class A:|    def f(self):|        pass|    def g(self):|        x = 1|")
        << QStringList{"changed Method A.f (old line 2, new line 2)",
                       "removed Variable A.f.x (old line 3)", "added Method A.g (new line 4)",
                       "added Variable A.g.x (new line 5)"};
    // The old A.f has the text of both A.h and B.f apart from the name. The candidate with the
    // same name wins, although A.h comes earlier and is in the same class.
    QTest::newRow("identical text before a rename")
        << code("class A:|    def f(self):|        return 1|")
        << code("class A:|    def h(self):|        return 1|class B:|    def f(self):|"
                "        return 1|")
        << QStringList{"added Method A.h (new line 2)", "added Class B (new line 4)",
                       "moved Method A.f -> B.f (old line 2, new line 5)"};
    // All four methods are alike, so the order decides: the first removed one takes the first
    // added one, and B.f gets what is left, `C.f#2`.
    QTest::newRow("removed ones pair in line order")
        << code("class A:|    def f(self):|        return 1|class B:|    def f(self):|"
                "        return 1|")
        << code("class A:|    pass|class B:|    pass|class C:|    def f(self):|"
                "        return 1|    def f(self):|        return 1|")
        << QStringList{"added Class C (new line 5)",
                       "moved Method A.f -> C.f (old line 2, new line 6)",
                       "moved Method B.f -> C.f#2 (old line 5, new line 8)"};
    // A and B have equal texts and both could become C. A comes first and takes C together with
    // its f, so B and B.f find no partner and stay removed.
    QTest::newRow("a class renamed brings its members along")
        << code("class A:|    def f(self):|        return 1|class B:|    def f(self):|"
                "        return 1|")
        << code("class C:|    def f(self):|        return 1|")
        << QStringList{"renamed Class A -> C (old line 1, new line 1)",
                       "moved Method A.f -> C.f (old line 2, new line 2)",
                       "removed Class B (old line 4)", "removed Method B.f (old line 5)"};
    // X.f comes first in the old lines and takes C.f: C can no longer pair with A.
    QTest::newRow("a class whose member is taken is passed over")
        << code("class X:|    def f(self):|        return 1|class A:|    def f(self):|"
                "        return 1|")
        << code("class X:|    pass|class C:|    def f(self):|        return 1|")
        << QStringList{"added Class C (new line 3)",
                       "moved Method X.f -> C.f (old line 2, new line 4)",
                       "removed Class A (old line 4)", "removed Method A.f (old line 5)"};
    // `(x) = 1` assigns x, but the locator finds no `x =`: the variable has no line.
    QTest::newRow("unlocated variable")
        << code("class A:|    def f(self):|        pass|")
        << code("class A:|    def f(self):|        (x) = 1|")
        << QStringList{"changed Method A.f (old line 2, new line 2)",
                       "added Variable A.f.x (new line N/A)"};
    // The line is 15 characters long, and column 16 is the place just after it where the colon was
    // expected. With one side failed there are no changes: the members of the old text are not
    // listed as removed.
    QTest::newRow("syntax error in the new text")
        << code(base) << code("class A:|    def f(self)|        pass|")
        << QStringList{"new: syntax: expected ':' (line 2, column 16)"};
    QTest::newRow("syntax error in the old text")
        << code("def f(:|") << code(base)
        << QStringList{"old: syntax: invalid syntax (line 1, column 7)"};
    // Both sides are reported, not just the first that fails. An unclosed bracket is placed at the
    // bracket itself, column 1, and not at the end of the text.
    QTest::newRow("syntax errors on both sides")
        << code("(|") << code("x = )|")
        << QStringList{"old: syntax: '(' was never closed (line 1, column 1)",
                       "new: syntax: unmatched ')' (line 1, column 5)"};
}

void TestStructureDiff::differences()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(QStringList, expected);
    // Without a third argument the flat filing applies, in which a nested class is a class of its
    // own; movesByNesting asks for the other one.
    const StructureDiff diff = diffStructure(older, newer);
    QCOMPARE(describe(diff), expected);
    // Checked for all rows, so ok() has to stay true when there are changes and turn false when
    // either side failed.
    QCOMPARE(diff.ok(), !diff.oldError && !diff.newError);
}

// By real nesting a definition's members are its nested definitions, attributes and
// variables to any depth: they come along with it, and attributes never pair alone.
void TestStructureDiff::movesByNesting_data()
{
    // QFETCH looks the columns up by name and type, so both must agree with those read in
    // movesByNesting.
    QTest::addColumn<QString>("older");
    QTest::addColumn<QString>("newer");
    QTest::addColumn<QStringList>("expected");

    // The path now contains the outer class, `A.Inner`, where the flat filing would say `Inner`.
    // The attribute is a symbol with its own line and moves along with its class.
    QTest::newRow("nested class moved to another class")
        << code("class A:|    class Inner:|        size = 1|        def f(self):|"
                "            return 1|class B:|    pass|")
        << code("class A:|    pass|class B:|    class Inner:|        size = 1|"
                "        def f(self):|            return 1|")
        << QStringList{"moved Class A.Inner -> B.Inner (old line 2, new line 4)",
                       "moved Attribute A.Inner.size -> B.Inner.size (old line 3, new line 5)",
                       "moved Method A.Inner.f -> B.Inner.f (old line 4, new line 6)"};
    // The outer function pairs as a rename. The inner one keeps its name while the path before it
    // changes, so it is moved, as a method of a renamed class is.
    QTest::newRow("async function renamed with its inner function")
        << code("async def fetch(u):|    def inner():|        return u|    return inner|")
        << code("async def get(u):|    def inner():|        return u|    return inner|")
        << QStringList{"renamed Async Function fetch -> get (old line 1, new line 1)",
                       "moved Function fetch.inner -> get.inner (old line 2, new line 2)"};
    // `size = 1` is the same on both sides and still gives a removal and an addition. The classes
    // are not reported as changed, because in this filing the attributes speak for themselves.
    QTest::newRow("attributes never pair alone")
        << code("class A:|    size = 1|class B:|    pass|")
        << code("class A:|    pass|class B:|    size = 1|")
        << QStringList{"removed Attribute A.size (old line 2)",
                       "added Attribute B.size (new line 4)"};
}

void TestStructureDiff::movesByNesting()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(diffStructure(older, newer, Filing::ByNesting)), expected);
}

void TestStructureDiff::changeCarriesPathParts()
{
    const StructureDiff diff =
        diffStructure(code("class A:|    def p(self):|        pass|"),
                      code("class A:|    def p(self):|        pass|    def p(self):|"
                           "        v = 1|"));
    QVERIFY(diff.ok());
    // QCOMPARE returns from the test when it fails, so `changes[1]` below is not reached with
    // fewer than two changes.
    QCOMPARE(diff.changes.size(), size_t(2));
    const StructuralChange &variable = diff.changes[1];
    QCOMPARE(variable.kind, SymbolKind::Variable);
    QCOMPARE(variable.change, ChangeKind::Added);
    // The path is kept as separate parts, and the number of a repeated name belongs to its part:
    // `p#2`, not a part of its own.
    QCOMPARE(variable.path.parts(), QStringList({"A", "p#2", "v"}));
    // A symbol that exists on the new side alone has an empty old line, not 0 or -1.
    QCOMPARE(variable.oldLine, std::optional<int>());
    QCOMPARE(variable.newLine, std::optional<int>(5));
}

void TestStructureDiff::unreadableSide_data()
{
    QTest::addColumn<QByteArray>("oldBytes");  // empty: no such file
    QTest::addColumn<QByteArray>("newBytes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("old missing")
        << QByteArray() << QByteArray("x = 1\n")
        << QStringList{"old: read: No such file or directory"};
    // The offset counts bytes from 0: `c`, `a` and `f` are 0 to 2, so the invalid byte is at 3.
    QTest::newRow("new not UTF-8")
        << QByteArray("x = 1\n") << QByteArray("caf\xE9 = 1\n")
        << QStringList{"new: read: not valid UTF-8 (byte offset 3)"};
    QTest::newRow("read error beside a syntax error")
        << QByteArray("def (\n") << QByteArray()
        << QStringList{"old: syntax: invalid syntax (line 1, column 5)",
                       "new: read: No such file or directory"};
    // Shows that outlines read from files compare just as texts do, so the rows above fail because
    // of their files alone.
    QTest::newRow("both readable")
        << QByteArray("def f():\n    pass\n") << QByteArray("def f():\n    return\n")
        << QStringList{"changed Function f (old line 1, new line 1)"};
}

void TestStructureDiff::unreadableSide()
{
    QFETCH(QByteArray, oldBytes);
    QFETCH(QByteArray, newBytes);
    QFETCH(QStringList, expected);
    // A new directory for each row: a file left by an earlier row could otherwise stand in for one
    // that is meant to be missing.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto pathFor = [&dir](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        // For empty bytes the path is returned without a file behind it, which gives the "No such
        // file" rows. An existing but empty file can thus not be described by this table.
        if (!bytes.isEmpty()) {
            QFile file(path);
            // qFatal rather than QVERIFY, which returns without a value and so does not fit a
            // lambda that returns a path. `file` is closed at the end of this block, before the
            // outline is read.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    };
    const StructureOutline older = outlineStructureOfFile(pathFor("old.py", oldBytes));
    const StructureOutline newer = outlineStructureOfFile(pathFor("new.py", newBytes));
    QCOMPARE(describe(diffStructure(older, newer)), expected);
}

// The class is declared in this source file and uses Q_OBJECT, so its generated moc code has to be
// included here, after the declaration.
QTEST_MAIN(TestStructureDiff)
#include "test_structure_diff.moc"
