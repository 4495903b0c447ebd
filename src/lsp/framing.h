#pragma once
// The protocol's framing: each message is a header (lines of `Name: value`, each ended by
// CR LF, then an empty line) and a body of exactly Content-Length bytes.
//
// The reader takes bytes as they come and hands out whole bodies. It holds at most one
// header (kMaxHeaderBytes) and one body (kMaxBodyBytes) at a time, so input that never
// forms a valid header cannot make it wait for ever or grow without bound: a broken
// header is reported at once and the stream is not read further.

#include <QByteArray>
#include <QString>

namespace lsp {

class FrameReader {
public:
    // Far above any real header (two short lines).
    static constexpr int kMaxHeaderBytes = 16 << 10;
    // A whole text of the largest file the program reads, escaped as JSON, and more.
    static constexpr qint64 kMaxBodyBytes = qint64(768) << 20;

    enum class Status {
        NeedMore,  // feed more bytes
        Frame,     // a body is ready
        Broken,    // the header is not valid; problem() says why
    };

    void feed(const char *data, qint64 size);
    // The next body, when one is whole.
    Status next(QByteArray *body);
    const QString &problem() const { return problem_; }
    // Bytes of an unfinished message held (at the end of the input: a cut message).
    bool holdsPartial() const { return !buffer_.isEmpty() || bodyLength_ >= 0; }

private:
    Status parseHeader(int headerEnd, int separatorLength);

    QByteArray buffer_;
    qint64 bodyLength_ = -1;  // the body being read, after its header; -1 before
    QString problem_;
};

}  // namespace lsp
