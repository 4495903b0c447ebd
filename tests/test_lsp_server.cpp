// The language server in process: documents and their positions in both encodings, changes,
// the outline, diagnostics against python3, folding and selection ranges, the order in which
// a batch of messages is answered, and workspace symbols while files change.

#include "lsp_json.h"
#include "oracle_required.h"

#include "analysis/analysis_run.h"
#include "lsp/document.h"
#include "lsp/server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// No file is expected at this path, so whatever the server says about the document must come from
// the text sent with didOpen and didChange.
const QString kUri = QStringLiteral("file:///nowhere/doc.py");

// One server in process, and what it sent.
struct Session {
    // Runs the whole handshake, so a test starts with a server ready for documents. utf8 offers
    // UTF-8 as the one encoding, hierarchical asks for symbols as a tree, and extra holds further
    // initialize params, such as a root folder. The server's callback keeps this pointer, so a
    // Session must not be copied or moved.
    explicit Session(bool utf8 = false, bool hierarchical = true, QJsonObject extra = {})
        : server(
            QStringLiteral("test"),
            [this](const QByteArray &m) {
                QJsonParseError error;
                const QJsonDocument json = QJsonDocument::fromJson(m, &error);
                // QVERIFY2 returns from the lambda, not from the test: a message that is no JSON
                // object marks the test as failed and is left out of sent, and the test runs on.
                QVERIFY2(error.error == QJsonParseError::NoError && json.isObject(), m.constData());
                sent << json.object();
            },
            std::make_shared<lsp::CancelBoard>())
    {
        QJsonObject capabilities;
        if (utf8)
            capabilities.insert(QStringLiteral("general"),
                                jsonObject("{\"positionEncodings\":[\"utf-8\"]}"));
        // Without this capability the server answers documentSymbol with a flat list that names
        // containers, which flatSymbols() checks.
        if (hierarchical)
            capabilities.insert(QStringLiteral("textDocument"),
                                jsonObject("{\"documentSymbol\":"
                                           "{\"hierarchicalDocumentSymbolSupport\":true}}"));
        // Replaces a "capabilities" entry in extra, if there is one: the two flags decide what the
        // client offers.
        extra.insert(QStringLiteral("capabilities"), capabilities);
        batch({request(QStringLiteral("initialize"), extra),
               notification(QStringLiteral("initialized"), QJsonObject())});
        // Drops the answer to initialize, so that what the tests find in sent, and the counts
        // taken by diagnostics(), start with their own messages.
        sent.clear();
    }

    // Takes a new id per call and sends nothing. A test can build a request, keep the object, send
    // it in a batch of its choice and find the answer by the id later.
    QJsonObject request(const QString &method, const QJsonObject &params)
    {
        return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                {QStringLiteral("id"), ++lastId},
                {QStringLiteral("method"), method},
                {QStringLiteral("params"), params}};
    }
    static QJsonObject notification(const QString &method, const QJsonObject &params)
    {
        return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                {QStringLiteral("method"), method},
                {QStringLiteral("params"), params}};
    }
    // Hands the messages over as one batch, which matters: the server may look at later messages
    // before it answers earlier ones, as newestText() and cancelled() rely on. The callers read
    // sent right after this returns, so the answers to a batch must have been sent by then.
    void batch(const QList<QJsonObject> &messages)
    {
        std::vector<lsp::Incoming> in;
        for (const QJsonObject &m : messages)
            in.push_back({m, false, {}});
        server.handleBatch(in);
    }
    static QJsonObject open(const QString &text, const QString &uri = kUri, int version = 1)
    {
        return notification(QStringLiteral("textDocument/didOpen"),
                            {{QStringLiteral("textDocument"),
                              QJsonObject{{QStringLiteral("uri"), uri},
                                          {QStringLiteral("languageId"), QStringLiteral("python")},
                                          {QStringLiteral("version"), version},
                                          {QStringLiteral("text"), text}}}});
    }
    // The changes go out in the order given, and each one's positions refer to the text left by
    // the one before it. The version is up to the caller; nothing here counts it up.
    static QJsonObject change(const QJsonArray &changes, int version, const QString &uri = kUri)
    {
        return notification(
            QStringLiteral("textDocument/didChange"),
            {{QStringLiteral("textDocument"),
              QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("version"), version}}},
             {QStringLiteral("contentChanges"), changes}});
    }
    // Holds the document and nothing more. Methods that need further params, such as
    // selectionRange, have to add them to the object returned.
    QJsonObject documentRequest(const QString &method, const QString &uri = kUri)
    {
        return request(
            method, {{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}}});
    }
    // The answer to the request with `id` among what was sent.
    QJsonObject answer(int id) const
    {
        for (const QJsonObject &m : sent) {
            // The server's own messages have a method, and one that is a request would have an id
            // of its own numbering, which could equal one of ours. Hence both conditions.
            if (!m.contains(QLatin1String("method")) && m.value(QLatin1String("id")).toInt() == id)
                return m;
        }
        return {};
    }
    // Sends the request as a batch of its own and returns the bare result. An error, or no answer
    // at all, gives an undefined value, which reads as an empty array, object or string further
    // on.
    QJsonValue ask(const QJsonObject &request)
    {
        batch({request});
        return answer(request.value(QLatin1String("id")).toInt()).value(QLatin1String("result"));
    }
    QJsonValue symbols(const QString &uri = kUri)
    {
        return ask(documentRequest(QStringLiteral("textDocument/documentSymbol"), uri));
    }
    // The params of the diagnostics published since the handshake, oldest first. Nothing is
    // removed between calls, so a test can address the n-th publication by its index.
    QList<QJsonObject> diagnostics() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &m : sent) {
            if (m.value(QLatin1String("method")).toString()
                == QLatin1String("textDocument/publishDiagnostics"))
                found << m.value(QLatin1String("params")).toObject();
        }
        return found;
    }

    // Declared before server on purpose of lifetime: members are built in this order and destroyed
    // in reverse, so the list exists for as long as the server can call back into it.
    QList<QJsonObject> sent;
    lsp::Server server;
    int lastId = 0;
};

// Gives "line:character", both counted from 0 as in the protocol. Missing values read as 0, so an
// absent position looks like "0:0".
QString pos(const QJsonObject &p)
{
    return QStringLiteral("%1:%2")
        .arg(p.value(QLatin1String("line")).toInt())
        .arg(p.value(QLatin1String("character")).toInt());
}
QString rangeText(const QJsonValue &r)
{
    const QJsonObject o = r.toObject();
    return pos(o.value(QLatin1String("start")).toObject()) + QLatin1Char('-')
        + pos(o.value(QLatin1String("end")).toObject());
}

// A DocumentSymbol tree as one line per symbol: '>' per level, the kind, the name, its
// range and where its name starts; "async" when the detail says so.
void symbolLines(const QJsonArray &symbols, int depth, QStringList &out)
{
    // Parents come before their children, in the order of the answer. For example, a method fetch
    // inside a class comes out as ">6 fetch 15:4-16:12 @15:14 async": one level deep, kind 6, its
    // range, then the start of its name.
    for (const QJsonValue &v : symbols) {
        const QJsonObject s = v.toObject();
        QString line = QString(depth, QLatin1Char('>'))
            + QString::number(s.value(QLatin1String("kind")).toInt()) + QLatin1Char(' ')
            + s.value(QLatin1String("name")).toString() + QLatin1Char(' ')
            + rangeText(s.value(QLatin1String("range"))) + QLatin1String(" @")
            + pos(s.value(QLatin1String("selectionRange"))
                      .toObject()
                      .value(QLatin1String("start"))
                      .toObject());
        if (s.value(QLatin1String("detail")).toString() == QLatin1String("async"))
            line += QLatin1String(" async");
        out << line;
        // A symbol without children has an empty array here or none at all; both end the
        // recursion.
        symbolLines(s.value(QLatin1String("children")).toArray(), depth + 1, out);
    }
}
// Anything that is not an array, an error included, gives an empty list. A test that expects no
// symbols therefore has to check the type of the answer as well.
QStringList symbolLines(const QJsonValue &symbols)
{
    QStringList out;
    symbolLines(symbols.toArray(), 0, out);
    return out;
}

QJsonObject position(int line, int character)
{
    return {{QStringLiteral("line"), line}, {QStringLiteral("character"), character}};
}
// The end is exclusive, so equal start and end positions insert the text without removing any.
QJsonObject rangeChange(int l1, int c1, int l2, int c2, const QString &text)
{
    return {{QStringLiteral("range"),
             QJsonObject{{QStringLiteral("start"), position(l1, c1)},
                         {QStringLiteral("end"), position(l2, c2)}}},
            {QStringLiteral("text"), text}};
}

// The (line, UTF-16 character) of an offset, counted here on its own: lines end at LF,
// CR LF and a lone CR.
std::pair<int, int> lineAndCharacter(const QString &text, int offset)
{
    int line = 0;
    int start = 0;
    for (int i = 0; i < offset; ++i) {
        if (text[i] == QLatin1Char('\n')
            || (text[i] == QLatin1Char('\r')
                && (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n')))) {
            ++line;
            start = i + 1;
        }
    }
    return {line, offset - start};
}

// A file that cannot be opened gives an empty text, not a failure, so a caller that depends on the
// content has to check for that.
QString readFixture(const QString &name)
{
    QFile file(QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

class TestLspServer : public QObject {
    Q_OBJECT

private slots:
    void documentEdits_data();
    void documentEdits();
    void documentSymbols_data();
    void documentSymbols();
    void flatSymbols();
    void realNesting_data();
    void realNesting();
    void changes();
    void randomEdits();
    void diagnostics_data();
    void diagnostics();
    void diagnosticsFollowChanges();
    void foldingRanges_data();
    void foldingRanges();
    void selectionRanges();
    void newestText();
    void cancelled();
    void workspaceSymbols();
};

void TestLspServer::documentEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QList<int>>("range");  // start line, character, end line, character
    QTest::addColumn<QString>("replacement");
    // The word "refused" stands for a change that must not be applied, so no row can use it as the
    // text it expects.
    QTest::addColumn<QString>("expected");  // the text after, or "refused"
    QTest::addColumn<int>("lines");

    using L = QList<int>;
    QTest::newRow("across lines") << "ab\ncd\nef" << false << L{0, 1, 2, 1} << "X"
                                  << "aXf" << 1;
    QTest::newRow("new lines in the middle") << "ab\ncd" << false << L{0, 1, 0, 1} << "1\n2\r\n3"
                                             << "a1\n2\r\n3b\ncd" << 4;
    QTest::newRow("CR then LF make one line end") << "a\rb" << false << L{1, 0, 1, 0} << "\n"
                                                  << "a\r\nb" << 2;
    QTest::newRow("deleting the LF of CR LF leaves a lone CR")
        << "a\r\nb" << false << L{0, 1, 1, 0} << "\r"
        << "a\rb" << 2;
    // The character takes two UTF-16 units, 1 and 2, so y is at 3.
    QTest::newRow("after a non-BMP character, UTF-16")
        << QString::fromUtf8("x\xF0\x9F\x98\x80y") << false << L{0, 3, 0, 4} << "Z"
        << QString::fromUtf8("x\xF0\x9F\x98\x80Z") << 1;
    // The same edit as above: in UTF-8 the character takes four bytes, 1 to 4, which puts y at 5.
    QTest::newRow("after a non-BMP character, UTF-8")
        << QString::fromUtf8("x\xF0\x9F\x98\x80y") << true << L{0, 5, 0, 6} << "Z"
        << QString::fromUtf8("x\xF0\x9F\x98\x80Z") << 1;
    // Character 2 falls between the two surrogates. It counts as 1, so the Z goes in front of the
    // pair and does not split it.
    QTest::newRow("inside a surrogate pair: its start")
        << QString::fromUtf8("x\xF0\x9F\x98\x80y") << false << L{0, 2, 0, 2} << "Z"
        << QString::fromUtf8("xZ\xF0\x9F\x98\x80y") << 1;
    QTest::newRow("a character past the line's end: the end")
        << "ab\ncd" << false << L{0, 9, 0, 9} << "!"
        << "ab!\ncd" << 2;
    QTest::newRow("a line past the text: refused") << "ab\ncd" << false << L{5, 0, 5, 0} << "!"
                                                   << "refused" << 2;
    QTest::newRow("an end before the start: refused") << "ab\ncd" << false << L{1, 1, 0, 0} << "!"
                                                      << "refused" << 2;
}

void TestLspServer::documentEdits()
{
    QFETCH(QString, text);
    QFETCH(bool, utf8);
    QFETCH(QList<int>, range);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QFETCH(int, lines);
    lsp::Document document(kUri, 1, text);
    const lsp::Range r{{range[0], range[1]}, {range[2], range[3]}};
    const bool applied = document.replace(
        r, replacement, utf8 ? lsp::PositionEncoding::Utf8 : lsp::PositionEncoding::Utf16);
    QCOMPARE(applied, expected != QLatin1String("refused"));
    // A refused change must leave the text as it was, not half edited.
    QCOMPARE(document.text(), applied ? expected : text);
    QCOMPARE(document.lineCount(), lines);
    // The line starts kept across the edit are those of the text read afresh.
    const lsp::Document fresh(kUri, 1, document.text());
    // document has updated its line starts through the edit, while fresh has worked them out from
    // the whole text. A wrong start would not show in the text, but would shift the positions of
    // later edits and answers.
    for (int line = 0; line < lines; ++line)
        QCOMPARE(document.lineStart(line), fresh.lineStart(line));
}

void TestLspServer::documentSymbols_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QStringList>("expected");

    const QString kinds = QStringLiteral("import os\n"
                                         "LIMIT = 10\n"
                                         "value = 1\n"
                                         "@decorate\n"
                                         "@other(\n"
                                         "    1)\n"
                                         "class A(Base):\n"
                                         "    size = 0\n"
                                         "    @property\n"
                                         "    def area(self):\n"
                                         "        w = 2\n"
                                         "        return w\n"
                                         "    @area.setter\n"
                                         "    def area(self, v):\n"
                                         "        pass\n"
                                         "    async def fetch(self):  # comment\n"
                                         "        pass\n"
                                         "if DEBUG:\n"
                                         "    def f(): pass\n"
                                         "else:\n"
                                         "    def f(): return 1\n");
    QTest::newRow("kinds, decorators, variants of one name")
        << kinds << false
        << QStringList{"14 LIMIT 1:0-1:10 @1:0",   "13 value 2:0-2:9 @2:0",
                       "5 A 3:0-16:12 @6:6",       ">8 size 7:4-7:12 @7:4",
                       ">7 area 8:4-11:16 @9:8",   ">>13 w 10:8-10:13 @10:8",
                       ">6 area 12:4-14:12 @13:8", ">6 fetch 15:4-16:12 @15:14 async",
                       "12 f 18:4-18:17 @18:8",    "12 f 20:4-20:21 @20:8"};
    const QString nonBmp = QString::fromUtf8("s = '\xF0\x9F\x98\x80'; name = 1\n"
                                             "class \xC3\xA9t\xC3\xA9:\n"
                                             "    pass\n");
    QTest::newRow("a non-BMP character before a name, UTF-16")
        << nonBmp << false
        << QStringList{"13 s 0:0-0:18 @0:0", "13 name 0:0-0:18 @0:10",
                       "5 \xC3\xA9t\xC3\xA9 1:0-2:8 @1:6"};
    QTest::newRow("a non-BMP character before a name, UTF-8")
        << nonBmp << true
        << QStringList{"13 s 0:0-0:20 @0:0", "13 name 0:0-0:20 @0:12",
                       "5 \xC3\xA9t\xC3\xA9 1:0-2:8 @1:6"};
    QTest::newRow("CR LF, lone CR and a byte-order mark")
        << QChar(0xFEFF)
            + QStringLiteral("class A:\r\n    x = 1\r    def m(self):\r\n        pass\r\n")
        << false << QStringList{"5 A 0:1-3:12 @0:7", ">8 x 1:4-1:9 @1:4", ">6 m 2:4-3:12 @2:8"};
    // The mark moves the class to 3. Its 13 characters then end at 16, and the name starts at 3 +
    // 6 = 9.
    QTest::newRow("a byte-order mark in UTF-8 is three bytes") << QChar(0xFEFF)
            + QStringLiteral("class A: pass\n") << true << QStringList{"5 A 0:3-0:16 @0:9"};
    // The bracket opened after typing has no end, and by Python's rules the lines below would
    // belong to it. They must be read as definitions all the same, with typing reduced to its
    // header line.
    QTest::newRow("a function being typed: the others stay")
        << "class A:\n    def m(self):\n        pass\ndef typing(\nclass B:\n    def n(self): pass\n"
        << false
        << QStringList{"5 A 0:0-2:12 @0:6", ">6 m 1:4-2:12 @1:8", "12 typing 3:0-3:11 @3:4",
                       "5 B 4:0-5:21 @4:6", ">6 n 5:4-5:21 @5:8"};
    // The b=2 starts a line but lies inside the decorator's brackets, so it must not be listed as
    // a variable.
    QTest::newRow("a decorator whose keyword argument starts a line")
        << "@dec(\nb=2)\ndef g(): pass\n" << false << QStringList{"12 g 0:0-2:13 @2:4"};
    QTest::newRow("no text") << "" << false << QStringList{};
}

void TestLspServer::documentSymbols()
{
    QFETCH(QString, text);
    QFETCH(bool, utf8);
    QFETCH(QStringList, expected);
    Session session(utf8);
    session.batch({Session::open(text)});
    const QJsonValue symbols = session.symbols();
    // Keeps an error apart from an empty list, which symbolLines() would not: the row without text
    // expects an empty array, not a missing result.
    QVERIFY2(symbols.isArray(), qPrintable(compact(symbols)));
    QCOMPARE(symbolLines(symbols), expected);
}

void TestLspServer::flatSymbols()
{
    Session session(false, false);
    session.batch({Session::open(QStringLiteral("class A:\n    def m(self):\n        x = 1\n"))});
    const QJsonArray symbols = session.symbols().toArray();
    QStringList lines;
    for (const QJsonValue &v : symbols) {
        const QJsonObject s = v.toObject();
        lines << QStringLiteral("%1 %2 in '%3' %4")
                     .arg(s.value(QLatin1String("kind")).toInt())
                     .arg(s.value(QLatin1String("name")).toString(),
                          s.value(QLatin1String("containerName")).toString(),
                          rangeText(s.value(QLatin1String("location"))
                                        .toObject()
                                        .value(QLatin1String("range"))));
        QCOMPARE(
            s.value(QLatin1String("location")).toObject().value(QLatin1String("uri")).toString(),
            kUri);
    }
    // The container is the direct parent's name alone, so x is in 'm' and not in 'A.m'. A has no
    // container, which shows as ''.
    QCOMPARE(lines,
             (QStringList{"5 A in '' 0:0-2:13", "6 m in 'A' 1:4-2:13", "13 x in 'm' 2:8-2:13"}));
}

void TestLspServer::realNesting_data()
{
    QTest::addColumn<QString>("text");
    // One row per fixture on disk, so a Python file added to the folder is tested without a change
    // here.
    for (const QString &name : QDir(QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_fixtures"))
                                   .entryList({QStringLiteral("*.py")}))
        QTest::newRow(qPrintable(name)) << readFixture(name);
    // Four definitions deep, with a class between functions, and then one name assigned in two
    // branches of a try.
    QTest::newRow("nested everything")
        << QStringLiteral("def f():\n    class C:\n        def g(self):\n            def h():\n"
                          "                v = 1\n            w = 2\n    try:\n        z = 3\n"
                          "    except E:\n        z = 4\n");
}

// The outline is the tree of View > "Show Real Nesting": the same records, parents and
// lines (module variables, which the tree does not show, aside).
void TestLspServer::realNesting()
{
    QFETCH(QString, text);
    analysis::AnalysisRecording recording;
    recording.filing = analysis::Filing::ByNesting;
    recording.docstrings = false;
    const analysis::AnalysisResult tree = analysis::analyzeCode(text, recording);
    // Ends the test before the loop below goes through the pointer.
    QVERIFY(tree.analyzer);
    QStringList expected;
    for (const analysis::NestedRecord &r : tree.analyzer->nested) {
        // Starts as a variable, so a kind that the switch does not name counts as 13.
        // withoutAsync() folds the async kinds into the plain ones, which saves cases of their
        // own.
        int kind = 13;
        switch (analysis::withoutAsync(r.kind)) {
        case analysis::SymbolKind::Class: kind = 5; break;
        case analysis::SymbolKind::Method: kind = 6; break;
        case analysis::SymbolKind::Function: kind = 12; break;
        case analysis::SymbolKind::Attribute: kind = 8; break;
        default: break;
        }
        expected << QStringLiteral("%1%2 %3 %4")
                        .arg(QString(r.depth, QLatin1Char('>')))
                        .arg(kind)
                        .arg(r.name)
                        .arg(r.start_line);
    }
    Session session;
    session.batch({Session::open(text)});
    QStringList ours;
    for (const QString &line : symbolLines(session.symbols())) {
        // The first character that is not '>' is at the index that equals the depth: ">>13 w"
        // gives 2, and mid(2) then leaves the kind "13".
        const int depth = line.indexOf(QRegularExpression(QStringLiteral("[^>]")));
        QString kind = line.section(QLatin1Char(' '), 0, 0).mid(depth);
        // Drops module variables and constants from our side, as the reference has none. Variables
        // inside a function have a depth above 0 and are compared.
        if (depth == 0 && (kind == QLatin1String("13") || kind == QLatin1String("14")))
            continue;
        // The reference has no kind for properties and records them as methods, so 7 is compared
        // as 6.
        if (kind == QLatin1String("7"))
            kind = QStringLiteral("6");
        // A variable's line is its statement's, the range's start; a definition's the
        // line of its name.
        const QString at = kind == QLatin1String("13")
            ? line.section(QLatin1Char(' '), 2, 2)
            : line.section(QLatin1Char('@'), 1).section(QLatin1Char(' '), 0, 0);
        ours << QStringLiteral("%1%2 %3 %4")
                    .arg(QString(depth, QLatin1Char('>')), kind,
                         line.section(QLatin1Char(' '), 1, 1))
                    .arg(at.section(QLatin1Char(':'), 0, 0).toInt() + 1);
    }
    QCOMPARE(ours, expected);
}

void TestLspServer::changes()
{
    Session session;
    session.batch({Session::open(QStringLiteral("class A:\n    def m(self):\n        pass\n"))});
    // One notification, changes applied in order: the second's positions are in the text
    // the first made. The method's header and body become one class line across lines.
    session.batch({Session::change({rangeChange(1, 4, 2, 12, QStringLiteral("x = 1")),
                                    rangeChange(1, 9, 1, 9, QStringLiteral("\nclass B: pass"))},
                                   2)});
    QCOMPARE(symbolLines(session.symbols()),
             (QStringList{"5 A 0:0-1:9 @0:6", ">8 x 1:4-1:9 @1:4", "5 B 2:0-2:13 @2:6"}));
    // A whole-text change, then a change outside the text, which is ignored and leaves the
    // text as it was.
    session.batch(
        {Session::change({QJsonObject{{QStringLiteral("text"), QStringLiteral("def f(): pass\n")}}},
                         3),
         Session::change({rangeChange(7, 0, 7, 1, QStringLiteral("oops"))}, 4)});
    QCOMPARE(symbolLines(session.symbols()), QStringList{"12 f 0:0-0:13 @0:4"});
    // A change for a document that is not open is ignored; the open one is untouched.
    session.batch({Session::change({rangeChange(0, 0, 0, 0, QStringLiteral("x"))}, 1,
                                   QStringLiteral("file:///nowhere/other.py"))});
    QCOMPARE(symbolLines(session.symbols()), QStringList{"12 f 0:0-0:13 @0:4"});
}

// Random ranged edits, some across lines, some with CR LF and non-BMP characters, end in
// the same symbols as opening the final text afresh.
void TestLspServer::randomEdits()
{
    // Whole statements, but also a lone bracket, a lone CR or LF and bare indentation, so many of
    // the texts on the way are not valid Python. The empty piece at the end makes an edit that
    // only deletes.
    const QString pieces[] = {QStringLiteral("class K:\n"),
                              QStringLiteral("    def m(self):\n"),
                              QStringLiteral("        v = 1\n"),
                              QStringLiteral("def f():\n    pass\n"),
                              QStringLiteral("x = '\U0001F600'\r\n"),
                              QStringLiteral("("),
                              QStringLiteral(")"),
                              QStringLiteral("\r"),
                              QStringLiteral("\n"),
                              QStringLiteral("    "),
                              QStringLiteral("@property\n"),
                              QStringLiteral("async def g(): pass\n"),
                              QStringLiteral("é = 2\n"),
                              QString()};
    QString text = readFixture(QStringLiteral("filing.py"));
    // A missing fixture would read as an empty text, and the edits would then start from nothing.
    QVERIFY(!text.isEmpty());
    Session session;
    session.batch({Session::open(text)});
    // The seed is fixed, so the same edits are made in each run and a failure can be repeated.
    QRandomGenerator random(20261218);
    for (int step = 1; step <= 400; ++step) {
        // bounded() leaves its upper limit out, so the + 1 makes the end of the text a possible
        // place to insert. The range then covers up to 39 units and is cut off at the end of the
        // text.
        int a = int(random.bounded(text.size() + 1));
        int b = std::min(text.size(), a + int(random.bounded(40)));
        // Ranges never split a surrogate pair or a CR LF: positions inside either mean
        // their start, which would make the reference differ on purpose.
        const auto settle = [&](int &o) {
            if (o > 0 && o < text.size() && text.at(o).isLowSurrogate())
                --o;
            if (o > 0 && o < text.size() && text[o] == QLatin1Char('\n')
                && text[o - 1] == QLatin1Char('\r'))
                --o;
        };
        // Settling moves an offset back by one at most and treats equal offsets alike, so b stays
        // at or after a.
        settle(a);
        settle(b);
        const QString replacement = pieces[random.bounded(int(std::size(pieces)))];
        // Both positions have to be worked out before the next line changes text, as the server
        // applies the range to the text from before this edit.
        const auto start = lineAndCharacter(text, a);
        const auto end = lineAndCharacter(text, b);
        text.replace(a, b - a, replacement);
        session.batch({Session::change(
            {rangeChange(start.first, start.second, end.first, end.second, replacement)},
            step + 1)});
        // Comparing at each fiftieth step makes eight comparisons in 400 steps, the last of them
        // on the final text. In between, errors in the session's copy can add up, since it is
        // never opened again.
        if (step % 50 != 0)
            continue;
        Session fresh;
        fresh.batch({Session::open(text)});
        QCOMPARE(symbolLines(session.symbols()), symbolLines(fresh.symbols()));
    }
}

void TestLspServer::diagnostics_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QString>("range");  // where ours points, in the row's encoding
    QTest::newRow("invalid syntax at a name") << "x = 1\nfoo bar\n" << false << "1:4-1:7";
    // The $ comes after the character's two units and the closing quote, at 9. In UTF-8, in the
    // next row, it is at 11.
    QTest::newRow("after a non-BMP character, UTF-16")
        << QString::fromUtf8("s = '\xF0\x9F\x98\x80' $\n") << false << "0:9-0:10";
    QTest::newRow("after a non-BMP character, UTF-8")
        << QString::fromUtf8("s = '\xF0\x9F\x98\x80' $\n") << true << "0:11-0:12";
    // The colon is missing at the end of the line, so the range is empty and lies after "class A",
    // at character 7.
    QTest::newRow("expected ':'") << "class A\n    pass\n" << false << "0:7-0:7";
    QTest::newRow("unexpected indent") << "x = 1\n    y = 2\n" << false << "1:3-1:4";
    QTest::newRow("never closed") << "def f(:\n    pass\n" << false << "0:6-0:7";
    // The position is after "if x" and before the CR, which belongs to the line end and not to the
    // line.
    QTest::newRow("with CR LF line ends") << "x = 1\r\nif x\r\n    pass\r\n" << false << "1:4-1:4";
    // The mark is character 0, so bar is at 5 to 8 and not at 4 to 7.
    QTest::newRow("after a byte-order mark")
        << QChar(0xFEFF) + QStringLiteral("foo bar\n") << false << "0:5-0:8";
}

// The message and place python3 gives (feature_version 3.8), the place converted into the
// client's encoding.
void TestLspServer::diagnostics()
{
    QFETCH(QString, text);
    QFETCH(bool, utf8);
    QFETCH(QString, range);
    QProcess python;
    // Prints line, offset and message on a syntax error and nothing when the text parses. Decoding
    // with utf-8-sig takes a byte-order mark away first, so the offsets printed do not count it.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import ast, sys\n"
                                 "t = sys.stdin.buffer.read().decode('utf-8-sig')\n"
                                 "try:\n    ast.parse(t, feature_version=(3, 8))\n"
                                 "except SyntaxError as e:\n"
                                 "    print('%d %d %s' % (e.lineno, e.offset, e.msg))\n")});
    if (!python.waitForStarted())
        SKIP_OR_FAIL("no python3");
    python.write(text.toUtf8());
    // The script reads its input to the end before it parses, so it would wait forever if the
    // channel stayed open.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished());
    const QString oracle = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    // Each row must be an error to python3 as well; without one there is nothing to compare with.
    QVERIFY2(!oracle.isEmpty(), "python3 accepts the row's text");
    const int line = oracle.section(QLatin1Char(' '), 0, 0).toInt();
    const int offset = oracle.section(QLatin1Char(' '), 1, 1).toInt();
    // From the third field to the end, since the message has spaces of its own.
    const QString message = oracle.section(QLatin1Char(' '), 2);

    Session session(utf8);
    // Version 7 differs from the default 1, so the check below shows that the number published is
    // the document's.
    session.batch({Session::open(text, kUri, 7)});
    const QList<QJsonObject> published = session.diagnostics();
    QCOMPARE(published.size(), 1);
    QCOMPARE(published[0].value(QLatin1String("version")).toInt(), 7);
    const QJsonArray list = published[0].value(QLatin1String("diagnostics")).toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject d = list[0].toObject();
    QCOMPARE(d.value(QLatin1String("message")).toString(), message);
    QCOMPARE(d.value(QLatin1String("severity")).toInt(), 1);
    QCOMPARE(d.value(QLatin1String("source")).toString(), QStringLiteral("nuvrel"));
    QCOMPARE(rangeText(d.value(QLatin1String("range"))), range);
    // python3's offset counts code points from 1 on the line; ours starts there.
    const QJsonObject start =
        d.value(QLatin1String("range")).toObject().value(QLatin1String("start")).toObject();
    QCOMPARE(start.value(QLatin1String("line")).toInt(), line - 1);
    // The pattern tries CR LF first, so that it is not split into two ends with an empty line
    // between them, which would shift the lines after it.
    QString lineText = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))[line - 1];
    if (lineText.startsWith(QChar(0xFEFF)))
        lineText.remove(0, 1);
    // Goes through code points because that is what python3 counts. For the $ after the non-BMP
    // character the offset is 9, so eight code points come before it: 9 units in UTF-16, 11 bytes
    // in UTF-8.
    const QVector<uint> codePoints = lineText.toUcs4();
    const QString before = QString::fromUcs4(codePoints.constData(), offset - 1);
    const int bom = text.startsWith(QChar(0xFEFF)) && line == 1 ? (utf8 ? 3 : 1) : 0;
    QCOMPARE(start.value(QLatin1String("character")).toInt(),
             (utf8 ? before.toUtf8().size() : before.size()) + bom);
}

void TestLspServer::diagnosticsFollowChanges()
{
    Session session;
    session.batch({Session::open(QStringLiteral("def f(:\n    pass\n"))});
    // Character 6 is just after the open bracket, so the line becomes "def f():" and the error is
    // gone.
    session.batch({Session::change({rangeChange(0, 6, 0, 6, QStringLiteral(")"))}, 2)});
    const QList<QJsonObject> published = session.diagnostics();
    QCOMPARE(published.size(), 2);
    QCOMPARE(published[0].value(QLatin1String("diagnostics")).toArray().size(), 1);
    // An empty list still has to be published: the client keeps showing the old error until a new
    // list replaces it.
    QCOMPARE(published[1].value(QLatin1String("diagnostics")).toArray().size(), 0);
    QCOMPARE(published[1].value(QLatin1String("version")).toInt(), 2);
    // Closing clears what was published.
    session.batch({Session::notification(
        QStringLiteral("textDocument/didClose"),
        {{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), kUri}}}})});
    QCOMPARE(session.diagnostics().size(), 3);
    // Closing publishes an empty list too, although the text had no error left by then.
    QCOMPARE(session.diagnostics()[2].value(QLatin1String("diagnostics")).toArray().size(), 0);
}

void TestLspServer::foldingRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");  // start-end[ kind]
    QTest::newRow("definitions, blocks, imports, comments, strings, brackets")
        << "import os\n"           // 0
           "from x import (\n"     // 1
           "    a, b)\n"           // 2
           "# one\n"               // 3
           "# two\n"               // 4
           "class A:\n"            // 5
           "    '''doc\n"          // 6
           "    more'''\n"         // 7
           "    def m(self):\n"    // 8
           "        if x:\n"       // 9
           "            y = [\n"   // 10
           "                1,\n"  // 11
           "            ]\n"       // 12
           "        return y\n"    // 13
        << QStringList{"0-2 imports", "1-2", "3-4 comment", "5-13", "6-7", "8-13", "9-12", "10-11"};
    QTest::newRow("a text with an error keeps its folds")
        << "class A:\n    def m(self):\n        x = (\n\ndef g():\n    pass\n"
        << QStringList{"0-2", "1-2", "4-5"};
}

void TestLspServer::foldingRanges()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    Session session;
    session.batch({Session::open(text)});
    QStringList got;
    for (const QJsonValue &v :
         session.ask(session.documentRequest(QStringLiteral("textDocument/foldingRange")))
             .toArray()) {
        const QJsonObject f = v.toObject();
        QString item = QStringLiteral("%1-%2")
                           .arg(f.value(QLatin1String("startLine")).toInt())
                           .arg(f.value(QLatin1String("endLine")).toInt());
        // Plain folds have no kind, so "5-13" stands for a fold without one, and a kind that
        // should not be there fails the comparison.
        if (f.contains(QLatin1String("kind")))
            item += QLatin1Char(' ') + f.value(QLatin1String("kind")).toString();
        got << item;
    }
    QCOMPARE(got, expected);
}

void TestLspServer::selectionRanges()
{
    Session session;
    session.batch({Session::open(QStringLiteral("import os\n"
                                                "class A:\n"
                                                "    @property\n"
                                                "    def m(self):\n"
                                                "        x = f(alpha, [beta])\n"
                                                "        return x\n"))});
    QJsonObject request = session.documentRequest(QStringLiteral("textDocument/selectionRange"));
    QJsonObject params = request.value(QLatin1String("params")).toObject();
    params.insert(QStringLiteral("positions"), QJsonArray{position(4, 23)});  // in "beta"
    // params is a copy, so the positions reach the request only by putting the object back.
    request.insert(QStringLiteral("params"), params);
    const QJsonArray answer = session.ask(request).toArray();
    QCOMPARE(answer.size(), 1);
    QStringList chain;
    // Goes outwards from the innermost range. The last one has no parent, which reads as an empty
    // object and ends the loop.
    for (QJsonObject s = answer[0].toObject(); !s.isEmpty();
         s = s.value(QLatin1String("parent")).toObject())
        chain << rangeText(s.value(QLatin1String("range")));
    // The name, the list, the call's brackets, the statement, the method's block, the method
    // with its decorator, the class's block, the class, the module's statements, the text.
    QCOMPARE(chain,
             (QStringList{"4:22-4:26", "4:21-4:27", "4:13-4:28", "4:8-4:28", "4:8-5:16", "2:4-5:16",
                          "1:0-5:16", "0:0-5:16", "0:0-6:0"}));
}

// A documentSymbol for a version that a later change in the same batch replaced is answered
// for the newest text; requests for two documents get each its own.
void TestLspServer::newestText()
{
    Session session;
    const QString other = QStringLiteral("file:///nowhere/other.py");
    session.batch({Session::open(QStringLiteral("class Old: pass\n")),
                   Session::open(QStringLiteral("class Other: pass\n"), other)});
    // Both requests are built before the batch, so that their ids are known when the answers are
    // looked up.
    const QJsonObject symbols =
        session.documentRequest(QStringLiteral("textDocument/documentSymbol"));
    const QJsonObject otherSymbols =
        session.documentRequest(QStringLiteral("textDocument/documentSymbol"), other);
    // The change comes after the two requests in the list. Its range 0:6 to 0:9 is the name Old,
    // and the first answer must have New already.
    session.batch({symbols, otherSymbols,
                   Session::change({rangeChange(0, 6, 0, 9, QStringLiteral("New"))}, 2)});
    QCOMPARE(symbolLines(session.answer(symbols.value(QLatin1String("id")).toInt())
                             .value(QLatin1String("result"))),
             QStringList{"5 New 0:0-0:15 @0:6"});
    // The other document was not changed: it must get its own symbols, neither left out nor
    // answered with those of the first.
    QCOMPARE(symbolLines(session.answer(otherSymbols.value(QLatin1String("id")).toInt())
                             .value(QLatin1String("result"))),
             QStringList{"5 Other 0:0-0:17 @0:6"});
}

void TestLspServer::cancelled()
{
    Session session;
    session.batch({Session::open(QStringLiteral("class A: pass\n"))});
    const QJsonObject request =
        session.documentRequest(QStringLiteral("textDocument/documentSymbol"));
    // The cancellation is in the same batch as the request, so the server has both before it
    // answers.
    session.batch(
        {request,
         Session::notification(QStringLiteral("$/cancelRequest"),
                               {{QStringLiteral("id"), request.value(QLatin1String("id"))}})});
    const QJsonObject answer = session.answer(request.value(QLatin1String("id")).toInt());
    // -32800 is the protocol's RequestCancelled: a cancelled request still gets an answer, an
    // error with its id.
    QCOMPARE(answer.value(QLatin1String("error")).toObject().value(QLatin1String("code")).toInt(),
             -32800);
    // A cancellation of a request already answered changes nothing later.
    QCOMPARE(session.symbols().toArray().size(), 1);
}

// The project index of the workspace folder: built on workers, following files changed
// on disk, and an open document's symbols from its unsaved text.
void TestLspServer::workspaceSymbols()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Replaces the whole file. The QFile is local, so the file is closed, and its content written
    // out, when the lambda returns. A failed check in here leaves the lambda and not the test.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), qint64(text.size()));
    };
    write(QStringLiteral("shapes.py"), "class Shape:\n    def area(self):\n        pass\n");
    write(QStringLiteral("util.py"), "def shape_of(x):\n    pass\n");
    // Has to come before the write into pkg, as QFile does not create folders.
    QDir(dir.path()).mkdir(QStringLiteral("pkg"));
    write(QStringLiteral("pkg/more.py"), "class Square:\n    pass\n");
    // The files above are written before the server learns of the folder, so the first index can
    // already contain them.
    Session session(false, true,
                    {{QStringLiteral("rootUri"), QUrl::fromLocalFile(dir.path()).toString()},
                     {QStringLiteral("initializationOptions"),
                      QJsonObject{{QStringLiteral("workspaceSymbolLimit"), 2}}}});
    // Sends a new request per call and gives rows such as "6 Shape/area shapes.py:1": kind,
    // container and name, path within the folder, and the line from 0. A symbol without a
    // container has nothing before the slash.
    const auto query = [&](const QString &text) {
        QStringList rows;
        const QJsonValue result = session.ask(
            session.request(QStringLiteral("workspace/symbol"), {{QStringLiteral("query"), text}}));
        for (const QJsonValue &v : result.toArray()) {
            const QJsonObject s = v.toObject();
            const QJsonObject location = s.value(QLatin1String("location")).toObject();
            rows << QStringLiteral("%1 %2 %3:%4")
                        .arg(s.value(QLatin1String("kind")).toInt())
                        .arg(s.value(QLatin1String("containerName")).toString() + QLatin1Char('/')
                                 + s.value(QLatin1String("name")).toString(),
                             QDir(dir.path())
                                 .relativeFilePath(
                                     QUrl(location.value(QLatin1String("uri")).toString())
                                         .toLocalFile()))
                        .arg(location.value(QLatin1String("range"))
                                 .toObject()
                                 .value(QLatin1String("start"))
                                 .toObject()
                                 .value(QLatin1String("line"))
                                 .toInt());
        }
        return rows;
    };
    // Ranked as Go to Symbol ranks, at most the limit the client asked for.
    QTRY_COMPARE_WITH_TIMEOUT(query(QStringLiteral("shape")),
                              (QStringList{"5 /Shape shapes.py:0", "12 /shape_of util.py:0"}),
                              20000);
    // The macro calls query() again until the rows match or the time is up, and runs the event
    // loop in between. One comparison would not do, as the index is built while the test goes on.
    QTRY_COMPARE(query(QStringLiteral("area")), QStringList{"6 Shape/area shapes.py:1"});
    // A file changed on disk.
    write(QStringLiteral("pkg/more.py"), "class Square:\n    def area(self):\n        pass\n");
    // No message tells the server of the new content, so it has to notice the change on disk by
    // itself, and the test has to wait for that.
    QTRY_COMPARE_WITH_TIMEOUT(
        query(QStringLiteral("area")),
        (QStringList{"6 Shape/area shapes.py:1", "6 Square/area pkg/more.py:1"}), 20000);
    // An open document's unsaved text stands for its file; closed, the file is back.
    const QString uri = QUrl::fromLocalFile(dir.filePath(QStringLiteral("shapes.py"))).toString();
    session.batch(
        {Session::open(QStringLiteral("\nclass Shape:\n    def perimeter(self): pass\n"), uri)});
    // Compared once, without retries: the text of an open document must count from the very next
    // query. It has no area, so the one in the file must be hidden.
    QCOMPARE(query(QStringLiteral("area")), QStringList{"6 Square/area pkg/more.py:1"});
    QCOMPARE(query(QStringLiteral("perimeter")), QStringList{"6 Shape/perimeter shapes.py:2"});
    session.batch({Session::notification(
        QStringLiteral("textDocument/didClose"),
        {{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}}})});
    // Closing takes effect at once as well: perimeter was in the unsaved text alone.
    QCOMPARE(query(QStringLiteral("perimeter")), QStringList{});
    // Folders taken away and given back.
    const QJsonObject folder{{QStringLiteral("uri"), QUrl::fromLocalFile(dir.path()).toString()},
                             {QStringLiteral("name"), QStringLiteral("p")}};
    // which is "added" or "removed". It repeats one of the two keys before it, and as the later
    // entry replaces the earlier, the event has the folder in that list and an empty array in the
    // other.
    const auto changeFolders = [&](const char *which) {
        session.batch(
            {Session::notification(QStringLiteral("workspace/didChangeWorkspaceFolders"),
                                   {{QStringLiteral("event"),
                                     QJsonObject{{QStringLiteral("added"), QJsonArray()},
                                                 {QStringLiteral("removed"), QJsonArray()},
                                                 {QLatin1String(which), QJsonArray{folder}}}}})});
    };
    changeFolders("removed");
    // Taking the folder away must hide its symbols at once, while giving it back, below, may take
    // time until the files are read again.
    QCOMPARE(query(QStringLiteral("area")), QStringList{});
    changeFolders("added");
    // The area of shapes.py is listed again, as the document is closed and its file, which was not
    // rewritten, counts.
    QTRY_COMPARE_WITH_TIMEOUT(
        query(QStringLiteral("area")),
        (QStringList{"6 Shape/area shapes.py:1", "6 Square/area pkg/more.py:1"}), 20000);
}

QTEST_GUILESS_MAIN(TestLspServer)
#include "test_lsp_server.moc"
