#include "text_file.h"

#include "python/unicode.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace analysis {

namespace {

// Offset of the first byte that does not belong to a valid UTF-8 sequence, or -1.
qint64 firstInvalidUtf8(const QByteArray &bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    const qint64 n = bytes.size();
    qint64 i = 0;
    while (i < n) {
        quint64 word;  // ASCII, eight bytes at a time
        if (i + 8 <= n && (std::memcpy(&word, s + i, 8), !(word & 0x8080808080808080u))) {
            i += 8;
            continue;
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Strict UTF-8: the decoder lets encoded surrogates through, a file may not hold them.
        std::uint32_t next = static_cast<std::uint32_t>(i);
        const char32_t cp = py::unicode::decodeUtf8(text, next);
        if (cp == py::unicode::kBadUtf8 || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i = next;
    }
    return -1;
}

// The file's own error text, or a general one where Qt has none to give.
QString reasonOf(const QFileDevice &file)
{
    if (file.error() == QFileDevice::NoError
        || file.errorString() == QLatin1String("Unknown error"))
        return QStringLiteral("the file could not be written");
    return file.errorString();
}

}  // namespace

TextReadResult readTextFile(const QString &path)
{
    TextReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    int skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        skip = 3;
    const qint64 bad = firstInvalidUtf8(bytes);
    if (bad >= 0) {
        result.error = QStringLiteral("not valid UTF-8 (byte offset %1)").arg(bad);
        return result;
    }
    QString text = QString::fromUtf8(bytes.constData() + skip, bytes.size() - skip);
    if (!text.contains(QLatin1Char('\r'))) {
        result.text = text;
        return result;
    }
    // CR LF and lone CR become LF, in one pass.
    QString out(text.size(), Qt::Uninitialized);
    QChar *put = out.data();
    const QChar *p = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (p[i] == QLatin1Char('\r')) {
            *put++ = QLatin1Char('\n');
            if (i + 1 < n && p[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            *put++ = p[i];
        }
    }
    out.truncate(static_cast<int>(put - out.constData()));
    result.text = out;
    return result;
}

QString writeTextFile(const QString &path, const QString &text)
{
    // Unbuffered, so each write reaches the file system at once and reports its own failure.
    // A buffered write that fails (a full disk) only shows in the flush inside commit(),
    // and Qt 5's QSaveFile then renames the short file over the old one and returns true.
    QSaveFile file(path);
    // Binary: the line ends are ours to choose.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return reasonOf(file);
    QString platformText = text;
#ifdef Q_OS_WIN
    platformText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    const QByteArray bytes = platformText.toUtf8();
    // Until commit() the old file is untouched; the destructor of an uncommitted file
    // removes the temporary copy. A short write is tried again for the rest: the retry
    // either goes on or names the reason (the file system full).
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            const QString reason = reasonOf(file);
            file.cancelWriting();
            return reason;
        }
        done += written;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = reasonOf(file);
        file.cancelWriting();
        return reason;
    }
#ifdef Q_OS_UNIX
    // Some file systems only find out at this point that the blocks do not fit (delayed
    // allocation, network file systems). commit() syncs too but ignores the result.
    if (::fsync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return reason;
    }
#endif
    if (!file.commit())
        return reasonOf(file);
    return QString();
}

}  // namespace analysis
