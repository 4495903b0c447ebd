#include "report.h"

#include "analysis/text_file.h"

#include <cerrno>

namespace cli {

namespace {

// Calls `valid(from, to)` for each run of valid UTF-8 and `invalid(byte)` for each byte
// between them that is not UTF-8.
template <typename Valid, typename Invalid>
void splitUtf8(const QByteArray &bytes, Valid &&valid, Invalid &&invalid)
{
    qint64 at = 0;
    while (at < bytes.size()) {
        qint64 bad = analysis::firstInvalidUtf8(bytes, at);
        if (bad < 0)
            bad = bytes.size();
        if (bad > at)
            valid(int(at), int(bad));
        if (bad < bytes.size())
            invalid(static_cast<unsigned char>(bytes[int(bad)]));
        at = bad + 1;
    }
}

}  // namespace

QByteArray shownName(const QByteArray &name)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray shown;
    shown.reserve(name.size());
    auto escapeByte = [&shown](unsigned char c) {
        shown.append('\\').append('x').append(hex[c >> 4]).append(hex[c & 0xF]);
    };
    splitUtf8(
        name,
        [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const unsigned char c = static_cast<unsigned char>(name[i]);
                switch (c) {
                case '\\': shown.append("\\\\"); break;
                case '\n': shown.append("\\n"); break;
                case '\t': shown.append("\\t"); break;
                case '\r': shown.append("\\r"); break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        escapeByte(c);
                    else
                        shown.append(char(c));
                }
            }
        },
        escapeByte);
    return shown;
}

QString jsonName(const QByteArray &name)
{
    QString text;
    splitUtf8(
        name,
        [&](int from, int to) { text += QString::fromUtf8(name.constData() + from, to - from); },
        [&text](unsigned char c) { text += QChar(0xDC00 + c); });
    return text;
}

void Output::write(const char *data, size_t size)
{
    if (failed() || size == 0)
        return;
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) != size)
        error_ = errno ? errno : EIO;
}

void Output::endFile()
{
    if (failed())
        return;
    errno = 0;
    if (std::fflush(stream_) != 0)
        error_ = errno ? errno : EIO;
}

int TextLines::ok(const QByteArray &file)
{
    out_.write(shownName(file) + ": ok\n");
    return ExitOk;
}

int TextLines::syntaxError(const QByteArray &file, int line, int column,
                           std::string_view message)
{
    out_.write(shownName(file) + ':' + QByteArray::number(line) + ':'
               + QByteArray::number(column) + ": syntax error: ");
    // The message is already UTF-8; written as it is rather than round-tripped.
    out_.write(message);
    out_.write("\n", 1);
    return ExitSyntaxError;
}

int TextLines::cannotRead(const QByteArray &file, const QString &reason)
{
    out_.write(shownName(file) + ": cannot read: " + reason.toUtf8() + '\n');
    return ExitFailure;
}

}  // namespace cli
