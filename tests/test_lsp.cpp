// nuvrel-outline --lsp as a process: its lifecycle, every error code of the protocol, and
// headers that are broken, each a row of messages sent and the answers they must get.

#include "lsp_client.h"
#include "lsp_json.h"

#include <QtTest>

namespace {

// Joins the message as text, so method and params go in unescaped and params must already be valid
// JSON. That also lets a row send params such as null or 7, which a helper taking an object could
// not.
QByteArray request(int id, const char *method, const char *params = "{}")
{
    return LspClient::frame("{\"jsonrpc\":\"2.0\",\"id\":" + QByteArray::number(id)
                            + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
}
QByteArray notification(const char *method, const char *params = "{}")
{
    return LspClient::frame(QByteArray("{\"jsonrpc\":\"2.0\",\"method\":\"") + method
                            + "\",\"params\":" + params + "}");
}
// Takes id 1, so rows count their own later requests from 2. The two messages are plain bytes, so
// a row can append to them and send everything at once, without waiting for the answer to
// initialize.
const QByteArray kInitialize =
    request(1, "initialize", "{\"capabilities\":{}}") + notification("initialized");
const char kSymbolsOfX[] = "{\"textDocument\":{\"uri\":\"file:///nowhere/x.py\"}}";

}  // namespace

// A slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row of
// it. Each row makes an LspClient of its own, so nothing a row sends can affect the next one.
class TestLsp : public QObject {
    Q_OBJECT

private slots:
    void exchanges_data();
    void exchanges();
    void brokenInput_data();
    void brokenInput();
    void documentAfterRestart();
    void rawByteOrderMark();
};

void TestLsp::exchanges_data()
{
    QTest::addColumn<QByteArray>("input");
    // The answers (messages with an id, notifications aside) in order, each as JSON that
    // the answer must hold.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("status");  // once the input is closed, or after `exit`

    // The full answer to an initialize that offers no encodings and so gets UTF-16. NUVREL_VERSION
    // has to be a string literal, since it is joined to its neighbours at compile time.
    const QString capabilities = QStringLiteral(
        "{\"id\":1,\"result\":{\"capabilities\":{\"positionEncoding\":\"utf-16\","
        "\"textDocumentSync\":{\"openClose\":true,\"change\":2},\"documentSymbolProvider\":true,"
        "\"workspaceSymbolProvider\":true,\"foldingRangeProvider\":true,"
        "\"selectionRangeProvider\":true},"
        "\"serverInfo\":{\"name\":\"nuvrel-outline\",\"version\":\"" NUVREL_VERSION "\"}}}");
    QTest::newRow("initialize, shutdown, exit: status 0")
        << kInitialize + request(2, "shutdown", "null") + notification("exit", "null")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}")} << 0;
    QTest::newRow("exit without shutdown: status 1")
        << kInitialize + notification("exit") << QStringList{capabilities} << 1;
    // No exit is sent here: the end of the input ends the server, and the earlier shutdown is what
    // makes that a success.
    QTest::newRow("input closed after shutdown: status 0")
        << kInitialize + request(2, "shutdown")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}")} << 0;
    // The rows below that send no shutdown end with 1 for this same reason, whatever error they
    // are about.
    QTest::newRow("input closed without shutdown: status 1")
        << kInitialize << QStringList{capabilities} << 1;
    QTest::newRow("UTF-8 positions when offered")
        << request(
               1, "initialize",
               "{\"capabilities\":{\"general\":{\"positionEncodings\":[\"utf-8\",\"utf-16\"]}}}")
        << QStringList{QStringLiteral("{\"id\":1,\"result\":{\"capabilities\":"
                                      "{\"positionEncoding\":\"utf-8\"}}}")}
        << 1;
    QTest::newRow("a request before initialize: ServerNotInitialized")
        << request(5, "textDocument/documentSymbol", kSymbolsOfX) + kInitialize
        << QStringList{QStringLiteral("{\"id\":5,\"error\":{\"code\":-32002}}"), capabilities} << 1;
    // Were the early didOpen kept, the request would find class A in the open text. It gets -32602
    // instead, as the document is neither open nor on disk.
    QTest::newRow("a notification before initialize is dropped")
        << notification("textDocument/didOpen",
                        "{\"textDocument\":{\"uri\":\"file:///nowhere/x.py\",\"version\":1,"
                        "\"languageId\":\"python\",\"text\":\"class A: pass\\n\"}}")
            + kInitialize + request(2, "textDocument/documentSymbol", kSymbolsOfX)
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32602}}")} << 1;
    QTest::newRow("initialize twice: InvalidRequest")
        << kInitialize + request(2, "initialize", "{\"capabilities\":{}}")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32600}}")} << 1;
    QTest::newRow("an unknown request: MethodNotFound")
        << kInitialize + request(2, "textDocument/hover", kSymbolsOfX)
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32601}}")} << 1;
    QTest::newRow("an unknown notification is ignored")
        << kInitialize + notification("$/unheardOf") + request(2, "shutdown")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}")} << 0;
    // The frame's length is right and just the body is cut short, so the server knows where the
    // next message starts and still answers id 3. The 2 stands in text that does not parse, hence
    // the null.
    QTest::newRow("a body that is not JSON: ParseError with id null")
        << kInitialize + LspClient::frame(QByteArray("{\"jsonrpc\": \"2.0\", \"id\": 2,"))
            + request(3, "shutdown")
        << QStringList{capabilities, QStringLiteral("{\"id\":null,\"error\":{\"code\":-32700}}"),
                       QStringLiteral("{\"id\":3,\"result\":null}")}
        << 0;
    QTest::newRow("a message without method: InvalidRequest")
        << kInitialize + LspClient::frame(QByteArray("{\"jsonrpc\":\"2.0\",\"id\":2}"))
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32600}}")} << 1;
    QTest::newRow("a message that is no object: InvalidRequest")
        << kInitialize + LspClient::frame(QByteArray("[1, 2]"))
        << QStringList{capabilities, QStringLiteral("{\"id\":null,\"error\":{\"code\":-32600}}")}
        << 1;
    // 7 is valid JSON, but JSON-RPC wants params to be an object or an array, so the message as a
    // whole is refused with -32600, not with the -32602 of the next row.
    QTest::newRow("params that are no object: InvalidRequest")
        << kInitialize + request(2, "textDocument/documentSymbol", "7")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32600}}")} << 1;
    QTest::newRow("params of a wrong shape: InvalidParams")
        << kInitialize + request(2, "textDocument/documentSymbol", "{\"textDocument\":3}")
            + request(3, "textDocument/selectionRange",
                      "{\"textDocument\":{\"uri\":\"file:///nowhere/x.py\"},"
                      "\"positions\":[{\"line\":\"one\",\"character\":0}]}")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"error\":{\"code\":-32602}}"),
                       QStringLiteral("{\"id\":3,\"error\":{\"code\":-32602}}")}
        << 1;
    QTest::newRow("a request after shutdown: InvalidRequest")
        << kInitialize + request(2, "shutdown")
            + request(3, "textDocument/documentSymbol", kSymbolsOfX)
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}"),
                       QStringLiteral("{\"id\":3,\"error\":{\"code\":-32600}}")}
        << 0;
    // An id with a result and no method marks a response. Answering it, even with an error, would
    // add an entry ahead of the shutdown's and fail the count of answers.
    QTest::newRow("a response from the client is taken silently")
        << kInitialize
            + LspClient::frame(QByteArray("{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":null}"))
            + request(2, "shutdown")
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}")} << 0;
    // The Content-Type line joins the header of kInitialize's first frame. The last message is
    // framed by hand: its body is 44 bytes long, and the two LFs end the length line and then the
    // header.
    QTest::newRow("headers with Content-Type, lines ended by LF alone")
        << QByteArray("Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n") + kInitialize
            + "Content-Length: 44\n\n" + "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"shutdown\"}"
        << QStringList{capabilities, QStringLiteral("{\"id\":2,\"result\":null}")} << 0;
    QTest::newRow("a request with a string id")
        << kInitialize
            + LspClient::frame(
                QByteArray("{\"jsonrpc\":\"2.0\",\"id\":\"two\",\"method\":\"shutdown\"}"))
        << QStringList{capabilities, QStringLiteral("{\"id\":\"two\",\"result\":null}")} << 0;
}

void TestLsp::exchanges()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, answers);
    QFETCH(int, status);
    LspClient client;
    client.sendRaw(input);
    // Takes effect once the input has been written out, so the server reads the whole row and then
    // the end. Rows without an exit would not finish otherwise.
    client.process.closeWriteChannel();
    // The status is known when the process has ended, so it is asked for before the messages are
    // compared.
    QCOMPARE(client.exitStatus(), status);
    QVERIFY2(client.malformed.isEmpty(), client.malformed.constData());
    QList<QJsonObject> got;
    // Messages with a method are the server's own, such as published diagnostics. What is left are
    // its answers, in the order they came.
    for (const QJsonObject &m : client.messages) {
        if (!m.contains(QLatin1String("method")))
            got << m;
    }
    // Catches an answer too many or too few, and keeps got[i] below within the list, as a failed
    // QCOMPARE leaves the function.
    QCOMPARE(got.size(), answers.size());
    for (int i = 0; i < answers.size(); ++i) {
        const QJsonObject expected = jsonObject(answers[i].toUtf8().constData());
        // An empty object asks nothing of the answer, so a row whose text gives none has to fail
        // here rather than pass.
        QVERIFY2(!expected.isEmpty(), qPrintable(answers[i]));
        QVERIFY2(
            holds(got[i], expected),
            qPrintable(QStringLiteral("got %1\nexpected %2").arg(compact(got[i]), answers[i])));
    }
}

void TestLsp::brokenInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");  // what standard error must say
    // One byte of body follows, so a server that took the length at its word would wait for the
    // rest while the input stays open.
    QTest::newRow("a length of 10^12") << kInitialize + "Content-Length: 1000000000000\r\n\r\n{"
                                       << QStringLiteral("over the limit");
    QTest::newRow("no Content-Length")
        << kInitialize + "Content-Type: application/vscode-jsonrpc\r\n\r\n{}"
        << QStringLiteral("without Content-Length");
    QTest::newRow("a length that is no number")
        << kInitialize + "Content-Length: twelve\r\n\r\n{}" << QStringLiteral("not a number");
    QTest::newRow("a negative length")
        << kInitialize + "Content-Length: -5\r\n\r\n{}" << QStringLiteral("not a number");
    QTest::newRow("a header line without a colon")
        << kInitialize + "Content-Length 12\r\n\r\n{}" << QStringLiteral("not `Name: value`");
    // No line end comes in 40000 bytes, so the server can end here by itself only if it limits how
    // much header it takes.
    QTest::newRow("a header that never ends")
        << kInitialize + QByteArray(40000, 'x') << QStringLiteral("without its end");
}

// The input stays open: the server must see what is wrong and end by itself, not wait for
// more bytes or the end of the input, and before it answers what came before.
void TestLsp::brokenInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);
    LspClient client;
    client.sendRaw(input);
    QCOMPARE(client.exitStatus(20000), 1);
    const QString err = QString::fromUtf8(client.process.readAllStandardError());
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(!client.messages.isEmpty());
    // Id 1 is that of kInitialize: its answer must be out although the bytes that end the server
    // came in the same write.
    QCOMPARE(client.messages.first().value(QLatin1String("id")).toInt(), 1);
}

// A document open in one server is nothing to the next: its symbols come from the file on
// disk then (here no file, so InvalidParams, never another document's data).
void TestLsp::documentAfterRestart()
{
    {
        LspClient client;
        client.initialize();
        client.notify(QStringLiteral("textDocument/didOpen"),
                      jsonObject("{\"textDocument\":{\"uri\":\"file:///nowhere/x.py\","
                                 "\"version\":1,\"languageId\":\"python\","
                                 "\"text\":\"class A: pass\\n\"}}"));
        const int id =
            client.request(QStringLiteral("textDocument/documentSymbol"), jsonObject(kSymbolsOfX));
        const QJsonObject reply = client.response(id);
        // One symbol, class A, shows that the request works while the document is open, so the
        // error further down comes from the restart.
        QCOMPARE(reply.value(QLatin1String("result")).toArray().size(), 1);
    }
    LspClient client;
    client.initialize();
    const int id =
        client.request(QStringLiteral("textDocument/documentSymbol"), jsonObject(kSymbolsOfX));
    // A reply without an error reads as 0 here, since a missing JSON value converts to 0, and so
    // fails the comparison.
    QCOMPARE(client.response(id)
                 .value(QLatin1String("error"))
                 .toObject()
                 .value(QLatin1String("code"))
                 .toInt(),
             -32602);
}

// A byte-order mark sent as raw UTF-8 at the start of the text is a character of the first
// line, as when sent escaped.
void TestLsp::rawByteOrderMark()
{
    // The first form is three raw bytes inside the JSON string, the second the six ASCII
    // characters of an escape.
    for (const QByteArray &mark : {QByteArray("\xEF\xBB\xBF"), QByteArray("\\ufeff")}) {
        LspClient client;
        client.initialize();
        // The body is put together as bytes because going through a QJsonObject would leave it to
        // the serializer which of the two forms is sent.
        client.sendRaw(LspClient::frame(
            "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{\"textDocument\":"
            "{\"uri\":\"file:///nowhere/x.py\",\"version\":1,\"languageId\":\"python\",\"text\":\""
            + mark + "class A: pass\\n\"}}}"));
        const int id =
            client.request(QStringLiteral("textDocument/documentSymbol"), jsonObject(kSymbolsOfX));
        const QJsonObject symbol =
            client.response(id).value(QLatin1String("result")).toArray()[0].toObject();
        // The mark counts as one UTF-16 character, so the class starts at 1. Had the mark been
        // dropped, it would start at 0.
        QVERIFY2(holds(symbol,
                       jsonObject("{\"name\":\"A\",\"location\":{\"range\":{\"start\":"
                                  "{\"line\":0,\"character\":1}}}}")),
                 qPrintable(compact(symbol)));
    }
}

QTEST_GUILESS_MAIN(TestLsp)
#include "test_lsp.moc"
