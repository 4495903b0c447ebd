#pragma once
// Reading a file that is not a regular one (a FIFO, a character device: /dev/stdin from a
// pipe, the shell's <(...)) without ever blocking the thread that reads it. Opening such a
// file waits for a writer, and reading it waits for data that may never come or never end:
// on the window's thread either would hold start-up before the window ever shows.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace analysis {

// What a name refers to (links followed), as far as reading it whole is concerned.
enum class FileKind {
    Regular,
    Stream,  // a FIFO or a device: no size known, read as it comes
    Folder,
    Socket,
    Unknown,  // not there, or its status could not be had: reading says why
};
FileKind fileKindOf(const QByteArray &nativePath);

// Reads a stream to its end on the thread it lives on, without blocking it: opened without
// waiting (O_NONBLOCK), then read as data arrives, at most a slice per turn of the event
// loop, through the event loop's own poll (QSocketNotifier). A FIFO with no writer yet is
// waited for without any work (the system reports it readable only once a writer came and
// wrote or went). No more than `maxBytes` + 1 bytes are ever read: one more than the limit
// ends the reading as too large, with nothing past it read.
class StreamReader : public QObject {
    Q_OBJECT

public:
    StreamReader(const QByteArray &nativePath, qint64 maxBytes, QObject *parent = nullptr);
    ~StreamReader() override;

    // Opens the stream and starts reading; false (with error()) when it cannot be opened.
    bool start();
    // Stops reading and closes the stream; finished() is not sent.
    void cancel();

    bool isReading() const { return fd_ >= 0; }
    // Whether nothing came yet.
    bool isWaiting() const { return isReading() && bytes_.isEmpty(); }

    // After finished(): the bytes read (all of the stream unless it was too large or failed).
    const QByteArray &bytes() const { return bytes_; }
    bool tooLarge() const { return tooLarge_; }
    QString error() const { return error_; }  // empty unless the stream failed

signals:
    // The stream ended, passed the limit or failed.
    void finished();

private:
    void readSome();
    void finish();

    QByteArray nativePath_;
    qint64 maxBytes_;
    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QByteArray bytes_;
    bool tooLarge_ = false;
    QString error_;
};

}  // namespace analysis
