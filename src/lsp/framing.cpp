/*
 * Cuts a byte stream that arrives in arbitrary pieces into message bodies, each preceded by a
 * header giving its length. Bytes fed in collect in one buffer, and each call for the next message
 * takes at most one body off its front, so a caller repeats it until more input is needed. A
 * framing error is kept and ends the reading.
 */
#include "framing.h"

#include <QList>

namespace lsp {

void FrameReader::feed(const char *data, qint64 size)
{
    buffer_.append(data, int(size));
}

FrameReader::Status FrameReader::next(QByteArray *body)
{
    if (!problem_.isEmpty())
        return Status::Broken;
    // A negative length means the header is still to be read; once known, the length is kept
    // between calls while the body arrives.
    if (bodyLength_ < 0) {
        // Lines end in CR LF as the protocol says; a bare LF is taken too.
        int end = buffer_.indexOf("\r\n\r\n");
        int separator = 4;
        const int bare = buffer_.indexOf("\n\n");
        // The earlier separator wins, so a blank line inside a body already buffered is not taken
        // for the header's end.
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            separator = 2;
        }
        if (end < 0) {
            if (buffer_.size() > kMaxHeaderBytes) {
                problem_ = QStringLiteral("a header of more than %1 bytes without its end")
                               .arg(kMaxHeaderBytes);
                return Status::Broken;
            }
            return Status::NeedMore;
        }
        if (end > kMaxHeaderBytes) {
            problem_ = QStringLiteral("a header of more than %1 bytes").arg(kMaxHeaderBytes);
            return Status::Broken;
        }
        const Status header = parseHeader(end, separator);
        if (header != Status::Frame)
            return header;
    }
    if (buffer_.size() < bodyLength_)
        return Status::NeedMore;
    *body = buffer_.left(int(bodyLength_));
    buffer_.remove(0, int(bodyLength_));
    bodyLength_ = -1;
    return Status::Frame;
}

FrameReader::Status FrameReader::parseHeader(int headerEnd, int separatorLength)
{
    const QByteArray header = buffer_.left(headerEnd);
    qint64 length = -1;
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            problem_ = QStringLiteral("a header line that is not `Name: value`: \"%1\"")
                           .arg(QString::fromUtf8(line.left(80)));
            return Status::Broken;
        }
        const QByteArray name = line.left(colon).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;  // Content-Type and anything else: nothing to act on
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Eighteen digits always fit in a qint64, so the conversion below cannot overflow; a sign
        // or an inner space is refused.
        bool digits = !value.isEmpty() && value.size() <= 18;
        for (char c : value)
            digits = digits && c >= '0' && c <= '9';
        if (!digits) {
            problem_ = QStringLiteral("Content-Length is not a number of bytes: \"%1\"")
                           .arg(QString::fromUtf8(value.left(80)));
            return Status::Broken;
        }
        length = value.toLongLong();
        if (length > kMaxBodyBytes) {
            problem_ = QStringLiteral("Content-Length %1 is over the limit of %2 bytes")
                           .arg(length)
                           .arg(kMaxBodyBytes);
            return Status::Broken;
        }
    }
    if (length < 0) {
        problem_ = QStringLiteral("a header without Content-Length");
        return Status::Broken;
    }
    // Drops the header with its separator, leaving the body at the buffer's front: for
    // "Content-Length: 5" ended by CR LF CR LF, 17 + 4 = 21 bytes go.
    buffer_.remove(0, headerEnd + separatorLength);
    bodyLength_ = length;
    return Status::Frame;
}

}  // namespace lsp
