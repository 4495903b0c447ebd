#pragma once
// The requests and notifications of the language server, on the thread that owns it.
//
// Messages come in batches: whatever the client sent while the last batch was handled.
// A batch's notifications are taken in order as they come; its requests (other than
// initialize and shutdown) are answered after them, so a request for a text that a later
// change in the same batch replaced is answered for the newest text, and a
// `$/cancelRequest` anywhere in the batch cancels a request before its work starts. The
// thread that reads the input also marks cancelled ids at once (CancelBoard), so long work
// already under way stops too.

#include "document.h"
#include "outline.h"

#include "index/project_indexer.h"
#include "index/symbol_index.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lsp {

// The ids of requests the client cancelled, as the reading thread sees them.
class CancelBoard {
public:
    void cancel(const QString &key);
    bool isCancelled(const QString &key) const;
    void forget(const QString &key);

private:
    mutable QMutex mutex_;
    QSet<QString> keys_;
};

// One message from the reading thread: a JSON value, or a body that was not JSON.
struct Incoming {
    QJsonValue message;
    bool parseError = false;
    QString problem;
};

class Server : public QObject {
    Q_OBJECT

public:
    // Takes each message's JSON text.
    using Sender = std::function<void(const QByteArray &)>;
    Server(QString version, Sender send, std::shared_ptr<CancelBoard> cancels,
           QObject *parent = nullptr);
    ~Server() override;

    void handleBatch(const std::vector<Incoming> &batch);
    // Set once `exit` came: the status the process ends with.
    bool exitRequested() const { return exitStatus_ >= 0; }
    int exitStatus() const { return exitStatus_; }
    bool shutdownReceived() const { return shutdown_; }

private:
    struct OpenDocument {
        std::unique_ptr<Document> document;
        std::shared_ptr<const Outline> outline;  // of the current text, when made
    };
    struct Request {
        QJsonValue id;
        QString method;
        QJsonValue params;
    };

    void handleMessage(const QJsonValue &message, std::vector<Request> &deferred);
    void answerDeferred(std::vector<Request> &deferred);
    void answer(const Request &request);
    void sendResult(const QJsonValue &id, const QJsonValue &result);
    void sendResultJson(const QJsonValue &id, const QByteArray &resultJson);
    void sendMessage(const QJsonObject &message);
    void sendError(const QJsonValue &id, int code, const QString &message);
    void notify(const QString &method, const QJsonObject &params);

    QJsonValue initialize(const QJsonObject &params);
    void handleNotification(const QString &method, const QJsonObject &params);
    QByteArray documentSymbols(const QJsonObject &params, const QString &key);
    QJsonValue foldingRanges(const QJsonObject &params);
    QJsonValue selectionRanges(const QJsonObject &params);
    QJsonValue workspaceSymbols(const QJsonObject &params, const QString &key);

    void didOpen(const QJsonObject &params);
    void didChange(const QJsonObject &params);
    void didClose(const QJsonObject &params);
    void changeFolders(const QJsonObject &params);
    void addFolder(const QString &uri);
    void publishDiagnostics(const QString &uri);

    // The outline of an open document's current text, or of the file a URI names when it
    // is not open (RequestError when it cannot be read).
    std::shared_ptr<const Outline> outlineOf(const QString &uri);
    QJsonObject rangeJson(const Outline &outline, std::uint32_t start, std::uint32_t end) const;
    void refreshOpenSymbols();

    QString version_;
    Sender send_;
    std::shared_ptr<CancelBoard> cancels_;
    bool initialized_ = false;
    bool shutdown_ = false;
    int exitStatus_ = -1;
    PositionEncoding encoding_ = PositionEncoding::Utf16;
    bool hierarchical_ = false;
    int symbolLimit_ = 200;
    std::map<QString, OpenDocument> documents_;
    QSet<QString> changed_;  // documents whose diagnostics are due
    QSet<QString> waiting_;  // ids of the batch's requests not answered yet
    // The project index of each workspace folder, by the folder's path.
    std::map<QString, std::unique_ptr<analysis::ProjectIndexer>> projects_;
    // The open documents' symbols, from their unsaved text, by file path.
    analysis::SymbolIndex openSymbols_;
    QSet<QString> openSymbolsStale_;  // URIs whose text changed since they were indexed
};

}  // namespace lsp
