// The symbols of a file and the project symbol index: what is listed, how a query ranks,
// how files come, change and go.

#include "index/project_files.h"
#include "index/symbol_index.h"
#include "analysis/text_file.h"
#include "file_symbols.h"
#include "fixture_files.h"
#include "oracle_required.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <tuple>

using namespace analysis;

namespace {

// "Kind Outer.inner@line" per symbol, one string per symbol.
QStringList describe(const std::vector<FileSymbol> &symbols)
{
    // Rows carry no parent link, just a depth, so the enclosing names are kept as a stack while
    // the symbols are read in file order. The order of the input is therefore part of its meaning:
    // a child has to come after its parent and before the next symbol at the parent's depth.
    QStringList out;
    QStringList path;
    for (const FileSymbol &s : symbols) {
        // The depth of a symbol is the number of names around it, so cutting the stack to that
        // size leaves its parents. After A (0), run (1), n (2) the stack is [A, run, n]; a
        // following method at depth 1 cuts it to [A] and becomes A.next. Without the cut a sibling
        // would appear under the one before it.
        while (path.size() > s.depth)
            path.removeLast();
        path << s.name;
        out << QStringLiteral("%1 %2@%3").arg(symbolKindName(s.kind), path.join('.'),
                                              QString::number(s.line));
    }
    return out;
}

// The same for a packed file, checking each name's hash is the one packing gives it.
QStringList describe(const PackedFileSymbols &packed)
{
    // The packed form is turned back into plain symbols and handed to the overload above, so both
    // forms are written by the same code and their lists can be compared text for text.
    std::vector<FileSymbol> symbols;
    for (const PackedFileSymbols::Symbol &s : packed.symbols) {
        // Names of a packed file share one string; a symbol holds the start and length of its
        // piece.
        const QString name = packed.names.mid(int(s.nameOffset), s.nameLength);
        // The expected hash comes from packing a result of this one symbol alone. Its name then
        // starts at another offset than in the full file, so the comparison also shows that the
        // hash depends on the name and not on where it is stored.
        FileSymbolsResult one;
        one.symbols.push_back({s.kind, s.depth, name, s.line});
        // QCOMPARE cannot be used in a function that returns a value, so a mismatch is reported as
        // a single odd row. It equals no expected list, and the caller's comparison fails with the
        // name in its message.
        if (packSymbols(one).symbols.front().nameHash != s.nameHash)
            return {QStringLiteral("wrong hash for ") + name};
        symbols.push_back({s.kind, s.depth, name, s.line});
    }
    return describe(symbols);
}

// Rows are written "file:Outer.inner" in the order the query ranked them. Kind and line are left
// out, so a test that cares about those looks at the rows directly.
QStringList describe(const SymbolQueryResult &result)
{
    QStringList out;
    for (const SymbolMatch &row : result.rows)
        out << QStringLiteral("%1:%2").arg(row.file, row.path.join('.'));
    return out;
}

// A file's result made from "Kind dotted.path@line" texts (the form describe() writes),
// packed for the index.
PackedFileSymbols symbolsOf(const QStringList &rows)
{
    FileSymbolsResult result;
    for (const QString &row : rows) {
        const QString kind = row.section(' ', 0, 0);
        const QString path = row.section(' ', 1).section('@', 0, 0);
        const int line = row.section('@', 1).toInt();
        FileSymbol s;
        // Any word other than these three gives Variable, so a row of another kind, such as an
        // attribute or an async method, cannot be built through this helper.
        s.kind = kind == "Class"      ? SymbolKind::Class
                 : kind == "Method"   ? SymbolKind::Method
                 : kind == "Function" ? SymbolKind::Function
                                      : SymbolKind::Variable;
        // Just the last name is stored; the parents survive only as a depth. A row such as
        // "Variable Loader.load.x@5" must therefore come after "Method Loader.load@4", or it would
        // end up under whatever was listed before it.
        s.depth = path.count('.');
        s.name = path.section('.', -1);
        s.line = line;
        result.symbols.push_back(s);
    }
    return packSymbols(result);
}

// Packs a result that has an error and no symbols, with `recovered` left at its default. Tests use
// it for a file that stopped parsing and had nothing recovered from it.
PackedFileSymbols syntaxError()
{
    FileSymbolsResult result;
    result.state = FileState::SyntaxError;
    result.error.emplace(SyntaxErrorInfo{QStringLiteral("invalid syntax"), 1, 1});
    return packSymbols(result);
}

// The result tree's entries, as describe() writes symbols, variables shown "N/A" left out.
QStringList describeTree(const std::vector<TreeEntry> &entries, const QString &prefix)
{
    // An entry is written before its children and the children before its next sibling. That is
    // the order of a symbol list, so the two can be compared without sorting.
    QStringList out;
    for (const TreeEntry &e : entries) {
        const QString path = prefix.isEmpty() ? e.name : prefix + '.' + e.name;
        // Leaving out an entry without a line does not leave out what is below it: the children
        // are still visited, with its name in their path.
        if (e.line != QLatin1String("N/A"))
            out << QStringLiteral("%1 %2@%3").arg(symbolKindName(e.kind), path, e.line);
        out << describeTree(e.children, path);
    }
    return out;
}

// The symbols of an analysed text as its result tree with the module functions lists them:
// the lines the tree's locator finds in the text.
QStringList describeTreeSymbols(PythonCodeAnalyzer &analyzer)
{
    // The second argument adds the module functions, which the tree does not hold by default;
    // symbolsAreTheTreeEntries() relies on that default. The empty prefix makes the top entries'
    // paths their bare names.
    return describeTree(buildResultTree(analyzer, true), QString());
}

}  // namespace

// Tests of two kinds of code: the readers that list a Python file's symbols, and the index and
// search that rank them. A slot ending in _data fills a table, and Qt Test then calls the slot of
// the same name once per row. Most expectations are short texts made by the describe() helpers,
// and index contents are built from the same texts by symbolsOf(). Where no list can be written by
// hand, a second way to the same answer is the reference: the result tree, a search afresh or a
// plain sort.
class TestSymbolIndex : public QObject {
    Q_OBJECT

private slots:
    void fileSymbols_data();
    void fileSymbols();
    void symbolsAreTheTreeEntries();
    void symbolsOfFiles_data();
    void symbolsOfFiles();
    void nestedPaths();
    void ranking_data();
    void ranking();
    void search_data();
    void search();
    void matchedCharacters_data();
    void matchedCharacters();
    void narrowing();
    void typingOverTheStandardLibrary();
    void stepsWhileTheIndexChanges();
    void caseFolding_data();
    void caseFolding();
    void limitAndTotal();
    void tiesAcrossFiles_data();
    void tiesAcrossFiles();
    void filesComeChangeAndGo();
    void readingFiles();
    void recoveredSymbols();
};

void TestSymbolIndex::fileSymbols_data()
{
    // The column names are what QFETCH looks up in the test itself, so the two must be changed
    // together.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("symbols");

    // The smallest full chain, one symbol at each of the depths 0, 1 and 2.
    QTest::newRow("class, method, variable")
        << "class A:\n    def run(self):\n        n = 0\n"
        << QStringList{"Class A@1", "Method A.run@2", "Variable A.run.n@3"};
    // The functions come from outside any class, yet take their place among the classes by line:
    // middle at 6 stands between B.m at 4 and C at 8.
    QTest::newRow("module functions among the classes by line")
        << "def first():\n    pass\nclass B:\n    def m(self):\n        pass\n"
           "def middle():\n    pass\nclass C:\n    pass\ndef last():\n    pass\n"
        << QStringList{"Function first@1", "Class B@3", "Method B.m@4", "Function middle@6",
                       "Class C@8", "Function last@10"};
    QTest::newRow("a name assigned twice is listed twice, at its first line")
        << "class A:\n    def m(self):\n        x = 1\n        x = 2\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.x@3", "Variable A.m.x@3"};
    // The parentheses keep `(x) = 1` from being found, so the tree shows "N/A" for x and
    // describeTree() drops it. y is still listed at 4, so one variable without a line does not
    // disturb the next.
    QTest::newRow("a variable not located is left out")
        << "class A:\n    def m(self):\n        (x) = 1\n        y = 2\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.y@4"};
    // k is filed under inner, the class's latest method, and not found in inner's lines.
    QTest::newRow("a function nested in a method is a method of the class")
        << "class A:\n    def m(self):\n        def inner():\n            pass\n"
           "        k = 1\n"
        << QStringList{"Class A@1", "Method A.m@2", "Method A.inner@3"};
    // This is the filing by depth. Inner appears without Outer in its path, and neither `a` nor
    // `job` is listed; nestedPaths() shows that the filing by real nesting does list such symbols.
    QTest::newRow("nested classes are at the top, attributes and async not listed")
        << "class Outer:\n    a = 1\n    class Inner:\n        pass\n"
           "    async def job(self):\n        pass\n"
        << QStringList{"Class Outer@1", "Class Inner@3"};
    // The line is 2, where `def` stands, and not 1, where the decorator is.
    QTest::newRow("decorated: the def line")
        << "@decorate\ndef f():\n    pass\n" << QStringList{"Function f@2"};
    // A variable of the module itself is no symbol, so a file holding nothing else gives an empty
    // list.
    QTest::newRow("nothing defined") << "x = 1\n" << QStringList{};
}

// Goes through the analyser and its result tree, not through the readers of files.
// symbolsOfFiles() ties those readers to the same tree.
void TestSymbolIndex::fileSymbols()
{
    QFETCH(QString, code);
    QFETCH(QStringList, symbols);
    AnalysisResult result = analyzeCode(code);
    // The analyser is dereferenced on the next line, so a text that could not be analysed has to
    // end the test here.
    QVERIFY(result.analyzer);
    QCOMPARE(describeTreeSymbols(*result.analyzer), symbols);
}

// Over real modules: the symbols are the result tree's entries (variables shown "N/A" left
// out) with the module functions added.
void TestSymbolIndex::symbolsAreTheTreeEntries()
{
    // A directory that does not exist gives an empty list, so a machine without this library is
    // caught by the check that follows.
    const QStringList modules =
        QDir(QStringLiteral("/usr/lib/python3.11")).entryList({"*.py"}, QDir::Files, QDir::Name);
    if (modules.isEmpty())
        SKIP_OR_FAIL("no standard library to compare on");
    int compared = 0;
    // Every seventh module in name order: a fixed sample, the same on each run over the same
    // library, that keeps the test short.
    for (int i = 0; i < modules.size(); i += 7) {
        const QString path = QStringLiteral("/usr/lib/python3.11/") + modules[i];
        const FileSymbolsResult read = readFileSymbols(path);
        // Modules that do not parse or cannot be read have no tree to compare with and are passed
        // over. The count at the end keeps the test from passing when that happens to each of
        // them.
        if (read.state != FileState::Ok)
            continue;
        QStringList symbols = describe(read.symbols);
        // What the index is filled from says the same.
        QCOMPARE(describe(readPackedFileSymbols(path)), symbols);
        // The tree below is built without module functions, so their rows have to go from the
        // symbols first. The pattern keeps a row unless it begins with "Function "; a method
        // called Function stays, since its row begins with "Method ".
        symbols = symbols.filter(QRegularExpression(QStringLiteral("^(?!Function )")));
        // The filter above hides the function rows from the comparison, so the one thing still to
        // be known of them is checked here: a function is never inside anything.
        for (const FileSymbol &s : read.symbols)
            QVERIFY(s.kind != SymbolKind::Function || s.depth == 0);

        AnalysisResult result = analyzeCode(*readTextFile(path).text);
        QVERIFY(result.analyzer);
        // Symbols read straight from the file must equal the entries of a tree built from the
        // analysed text, two separate ways to the same lines.
        QCOMPARE(symbols, describeTree(buildResultTree(*result.analyzer), QString()));
        ++compared;
    }
    QVERIFY(compared > 0);
}

// Reading a file lists its symbols from the bytes as they are; the lines must be those
// the analysed text gives, whatever the text holds between them.
void TestSymbolIndex::symbolsOfFiles_data()
{
    // Bytes and not a QString, because the cases depend on what is in the file: a byte-order mark,
    // lone CRs and characters of several bytes.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("symbols");

    const QByteArray method = "class A:\n    def m(self):\n";
    // Python's lines and those of the code differ from such a boundary on; a variable
    // keeps the line its method's code gives it.
    QTest::newRow("a form feed ends a line of the code")
        << method + "        a = 1\x0c\n        b = 2\n        pass\n        pass\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.a@3", "Variable A.m.b@5"};
    QTest::newRow("U+2028 and U+0085 end lines of the code")
        << method + "        s = '\xe2\x80\xa8'\n        # \xc2\x85\n        t = 1\n"
           "        pass\n        pass\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.s@3", "Variable A.m.t@7"};
    // CR LF counts as one line end and so does a lone CR, which puts x on 3 and y on 4; the mark
    // before `class` must not become part of the first word. The literal is split after \xbf
    // because the c of "class" is a hex digit and would be read into the escape.
    QTest::newRow("CR LF, lone CR and a byte-order mark")
        << QByteArray("\xef\xbb\xbf" "class A:\r\n    def m(self):\r        x = 1\r\n"
                      "        y = 2\n")
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.x@3", "Variable A.m.y@4"};
    // Letters of two bytes in a class name and in variables. The literals are again split where
    // the next letter, e or c, could be read as part of a hex escape.
    QTest::newRow("non-ASCII names")
        << QByteArray("class \xc3\x84:\n    def m(self):\n        gr\xc3\xb6\xc3\x9f" "e = 1\n"
                      "        n\xc3\xa4" "chste = gr\xc3\xb6\xc3\x9f" "e\n")
        << QStringList{QString::fromUtf8("Class Ä@1"), QString::fromUtf8("Method Ä.m@2"),
                       QString::fromUtf8("Variable Ä.m.größe@3"),
                       QString::fromUtf8("Variable Ä.m.nächste@4")};
    // U+00B7 continues an identifier but is no word character.
    QTest::newRow("a name that is not one word")
        << method + "        b = 0\n        a\xc2\xb7" "b = 1\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.b@3",
                       QString::fromUtf8("Variable A.m.a·b@4")};
    // The name is kept NFKC-normalised ("Ux"); the text spells it otherwise first.
    QTest::newRow("a name spelt otherwise in the text")
        << method + "        \xf0\x9d\x94\x98x = 1\n        Ux = 2\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.Ux@4", "Variable A.m.Ux@4"};
    QTest::newRow("a comparison before the assignment")
        << method + "        if x == 1:\n            pass\n        x = 2\n"
        << QStringList{"Class A@1", "Method A.m@2", "Variable A.m.x@3"};
}

void TestSymbolIndex::symbolsOfFiles()
{
    // One file is read three ways, as plain symbols, as packed symbols and through the analyser's
    // tree, and each has to give the list of the table. A change to how lines are found must be
    // made so that all three still agree.
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, symbols);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath("m.py"), bytes);
    const FileSymbolsResult read = readFileSymbols(path);
    QCOMPARE(read.state, FileState::Ok);
    QCOMPARE(describe(read.symbols), symbols);
    const PackedFileSymbols packed = readPackedFileSymbols(path);
    QCOMPARE(packed.state, FileState::Ok);
    QCOMPARE(describe(packed), symbols);
    AnalysisResult result = analyzeCode(*readTextFile(path).text);
    QVERIFY(result.analyzer);
    QCOMPARE(describeTreeSymbols(*result.analyzer), symbols);
    // By real nesting the lines are the statements' own, the same whichever way is read.
    const FileSymbolsResult nested = readFileSymbols(path, Filing::ByNesting);
    QCOMPARE(nested.state, FileState::Ok);
    // The table's lists are for the filing by depth and do not hold here, so the two readers are
    // compared with each other instead.
    QCOMPARE(describe(readPackedFileSymbols(path, Filing::ByNesting)), describe(nested.symbols));
}

// By real nesting the index holds paths of any depth and finds what the filing by depth
// leaves out, with the Type column's kinds.
void TestSymbolIndex::nestedPaths()
{
    // A class in a class, an async method, a function inside it and a variable inside that: five
    // levels, with an attribute of the outer class after them and a module variable at the end.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath("m.py"),
                                          "class A:\n"
                                          "    class B:\n"
                                          "        async def m(self):\n"
                                          "            def inner():\n"
                                          "                target = 1\n"
                                          "    size = 2\n"
                                          "target = 3\n");
    SymbolIndex index;
    index.setFile(path, readPackedFileSymbols(path, Filing::ByNesting));
    // A, B, m, inner, the inner target and size. The module's own `target = 3` is not a symbol in
    // this filing either, which is also why the query below finds one target and not two.
    QCOMPARE(index.symbolCount(), 6);
    const SymbolQueryResult found = index.query(QStringLiteral("target"), 10);
    QCOMPARE(found.total, 1);
    // The extra parentheses are needed: the preprocessor would take the commas inside the braces
    // as separators of the macro's arguments.
    QCOMPARE(found.rows[0].path, (QStringList{"A", "B", "m", "inner", "target"}));
    QCOMPARE(found.rows[0].line, 5);
    QCOMPARE(symbolKindName(found.rows[0].kind), QStringLiteral("Variable"));
    // A symbol after a deep one hangs under its own parent again.
    const SymbolQueryResult size = index.query(QStringLiteral("size"), 10);
    QCOMPARE(size.rows[0].path, (QStringList{"A", "size"}));
    QCOMPARE(symbolKindName(size.rows[0].kind), QStringLiteral("Attribute"));
    // No other name in the file holds an m, so the first row can be taken without checking its
    // path.
    QCOMPARE(symbolKindName(index.query(QStringLiteral("m"), 10).rows[0].kind),
             QStringLiteral("Async Method"));
}

void TestSymbolIndex::ranking_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");

    // How well the name matches counts before everything else. Both names equal to "load" come
    // first, even the one inside Loader; then Loader and loaded, which start with it; then reload
    // and unload, which hold it inside.
    QTest::newRow("exact, then prefix, then substring")
        << "load" << QStringList{"b.py:load", "a.py:Loader.load", "a.py:Loader",
                                 "a.py:Loader.loaded", "b.py:reload", "b.py:Cache.unload"};
    QTest::newRow("case ignored both ways")
        << "LOADER" << QStringList{"a.py:Loader"};
    // All five names equal "x", so the tie-breaks alone decide. Store.x and Cache.x both have two
    // names and seven characters, and the file puts a.py first; Loader.x has eight.
    QTest::newRow("fewer names in the path, then a shorter path, then the file")
        << "x" << QStringList{"b.py:x", "a.py:Store.x", "b.py:Cache.x", "a.py:Loader.x",
                              "a.py:Loader.load.x"};
    // LongStoreName.seek has 18 characters against 12 for Store.x.seek, yet comes first because it
    // has two names and not three.
    QTest::newRow("fewer names in the path before a shorter path")
        << "seek" << QStringList{"a.py:LongStoreName.seek", "a.py:Store.x.seek"};
    QTest::newRow("inside the name") << "ade"
                                     << QStringList{"a.py:Loader", "a.py:Loader.loaded"};
    QTest::newRow("no match") << "zzz" << QStringList{};
    QTest::newRow("non-ASCII, ignoring case") << QString::fromUtf8("ÄR")
                                              << QStringList{QString::fromUtf8("b.py:Bär")};
}

void TestSymbolIndex::ranking()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    // b.py is put in before a.py on purpose of the table's file order: rows that tie come out by
    // path, and an index that kept the order of arrival would fail here.
    SymbolIndex index;
    index.setFile("b.py", symbolsOf({"Function load@1", "Function reload@3", "Class Cache@5",
                                     "Method Cache.unload@6", "Method Cache.x@8",
                                     "Function x@10", QString::fromUtf8("Class Bär@12")}));
    index.setFile("a.py", symbolsOf({"Class Loader@1", "Method Loader.loaded@2",
                                     "Method Loader.load@4", "Variable Loader.load.x@5",
                                     "Method Loader.x@7", "Class Store@9",
                                     "Method Store.x@10", "Variable Store.x.seek@11",
                                     "Class LongStoreName@13",
                                     "Method LongStoreName.seek@14"}));
    const SymbolQueryResult result = index.query(filter, 200);
    QCOMPARE(describe(result), rows);
    // The limit of 200 is far above the number of matches, so rows and total have to agree.
    // limitAndTotal() covers the case where they differ.
    QCOMPARE(result.total, rows.size());
}

namespace {

// The fixture of the search's table: abbreviations, humps, underscores, digits, paths and
// names folded to other lengths.
void fillSearchFixture(SymbolIndex *index)
{
    // Shared by search(), matchedCharacters(), narrowing() and stepsWhileTheIndexChanges(). A
    // query also finds names that merely hold its characters in order, so a name added here can
    // turn up in many rows of those tables, and it always belongs in the list for the empty query.
    index->setFile("a.py", symbolsOf({"Class QuerySet@1", "Method QuerySet.filter@2",
                                      "Method QuerySet.exclude@4", "Function get_code_segment@10",
                                      "Function get_code@12", "Class DoSomethingUseful@14",
                                      "Function foo_bar@20", "Function foobar@22",
                                      "Class Loader@30", "Method Loader.load@31",
                                      "Method Loader.reload@33", "Function load@36",
                                      "Function md5sum@40", "Function make_order@42",
                                      "Function mode_reader@44",
                                      QString::fromUtf8("Class ÜberSicht@50"),
                                      QString::fromUtf8("Function Straße@52")}));
    // load and filter occur in both files, which gives the preference for the editor's file
    // something to decide.
    index->setFile("b.py", symbolsOf({"Class Cache@1", "Method Cache.load@2",
                                      "Function filter@5"}));
}

}  // namespace

void TestSymbolIndex::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("editorFile");
    QTest::addColumn<QStringList>("rows");

    // Three names equal the query and are ordered by names in the path, then length: load,
    // Cache.load (10 characters), Loader.load (11). Loader follows though it has a single name,
    // because it only starts with "load".
    QTest::newRow("equal, then starting, then inside; fewer names, shorter path")
        << "load" << QString()
        << QStringList{"a.py:load", "b.py:Cache.load", "a.py:Loader.load", "a.py:Loader",
                       "a.py:Loader.reload"};
    // The editor's file lifts Cache.load above the shorter load, as both are equal to the query.
    // It does not lift a weaker match over a better one.
    QTest::newRow("the editor's file first among equals")
        << "load" << "b.py"
        << QStringList{"b.py:Cache.load", "a.py:load", "a.py:Loader.load", "a.py:Loader",
                       "a.py:Loader.reload"};
    // Both names equal the query, and the file counts before the number of names: QuerySet.filter
    // goes ahead of the bare filter of b.py.
    QTest::newRow("the editor's file before fewer names")
        << "filter" << "a.py" << QStringList{"a.py:QuerySet.filter", "b.py:filter"};
    QTest::newRow("case ignored") << "LOADER" << QString() << QStringList{"a.py:Loader"};
    QTest::newRow("underscore word starts") << "gcs" << QString()
                                            << QStringList{"a.py:get_code_segment"};
    // In DoSomethingUseful the three letters each start a hump. In md5sum they merely come in
    // order, so it is found but ranks lower.
    QTest::newRow("camel humps before in order")
        << "dsu" << QString() << QStringList{"a.py:DoSomethingUseful", "a.py:md5sum"};
    // The query splits into "get" and "co", each a run from the start of a word. Both names match
    // alike, and the shorter path decides.
    QTest::newRow("runs from word starts") << "getco" << QString()
                                           << QStringList{"a.py:get_code",
                                                          "a.py:get_code_segment"};
    QTest::newRow("an underscore typed") << "get_c" << QString()
                                         << QStringList{"a.py:get_code",
                                                        "a.py:get_code_segment"};
    // The b of foo_bar starts a word, the b of foobar does not, so foo_bar wins although it is
    // longer.
    QTest::newRow("two characters: word starts, then in order")
        << "fb" << QString() << QStringList{"a.py:foo_bar", "a.py:foobar"};
    QTest::newRow("two characters: one run before two")
        << "co" << QString() << QStringList{"a.py:get_code", "a.py:get_code_segment"};
    // In order, make_order's 'o' starts a word: it scores above the others, whatever
    // their paths.
    QTest::newRow("two characters: inside, then in order by score")
        << "od" << QString()
        << QStringList{"a.py:get_code", "a.py:mode_reader", "a.py:get_code_segment",
                       "a.py:make_order", "a.py:load", "a.py:Loader", "b.py:Cache.load",
                       "a.py:Loader.load", "a.py:Loader.reload"};
    QTest::newRow("foobar: equal, then foo_bar")
        << "foobar" << QString() << QStringList{"a.py:foobar", "a.py:foo_bar"};
    QTest::newRow("digits start words") << "m5s" << QString() << QStringList{"a.py:md5sum"};
    // The letters lie at 0, 2 and 5 in mode_reader and at 0, 7 and 9 in make_order. The closer
    // ones win, though make_order is a character shorter.
    QTest::newRow("in order: close characters before a shorter name")
        << "mdr" << QString() << QStringList{"a.py:mode_reader", "a.py:make_order"};
    QTest::newRow("a hump after a non-ASCII letter")
        << QString::fromUtf8("üs") << QString() << QStringList{QString::fromUtf8("a.py:ÜberSicht")};
    // Query and name both fold to "strasse", so this is an equal match although the name has six
    // characters and the query seven.
    QTest::newRow("folded to another length: equal")
        << "STRASSE" << QString() << QStringList{QString::fromUtf8("a.py:Straße")};
    // Folded, the name is "strasse" and holds "sse" in one piece. DoSomethingUseful has S, s and e
    // in order but apart, so it comes second.
    QTest::newRow("folded to another length: inside, then in order")
        << "sse" << QString()
        << QStringList{QString::fromUtf8("a.py:Straße"), "a.py:DoSomethingUseful"};
    // The methods of QuerySet are not listed: with one term the symbol's own name has to match,
    // and a matching parent is not enough.
    QTest::newRow("one term is the symbol's own name")
        << "qs" << QString() << QStringList{"a.py:QuerySet"};
    // With several terms one may be met by a parent: "filter" is the symbol's own name and "qs"
    // the class around it. The bare filter of b.py has no such parent and is left out.
    QTest::newRow("several terms, one in the path") << "qs filter" << QString()
                                                    << QStringList{"a.py:QuerySet.filter"};
    // The two spaces between the terms do not make an empty term.
    QTest::newRow("several terms in any order") << "filter  qs" << QString()
                                                << QStringList{"a.py:QuerySet.filter"};
    QTest::newRow("a term that matches nowhere") << "qs zzz" << QString() << QStringList{};
    // The part before the dot must match a parent, which leaves out Cache.load and the bare load.
    // The last part may match inside a name, so reload is found too.
    QTest::newRow("dotted path") << "Loader.load" << QString()
                                 << QStringList{"a.py:Loader.load", "a.py:Loader.reload"};
    QTest::newRow("dotted path, parts in order")
        << "QuerySet.exc" << QString() << QStringList{"a.py:QuerySet.exclude"};
    QTest::newRow("dotted path, abbreviated parent")
        << "qs.f" << QString() << QStringList{"a.py:QuerySet.filter"};
    // The dot asks for some parent without saying which, so the function load at the top of a.py
    // is missing here while it leads the rows for "load".
    QTest::newRow("a leading dot: any parent")
        << ".load" << QString()
        << QStringList{"b.py:Cache.load", "a.py:Loader.load", "a.py:Loader.reload"};
    // Nothing is asked of the member's name, so each member of Loader is a match. Loader itself is
    // not, as it has no parent.
    QTest::newRow("a trailing dot: the members")
        << "Loader." << QString() << QStringList{"a.py:Loader.load", "a.py:Loader.reload"};
    QTest::newRow("no match") << "zzz" << QString() << QStringList{};
    // With nothing to match, the order rests on the tie-breaks. foobar, Loader, md5sum and Straße
    // all have six characters in a.py and stand by line (22, 30, 40, 52); filter, also six,
    // follows them because it is in b.py.
    QTest::newRow("empty: every symbol, fewer names, shorter path, file, line")
        << "" << QString()
        << QStringList{"a.py:load", "b.py:Cache", "a.py:foobar", "a.py:Loader", "a.py:md5sum",
                       QString::fromUtf8("a.py:Straße"), "b.py:filter", "a.py:foo_bar",
                       "a.py:QuerySet", "a.py:get_code", QString::fromUtf8("a.py:ÜberSicht"),
                       "a.py:make_order", "a.py:mode_reader", "a.py:get_code_segment",
                       "a.py:DoSomethingUseful", "b.py:Cache.load", "a.py:Loader.load",
                       "a.py:Loader.reload", "a.py:QuerySet.filter", "a.py:QuerySet.exclude"};
    // The empty list is not what is expected: search() replaces it with the rows an empty query
    // gives.
    QTest::newRow("blank is empty") << "  " << QString() << QStringList{};
}

void TestSymbolIndex::search()
{
    QFETCH(QString, query);
    QFETCH(QString, editorFile);
    QFETCH(QStringList, rows);
    SymbolIndex index;
    fillSearchFixture(&index);
    // QFETCH made `rows` a local copy, so it can be overwritten for this run without changing the
    // table.
    if (query.trimmed().isEmpty() && !query.isEmpty())
        rows = describe(index.query(QString(), 200));
    const SymbolQueryResult result = index.query(query, 200, editorFile);
    QCOMPARE(describe(result), rows);
    QCOMPARE(result.total, rows.size());
    // In steps of no time at all, the same.
    SymbolSearch search(index);
    // The same query again through a search run in steps. Cutting the work into pieces must change
    // neither which rows are found nor their order.
    search.start(query, 200, editorFile);
    int steps = 0;
    // step() returns true once the result is ready. With a budget of 0 each call still has to get
    // something done, or this loop would not end.
    while (!search.step(0))
        ++steps;
    QCOMPARE(describe(search.result()), rows);
}

// The characters each name of a row's path had matched, in brackets.
QString marked(const SymbolMatch &row)
{
    QStringList names;
    for (int n = 0; n < row.path.size(); ++n) {
        QString name;
        for (int i = 0; i < row.path[n].size(); ++i) {
            // `matched` has a list of positions for each name of the path, at the same index.
            // matchedCharacters() checks that the sizes agree before it calls this.
            const std::vector<int> &at = row.matched[size_t(n)];
            const bool hit = std::find(at.begin(), at.end(), i) != at.end();
            name += hit ? '[' + row.path[n][i] + ']' : QString(row.path[n][i]);
        }
        names << name;
    }
    return names.join('.');
}

void TestSymbolIndex::matchedCharacters_data()
{
    // Just the best row is marked, so an expected text here also depends on the ranking that
    // search_data() fixes.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("first");

    QTest::newRow("equal") << "load" << "[l][o][a][d]";
    QTest::newRow("word starts") << "gcs" << "[g]et_[c]ode_[s]egment";
    QTest::newRow("runs") << "getco" << "[g][e][t]_[c][o]de";
    QTest::newRow("humps") << "dsu" << "[D]o[S]omething[U]seful";
    QTest::newRow("inside") << "ade" << "Lo[a][d][e]r";
    // The closest placing, not the first: 'd' and 'r' of "reader".
    QTest::newRow("in order") << "mdr" << "[m]o[d]e_[r]eader";
    // Each term is marked in the name it matched, so marks appear in the parent as well as in the
    // symbol's own name.
    QTest::newRow("terms in the path") << "qs filter" << "[Q]uery[S]et.[f][i][l][t][e][r]";
    QTest::newRow("dotted") << "qs.ex" << "[Q]uery[S]et.[e][x]clude";
    // The empty part before the dot accepts any parent, and so marks nothing in it.
    QTest::newRow("a leading dot") << ".reload" << "Loader.[r][e][l][o][a][d]";
    // Three characters typed, two marked: both folded s come from the single ß at position 4,
    // which is listed as a position of the name as written, not of the folded text.
    QTest::newRow("one character folded to two") << "sse"
                                                  << QString::fromUtf8("Stra[ß][e]");
    QTest::newRow("a hump after a non-ASCII letter") << QString::fromUtf8("üs")
                                                     << QString::fromUtf8("[Ü]ber[S]icht");
    // Nothing typed, nothing marked. The row is the first of the order for an empty query.
    QTest::newRow("empty") << "" << "load";
}

void TestSymbolIndex::matchedCharacters()
{
    QFETCH(QString, query);
    QFETCH(QString, first);
    SymbolIndex index;
    fillSearchFixture(&index);
    const SymbolQueryResult result = index.query(query, 1);
    QCOMPARE(int(result.rows.size()), 1);
    // One list per name, including names in which nothing matched; marked() indexes by it.
    QCOMPARE(result.rows[0].matched.size(), size_t(result.rows[0].path.size()));
    QCOMPARE(marked(result.rows[0]), first);
}

// Typing on: each key's search looks again only at what the last one matched, and finds
// what a search afresh finds; a shorter, dotted or re-split query, or a changed index, is
// searched afresh.
void TestSymbolIndex::narrowing()
{
    SymbolIndex index;
    fillSearchFixture(&index);
    // One search object for all the keys, since what it narrows is what it remembers from the
    // start() before.
    SymbolSearch search(index);
    struct Key {
        QString query;
        bool narrowed;
    };
    // Each entry is judged against the one before it. "lo" to "loa" can only lose matches, so it
    // narrows; "lo " adds no term and narrows as well. "lo q" must not: with a second term a
    // parent may meet one of them, so symbols can match that "lo" alone did not find. "zz" to
    // "zzz" narrows even though nothing was found.
    const std::vector<Key> keys{{"l", false},      {"lo", true},      {"loa", true},
                                {"load", true},    {"lo", false},     {"lo.", false},
                                {"lo.r", true},    {"lo.re", true},   {"lo", false},
                                {"lo ", true},     {"lo q", false},   {"lo qs", true},
                                {"zz", false},     {"zzz", true},     {"", false},
                                {"g", false},      {"gc", true},      {"gcs", true}};
    for (const Key &key : keys) {
        search.start(key.query, 200);
        QVERIFY(search.step());
        // Checked apart from the rows, because a search that always began afresh would give the
        // right rows and still lose what narrowing is for.
        QVERIFY2(search.wasNarrowed() == key.narrowed, qPrintable(key.query));
        // index.query() takes no part in the typing, so it serves as the search afresh to compare
        // with.
        QCOMPARE(describe(search.result()), describe(index.query(key.query, 200)));
        QCOMPARE(search.result().total, index.query(key.query, 200).total);
    }
    // The index changed: the names still narrow, the symbols are all looked at again.
    search.start("ge", 200);
    QVERIFY(search.step());
    // get_everything was not in the index when "ge" was searched, so looking again only at the
    // matches of "ge" would miss it. gem matches "ge" but not "get" and must stay out.
    index.setFile("c.py", symbolsOf({"Function get_everything@1", "Function gem@2"}));
    search.start("get", 200);
    QVERIFY(search.step());
    QVERIFY(!search.wasNarrowed());
    QCOMPARE(describe(search.result()),
             (QStringList{"a.py:get_code", "c.py:get_everything", "a.py:get_code_segment"}));
}

// Typing queries key by key over the standard library's symbols: every narrowed search and
// every search in steps finds what a search afresh finds, and a one-word query finds exactly
// the symbols whose names hold its characters in order.
void TestSymbolIndex::typingOverTheStandardLibrary()
{
    const QStringList files = projectPythonFiles(QStringLiteral("/usr/lib/python3.11"));
    if (files.isEmpty())
        SKIP_OR_FAIL("no standard library to search");
    SymbolIndex index;
    // Every fourth file, read by real nesting and with recovery, so that deep paths and files that
    // do not parse are part of the data too.
    for (int i = 0; i < files.size(); i += 4)
        index.setFile(files[i], readPackedFileSymbols(files[i], Filing::ByNesting, true));
    // Guards the worth of the test: over a small set the comparisons below would say little.
    QVERIFY(index.symbolCount() > 10000);
    // Every symbol's own name, for the count of in-order matches.
    std::vector<QString> names;
    // An empty query matches each symbol, and with the symbol count as the limit none is cut off.
    // The names are folded once here, as the count below goes through all of them for each query.
    for (const SymbolMatch &row : index.query(QString(), index.symbolCount()).rows)
        names.push_back(row.path.last().toCaseFolded());
    // Takes each typed character at the first place it can. That is enough to tell whether some
    // placing exists: "gc" in "get_code" takes g at 0 and c at 4. It says nothing of the best
    // placing, which is what ranking and marking need. The loop tests `found` before it is used as
    // an index.
    auto inOrder = [](const QString &name, const QString &typed) {
        int found = 0;
        for (int i = 0; i < name.size() && found < typed.size(); ++i)
            found += name[i] == typed[found];
        return found == typed.size();
    };

    // Kept through all the typing, so that each longer prefix can narrow the one before it.
    SymbolSearch search(index);
    const QStringList typing{"get_code", "dsu", "parse_args", "HTTPServer", "qs filter",
                             "Thread.run", ".__init__", "re compile", "x1", "Ｔe"};
    for (const QString &typed : typing) {
        // Searches each prefix as it would be typed: "dsu" gives "d", "ds" and "dsu".
        for (int length = 1; length <= typed.size(); ++length) {
            const QString query = typed.left(length);
            search.start(query, 50);
            QVERIFY(search.step());
            const SymbolQueryResult fresh = index.query(query, 50);
            QCOMPARE(describe(search.result()), describe(fresh));
            QCOMPARE(search.result().total, fresh.total);
            // describe() leaves the marked positions out, so they are compared on their own. The
            // rows were just found equal, which makes the index valid for both results.
            for (size_t r = 0; r < fresh.rows.size(); ++r)
                QCOMPARE(search.result().rows[r].matched, fresh.rows[r].matched);
            // A new object has nothing to narrow, so this one looks at the whole index in steps,
            // while the search above narrows in one go.
            SymbolSearch steps(index);
            steps.start(query, 50);
            while (!steps.step(0)) {
            }
            QCOMPARE(describe(steps.result()), describe(fresh));
            // A space or a dot brings parents into the match, and then the symbol's own name alone
            // no longer decides.
            if (!query.contains(' ') && !query.contains('.')) {
                const QString folded = query.toCaseFolded();
                // Equal, starting, inside and word-start matches all hold the typed characters in
                // order, so in-order is the widest way to match, and the total must be exactly
                // this count.
                const int expected = int(std::count_if(
                    names.begin(), names.end(),
                    [&](const QString &name) { return inOrder(name, folded); }));
                QVERIFY2(fresh.total == expected,
                         qPrintable(QStringLiteral("%1: %2 found, %3 expected")
                                        .arg(query).arg(fresh.total).arg(expected)));
            }
        }
    }
}

// The index changes between a search's steps: files come, go, and the index is cleared;
// the search still ends with what a search of the index as it is then finds.
void TestSymbolIndex::stepsWhileTheIndexChanges()
{
    // Enough matching symbols that the search does not end in its first step of no time.
    QStringList many;
    for (int i = 0; i < 3000; ++i)
        many << QStringLiteral("Function load_%1@%2").arg(i).arg(i + 1);
    // Four kinds of change, each on a fresh index: a new file after every step, a file removed,
    // the whole index cleared, and a file given other contents.
    for (const int change : {0, 1, 2, 3}) {
        SymbolIndex index;
        fillSearchFixture(&index);
        index.setFile("many.py", symbolsOf(many));
        SymbolSearch search(index);
        search.start("load", 50);
        int steps = 0;
        while (!search.step(0)) {
            // Every step, so the pass over the symbols begins again until it runs whole.
            if (change == 0)
                index.setFile(QStringLiteral("new%1.py").arg(steps), symbolsOf({"Function loaded@1"}));
            else if (change == 1)
                index.removeFile("b.py");
            else if (change == 2 && steps == 3)
                index.clear();
            else if (change == 3 && steps == 3)
                index.setFile("a.py", symbolsOf({"Function load_it_all@1"}));
            // Also the number in the new files' names, so that each step of the first kind adds
            // another path and does not replace the last one.
            ++steps;
        }
        // Shows that the search was really split, without which no change would have come between
        // its steps.
        QVERIFY(steps > 0);
        // Compared with the index as it is after the changes, not as it was at start(): rows of a
        // file that has since gone must not be left in the result.
        QCOMPARE(describe(search.result()), describe(index.query("load", 50)));
        QCOMPARE(search.result().total, index.query("load", 50).total);
    }
}

void TestSymbolIndex::caseFolding_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    // Full folding: one character may stand for two, final and other sigmas are one letter,
    // a dotted capital I meets a plain i.
    QTest::newRow("dotted capital I") << "istanbul" << QStringList{"t.py:İstanbul"};
    QTest::newRow("dotted capital I, upper filter") << "ISTANBUL" << QStringList{"t.py:İstanbul"};
    // The filter ends in the final sigma ς where the name has a capital one; both fold to σ.
    QTest::newRow("sigmas") << "σίσυφος" << QStringList{"t.py:ΣΊΣΥΦΟΣ"};
    QTest::newRow("sigmas, upper filter") << "ΣΊΣΥΦΟΣ" << QStringList{"t.py:ΣΊΣΥΦΟΣ"};
    QTest::newRow("sharp s as ss") << "strasse" << QStringList{"t.py:Straße"};
    // The filter folds to "strass", which is the start of the folded name "strasse".
    QTest::newRow("sharp s in the filter") << "STRAß" << QStringList{"t.py:Straße"};
    // Folded, the match runs across both letters that stand for the ß, so it has no start or end
    // at one of them.
    QTest::newRow("inside a folded name") << "asse" << QStringList{"t.py:Straße"};
    QTest::newRow("plain I still meets i") << "ITEM" << QStringList{"t.py:item"};
}

void TestSymbolIndex::caseFolding()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    SymbolIndex index;
    index.setFile("t.py", symbolsOf({"Class İstanbul@1", "Class ΣΊΣΥΦΟΣ@3", "Function Straße@5",
                                     "Function item@7"}));
    QCOMPARE(describe(index.query(filter, 200)), rows);
}

// The limit cuts the rows but not the count, so the user of a result can tell how many more there
// are.
void TestSymbolIndex::limitAndTotal()
{
    SymbolIndex index;
    QStringList rows;
    // Three digits with leading zeros give each path the same length. The 500 then tie in
    // everything but their place in the file.
    for (int i = 0; i < 500; ++i)
        rows << QStringLiteral("Function name%1@%2").arg(i, 3, 10, QLatin1Char('0')).arg(i + 1);
    index.setFile("many.py", symbolsOf(rows));
    index.setFile("one.py", symbolsOf({"Class Name@1"}));
    const SymbolQueryResult result = index.query("name", 200);
    QCOMPARE(result.total, 501);
    QCOMPARE(int(result.rows.size()), 200);
    // "Name" equals the query once case is ignored, and so goes ahead of 500 names that only start
    // with it, though its file was added last.
    QCOMPARE(result.rows[0].path, QStringList{"Name"});
    QCOMPARE(result.rows[0].file, QStringLiteral("one.py"));
    // Equal ranks keep the file's order.
    QCOMPARE(result.rows[1].path, QStringList{"name000"});
    QCOMPARE(result.rows[1].line, 1);
    // Row 0 is Name, so row n is the name numbered n - 1.
    QCOMPARE(result.rows[199].path, QStringList{"name198"});
    QCOMPARE(index.query(QString(), 10).total, 501);
    QCOMPARE(index.query("name", 0).rows.size(), size_t(0));
}

void TestSymbolIndex::tiesAcrossFiles_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("fileCount");
    // Each file has one symbol for each step of the order, so with 40 files the ties come in
    // blocks of 40. The limits fall just before, on and just after the ends of the first two
    // blocks, where a wrong choice among equals would show; 200 is enough for every match.
    for (const int limit : {1, 39, 40, 41, 79, 80, 81, 200}) {
        QTest::newRow(qPrintable(QStringLiteral("run, %1 shown").arg(limit)))
            << "run" << limit << 40;
        QTest::newRow(qPrintable(QStringLiteral("empty, %1 shown").arg(limit)))
            << QString() << limit << 40;
    }
    // Prune.x is the single match in each file, so the 25 rows shown are picked from 40 that
    // differ in nothing but their path.
    QTest::newRow("x, every file ties") << "x" << 25 << 40;
    // Matches by the thousand: the keys kept are cut to the best as the pass goes.
    for (const int limit : {1, 200, 3000})
        QTest::newRow(qPrintable(QStringLiteral("run, 3000 files, %1 shown").arg(limit)))
            << "run" << limit << 3000;
    QTest::newRow("empty, 3000 files, 200 shown") << QString() << 200 << 3000;
}

// Many files with the same names, put in out of path order and some slots freed and used
// again by other paths: the rows shown, and which of the matches that tie for the last
// places, are those of a plain sort of every match by rank, then path, then place in file.
void TestSymbolIndex::tiesAcrossFiles()
{
    QFETCH(QString, filter);
    QFETCH(int, limit);
    QFETCH(int, fileCount);
    // For "run" this gives an equal name at the top, an equal one inside a class, one that starts
    // with it and one that holds it inside (Prune). No name holds the letters merely in order; the
    // plain sort below does not know that kind of match, so such a row must not be added.
    const QStringList rows{"Class Run@1", "Method Run.run@2", "Function runner@4",
                           "Class Prune@6", "Method Prune.x@7"};
    SymbolIndex index;
    QStringList paths;
    // 17 has no factor in common with 40 or 3000, so each number comes up once, out of order: 0,
    // 17, 34, 11 for 40 files. Another file count has to keep that property, or paths would
    // repeat.
    for (int i = 0; i < fileCount; ++i)
        paths << QStringLiteral("pkg/m%1.py").arg((i * 17) % fileCount, 4, 10, QLatin1Char('0'));
    const PackedFileSymbols packed = symbolsOf(rows);
    for (const QString &path : paths)
        index.setFile(path, packed);
    // Every third file goes and comes back under another path, to "z/" for an even i and "a/" for
    // an odd one. Files put in late then sort at both ends, so the order of the slots says nothing
    // about the order of the paths.
    for (int i = 0; i < fileCount; i += 3) {
        index.removeFile(paths[i]);
        paths[i] = (i % 2 ? QStringLiteral("a/") : QStringLiteral("z/")) + paths[i];
        index.setFile(paths[i], packed);
    }

    struct Match {
        int rank;  // exact, prefix, inside
        int depth;
        int length;
        QString file;
        int place;
        QString path;
    };
    std::vector<Match> matches;
    // Lower case is enough in place of full folding, because all names and filters of this test
    // are ASCII.
    const QString needle = filter.toLower();
    for (const QString &file : paths) {
        for (int place = 0; place < rows.size(); ++place) {
            const QString path = rows[place].section(' ', 1).section('@', 0, 0);
            const QString name = path.section('.', -1).toLower();
            if (!name.contains(needle))
                continue;
            // An empty filter is contained in every name and starts every name, so all matches get
            // rank 1 and the other fields decide, as they must for an empty query.
            const int rank = name == needle ? 0 : name.startsWith(needle) ? 1 : 2;
            matches.push_back({rank, int(path.count('.')), int(path.size()), file, place, path});
        }
    }
    std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        // File and place together differ for any two matches, so no two are equal in this order
        // and it does not matter that std::sort is not stable.
        return std::tie(a.rank, a.depth, a.length, a.file, a.place)
               < std::tie(b.rank, b.depth, b.length, b.file, b.place);
    });
    QStringList expected;
    for (size_t m = 0; m < matches.size() && m < size_t(limit); ++m)
        expected << matches[m].file + ':' + matches[m].path;

    const SymbolQueryResult result = index.query(filter, limit);
    // The total is checked against the matches before the cut, the rows against those after it.
    QCOMPARE(result.total, int(matches.size()));
    QCOMPARE(describe(result), expected);
}

void TestSymbolIndex::filesComeChangeAndGo()
{
    SymbolIndex index;
    index.setFile("a.py", symbolsOf({"Class Old@1", "Method Old.run@2"}));
    index.setFile("b.py", symbolsOf({"Function helper@1"}));
    QCOMPARE(index.symbolCount(), 3);

    // Stops parsing: the last good symbols stay, counted as an error.
    index.setFile("a.py", syntaxError());
    QCOMPARE(index.syntaxErrorCount(), 1);
    // The file no longer parses, yet its class can still be found: while someone is typing, a
    // broken line does not empty the file's entry.
    QCOMPARE(describe(index.query("old", 10)), QStringList{"a.py:Old"});
    // Parses again with other contents.
    index.setFile("a.py", symbolsOf({"Class New@3"}));
    QCOMPARE(index.syntaxErrorCount(), 0);
    QCOMPARE(index.query("old", 10).total, 0);
    QCOMPARE(describe(index.query("new", 10)), QStringList{"a.py:New"});
    QCOMPARE(index.query("new", 10).rows[0].line, 3);

    // Cannot be read: no symbols.
    FileSymbolsResult unreadable;
    // Unlike a syntax error, this takes the old symbols away; nothing of the last good reading is
    // kept.
    unreadable.state = FileState::CannotRead;
    index.setFile("b.py", packSymbols(unreadable));
    QCOMPARE(index.unreadableCount(), 1);
    QCOMPARE(index.query("helper", 10).total, 0);

    // A new file with a syntax error is counted, with nothing to list.
    index.setFile("c.py", syntaxError());
    QCOMPARE(index.syntaxErrorCount(), 1);
    // Files without a symbol count as files too: a.py, the unreadable b.py and c.py, which never
    // parsed.
    QCOMPARE(index.fileCount(), 3);

    index.removeFile("b.py");
    index.removeFile("c.py");
    // The counts of errors and of unreadable files have to go down with the files that caused
    // them, and the one symbol left is New.
    QCOMPARE(index.fileCount(), 1);
    QCOMPARE(index.unreadableCount(), 0);
    QCOMPARE(index.syntaxErrorCount(), 0);
    QCOMPARE(index.symbolCount(), 1);
    // A freed slot is reused without mixing up the order.
    index.setFile("0.py", symbolsOf({"Class New@9"}));
    // Both are classes called New with equal paths, so the file name decides, and 0.py comes
    // before a.py although it was added later.
    QCOMPARE(describe(index.query("new", 10)), (QStringList{"0.py:New", "a.py:New"}));
    index.clear();
    QCOMPARE(index.fileCount(), 0);
    QCOMPARE(index.query(QString(), 10).total, 0);
}

void TestSymbolIndex::readingFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = writeFixtureFile(dir.filePath("good.py"), "class A:\n    pass\n");
    const QString bad = writeFixtureFile(dir.filePath("bad.py"), "class A:\npass\n");
    const QString latin1 = writeFixtureFile(dir.filePath("latin1.py"), "s = '\xe9'\n");

    FileSymbolsResult result = readFileSymbols(good);
    QCOMPARE(result.state, FileState::Ok);
    QCOMPARE(describe(result.symbols), QStringList{"Class A@1"});

    result = readFileSymbols(bad);
    QCOMPARE(result.state, FileState::SyntaxError);
    // Has to come before the error is dereferenced below.
    QVERIFY(result.error);
    QCOMPARE(result.error->line, 2);

    result = readFileSymbols(latin1);
    QCOMPARE(result.state, FileState::CannotRead);
    QVERIFY2(result.readError.contains("UTF-8"), qPrintable(result.readError));
    // A file that is not there gives the same state as one that cannot be decoded.
    QCOMPARE(readFileSymbols(dir.filePath("missing.py")).state, FileState::CannotRead);

    // The packed reader must sort files into the same states, since the index decides by the state
    // whether to keep, replace or drop symbols.
    for (const QString &path : {good, bad, latin1, dir.filePath("missing.py")})
        QCOMPARE(readPackedFileSymbols(path).state, readFileSymbols(path).state);
}

// A file that does not parse, read with recovery: its recovered symbols (the method above
// the broken line and the one below, at its line) replace its last good ones in the index,
// and it still counts as a file with a syntax error.
void TestSymbolIndex::recoveredSymbols()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFixtureFile(dir.filePath("shop.py"),
                                          "class Shop:\n    def add(self):\n        n = 1\n");
    SymbolIndex index;
    index.setFile(path, readPackedFileSymbols(path, Filing::ByDepth, true));
    // Shop, add and n.
    QCOMPARE(index.symbolCount(), 3);

    // Written over the same path. The open bracket would swallow the lines after it in a plain
    // reading, and recovery has to find total() below it all the same.
    writeFixtureFile(path, "class Shop:\n    def add(self):\n        log(\n"
                           "    def total(self):\n        amount = 0\n");
    FileSymbolsResult result = readFileSymbols(path, Filing::ByDepth, true);
    // Recovery does not make the file a good one: the state stays SyntaxError, and `recovered`
    // tells that the symbols can be used nevertheless.
    QCOMPARE(result.state, FileState::SyntaxError);
    QVERIFY(result.recovered);
    QCOMPARE(result.error->line, 3);
    // The broken line adds nothing, and the symbols after it keep their lines in the real file, 4
    // and 5.
    QCOMPARE(describe(result.symbols),
             (QStringList{"Class Shop@1", "Method Shop.add@2", "Method Shop.total@4",
                          "Variable Shop.total.amount@5"}));
    QCOMPARE(readPackedFileSymbols(path, Filing::ByDepth, true).symbols.size(), size_t(4));

    index.setFile(path, readPackedFileSymbols(path, Filing::ByDepth, true));
    // The error is still counted, but this time the new symbols replace the old ones, where
    // syntaxError() in filesComeChangeAndGo() left them in place.
    QCOMPARE(index.syntaxErrorCount(), 1);
    QCOMPARE(index.query("total", 10).rows.at(0).line, 4);
    QCOMPARE(index.symbolCount(), 4);  // the old `n` is gone

    // Without recovery the file keeps nothing of its own and the index its last good ones.
    result = readFileSymbols(path);
    // Recovery has to be asked for: with the default arguments the same file gives the error and
    // an empty list.
    QVERIFY(!result.recovered);
    QVERIFY(result.symbols.empty());
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The include after it
// brings in the meta-object code, needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSymbolIndex)
#include "test_symbol_index.moc"
