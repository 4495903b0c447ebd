// The definition analyser, the variable line locator and the result-tree data.

#include "analysis/analysis_run.h"
#include "analysis/docstring.h"
#include "analysis/text_file.h"
#include "analysis/variable_locator.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace analysis;

namespace {

// Compact, readable forms of the analyser's lists, e.g.
//   "A 1-6 [run 2-6 {n@3}] <y@9> | f 1-2 {} | x@2"
QString describeVariables(const std::vector<VariableRecord> &variables)
{
    QStringList parts;
    // A variable without a line prints as `-`, so a lost line number shows up in the comparison
    // instead of reading as some number.
    for (const VariableRecord &v : variables)
        parts << v.name + QLatin1Char('@')
                     + (v.line_number ? QString::number(*v.line_number) : QStringLiteral("-"));
    return parts.join(QLatin1Char(' '));
}

// Prints only the variables filed under this very record. Functions nested in it have records of
// their own, which describe lists beside it, not inside it.
QString describeFunction(const FunctionRecord &f)
{
    return QStringLiteral("%1 %2-%3 {%4}")
        .arg(f.name)
        .arg(f.start_line)
        .arg(f.end_line)
        .arg(describeVariables(f.variables));
}

// The three parts are classes, functions and variables, and both bars are printed even when a part
// is empty: a lone `x = 1` gives " |  | x@1". A record filed in the wrong list therefore always
// moves to another place in the text.
QString describe(const PythonCodeAnalyzer &analyzer)
{
    QStringList classes;
    for (const ClassRecord &c : analyzer.classes) {
        QStringList methods;
        for (const FunctionRecord &m : c.methods)
            methods << describeFunction(m);
        classes << QStringLiteral("%1 %2-%3 [%4] <%5>")
                       .arg(c.name)
                       .arg(c.start_line)
                       .arg(c.end_line)
                       .arg(methods.join(QStringLiteral(", ")))
                       .arg(describeVariables(c.attributes));
    }
    QStringList functions;
    for (const FunctionRecord &f : analyzer.functions)
        functions << describeFunction(f);
    return classes.join(QStringLiteral("; ")) + QStringLiteral(" | ")
           + functions.join(QStringLiteral("; ")) + QStringLiteral(" | ")
           + describeVariables(analyzer.variables);
}

// Returns null when the code does not parse, so callers check the pointer before they use it. The
// warning puts the parser's message in the log, where the failed check alone would only say that
// the pointer was null.
std::shared_ptr<PythonCodeAnalyzer> analyse(const QString &code)
{
    AnalysisResult result = analyzeCode(code);
    if (result.error)
        qWarning("unexpected syntax error: %s", qPrintable(result.error->description()));
    return result.analyzer;
}

// Folds the line and its content into one text, e.g. "12:    total = 0", or "none". The two ought
// to be present together: content alone becomes "bad: ...", a line alone ends in "?", and neither
// matches an expected value in the tables.
QString located(const LocatedLine &l)
{
    if (!l.line)
        return l.content ? QStringLiteral("bad: content without line") : QStringLiteral("none");
    return QString::number(*l.line) + QLatin1Char(':') + l.content.value_or(QStringLiteral("?"));
}

// One line per entry: depth-indented "name|type|line|parent|code" with LFs shown as '/'.
QStringList describeTree(const std::vector<TreeEntry> &entries, int depth = 0)
{
    QStringList rows;
    for (const TreeEntry &e : entries) {
        // The entry is const and its code is compared elsewhere as it stands, so the LFs are
        // replaced in a copy.
        QString code = e.code;
        code.replace(QLatin1Char('\n'), QLatin1Char('/'));
        rows << QString(depth * 2, QLatin1Char(' '))
                    + QStringList{e.name, symbolKindName(e.kind), e.line, e.parent, code}
                          .join(QLatin1Char('|'));
        // Children follow their parent directly, two spaces further in, so the list reads in the
        // order of the tree and a misplaced entry changes its indentation.
        rows << describeTree(e.children, depth + 1);
    }
    return rows;
}

// The filing by real nesting, one record a line: '>' per depth, kind, name, lines, e.g.
//   ">>Variable x 3-4"
QStringList describeNested(const PythonCodeAnalyzer &analyzer)
{
    QStringList rows;
    for (const NestedRecord &r : analyzer.nested) {
        // Each record's parent stands before it, one level up.
        const int parentDepth =
            r.parent >= 0 ? analyzer.nested[size_t(r.parent)].depth : -1;
        // A record without a parent counts as having one at depth -1, so it must stand at depth 0.
        // A record at depth 2 whose parent is at depth 0 prints as ">>!", which no expected row
        // contains: the mark makes a wrong parent link fail a test that otherwise compares only
        // depths.
        const QString parentMark = r.depth == parentDepth + 1 ? QString() : QStringLiteral("!");
        rows << QString(r.depth, QLatin1Char('>')) + parentMark + symbolKindName(r.kind)
                    + QLatin1Char(' ') + r.name
                    + QStringLiteral(" %1-%2").arg(r.start_line).arg(r.end_line);
    }
    return rows;
}

// Like analyse, but files by real nesting, so the records are in `nested`. The other recording
// options keep their defaults. Null when the code does not parse.
std::shared_ptr<PythonCodeAnalyzer> analyseNested(const QString &code)
{
    AnalysisRecording recording;
    recording.filing = Filing::ByNesting;
    AnalysisResult result = analyzeCode(code, recording);
    if (result.error)
        qWarning("unexpected syntax error: %s", qPrintable(result.error->description()));
    return result.analyzer;
}

}  // namespace

// QtTest runs the private slots in the order they are declared here. Where a slot has a `_data`
// partner, that one runs first and the slot then runs once for each row it added. QFETCH finds a
// column by its name, so the variable names in a test must match those given to addColumn in its
// partner.
class TestAnalysis : public QObject {
    Q_OBJECT

private slots:
    void filing_data();
    void filing();
    void walkLeavesScopeEmpty();
    void nestedFiling_data();
    void nestedFiling();
    void nestedTree();
    void docstringOfDefinitions_data();
    void docstringOfDefinitions();
    void cleanDocstring_data();
    void cleanDocstring();
    void codeSegment_data();
    void codeSegment();
    void findVariableLine_data();
    void findVariableLine();
    void locatorMatchesSearch_data();
    void locatorMatchesSearch();
    void resultTree_data();
    void resultTree();
    void resultTreeUpdatesRecords();
    void syntaxError();
    void readTextFile_data();
    void readTextFile();
    void readLimit_data();
    void readLimit();
};

// Expected values are in the form describe prints. The rows pin down a filing that goes by how
// many definitions enclose an assignment and by which class and method were recorded last, not by
// which definition really contains it. Several results therefore look odd beside the source, and
// they are what the test demands.
void TestAnalysis::filing_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");

    QTest::newRow("method variable, attribute target not recorded")
        << "class A:\n    def m(self):\n        x = 1\n        self.y = 2\n"
        << "A 1-4 [m 2-4 {x@3}] <> |  | ";
    QTest::newRow("class body assignment is an attribute")
        << "class A:\n    x = 1\n" << "A 1-2 [] <x@2> |  | ";
    QTest::newRow("module assignment") << "x = 1\n" << " |  | x@1";
    // `z` is one definition deep, just as an assignment in a class body would be, so it goes to
    // the last class, A, although it stands in f. The braces of f stay empty.
    QTest::newRow("function after a class files its variables as class attributes")
        << "class A:\n    pass\ndef f():\n    z = 0\n" << "A 1-2 [] <z@4> | f 3-4 {} | ";
    // Without a class there is no destination for these: they stay at module level and
    // the walk goes on to the class below.
    QTest::newRow("first definition a function assigning a variable")
        << "def f():\n    x = 1\nclass A:\n    def m(self):\n        y = 2\n"
        << "A 3-5 [m 4-5 {y@5}] <> | f 1-2 {} | x@2";
    // With no class recorded, depth makes no difference: `a`, two deep, and `b`, one deep, both
    // land in the module list, in source order. g is listed beside f.
    QTest::newRow("function nested in a function before any class")
        << "def f():\n    def g():\n        a = 1\n    b = 2\n"
        << " | f 1-4 {}; g 2-3 {} | a@3 b@4";
    // inner is filed as a method of A and is then the last method recorded. So `later`, two deep,
    // goes to inner although it belongs to m, while `deep`, three deep, falls through to the
    // module list.
    QTest::newRow("function nested in a method")
        << "class A:\n"
           "    def m(self):\n"
           "        def inner():\n"
           "            deep = 1\n"
           "        later = 2\n"
        << "A 1-5 [m 2-5 {}, inner 3-4 {later@5}] <> |  | deep@4";
    QTest::newRow("class nested in a class takes the later methods")
        << "class A:\n"
           "    def m(self):\n"
           "        pass\n"
           "    class B:\n"
           "        pass\n"
           "    def n(self):\n"
           "        v = 1\n"
        << "A 1-7 [m 2-3 {}] <>; B 4-5 [n 6-7 {v@7}] <> |  | ";
    // `c` is two deep, where a method's variable is expected, but B has no method to take it, so
    // it ends in the module list instead of among B's attributes.
    QTest::newRow("assignment in a nested class without methods")
        << "class A:\n    class B:\n        c = 1\n" << "A 1-3 [] <>; B 2-3 [] <> |  | c@3";
    QTest::newRow("class inside a module-level function")
        << "def f():\n    class C:\n        c = 1\n" << "C 2-3 [] <> | f 1-3 {} | c@3";
    // The async def adds neither a record nor a level: `w` is filed as if it stood directly in the
    // body of A.
    QTest::newRow("async def is walked, not recorded")
        << "class A:\n    async def co(self):\n        w = 1\n    def m(self):\n        pass\n"
        << "A 1-5 [m 4-5 {}] <w@3> |  | ";
    QTest::newRow("decorated method starts at def")
        << "class A:\n    @staticmethod\n    @other(1)\n    def m():\n        pass\n"
        << "A 1-5 [m 4-5 {}] <> |  | ";
    // The annotated `x` is absent from the attributes: an annotated assignment is not recorded,
    // even with a value.
    QTest::newRow("decorated class starts at class")
        << "@dataclass\nclass A:\n    x: int = 0\n" << "A 2-3 [] <> |  | ";
    // The second line has three targets: the tuple `(c, d)`, the tuple `e, [f]` and the plain name
    // `g`. Only a target that is itself a name is recorded, so nothing is taken from inside the
    // tuples.
    QTest::newRow("chained targets in order, patterns skipped")
        << "a = b = 0\n(c, d) = e, [f] = g = 1, 2\nh.i = j[0] = 3\n"
        << " |  | a@1 b@1 g@2";
    QTest::newRow("other binding forms are not assignments")
        << "x += 1\ny: int = 2\nfor z in w: pass\nwith o as p: pass\nimport q\n"
           "(r := 3)\nfrom s import t as u\n"
        << " |  | ";
    // Each branch holds one assignment, on the even lines from 4 to 22, and each has its own name.
    // A branch that the walk skips or visits out of turn is thus seen in the list at once.
    QTest::newRow("records follow source order through compound statements")
        << "class A:\n"
           "    def m(self):\n"
           "        if c:\n            a = 1\n"
           "        elif d:\n            b = 1\n"
           "        else:\n            c2 = 1\n"
           "        try:\n            t = 1\n"
           "        except E as e:\n            x = 1\n"
           "        else:\n            y = 1\n"
           "        finally:\n            z = 1\n"
           "        while w:\n            u = 1\n"
           "        else:\n            v = 1\n"
           "        with q:\n            k = 1\n"
        << "A 1-22 [m 2-22 {a@4 b@6 c2@8 t@10 x@12 y@14 z@16 u@18 v@20 k@22}] <> |  | ";
    QTest::newRow("end line is the last body statement")
        << "class A:\n    def m(self):\n        return (1,\n                2)\n\n# c\n"
        << "A 1-4 [m 2-4 {}] <> |  | ";
    QTest::newRow("statement line of a multi-line assignment")
        << "x = (\n    1)\ny = \\\n    2\n" << " |  | x@1 y@3";
    QTest::newRow("non-ASCII names")
        << "class Ünï:\n    def mé(self):\n        été = 1\n"
        << "Ünï 1-3 [mé 2-3 {été@3}] <> |  | ";
}

void TestAnalysis::filing()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const auto analyzer = analyse(code);
    QVERIFY(analyzer);
    QCOMPARE(describe(*analyzer), expected);
}

// Expected values are in the form describeNested prints. Here the nearest enclosing definition
// decides: an assignment is an Attribute in a class and a Variable in a function, and a def is a
// Method only directly in a class. A record stands before those nested in it, and assignments
// outside every definition leave none.
void TestAnalysis::nestedFiling_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("async method and async function")
        << "class A:\n"
           "    async def m(self):\n"
           "        x = 1\n"
           "async def f():\n"
           "    y = 2\n"
        << QStringList{"Class A 1-3", ">Async Method m 2-3", ">>Variable x 3-3",
                       "Async Function f 4-5", ">Variable y 5-5"};
    // inner is a Function, since the definition nearest to it is a method and not a class; `w`,
    // after it, belongs to m again. The filing by depth calls inner a method and gives it such a
    // later variable.
    QTest::newRow("functions nested in a method and in a function")
        << "class A:\n"
           "    def m(self):\n"
           "        def inner():\n"
           "            z = 1\n"
           "        w = 2\n"
           "def f():\n"
           "    def g():\n"
           "        pass\n"
           "    v = 3\n"
        << QStringList{"Class A 1-5",       ">Method m 2-5",   ">>Function inner 3-4",
                       ">>>Variable z 4-4", ">>Variable w 5-5", "Function f 6-9",
                       ">Function g 7-8",   ">Variable v 9-9"};
    // m belongs to A although B came in between, and `k` is an Attribute although its class stands
    // in a function: what encloses the class has no influence on the kind.
    QTest::newRow("classes in a class and in a function, method after a nested class")
        << "class A:\n"
           "    class B:\n"
           "        def n(self):\n"
           "            pass\n"
           "    def m(self):\n"
           "        pass\n"
           "def f():\n"
           "    class C:\n"
           "        k = 1\n"
           "    return C\n"
        << QStringList{"Class A 1-6",     ">Class B 2-4", ">>Method n 3-4", ">Method m 5-6",
                       "Function f 7-10", ">Class C 8-9", ">>Attribute k 9-9"};
    // An if, for, try, with or while adds no depth, so `a` and `b` are attributes of A. The loop
    // variable `i` and the with target `h` bind names too, but not by assignment, and have no
    // record.
    QTest::newRow("assignments in blocks belong to the enclosing class or definition")
        << "class A:\n"
           "    if True:\n"
           "        a = 1\n"
           "    for i in range(3):\n"
           "        b = i\n"
           "    def m(self):\n"
           "        try:\n"
           "            c = 1\n"
           "        except Exception:\n"
           "            d = 2\n"
           "        finally:\n"
           "            e = 3\n"
           "        with open('f') as h:\n"
           "            g = 4\n"
           "        while False:\n"
           "            q = 5\n"
           "        else:\n"
           "            r = 6\n"
        << QStringList{"Class A 1-18",      ">Attribute a 3-3",  ">Attribute b 5-5",
                       ">Method m 6-18",    ">>Variable c 8-8",  ">>Variable d 10-10",
                       ">>Variable e 12-12", ">>Variable g 14-14", ">>Variable q 16-16",
                       ">>Variable r 18-18"};
    // A and f are at depth 0 despite the blocks around them. `x` stands outside any definition
    // even in its except branch, so it is left out like other module assignments.
    QTest::newRow("block at module level holds top-level definitions")
        << "if True:\n"
           "    class A:\n"
           "        pass\n"
           "try:\n"
           "    def f():\n"
           "        pass\n"
           "except ImportError:\n"
           "    x = 1\n"
        << QStringList{"Class A 2-3", "Function f 5-6"};
    QTest::newRow("decorated definitions start at their keyword")
        << "@dec\n"
           "class A:\n"
           "    @property\n"
           "    def p(self):\n"
           "        return 1\n"
           "@dec(1)\n"
           "async def f():\n"
           "    pass\n"
        << QStringList{"Class A 2-5", ">Method p 4-5", "Async Function f 7-8"};
    // In `self.x = y = 1` the attribute target is passed over and `y` is still recorded; `a` and
    // `b` share one line. The tuple, the annotated, the augmented and the subscript target leave
    // nothing behind.
    QTest::newRow("chained targets recorded, other targets and module level not")
        << "class A:\n"
           "    a = b = 0\n"
           "    c, d = 1, 2\n"
           "    e: int = 3\n"
           "    f += 1\n"
           "    def m(self):\n"
           "        self.x = y = 1\n"
           "        z[0] = 2\n"
           "        for t in z:\n"
           "            pass\n"
           "x = 1\n"
        << QStringList{"Class A 1-10", ">Attribute a 2-2", ">Attribute b 2-2",
                       ">Method m 6-10", ">>Variable y 7-7"};
    QTest::newRow("an assignment over several lines")
        << "def f():\n"
           "    x = (1,\n"
           "         2)\n"
        << QStringList{"Function f 1-3", ">Variable x 2-3"};
    // The if between A and m does not count, so m is an Async Method. helper has a function as its
    // nearest definition and is an Async Function.
    QTest::newRow("async def nested in an async def inside a class body's block")
        << "class A:\n"
           "    if X:\n"
           "        async def m(self):\n"
           "            async def helper():\n"
           "                u = 1\n"
        << QStringList{"Class A 1-5", ">Async Method m 3-5", ">>Async Function helper 4-5",
                       ">>>Variable u 5-5"};
    QTest::newRow("module assignments only") << "x = 1\ny = z = 2\n" << QStringList{};
}

void TestAnalysis::nestedFiling()
{
    QFETCH(QString, code);
    QFETCH(QStringList, expected);
    const auto analyzer = analyseNested(code);
    QVERIFY(analyzer);
    QCOMPARE(describeNested(*analyzer), expected);
    // The filing by depth is left to the default: its lists stay empty.
    QVERIFY(analyzer->classes.empty() && analyzer->functions.empty()
            && analyzer->variables.empty());
}

// Follows one source from the analyser's records to the tree: `nested` holds A, k, m, inner and f
// at indices 0 to 4, parents first, and the tree hangs the same records under one another.
void TestAnalysis::nestedTree()
{
    const auto analyzer = analyseNested(QStringLiteral(
        "class A:\n"
        "    \"\"\"Doc.\"\"\"\n"
        "    k = (1,\n"
        "         2)\n"
        "    async def m(self):\n"
        "        def inner():\n"
        "            pass\n"
        "def f():\n"
        "    pass\n"));
    QVERIFY(analyzer);
    QCOMPARE(analyzer->nested[0].docstring, std::optional<QString>(QStringLiteral("Doc.")));
    // Every entry's "View Code" text is its own lines; the parent column stays "N/A".
    QCOMPARE(describeTree(buildResultTree(*analyzer)),
             QStringList({
                 "A|Class|1|N/A|class A:/    \"\"\"Doc.\"\"\"/    k = (1,/         2)/"
                 "    async def m(self):/        def inner():/            pass",
                 "  k|Attribute|3|N/A|    k = (1,/         2)",
                 "  m|Async Method|5|N/A|    async def m(self):/        def inner():/"
                 "            pass",
                 "    inner|Function|6|N/A|        def inner():/            pass",
                 "f|Function|8|N/A|def f():/    pass",
             }));
    // The entries refer to records inside the analyser, so it has to outlive the tree.
    const std::vector<TreeEntry> tree = buildResultTree(*analyzer);
    // Compares addresses, not contents: A's second child is m, whose first child is inner, the
    // record at index 3. A copy of the record would fail here.
    QCOMPARE(tree[0].children[1].children[0].record.asNested(), &analyzer->nested[3]);
    QCOMPARE(tree[0].children[1].children[0].record.line(), std::optional<int>(6));
}

// The source ends two definitions deep, in g inside an async def. A scope entry that was not taken
// out on the way back would still be in `current_scope` at the end.
void TestAnalysis::walkLeavesScopeEmpty()
{
    const auto analyzer = analyse(QStringLiteral(
        "class A:\n    def m(self):\n        def n():\n            pass\nasync def f():\n"
        "    def g():\n        pass\n"));
    QVERIFY(analyzer);
    QVERIFY(analyzer->current_scope.isEmpty());
}

// Each source has one class, and the test reads the docstring of its method where it has one. The
// expected text is the cleaned one, with the margin and the blank end lines gone.
void TestAnalysis::docstringOfDefinitions_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");  // "<none>" for none
    QTest::newRow("class") << "class A:\n    \"\"\"Doc.\n\n    More.\n    \"\"\"\n"
                           << "Doc.\n\nMore.";
    // The pieces join before cleaning, and each is decoded by its own prefix: the raw `r'a\n'`
    // keeps its backslash and its n as two characters, so no line break results.
    QTest::newRow("method, raw and adjacent pieces")
        << "class A:\n    def m(self):\n        r'a\\n' 'b'\n" << "a\\nb";
    // Decoding turns the escapes into a real tab and line break, and only then is there a second
    // line with a margin to remove: a tab and two spaces make 10 columns, all of which go.
    QTest::newRow("escapes decoded before cleaning")
        << "class A:\n    '\\tx\\n\\t  y'\n" << "x\ny";
    QTest::newRow("not the first statement") << "class A:\n    x = 1\n    'doc'\n" << "<none>";
    QTest::newRow("bytes") << "class A:\n    b'doc'\n" << "<none>";
    QTest::newRow("f-string") << "class A:\n    f'doc'\n" << "<none>";
    QTest::newRow("number") << "class A:\n    1\n" << "<none>";
    // Python allows half a surrogate pair in a string. QString stores UTF-16 units and can hold
    // it, but a passage through UTF-8 on the way would lose it.
    QTest::newRow("lone surrogate kept") << "class A:\n    '\\ud800x'\n"
                                         << QString(QChar(0xD800)) + QLatin1Char('x');
    QTest::newRow("astral") << "class A:\n    '\\U0001F600'\n"
                            << QString::fromUcs4(U"\U0001F600", 1);
}

void TestAnalysis::docstringOfDefinitions()
{
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const auto analyzer = analyse(code);
    QVERIFY(analyzer);
    QCOMPARE(analyzer->classes.size(), size_t(1));
    const ClassRecord &cls = analyzer->classes[0];
    // A source with a method tests that method's docstring and says nothing about its class's.
    const std::optional<QString> doc =
        cls.methods.empty() ? cls.docstring : cls.methods[0].docstring;
    QCOMPARE(doc.value_or(QStringLiteral("<none>")), expected);
}

// The rows follow the rules of Python's inspect.cleandoc: tabs are expanded, the first line loses
// its leading white space, the others lose their common margin, and empty lines at both ends go.
void TestAnalysis::cleanDocstring_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("first line stripped") << "  \t first" << "first";
    QTest::newRow("one line keeps trailing white space") << " x \r" << "x \r";
    QTest::newRow("one white-space line") << " \t " << "";
    // The lines after the first are indented by 6, 4 and 8; the smallest, 4, is the margin, which
    // leaves 2, 0 and 4.
    QTest::newRow("margin from lines after the first")
        << "first\n      a\n    b\n        c" << "first\n  a\nb\n    c";
    QTest::newRow("first line's indent does not count") << "  x\n    y" << "x\ny";
    QTest::newRow("blank lines at both ends dropped") << "\n\n  x\n\n  y\n\n" << "x\n\ny";
    // A tab fills up to the next multiple of 8, so a tab alone and two spaces with a tab both
    // reach column 8, and two tabs reach 16. The margin is 8, which leaves 8 spaces before `c`.
    QTest::newRow("tabs expand to 8-column stops")
        << "x\n\ta\n  \tb\n\t\tc" << "x\na\nb\n        c";
    // The CR is not a line break for the margin, but it sets the column back to 0: the tab after
    // it gives a full 8 spaces, not just the few missing after " ab".
    QTest::newRow("tab column restarts after CR") << "x\n ab\r\tc" << "x\nab\r        c";
    // The line of two spaces does not lower the margin, which is 4 from `y`. Being shorter than
    // that, it becomes empty.
    QTest::newRow("white-space line shorter than the margin") << "x\n  \n    y" << "x\n\ny";
    // Only empty lines are dropped: white space left after the margin stays.
    QTest::newRow("white-space line longer than the margin") << "x\n    y\n      " << "x\ny\n  ";
    // No line after the first has any text, so there is no margin to take off and the three spaces
    // stay. The last line is not empty, so it is not dropped either.
    QTest::newRow("no margin: white-space lines kept") << "x\n   " << "x\n   ";
    QTest::newRow("unicode white space") << QString::fromUtf8("\u3000x\n\u2003\u2003y")
                                         << "x\ny";
    // The emoji is two UTF-16 units in a QString but one column, so the tab adds 7 spaces to reach
    // column 8. Counting units would give 6.
    QTest::newRow("astral character is one column")
        << QString::fromUtf8("x\n\U0001F600\tz") << QString::fromUtf8("x\n\U0001F600       z");
}

void TestAnalysis::cleanDocstring()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    // The qualification is needed: inside this class the plain name means the test slot, not the
    // function under test.
    QCOMPARE(analysis::cleanDocstring(raw), expected);
}

// Lines count from 1 and both ends belong to the range. The result joins the lines with LF,
// whatever separated them in the source, and has no line break at its end.
void TestAnalysis::codeSegment_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");
    const QString five = QStringLiteral("l1\nl2\nl3\nl4\nl5\n");
    QTest::newRow("lines 3 to 5 of five") << five << 3 << 5 << "l3\nl4\nl5";
    QTest::newRow("one line") << five << 2 << 2 << "l2";
    QTest::newRow("end beyond the last line") << five << 4 << 9 << "l4\nl5";
    QTest::newRow("start beyond the last line") << five << 6 << 9 << "";
    QTest::newRow("end before start") << five << 3 << 2 << "";
    QTest::newRow("no final boundary") << "a\nb" << 1 << 2 << "a\nb";
    QTest::newRow("empty lines kept") << "a\n\n\nb\n" << 1 << 4 << "a\n\n\nb";
    QTest::newRow("empty source") << "" << 1 << 1 << "";
    QTest::newRow("only a boundary") << "\n" << 1 << 5 << "";
    // CR LF is one boundary, but LF CR is two with an empty line between them, so the source has
    // the five lines a, b, c, an empty one and d.
    QTest::newRow("CR and CR LF") << "a\rb\r\nc\n\rd" << 1 << 5 << "a\nb\nc\n\nd";
    // The literals are split after the hex escapes because C++ takes each hex digit that follows
    // into the escape: `\x1cd` in one piece would be a single escape and not a separator and a
    // `d`.
    QTest::newRow("all other boundaries")
        << QString::fromUtf8("a\vb\fc\x1c" "d\x1d" "e\x1e" "f\u0085g\u2028h\u2029i")
        << 2 << 9 << "b\nc\nd\ne\nf\ng\nh\ni";
    QTest::newRow("unit separator is no boundary") << "a\x1f" "b" << 1 << 1 << "a\x1f" "b";
    // Long lines, so that boundaries and their neighbours sit anywhere in a run of units
    // scanned together.
    const QString pad = QString::fromUtf8("abcdefgh\x1f\u0084\u0086\u2027\u202a\uffff");
    // `pad` is made of characters whose codes lie next to those of boundaries, such as U+0084 and
    // U+0086 around U+0085, and none of them may split a line. The source has seven lines; the CR
    // at its end closes the seventh and opens no eighth.
    QTest::newRow("boundaries between long lines")
        << pad + "\v" + pad + pad + "\r\n" + pad + "\x1c" + pad + QChar(0x85) + pad.left(3)
               + QChar(0x2029) + pad + "\n" + pad.left(7) + "\r"
        << 2 << 7
        << pad + pad + "\n" + pad + "\n" + pad + "\n" + pad.left(3) + "\n" + pad + "\n"
               + pad.left(7);
    QTest::newRow("irregular boundary outside the range") << "a\vb\nc\nd" << 2 << 3 << "b\nc";
    // The range behaves as the Python slice `lines[start - 1:end]`. Start 0 gives index -1, the
    // last line, and `lines[-1:5]` of five lines is l5 alone.
    QTest::newRow("slice rule: start 0 takes the last line") << five << 0 << 5 << "l5";
    // `lines[0:-3]` stops three lines before the end of five and leaves l1 and l2.
    QTest::newRow("slice rule: negative end counts from the end") << five << 1 << -3 << "l1\nl2";
}

void TestAnalysis::codeSegment()
{
    QFETCH(QString, source);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, expected);
    // The analyser gets the bare text here and nothing is parsed: segments depend on the source
    // alone, so a row need not be valid Python.
    const PythonCodeAnalyzer analyzer(source);
    QCOMPARE(analyzer.get_code_segment(start, end), expected);
    QCOMPARE(analyzer.get_code_segment(start, end), expected);  // after the lines are split
}

void TestAnalysis::findVariableLine_data()
{
    QTest::addColumn<QString>("method");  // lines 10 onwards of the source
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("def m(self):\n    a = 1\n");
    QTest::newRow("plain assignment, indentation kept")
        << head + "    total = 0\n    return total" << "total" << "12:    total = 0";
    QTest::newRow("comparison first") << head + "    if total == 0:\n        total = 1"
                                      << "total" << "12:    if total == 0:";
    QTest::newRow("keyword argument first") << head + "    f(total=1)\n    total = 1" << "total"
                                            << "12:    f(total=1)";
    QTest::newRow("attribute target first") << head + "    obj.total = 1\n    total = 1"
                                            << "total" << "12:    obj.total = 1";
    QTest::newRow("comment first") << head + "    # total = 5\n    total = 1" << "total"
                                   << "12:    # total = 5";
    QTest::newRow("string first") << head + "    s = 'total= 5'\n    total = 1" << "total"
                                  << "12:    s = 'total= 5'";
    QTest::newRow("no boundary before") << head + "    subtotal = 1" << "total" << "none";
    QTest::newRow("no boundary after") << head + "    totals = 1" << "total" << "none";
    QTest::newRow("augmented") << head + "    total += 1" << "total" << "none";
    QTest::newRow("annotated") << head + "    total: int = 1" << "total" << "none";
    // The closing bracket stands between the name and the `=`, so this real assignment is not
    // found.
    QTest::newRow("parenthesised") << head + "    (total) = 1" << "total" << "none";
    QTest::newRow("white space across lines")
        << head + "    f(total\n      = 3)" << "total" << "12:    f(total";
    QTest::newRow("match on the last line keeps its last character")
        << head + "    total =1" << "total" << "12:    total =1";
    QTest::newRow("match on the first line") << "def m(a=1): pass" << "a" << "10:def m(a=1): pass";
    QTest::newRow("case-sensitive") << head + "    Total = 1" << "total" << "none";
    // A name used as a pattern without escaping would let the dot match the X.
    QTest::newRow("name taken literally") << head + "    aXb = 1" << "a.b" << "none";
    QTest::newRow("underscore and digits are word characters")
        << head + "    _x1 = 0\n    x1 = 2" << "x1" << "13:    x1 = 2";
    QTest::newRow("unicode letters are word characters")
        << head + QString::fromUtf8("    éx = 1\n    x = 2") << "x" << "13:    x = 2";
    QTest::newRow("unicode digits are word characters")
        << head + QString::fromUtf8("    x\u0661 = 1\n    x = 2") << "x" << "13:    x = 2";
    // The accent here is a character of its own after the `a`. It ends the word, so the `x` behind
    // it starts a new one and matches, unlike the `x` after the single letter é in the row above.
    QTest::newRow("combining mark is not a word character")
        << head + QString::fromUtf8("    a\u0301x = 1") << "x"
        << QString::fromUtf8("12:    a\u0301x = 1");
    QTest::newRow("ideographic space") << head + QString::fromUtf8("    y\u3000= 1") << "y"
                                       << QString::fromUtf8("12:    y\u3000= 1");
    // The same character is no line boundary for get_code_segment: it is white space that does not
    // end a line.
    QTest::newRow("0x1f is white space as for Python") << head + "    y\x1f= 1" << "y"
                                                       << "12:    y\x1f= 1";
    QTest::newRow("U+180E is not white space")
        << head + QString::fromUtf8("    y\u180e= 1") << "y" << "none";
}

void TestAnalysis::findVariableLine()
{
    QFETCH(QString, method);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString source = QString(QStringLiteral("\n")).repeated(9) + method + "\n\n# after\n";
    const PythonCodeAnalyzer analyzer(source);
    FunctionRecord parent;
    parent.start_line = 10;
    // The line breaks in `method` are those between its lines: three of them mean four lines, 10
    // to 13.
    parent.end_line = 10 + method.count(QLatin1Char('\n'));
    QCOMPARE(located(find_variable_line(analyzer, name, parent)), expected);
    VariableLineLocator locator(analyzer);
    // The locator is a second way to the same answer and has to give the same line and content as
    // find_variable_line.
    QCOMPARE(located(locator.locate(name, parent)), expected);
}

// No results are written out: the test compares the locator with the plain search, so a row needs
// only a text and names. The names include characters that a Python identifier may hold though
// they are no letters, digits or underscores, such as the middle dot. There the ends of a word and
// of an identifier differ. `missing` occurs in no text.
void TestAnalysis::locatorMatchesSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QStringList names = {
        QStringLiteral("x"),         QStringLiteral("a"),
        QStringLiteral("ab"),        QStringLiteral("b"),
        QStringLiteral("_"),         QStringLiteral("__"),
        QStringLiteral("x1"),        QString::fromUtf8("é"),
        QString::fromUtf8("x·y"),   QString::fromUtf8("x\u0301"),
        QString::fromUtf8("a‿b"),   QString::fromUtf8("℘"),
        QString::fromUtf8("x\u0661"), QString::fromUtf8("ℯ"),
        QString::fromUtf8("\u309b"), QString::fromUtf8("Ⅻ"),
        QStringLiteral("missing"),
    };
    QTest::newRow("ascii") << "a = b = 1\nab == 2\nx1=3\n_ = __\n__ =\nx\n=\n" << names;
    QTest::newRow("middle dot and combining marks")
        << QString::fromUtf8("x·y = 1\nx\u0301 = 2\nx·yz = 3\nqx·y = 4\nx = 5\n") << names;
    QTest::newRow("connector punctuation and other starts")
        << QString::fromUtf8("a‿b = 1\nz℘ = 2\n℘ = 3\nℯ=4\n\u309b = 5\nⅫ = 6\n") << names;
    QTest::newRow("unicode spaces and digits")
        << QString::fromUtf8("x\u0661\u3000= 1\né\u00a0\u2028= 2\nx\u180e= 3\nx\x1f= 4\n")
        << names;
    QTest::newRow("names inside words")
        << QString::fromUtf8("éa = 1\naé = 2\n1a = 3\na1 = 4\n_a = 5\nx·y·y = 6\n") << names;
    // This `<<` appends to `names` itself, so the rows below search for `y` and `b` as well, while
    // the rows above keep the list they were given. `b` was in the list already and is now looked
    // up twice in one row.
    QTest::newRow("astral symbols and lone surrogates")
        << QString::fromUtf8("\U0001F600x = 1\ny\U0001F600 = 2\n") + QChar(0xD800)
               + QStringLiteral("a = 3\nb") + QChar(0xDC00) + QStringLiteral(" = 4\nb = 5\n")
        << (names << QStringLiteral("y") << QStringLiteral("b"));
    // The names are 3, 11, 6, 8 and 1 characters long and stand at different distances from line
    // starts, after a run of empty lines and on a last line without a break.
    QTest::newRow("long lines")
        << QStringLiteral("if a == b and c != d: abc = 1\n    longer_name  =  2\n"
                          "x12345=3\ny1234567 = 4\n\n\n\n\n\n\n\n\nz=5")
        << (names << QStringLiteral("abc") << QStringLiteral("longer_name")
                  << QStringLiteral("x12345") << QStringLiteral("y1234567")
                  << QStringLiteral("z"));
    // Both characters take two UTF-16 units, as the emoji above does, but they are a letter and a
    // digit. The units must be joined to learn that they continue a word.
    QTest::newRow("astral letters") << QString::fromUtf8("\U0001D4B3x = 1\nx\U0001D7D9 = 2\n")
                                    << (names << QString::fromUtf8("\U0001D4B3x"));
}

void TestAnalysis::locatorMatchesSearch()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    const PythonCodeAnalyzer analyzer(text);
    FunctionRecord parent;
    parent.start_line = 1;
    parent.end_line = 1000;
    // One locator answers for all the names of a row, so a lookup that disturbed the next one
    // would show. The parent's end, 1000, lies past the text and covers it to its last line.
    VariableLineLocator locator(analyzer);
    const QString segment = analyzer.get_code_segment(1, 1000);
    for (const QString &name : names) {
        const QString expected = located(locateAssignment(segment, 1, name));
        QCOMPARE(located(locator.locate(name, parent)), expected);
    }
}

// Rows are in the form describeTree prints. From the filing by depth the tree shows classes, their
// methods and the methods' variables. Lines and code of variables come from the text search, not
// from the recorded assignment.
void TestAnalysis::resultTree_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("class, method and variable")
        << "class A:\n    def run(self):\n        n = 0\n        return n\n\n"
           "    # end\n"
        << QStringList{
               "A|Class|1|N/A|class A:/    def run(self):/        n = 0/        return n",
               "  run|Method|2|N/A|    def run(self):/        n = 0/        return n",
               "    n|Variable|3|N/A|        n = 0",
           };
    // The variable `x`, the function f with its `y`, and the class attribute `z` are recorded but
    // get no entry. B stands beside A at the top, although A's code contains it.
    QTest::newRow("leaves, nested class at top level, hidden records")
        << "x = 1\ndef f():\n    y = 2\nclass A:\n    z = 3\n    class B:\n"
           "        def m(self): pass\n"
        << QStringList{
               "A|Class|4|N/A|class A:/    z = 3/    class B:/        def m(self): pass",
               "B|Class|6|N/A|    class B:/        def m(self): pass",
               "  m|Method|7|N/A|        def m(self): pass",
           };
    QTest::newRow("repeated name locates its first line; unlocated is N/A")
        << "class A:\n    def m(self):\n        k = 1\n        k = 2\n        (p) = 3\n"
        << QStringList{
               "A|Class|1|N/A|class A:/    def m(self):/        k = 1/        k = 2/"
               "        (p) = 3",
               "  m|Method|2|N/A|    def m(self):/        k = 1/        k = 2/        (p) = 3",
               "    k|Variable|3|N/A|        k = 1",
               "    k|Variable|3|N/A|        k = 1",
               "    p|Variable|N/A|N/A|Variable context not directly available.",
           };
    QTest::newRow("variable of a nested function searched in its own lines only")
        << "class A:\n    def m(self):\n        def inner():\n            pass\n"
           "        v = 1\n"
        << QStringList{
               "A|Class|1|N/A|class A:/    def m(self):/        def inner():/"
               "            pass/        v = 1",
               "  m|Method|2|N/A|    def m(self):/        def inner():/            pass/"
               "        v = 1",
               "  inner|Method|3|N/A|        def inner():/            pass",
               "    v|Variable|N/A|N/A|Variable context not directly available.",
           };
    QTest::newRow("only module-level functions") << "def f():\n    pass\n" << QStringList{};
}

void TestAnalysis::resultTree()
{
    QFETCH(QString, code);
    QFETCH(QStringList, rows);
    const auto analyzer = analyse(code);
    QVERIFY(analyzer);
    QCOMPARE(describeTree(buildResultTree(*analyzer)), rows);
}

// Building the tree writes the result of each search back into the analyser's variable records,
// which this test reads afterwards.
void TestAnalysis::resultTreeUpdatesRecords()
{
    const auto analyzer = analyse(QStringLiteral(
        "class A:\n    def m(self):\n        f(v=0)\n        v = 1\n        (w) = 2\n"));
    QVERIFY(analyzer);
    const std::vector<TreeEntry> tree = buildResultTree(*analyzer);
    const FunctionRecord &method = analyzer->classes[0].methods[0];
    QCOMPARE(method.variables.size(), size_t(2));
    QCOMPARE(method.variables[0].line_number, std::optional<int>(3));
    QCOMPARE(method.variables[0].code_segment, std::optional<QString>("        f(v=0)"));
    QVERIFY(method.variables[0].has_code_segment);
    // A failed search clears the line that the analysis had recorded for `w`. `has_code_segment`
    // is set all the same, so it tells that the record was searched, not that code was found.
    QCOMPARE(method.variables[1].line_number, std::optional<int>());
    QCOMPARE(method.variables[1].code_segment, std::optional<QString>());
    QVERIFY(method.variables[1].has_code_segment);
    // Entries carry the very records of the analyser.
    QCOMPARE(tree[0].record.asClass(), &analyzer->classes[0]);
    QCOMPARE(tree[0].children[0].record.asFunction(), &method);
    QCOMPARE(tree[0].children[0].children[1].record.asVariable(), &method.variables[1]);
    // Asking a reference for a kind of record it does not hold gives null.
    QCOMPARE(tree[0].children[0].children[1].record.asClass(), nullptr);
    // The line each entry leads the editor to.
    QCOMPARE(tree[0].record.line(), std::optional<int>(1));
    QCOMPARE(tree[0].children[0].record.line(), std::optional<int>(2));
    QCOMPARE(tree[0].children[0].children[0].record.line(), std::optional<int>(3));
    QCOMPARE(tree[0].children[0].children[1].record.line(), std::optional<int>());
    QCOMPARE(RecordRef().line(), std::optional<int>());
}

// Code that does not parse yields an error and no analyser at all, not a partly filled one.
void TestAnalysis::syntaxError()
{
    const AnalysisResult result = analyzeCode(QStringLiteral("class A:\n    x = (\n"));
    QVERIFY(!result.analyzer);
    QVERIFY(result.error);
    QCOMPARE(result.error->line, 2);
    QCOMPARE(result.error->column, 9);  // the '(' never closed, as python3 reports it
    const QString position = QStringLiteral(" (line %1, column %2)")
                                 .arg(result.error->line)
                                 .arg(result.error->column);
    QVERIFY(result.error->description().endsWith(position));
    QVERIFY(result.error->description().startsWith(result.error->message + " ("));

    // The message holds a `%1` of its own, which must come through untouched. Filling in the
    // numbers with arg() after the message would put the line number there.
    SyntaxErrorInfo info{QStringLiteral("invalid %1 syntax"), 3, 7};
    QCOMPARE(info.description(), QStringLiteral("invalid %1 syntax (line 3, column 7)"));
}

void TestAnalysis::readTextFile_data()
{
    // How a file's bytes are taken: strict UTF-8 (no encoded surrogates, no overlong forms),
    // a byte-order mark dropped, CR LF and lone CR turned into LF.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");   // when the file is taken
    QTest::addColumn<QString>("error");  // when it is not
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xC3\xA9 = '\xE2\x82\xAC\xF0\x9F\x98\x80'\n")
        << QStringLiteral("\u00E9 = '\u20AC\U0001F600'\n") << QString();
    // The CR LF becomes one LF, not two. The literal is split after the mark because the `a` would
    // otherwise be read as another hex digit of the escape.
    QTest::newRow("byte-order mark and line ends")
        << QByteArray("\xEF\xBB\xBF" "a\r\nb\rc\n") << QStringLiteral("a\nb\nc\n") << QString();
    // The offset counts bytes from 0: ten good ones stand before the stray byte.
    QTest::newRow("stray continuation byte after ASCII")
        << QByteArray("abcdefghij\x80") << QString()
        << QStringLiteral("not valid UTF-8 (byte offset 10)");
    QTest::newRow("encoded surrogate") << QByteArray("x = '\xED\xA0\x80'") << QString()
                                       << QStringLiteral("not valid UTF-8 (byte offset 5)");
    QTest::newRow("overlong form") << QByteArray("\xE2\x82\xAC\xC0\x80") << QString()
                                   << QStringLiteral("not valid UTF-8 (byte offset 3)");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QString()
                                   << QStringLiteral("not valid UTF-8 (byte offset 0)");
    // The offset is that of the first byte of the unfinished character, 2, not of the end of the
    // file at 5.
    QTest::newRow("cut short at the end") << QByteArray("ab\xF0\x9F\x98") << QString()
                                          << QStringLiteral("not valid UTF-8 (byte offset 2)");
}

void TestAnalysis::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file.py"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // Closing flushes QFile's buffer; before that the reader might find the file still empty.
    file.close();

    const TextReadResult read = analysis::readTextFile(path);
    QCOMPARE(read.error, error);
    // A file that is not accepted yields no text, not even the part before the bad byte; one that
    // is accepted has an empty error.
    QCOMPARE(read.text, error.isEmpty() ? std::optional<QString>(text) : std::nullopt);
}

void TestAnalysis::readLimit_data()
{
    // Sparse files (a hole, nothing written), read as bytes: the text itself would cost
    // twice the limit again.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");
    QTest::newRow("exactly the limit") << analysis::kTextFileLimit << QString();
    // The limit itself is still allowed. One byte more is reported as 257 MB, so the size in the
    // message is rounded up and never reads as equal to the limit it exceeds.
    QTest::newRow("one byte over the limit")
        << analysis::kTextFileLimit + 1
        << QStringLiteral("file too large (257 MB; the limit is 256 MB)");
}

void TestAnalysis::readLimit()
{
    QFETCH(qint64, size);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("big.py"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Extends the file without writing any data; the bytes read back from it are zeros.
    QVERIFY(file.resize(size));
    file.close();

    const TextBytesResult read = analysis::readTextFileBytes(path);
    QCOMPARE(read.error, error);
    // -1 stands for no bytes at all, which an empty result, with size 0, would not equal. The
    // limit of 256 MB fits an int.
    QCOMPARE(read.utf8 ? read.utf8->size() : -1, error.isEmpty() ? int(size) : -1);
}

// The main function made here creates no application object; these tests run without an event
// loop. The moc file is included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
