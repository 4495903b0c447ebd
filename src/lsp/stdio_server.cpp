#include "stdio_server.h"

#include "framing.h"
#include "protocol.h"
#include "server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace lsp {

namespace {

void log(const QString &text)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n", text.toLocal8Bit().constData());
}

// Ends the process at once: the reading thread may be blocked on the input, and the
// project indexes' workers on the file system, and neither has anything left to finish.
[[noreturn]] void endProcess(int status)
{
    std::fflush(stderr);
    std::_Exit(status);
}

// Writes all of `data` to standard output; false when the client is gone.
bool writeAll(const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// What the reading thread hands to the server's thread.
struct Inbox {
    QMutex mutex;
    std::vector<Incoming> messages;
    bool ended = false;  // the input ended
    QString broken;      // a broken header, or a message cut by the end of the input
};

// Handles what the reading thread left in the inbox, on the server's thread, and ends the
// process when that is due.
void drainInbox(Server *server, Inbox &inbox)
{
    std::vector<Incoming> batch;
    bool ended;
    QString broken;
    {
        QMutexLocker lock(&inbox.mutex);
        batch.swap(inbox.messages);
        ended = inbox.ended;
        broken = inbox.broken;
    }
    server->handleBatch(batch);
    if (server->exitRequested())
        endProcess(server->exitStatus());
    if (!broken.isEmpty()) {
        log(broken);
        endProcess(1);
    }
    if (ended)
        endProcess(server->shutdownReceived() ? 0 : 1);
}

void readInput(std::shared_ptr<Inbox> inbox, std::shared_ptr<CancelBoard> cancels, Server *server)
{
    FrameReader reader;
    std::vector<char> chunk(1 << 16);
    const auto post = [&](auto &&fill) {
        bool wake;
        {
            QMutexLocker lock(&inbox->mutex);
            wake = inbox->messages.empty() && !inbox->ended;
            fill(*inbox);
        }
        if (wake) {
            QMetaObject::invokeMethod(
                server, [server, inbox] { drainInbox(server, *inbox); }, Qt::QueuedConnection);
        }
    };
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const bool cut = reader.holdsPartial();
            post([&](Inbox &in) {
                in.ended = true;
                if (cut)
                    in.broken = QStringLiteral("the input ended inside a message");
            });
            return;
        }
        reader.feed(chunk.data(), n);
        // What one read brought is handed over as one batch.
        std::vector<Incoming> fresh;
        for (;;) {
            QByteArray body;
            const FrameReader::Status status = reader.next(&body);
            if (status == FrameReader::Status::NeedMore)
                break;
            if (status == FrameReader::Status::Broken) {
                post([&](Inbox &in) {
                    for (Incoming &m : fresh)
                        in.messages.push_back(std::move(m));
                    in.ended = true;
                    in.broken = QStringLiteral("broken message header: ") + reader.problem();
                });
                return;
            }
            Incoming incoming;
            // Qt's parser keeps a string's text as UTF-8 and drops a byte-order mark at its
            // start when it reads it back, which would move the client's first line by one;
            // escaped, the mark stays. Outside strings the bytes are no valid JSON anyway.
            if (body.contains("\xEF\xBB\xBF"))
                body.replace("\xEF\xBB\xBF", "\\ufeff");
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(body, &error);
            if (error.error != QJsonParseError::NoError) {
                incoming.parseError = true;
                incoming.problem = error.errorString() + QStringLiteral(" at byte ")
                    + QString::number(error.offset);
            } else {
                incoming.message =
                    json.isObject() ? QJsonValue(json.object()) : QJsonValue(json.array());
                // A cancellation is seen at once, also by work already under way.
                const QJsonObject object = json.object();
                if (object.value(QLatin1String("method")).toString()
                    == QLatin1String("$/cancelRequest")) {
                    const QJsonValue id =
                        object.value(QLatin1String("params")).toObject().value(QLatin1String("id"));
                    if (id.isDouble() || id.isString())
                        cancels->cancel(idKey(id));
                }
            }
            fresh.push_back(std::move(incoming));
        }
        if (!fresh.empty()) {
            post([&](Inbox &in) {
                for (Incoming &m : fresh)
                    in.messages.push_back(std::move(m));
            });
        }
    }
}

}  // namespace

int runStdioServer(const QString &version)
{
    // A client that goes away is a failed write, not a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "nuvrel-outline";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto cancels = std::make_shared<CancelBoard>();
    Server server(
        version,
        [](const QByteArray &body) {
            const QByteArray header =
                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
            if (!writeAll(header + body)) {
                log(QStringLiteral("cannot write to standard output: ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
                endProcess(1);
            }
        },
        cancels);
    auto inbox = std::make_shared<Inbox>();
    std::thread(readInput, inbox, cancels, &server).detach();
    app.exec();
    endProcess(server.exitStatus() < 0 ? 1 : server.exitStatus());
}

}  // namespace lsp
