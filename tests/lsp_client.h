/*
 * Bytes go out from request and notify through frame to the server's standard input, and come back
 * from its standard output through readAvailable, which cuts whole frames out of `buffer_` and
 * queues their JSON objects in `messages`. Output is parsed only while take or exitStatus runs;
 * between those calls it waits in QProcess. take, and response and notification built on it,
 * remove the first queued message that fits and leave the others, so a test may ask for messages
 * in another order than they came. Ids count up from 1, which ties a reply to its request.
 */
#pragma once
// A language-server client for tests: runs `nuvrel-outline --lsp` as a process, frames what
// it sends with Content-Length headers and reads the server's messages back the same way.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>

class LspClient {
public:
    explicit LspClient(QStringList arguments = {QStringLiteral("--lsp"), QStringLiteral("--stdio")})
    {
        process.start(QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"), arguments);
    }
    ~LspClient()
    {
        // A test that fails halfway leaves the server running. Waiting after the kill lets the
        // process end before `process` is destroyed, since QProcess warns when it is destroyed
        // with its program still running.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    static QByteArray frame(const QByteArray &body)
    {
        // Content-Length counts bytes, so the body must already be UTF-8 here; a count of
        // characters would be too small for non-ASCII text.
        return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    static QByteArray frame(const QJsonObject &message)
    {
        return frame(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    static QJsonObject requestMessage(int id, const QString &method, const QJsonValue &params)
    {
        QJsonObject m{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("method"), method}};
        // Passing an undefined value leaves `params` out altogether; the default argument of
        // request and notify is an empty object, which is sent as `{}`.
        if (!params.isUndefined())
            m.insert(QStringLiteral("params"), params);
        return m;
    }
    static QJsonObject notificationMessage(const QString &method, const QJsonValue &params)
    {
        QJsonObject m{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                      {QStringLiteral("method"), method}};
        if (!params.isUndefined())
            m.insert(QStringLiteral("params"), params);
        return m;
    }

    void sendRaw(const QByteArray &bytes) { process.write(bytes); }
    int request(const QString &method, const QJsonValue &params = QJsonObject())
    {
        const int id = nextId++;
        sendRaw(frame(requestMessage(id, method, params)));
        return id;
    }
    void notify(const QString &method, const QJsonValue &params = QJsonObject())
    {
        sendRaw(frame(notificationMessage(method, params)));
    }
    // initialize (with `capabilities`) and initialized.
    QJsonObject initialize(const QJsonObject &capabilities = {}, const QJsonObject &extra = {})
    {
        QJsonObject params = extra;
        params.insert(QStringLiteral("capabilities"), capabilities);
        const int id = request(QStringLiteral("initialize"), params);
        const QJsonObject reply = response(id);
        notify(QStringLiteral("initialized"));
        return reply;
    }

    // The first message not taken yet that `wanted` accepts, waiting for it; empty after
    // `timeoutMs` or once the server is gone.
    QJsonObject take(const std::function<bool(const QJsonObject &)> &wanted, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (int i = 0; i < messages.size(); ++i) {
                if (wanted(messages[i]))
                    return messages.takeAt(i);
            }
            if (timer.elapsed() > timeoutMs)
                return {};
            // At least 1 ms, because time may pass between the check above and this subtraction,
            // and QProcess takes a negative timeout as waiting without end.
            if (!readMore(int(std::max<qint64>(1, timeoutMs - timer.elapsed()))))
                return {};
        }
    }
    QJsonObject response(int id, int timeoutMs = 60000)
    {
        return take(
            [id](const QJsonObject &m) {
                // A request from the server has an id too, so a message with a `method` is never
                // taken for a reply. A null or textual id reads as -1, which no id from request
                // equals.
                return !m.contains(QLatin1String("method"))
                    && m.value(QLatin1String("id")).toInt(-1) == id;
            },
            timeoutMs);
    }
    QJsonObject notification(const QString &method,
                             const std::function<bool(const QJsonObject &)> &also = {},
                             int timeoutMs = 60000)
    {
        return take(
            [&](const QJsonObject &m) {
                return m.value(QLatin1String("method")).toString() == method
                    && (!also || also(m.value(QLatin1String("params")).toObject()));
            },
            timeoutMs);
    }

    // Waits for the server to end; its exit status, or -1 when it did not end in time.
    int exitStatus(int timeoutMs = 30000)
    {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        // Takes in what the server printed before it ended, so that its last messages can still be
        // taken afterwards.
        readAvailable();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QList<QJsonObject> messages;  // read and not taken
    QByteArray malformed;         // output that was not a valid frame, if any
    int nextId = 1;

private:
    bool readMore(int timeoutMs)
    {
        if (process.state() == QProcess::NotRunning)
            return false;
        if (!process.waitForReadyRead(timeoutMs))
            return false;
        readAvailable();
        return true;
    }
    void readAvailable()
    {
        buffer_ += process.readAllStandardOutput();
        for (;;) {
            const int end = buffer_.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray header = buffer_.left(end);
            if (!header.startsWith("Content-Length: ")) {
                // Without the expected header there is no telling where the next frame starts, so
                // everything buffered is given up and kept for the test to look at.
                malformed += buffer_;
                buffer_.clear();
                return;
            }
            // 16 is the length of "Content-Length: ".
            const int length = header.mid(16).toInt();
            // The body has not arrived whole; the buffer stays as it is for the next read. With
            // the header "Content-Length: 20", `end` is 18 and the frame needs 18 + 4 + 20 = 42
            // bytes.
            if (buffer_.size() < end + 4 + length)
                return;
            const QByteArray body = buffer_.mid(end + 4, length);
            buffer_.remove(0, end + 4 + length);
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(body, &error);
            // The frame was already removed by its length, so one bad body does not stop the
            // frames after it from being read.
            if (error.error != QJsonParseError::NoError || !json.isObject())
                malformed += body;
            else
                messages.append(json.object());
        }
    }
    QByteArray buffer_;
};
