/*
 * Turns batches of JSON-RPC messages into language server answers, diagnostics and log lines.
 * handleBatch passes each message to handleMessage, which applies notifications at once and queues
 * ordinary requests; answerDeferred then publishes diagnostics for changed documents and works
 * through the queue with answer. Edits drop a document's cached outline and mark its URI in two
 * sets, one emptied when diagnostics go out, the other when workspace symbols are next asked for.
 * Outlines are built on demand by outlineOf and shared by the handlers. Symbol searches combine
 * the folder indexes with an index of the open documents' text. Nothing but exit and initialize
 * has an effect before initialize succeeds.
 */
#include "server.h"

#include "protocol.h"
#include "symbol_json.h"

#include "analysis/text_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace lsp {

namespace {

// Goes to stderr, one line a call. The temporary byte array lives until fprintf returns, so the
// pointer handed over stays valid for the call.
void log(const QString &text)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n", text.toLocal8Bit().constData());
}

// Gives an empty string for a URI that is not a file URL (an unsaved buffer, for example); callers
// take empty to mean there is no file behind the document.
QString localPath(const QString &uri)
{
    const QUrl url(uri);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QJsonObject positionJson(const Position &p)
{
    return QJsonObject{{QStringLiteral("line"), p.line},
                       {QStringLiteral("character"), p.character}};
}

// Both numbers are taken as the client sent them, in the negotiated encoding; whether they lie
// inside the text is for the code that uses the position to find out.
Position positionAt(const QJsonObject &object, const char *key)
{
    const QJsonObject p = objectAt(object, key);
    return {intAt(p, "line"), intAt(p, "character")};
}

// Async and plain variants fall together, as the protocol has no separate kinds for them. A value
// outside the cases ends up as Variable too.
int lspKind(analysis::SymbolKind kind)
{
    switch (kind) {
    case analysis::SymbolKind::Class: return SymbolKinds::Class;
    case analysis::SymbolKind::Method:
    case analysis::SymbolKind::AsyncMethod: return SymbolKinds::Method;
    case analysis::SymbolKind::Function:
    case analysis::SymbolKind::AsyncFunction: return SymbolKinds::Function;
    case analysis::SymbolKind::Attribute: return SymbolKinds::Field;
    case analysis::SymbolKind::Variable: break;
    }
    return SymbolKinds::Variable;
}

// An outline's symbols as the project index lists a file (by real nesting: no module
// variables, lines of the `def`/`class` keyword and of the assignment).
analysis::PackedFileSymbols indexSymbolsOf(const Outline &outline)
{
    // A text with an error still yields its symbols: the state records the syntax error and
    // `recovered` says the list was made in spite of it.
    analysis::FileSymbolsResult result;
    result.state = outline.error() ? analysis::FileState::SyntaxError : analysis::FileState::Ok;
    result.recovered = bool(outline.error());
    const std::vector<OutlineSymbol> &symbols = outline.symbols();
    // Filled in step with the loop below: a child's depth is its parent's plus one, so a parent
    // has to stand before its children in the outline's list.
    std::vector<int> depth(symbols.size(), 0);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const OutlineSymbol &s = symbols[i];
        // A parent of any kind but Class counts as a function here; a symbol without a parent does
        // not.
        const bool inFunction =
            s.parent >= 0 && symbols[size_t(s.parent)].kind != SymbolKinds::Class;
        analysis::SymbolKind kind;
        switch (s.kind) {
        case SymbolKinds::Class: kind = analysis::SymbolKind::Class; break;
        case SymbolKinds::Method:
        case SymbolKinds::Property:
            kind = s.async ? analysis::SymbolKind::AsyncMethod : analysis::SymbolKind::Method;
            break;
        case SymbolKinds::Function:
            kind = s.async ? analysis::SymbolKind::AsyncFunction : analysis::SymbolKind::Function;
            break;
        case SymbolKinds::Field: kind = analysis::SymbolKind::Attribute; break;
        default:
            // Keeps a variable when its parent is something other than a class. Variables directly
            // in the module or in a class body are skipped and keep depth 0.
            if (s.parent < 0 || !inFunction)
                continue;
            kind = analysis::SymbolKind::Variable;
        }
        depth[i] = s.parent >= 0 ? depth[size_t(s.parent)] + 1 : 0;
        const int line = outline
                             .position(s.kind == SymbolKinds::Variable ? s.start : s.nameStart,
                                       PositionEncoding::Utf8)
                             .line
            + 1;
        result.symbols.push_back({kind, depth[i], s.name, line});
    }
    return analysis::packSymbols(result);
}

}  // namespace

// Called from the reading thread as well as from the server's, hence the lock. Marking an id twice
// is the same as marking it once.
void CancelBoard::cancel(const QString &key)
{
    QMutexLocker lock(&mutex_);
    keys_.insert(key);
}

// The answer may be out of date as soon as the lock is released, so long work has to ask again at
// intervals rather than keep the first reply.
bool CancelBoard::isCancelled(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    return keys_.contains(key);
}

// An id without a mark is no error. Marks have to be taken away once a request is done, or a later
// request with the same id would be answered as cancelled.
void CancelBoard::forget(const QString &key)
{
    QMutexLocker lock(&mutex_);
    keys_.remove(key);
}

Server::Server(QString version, Sender send, std::shared_ptr<CancelBoard> cancels, QObject *parent)
    : QObject(parent), version_(std::move(version)), send_(std::move(send)),
      cancels_(std::move(cancels))
{
}

Server::~Server() = default;

void Server::handleBatch(const std::vector<Incoming> &batch)
{
    std::vector<Request> deferred;
    for (const Incoming &in : batch) {
        // Whatever follows `exit` in the batch is dropped. The requests before it have been
        // answered by then, since handleMessage empties the queue before it sets the exit status.
        if (exitRequested())
            return;
        if (in.parseError) {
            log(QStringLiteral("a message that is not JSON: ") + in.problem);
            // The id could not be read from a broken body, so the error carries a null id. The
            // rest of the batch is still handled.
            sendError(QJsonValue::Null, ErrorCodes::ParseError,
                      QStringLiteral("the message is not JSON: ") + in.problem);
            continue;
        }
        handleMessage(in.message, deferred);
    }
    // When `exit` or `shutdown` came last, the queue and the changed set are empty already and
    // this sends nothing.
    answerDeferred(deferred);
}

// Sorts a message by its shape: without `method` it is a reply or an error, with a number or
// string id a request, with no id a notification. The order of the checks matters, as the later
// ones rely on what the earlier ones turned away.
void Server::handleMessage(const QJsonValue &value, std::vector<Request> &deferred)
{
    if (!value.isObject()) {
        sendError(QJsonValue::Null, ErrorCodes::InvalidRequest,
                  QStringLiteral("a message must be a JSON object"));
        return;
    }
    const QJsonObject message = value.toObject();
    const QJsonValue id = message.value(QLatin1String("id"));
    const bool hasId = id.isDouble() || id.isString();
    const QJsonValue methodValue = message.value(QLatin1String("method"));
    if (!methodValue.isString()) {
        // The client's answer to a request of ours: nothing waits for it.
        if (hasId
            && (message.contains(QLatin1String("result"))
                || message.contains(QLatin1String("error"))))
            return;
        // Echoes the id when it is usable, so the client can match the error to its request;
        // otherwise null.
        sendError(hasId ? id : QJsonValue(QJsonValue::Null), ErrorCodes::InvalidRequest,
                  QStringLiteral("a message without `method`"));
        return;
    }
    const QString method = methodValue.toString();
    const QJsonValue params = message.value(QLatin1String("params"));
    // Missing, null, object and array all pass. A request with an array is refused later, in
    // answer(), with InvalidParams. A notification with a bare number or string is dropped without
    // a word, since notifications get no reply.
    if (!params.isUndefined() && !params.isNull() && !params.isObject() && !params.isArray()) {
        if (hasId)
            sendError(id, ErrorCodes::InvalidRequest, QStringLiteral("`params` must be an object"));
        return;
    }
    // An id that is present but null, a boolean or a container makes the message neither a request
    // nor a notification. Without this check it would be run as a notification and the client
    // would wait for an answer.
    if (message.contains(QLatin1String("id")) && !hasId) {
        sendError(QJsonValue::Null, ErrorCodes::InvalidRequest,
                  QStringLiteral("`id` must be a number or a string"));
        return;
    }
    if (!hasId) {
        // Tested before `initialized_`, so a client can end the process even if it never
        // initialized.
        if (method == QLatin1String("exit")) {
            // Pending answers go out before the status is set, because handleBatch returns as soon
            // as exitRequested() is true.
            answerDeferred(deferred);
            // Status 0 is kept for an exit that follows a `shutdown`; an exit without one gives 1.
            exitStatus_ = shutdown_ ? 0 : 1;
            return;
        }
        if (!initialized_)
            return;  // notifications before initialize are dropped
        // A notification has no id to answer to, so bad parameters are logged instead of sent
        // back.
        try {
            handleNotification(method, params.toObject());
        } catch (const RequestError &e) {
            log(method + QStringLiteral(" ignored: ") + e.message);
        }
        return;
    }
    const Request request{id, method, params};
    // Answered on the spot rather than queued: a didOpen later in the same batch would be dropped
    // if `initialized_` were not set by then.
    if (method == QLatin1String("initialize")) {
        // The flag is set by a successful initialize, so one refused for its parameters may be
        // tried again.
        if (initialized_) {
            sendError(id, ErrorCodes::InvalidRequest, QStringLiteral("initialize came twice"));
            return;
        }
        answer(request);
        return;
    }
    if (!initialized_) {
        sendError(id, ErrorCodes::ServerNotInitialized,
                  QStringLiteral("the server is not initialized"));
        return;
    }
    // Covers a second `shutdown` too, as this test stands before the one for the method name.
    if (shutdown_) {
        sendError(id, ErrorCodes::InvalidRequest, QStringLiteral("the server is shut down"));
        return;
    }
    // Requests that came earlier are answered first, so the client gets their replies before the
    // one to `shutdown`.
    if (method == QLatin1String("shutdown")) {
        answerDeferred(deferred);
        answer(request);
        return;
    }
    deferred.push_back(request);
    // Lets a `$/cancelRequest` later in the batch see that this id is still to be answered; for
    // ids not in the set the mark is removed instead.
    waiting_.insert(idKey(id));
}

// Empties the whole backlog and may run more than once in a batch: `exit` and `shutdown` call it
// early, and handleBatch calls it at the end.
void Server::answerDeferred(std::vector<Request> &deferred)
{
    // Diagnostics first: they and the requests share each document's outline.
    const QSet<QString> changed = std::exchange(changed_, {});
    // The set holds a URI once however many edits the batch had, so five changes give one
    // publication. didClose takes closed URIs out, which leaves open documents here.
    for (const QString &uri : changed)
        publishDiagnostics(uri);
    for (const Request &request : deferred)
        answer(request);
    deferred.clear();
    // From here on a cancellation for one of these ids is a late one, and handleNotification
    // clears its mark rather than setting it.
    waiting_.clear();
}

// Sends one reply for the request, a result or an error. Handlers report failure by throwing
// RequestError, and the catch below turns that into the error reply.
void Server::answer(const Request &request)
{
    const QString key = idKey(request.id);
    // Cancelled before its turn came: no outline is built and no index is searched.
    if (cancels_->isCancelled(key)) {
        cancels_->forget(key);
        sendError(request.id, ErrorCodes::RequestCancelled, QStringLiteral("cancelled"));
        return;
    }
    try {
        const QString &m = request.method;
        const QJsonObject params = request.params.toObject();
        // Stays JSON null unless a handler fills it, which is the result the protocol asks for
        // after `shutdown`.
        QJsonValue result;
        QByteArray resultJson;  // an answer written as JSON text already
        if (request.params.isArray())
            throw RequestError{ErrorCodes::InvalidParams,
                               QStringLiteral("`params` must be an object")};
        if (m == QLatin1String("initialize"))
            result = initialize(params);
        else if (m == QLatin1String("shutdown"))
            shutdown_ = true;
        else if (m == QLatin1String("textDocument/documentSymbol"))
            resultJson = documentSymbols(params, key);
        else if (m == QLatin1String("textDocument/foldingRange"))
            result = foldingRanges(params);
        else if (m == QLatin1String("textDocument/selectionRange"))
            result = selectionRanges(params);
        else if (m == QLatin1String("workspace/symbol"))
            result = workspaceSymbols(params, key);
        else
            throw RequestError{ErrorCodes::MethodNotFound, QStringLiteral("unknown method ") + m};
        // A cancellation that came while the handler ran: the finished result is thrown away and
        // the client gets the cancelled error.
        if (cancels_->isCancelled(key))
            throw RequestError{ErrorCodes::RequestCancelled, QStringLiteral("cancelled")};
        // Empty text means the handler used `result`. documentSymbols throws rather than return
        // empty text, so the two cases cannot be confused.
        if (resultJson.isEmpty())
            sendResult(request.id, result);
        else
            sendResultJson(request.id, resultJson);
    } catch (const RequestError &e) {
        sendError(request.id, e.code, e.message);
    }
    // Reached after a result and after a RequestError alike, so a mark that arrived too late does
    // not hit a later request that reuses the id.
    cancels_->forget(key);
}

// The sender gets bare JSON text; nothing is put in front of it here.
void Server::sendMessage(const QJsonObject &message)
{
    send_(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Splices text that is JSON already into the reply, which spares parsing a long symbol list only
// to write it out again.
void Server::sendResultJson(const QJsonValue &id, const QByteArray &resultJson)
{
    // The id as JSON: Qt writes values only inside a container.
    const QByteArray idJson = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    // Cutting off the first and last byte removes the array's brackets: id 7 is written as [7] and
    // becomes 7, and a string id keeps its quotes and escapes. `resultJson` goes in unchecked, so
    // it must be one complete JSON value.
    send_("{\"jsonrpc\":\"2.0\",\"id\":" + idJson.mid(1, idJson.size() - 2)
          + ",\"result\":" + resultJson + '}');
}

void Server::sendResult(const QJsonValue &id, const QJsonValue &result)
{
    sendMessage(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("result"), result}});
}

void Server::sendError(const QJsonValue &id, int code, const QString &message)
{
    sendMessage(QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

// Carries no id, so the client sends no reply to it.
void Server::notify(const QString &method, const QJsonObject &params)
{
    sendMessage(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}});
}

// Reads what the client can do, opens its folders and states what the server offers. Missing
// members turn into empty objects and arrays along the chains of lookups, so a client that sends
// few capabilities gets the defaults.
QJsonValue Server::initialize(const QJsonObject &params)
{
    const QJsonObject capabilities = params.value(QLatin1String("capabilities")).toObject();
    const QJsonArray encodings = capabilities.value(QLatin1String("general"))
                                     .toObject()
                                     .value(QLatin1String("positionEncodings"))
                                     .toArray();
    // UTF-8 is taken wherever it stands in the client's list; otherwise UTF-16, the encoding the
    // protocol requires everyone to support. All positions read or written later depend on this
    // choice.
    encoding_ = encodings.contains(QStringLiteral("utf-8")) ? PositionEncoding::Utf8
                                                            : PositionEncoding::Utf16;
    hierarchical_ = capabilities.value(QLatin1String("textDocument"))
                        .toObject()
                        .value(QLatin1String("documentSymbol"))
                        .toObject()
                        .value(QLatin1String("hierarchicalDocumentSymbolSupport"))
                        .toBool();
    const QJsonValue limit = params.value(QLatin1String("initializationOptions"))
                                 .toObject()
                                 .value(QLatin1String("workspaceSymbolLimit"));
    // Zero, a negative number, a string or a fraction leaves the limit as it was: toInt gives 0
    // for a number like 50.5.
    if (limit.isDouble() && limit.toInt() > 0)
        symbolLimit_ = limit.toInt();
    const QJsonValue folders = params.value(QLatin1String("workspaceFolders"));
    // The newest form wins: an array of folders, even an empty one, hides `rootUri`, and a
    // `rootUri` string hides `rootPath`. A null member is neither array nor string, so the next
    // form is tried.
    if (folders.isArray()) {
        for (const QJsonValue &folder : folders.toArray())
            addFolder(folder.toObject().value(QLatin1String("uri")).toString());
    } else if (params.value(QLatin1String("rootUri")).isString()) {
        addFolder(params.value(QLatin1String("rootUri")).toString());
    } else if (params.value(QLatin1String("rootPath")).isString()) {
        // The plain path is made into a URI first, because addFolder takes URIs.
        addFolder(
            QUrl::fromLocalFile(params.value(QLatin1String("rootPath")).toString()).toString());
    }
    initialized_ = true;
    // Change kind 2 is the protocol's incremental sync, which is why didChange expects ranges.
    // Saved text is not asked for, as didSave is ignored.
    const QJsonObject sync{
        {QStringLiteral("openClose"), true},
        {QStringLiteral("change"), 2},
        {QStringLiteral("save"), QJsonObject{{QStringLiteral("includeText"), false}}}};
    const QJsonObject workspace{{QStringLiteral("workspaceFolders"),
                                 QJsonObject{{QStringLiteral("supported"), true},
                                             {QStringLiteral("changeNotifications"), true}}}};
    // Each provider named here needs its branch in answer(), and the encoding sent back must be
    // the one stored in `encoding_`, or client and server would count characters differently.
    const QJsonObject serverCapabilities{
        {QStringLiteral("positionEncoding"),
         encoding_ == PositionEncoding::Utf8 ? QStringLiteral("utf-8") : QStringLiteral("utf-16")},
        {QStringLiteral("textDocumentSync"), sync},
        {QStringLiteral("documentSymbolProvider"), true},
        {QStringLiteral("workspaceSymbolProvider"), true},
        {QStringLiteral("foldingRangeProvider"), true},
        {QStringLiteral("selectionRangeProvider"), true},
        {QStringLiteral("workspace"), workspace}};
    return QJsonObject{{QStringLiteral("capabilities"), serverCapabilities},
                       {QStringLiteral("serverInfo"),
                        QJsonObject{{QStringLiteral("name"), QStringLiteral("nuvrel-outline")},
                                    {QStringLiteral("version"), version_}}}};
}

// Runs while the batch is still being read, so text changes take effect before the queued requests
// are answered. Unknown methods are passed over in silence.
void Server::handleNotification(const QString &method, const QJsonObject &params)
{
    if (method == QLatin1String("textDocument/didOpen")) {
        didOpen(params);
    } else if (method == QLatin1String("textDocument/didChange")) {
        didChange(params);
    } else if (method == QLatin1String("textDocument/didClose")) {
        didClose(params);
    } else if (method == QLatin1String("$/cancelRequest")) {
        // A request of this batch is answered as cancelled when its turn comes; the mark of
        // one answered before goes, so late cancellations leave nothing behind.
        const QJsonValue id = params.value(QLatin1String("id"));
        if (id.isDouble() || id.isString()) {
            const QString key = idKey(id);
            if (waiting_.contains(key))
                cancels_->cancel(key);
            else
                cancels_->forget(key);
        }
    } else if (method == QLatin1String("workspace/didChangeWorkspaceFolders")) {
        changeFolders(params);
    } else if (method == QLatin1String("workspace/didChangeWatchedFiles")) {
        // The folders are watched already; this looks at those the system would not watch.
        for (auto &project : projects_)
            project.second->checkUnwatched();
    }
    // initialized, didSave, $/setTrace and the like: nothing to do.
}

void Server::didOpen(const QJsonObject &params)
{
    const QJsonObject item = objectAt(params, "textDocument");
    const QString uri = stringAt(item, "uri");
    const int version = item.value(QLatin1String("version")).toInt();
    OpenDocument &open = documents_[uri];
    open.document = std::make_unique<Document>(uri, version, stringAt(item, "text"));
    // An outline belongs to one text. Dropping it makes outlineOf build a new one when it is next
    // needed.
    open.outline.reset();
    // Two marks with different lives: `changed_` is used up when the batch's backlog is answered,
    // `openSymbolsStale_` lasts until the next workspace symbol request.
    changed_.insert(uri);
    openSymbolsStale_.insert(uri);
}

void Server::didChange(const QJsonObject &params)
{
    const QJsonObject item = objectAt(params, "textDocument");
    const QString uri = stringAt(item, "uri");
    const auto found = documents_.find(uri);
    if (found == documents_.end()) {
        log(QStringLiteral("a change for a document that is not open: ") + uri);
        return;
    }
    Document &document = *found->second.document;
    const QJsonArray changes = arrayAt(params, "contentChanges");
    // Changes build on one another: the positions of the second refer to the text the first one
    // left, so they have to be applied in the order given.
    for (int i = 0; i < changes.size(); ++i) {
        const QJsonObject change = asObject(changes[i], "contentChanges");
        const QString text = stringAt(change, "text");
        // Without a range the change holds the document's whole new text.
        if (!change.contains(QLatin1String("range"))) {
            document.setText(text);
            continue;
        }
        const QJsonObject range = objectAt(change, "range");
        const Range r{positionAt(range, "start"), positionAt(range, "end")};
        // A range that does not fit is logged with its line and character numbers, and the loop
        // goes on to the next change.
        if (!document.replace(r, text, encoding_)) {
            log(QStringLiteral("a change outside the text of %1 ignored: %2:%3 to %4:%5")
                    .arg(uri)
                    .arg(r.start.line)
                    .arg(r.start.character)
                    .arg(r.end.line)
                    .arg(r.end.character));
        }
    }
    // The version is optional here; without a number the document keeps the one it had.
    if (item.value(QLatin1String("version")).isDouble())
        document.setVersion(item.value(QLatin1String("version")).toInt());
    // One reset after all the changes is enough, as nothing asks for the outline in between.
    found->second.outline.reset();
    changed_.insert(uri);
    openSymbolsStale_.insert(uri);
}

void Server::didClose(const QJsonObject &params)
{
    const QString uri = stringAt(objectAt(params, "textDocument"), "uri");
    // A document that was not open has nothing to clear, so no notification is sent.
    if (documents_.erase(uri) == 0)
        return;
    changed_.remove(uri);
    openSymbolsStale_.remove(uri);
    const QString path = localPath(uri);
    // With the path gone from this index, workspaceSymbols takes the file's rows from the project
    // index again, that is from the file instead of the unsaved text.
    if (!path.isEmpty())
        openSymbols_.removeFile(path);
    // The empty list removes the diagnostics the client still shows. It is sent at once, not at
    // the end of the batch.
    notify(
        QStringLiteral("textDocument/publishDiagnostics"),
        QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("diagnostics"), QJsonArray()}});
}

std::shared_ptr<const Outline> Server::outlineOf(const QString &uri)
{
    const auto found = documents_.find(uri);
    if (found != documents_.end()) {
        OpenDocument &open = found->second;
        // Built on first use and kept until the next change, so diagnostics, folding and symbols
        // for the same text share one parse. Callers hold a shared pointer and may keep it after
        // the document drops its own.
        if (!open.outline)
            open.outline = std::make_shared<const Outline>(open.document->text());
        return open.outline;
    }
    const QString path = localPath(uri);
    if (path.isEmpty())
        throw RequestError{ErrorCodes::InvalidParams,
                           QStringLiteral("the document is not open: ") + uri};
    const analysis::TextReadResult read = analysis::readTextFile(path);
    if (!read.text)
        throw RequestError{ErrorCodes::InvalidParams,
                           QStringLiteral("the document is not open and cannot be read: ")
                               + read.error};
    // The outline of a file that is not open is not kept: the next request reads the file again
    // and so sees what is on disk then.
    return std::make_shared<const Outline>(*read.text);
}

// Offsets are turned into positions in the client's encoding. A character outside the basic plane
// counts as 2 in UTF-16 but 4 in UTF-8, so the same offsets can give different columns.
QJsonObject Server::rangeJson(const Outline &outline, std::uint32_t start, std::uint32_t end) const
{
    const Range r = outline.range(start, end, encoding_);
    return QJsonObject{{QStringLiteral("start"), positionJson(r.start)},
                       {QStringLiteral("end"), positionJson(r.end)}};
}

void Server::publishDiagnostics(const QString &uri)
{
    const auto found = documents_.find(uri);
    if (found == documents_.end())
        return;
    const std::shared_ptr<const Outline> outline = outlineOf(uri);
    QJsonArray diagnostics;
    // An outline carries at most one error, so the list has one entry or none. An empty list is
    // still sent, to clear what an earlier text had.
    if (const std::optional<OutlineError> &error = outline->error()) {
        diagnostics.append(
            QJsonObject{{QStringLiteral("range"), rangeJson(*outline, error->start, error->end)},
                        {QStringLiteral("severity"), 1},
                        {QStringLiteral("source"), QStringLiteral("nuvrel")},
                        {QStringLiteral("message"), error->message}});
    }
    notify(QStringLiteral("textDocument/publishDiagnostics"),
           QJsonObject{{QStringLiteral("uri"), uri},
                       {QStringLiteral("version"), found->second.document->version()},
                       {QStringLiteral("diagnostics"), diagnostics}});
}

QByteArray Server::documentSymbols(const QJsonObject &params, const QString &key)
{
    const QString uri = stringAt(objectAt(params, "textDocument"), "uri");
    const std::shared_ptr<const Outline> outline = outlineOf(uri);
    const QByteArray json = documentSymbolsJson(*outline, hierarchical_, uri, encoding_,
                                                [&] { return cancels_->isCancelled(key); });
    // Empty text is read as work that the callback stopped, so a document without symbols has to
    // come back as non-empty JSON such as [].
    if (json.isEmpty())
        throw RequestError{ErrorCodes::RequestCancelled, QStringLiteral("cancelled")};
    return json;
}

QJsonValue Server::foldingRanges(const QJsonObject &params)
{
    const QString uri = stringAt(objectAt(params, "textDocument"), "uri");
    const std::shared_ptr<const Outline> outline = outlineOf(uri);
    QJsonArray list;
    for (const FoldingItem &f : outline->foldingRanges()) {
        QJsonObject item{{QStringLiteral("startLine"), f.startLine},
                         {QStringLiteral("endLine"), f.endLine}};
        // The kind is optional: a null pointer leaves the member out instead of sending an empty
        // name.
        if (f.kind)
            item.insert(QStringLiteral("kind"), QLatin1String(f.kind));
        list.append(item);
    }
    return list;
}

// Gives one chain of ranges for each position, in the order asked, as the client matches them by
// index.
QJsonValue Server::selectionRanges(const QJsonObject &params)
{
    const QString uri = stringAt(objectAt(params, "textDocument"), "uri");
    const QJsonArray positions = arrayAt(params, "positions");
    const std::shared_ptr<const Outline> outline = outlineOf(uri);
    QJsonArray list;
    for (const QJsonValue &value : positions) {
        const QJsonObject p = asObject(value, "positions");
        const Position position{intAt(p, "line"), intAt(p, "character")};
        const auto ranges = outline->selectionRanges(outline->offsetOf(position, encoding_));
        QJsonObject selection;
        // Walks from the outermost range inwards, so the outline's list must start with the
        // innermost. For ranges A, B, C the first step gives C, the next B with parent C, the last
        // A with parent B, and A is the one returned.
        for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
            QJsonObject inner{{QStringLiteral("range"), rangeJson(*outline, r->first, r->second)}};
            if (!selection.isEmpty())
                inner.insert(QStringLiteral("parent"), selection);
            selection = inner;
        }
        list.append(selection);
    }
    return list;
}

void Server::changeFolders(const QJsonObject &params)
{
    const QJsonObject event = objectAt(params, "event");
    // Removals come first, so a folder named in both lists ends up indexed. A missing list counts
    // as empty.
    for (const QJsonValue &removed : event.value(QLatin1String("removed")).toArray())
        projects_.erase(localPath(removed.toObject().value(QLatin1String("uri")).toString()));
    for (const QJsonValue &added : event.value(QLatin1String("added")).toArray())
        addFolder(added.toObject().value(QLatin1String("uri")).toString());
}

void Server::addFolder(const QString &uri)
{
    QString path = localPath(uri);
    // Folders are keyed by path, and "/work/app/" must not become a second entry beside
    // "/work/app". The size test keeps the root "/" from being cut to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Folders that are not local are ignored, and one known already keeps its index.
    if (path.isEmpty() || projects_.count(path))
        return;
    auto indexer = std::make_unique<analysis::ProjectIndexer>();
    indexer->load(path);
    projects_.emplace(path, std::move(indexer));
}

// Brings the open documents' index up to date just before a search, so several edits between two
// searches cost one indexing. Documents without a local path are left out, since the index goes by
// file path.
void Server::refreshOpenSymbols()
{
    const QSet<QString> stale = std::exchange(openSymbolsStale_, {});
    for (const QString &uri : stale) {
        const QString path = localPath(uri);
        if (path.isEmpty() || !documents_.count(uri))
            continue;
        openSymbols_.setFile(path, indexSymbolsOf(*outlineOf(uri)));
    }
}

QJsonValue Server::workspaceSymbols(const QJsonObject &params, const QString &key)
{
    const QString query = stringAt(params, "query");
    refreshOpenSymbols();
    std::vector<analysis::SymbolMatch> rows;
    // With one folder at most and no open files in the index, a single query gives the final
    // ranking and the merge can be skipped.
    const bool merge = projects_.size() > 1 || openSymbols_.fileCount() > 0;
    if (!merge) {
        if (!projects_.empty())
            rows = projects_.begin()->second->index().query(query, symbolLimit_).rows;
    } else {
        // The answers of several indexes ranked as one: their best rows, those of open
        // documents from their text rather than their file, put into one small index and
        // asked again, so the ranking stays the index's own.
        const int wanted = symbolLimit_ * 2 + 64;
        // Each index is asked for more rows than the client will get, 200 * 2 + 64 = 464 at the
        // default limit, because rows of open files are dropped and the rest are ranked anew.
        std::map<QString, std::vector<analysis::SymbolMatch>> byFile;
        for (const auto &project : projects_) {
            for (analysis::SymbolMatch &row : project.second->index().query(query, wanted).rows) {
                // The project index knows the file as saved; while it is open its rows come from
                // `openSymbols_` below, and taking both would list a symbol twice.
                if (!openSymbols_.contains(row.file))
                    byFile[row.file].push_back(std::move(row));
            }
        }
        // Gathering from several projects can take a while, so the mark is checked once more
        // before the merge.
        if (cancels_->isCancelled(key))
            throw RequestError{ErrorCodes::RequestCancelled, QStringLiteral("cancelled")};
        for (analysis::SymbolMatch &row : openSymbols_.query(query, wanted).rows)
            byFile[row.file].push_back(std::move(row));
        analysis::SymbolIndex merged;
        int standIns = 0;
        // The rows' own keys, to tell them from the names put in only to carry a path.
        QSet<QString> real;
        for (auto &file : byFile) {
            std::sort(file.second.begin(), file.second.end(),
                      [](const analysis::SymbolMatch &a, const analysis::SymbolMatch &b) {
                          return a.line < b.line;
                      });
            analysis::FileSymbolsResult result;
            for (const analysis::SymbolMatch &row : file.second) {
                for (int d = 0; d + 1 < row.path.size(); ++d, ++standIns)
                    result.symbols.push_back(
                        {analysis::SymbolKind::Class, d, row.path[d], row.line});
                result.symbols.push_back(
                    {row.kind, int(row.path.size()) - 1, row.path.last(), row.line});
                real.insert(file.first + QLatin1Char('\n') + QString::number(row.line)
                            + QLatin1Char('\n') + QString::number(int(row.kind)) + QLatin1Char('\n')
                            + row.path.join(QLatin1Char('.')));
            }
            merged.setFile(file.first, analysis::packSymbols(result));
        }
        for (analysis::SymbolMatch &row : merged.query(query, symbolLimit_ + standIns).rows) {
            const QString id = row.file + QLatin1Char('\n') + QString::number(row.line)
                + QLatin1Char('\n') + QString::number(int(row.kind)) + QLatin1Char('\n')
                + row.path.join(QLatin1Char('.'));
            if (real.contains(id) && int(rows.size()) < symbolLimit_)
                rows.push_back(std::move(row));
        }
    }
    QJsonArray list;
    for (const analysis::SymbolMatch &row : rows) {
        // Index lines count from 1 and the protocol's from 0, so 12 becomes 11; max keeps a line
        // of 0 from turning negative. The rows hold no column, so the range is empty and sits at
        // the start of the line.
        const QJsonObject start{{QStringLiteral("line"), std::max(0, row.line - 1)},
                                {QStringLiteral("character"), 0}};
        QJsonObject item{
            {QStringLiteral("name"), row.path.isEmpty() ? QString() : row.path.last()},
            {QStringLiteral("kind"), lspKind(row.kind)},
            {QStringLiteral("location"),
             QJsonObject{
                 {QStringLiteral("uri"), QUrl::fromLocalFile(row.file).toString()},
                 {QStringLiteral("range"),
                  QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), start}}}}}};
        // All of the path but its last name, so A.B.f gets the container "A.B". A top-level symbol
        // has no such member.
        if (row.path.size() > 1)
            item.insert(QStringLiteral("containerName"),
                        row.path.mid(0, row.path.size() - 1).join(QLatin1Char('.')));
        list.append(item);
    }
    return list;
}

}  // namespace lsp
