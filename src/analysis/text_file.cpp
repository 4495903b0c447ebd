#include "text_file.h"

#include "unit_scan.h"

#include "python/unicode.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace analysis {

qint64 firstInvalidUtf8(const QByteArray &bytes, qint64 from)
{
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    const qint64 n = bytes.size();
    qint64 i = from;
    while (i < n) {
        if (i + 16 <= n && isAscii16(s + i)) {  // ASCII, sixteen bytes at a time
            i += 16;
            continue;
        }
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

namespace {

// The file's own error text, or a general one where Qt has none to give.
QString reasonOf(const QFileDevice &file)
{
    if (file.error() == QFileDevice::NoError
        || file.errorString() == QLatin1String("Unknown error"))
        return QStringLiteral("the file could not be written");
    return file.errorString();
}

constexpr qint64 kMB = qint64(1) << 20;

QString tooLarge(const QString &size)
{
    return QStringLiteral("file too large (%1 MB; the limit is %2 MB)")
        .arg(size, QString::number(kTextFileLimit / kMB));
}

// Reads through `read(to, count)` (the bytes it read, 0 at the end, -1 on a failure) up to
// one byte past kTextFileLimit: every read, from a file or from memory, finds a text too
// large here. A size known beforehand (-1 for a device or pipe, which may have no end) is
// checked first and sizes the buffer one byte more than it, so that a file that grows
// meanwhile shows it and is read on to its end. Nothing on a failure: `error` says why
// when the text is too large and is left alone when a read failed.
template <typename Read>
std::optional<QByteArray> readUpToLimit(qint64 knownSize, Read read, QString *error)
{
    if (knownSize > kTextFileLimit) {
        *error = tooLarge(QString::number((knownSize + kMB - 1) / kMB));
        return std::nullopt;
    }
    QByteArray bytes;
    if (knownSize >= 0)
        bytes.reserve(static_cast<int>(knownSize) + 1);
    const qint64 chunk = 64 * 1024;
    for (;;) {
        const int have = bytes.size();
        const qint64 room = bytes.capacity() > have ? bytes.capacity() - have : chunk;
        const qint64 want = std::min(room, kTextFileLimit + 1 - have);
        bytes.resize(have + static_cast<int>(want));  // grows geometrically when it must
        const qint64 got = read(bytes.data() + have, want);
        if (got < 0)
            return std::nullopt;
        bytes.resize(have + static_cast<int>(got));
        if (bytes.size() > kTextFileLimit) {
            *error = tooLarge(QStringLiteral("more than %1").arg(kTextFileLimit / kMB));
            return std::nullopt;
        }
        // A short read that brings the size known beforehand is the end: no read to find it.
        if (got == 0 || (bytes.size() == knownSize && got < want))
            return bytes;
    }
}

// Reads what is left of `file`; a regular file's size is known, a device's or pipe's not.
std::optional<QByteArray> readLimited(QFile &file, QString *error)
{
    std::optional<QByteArray> bytes = readUpToLimit(
        file.isSequential() ? -1 : file.size(),
        [&file](char *to, qint64 count) { return file.read(to, count); }, error);
    if (!bytes && error->isEmpty())
        *error = file.errorString();
    return bytes;
}

// The checks and line-end conversion of every read, on the bytes of a whole file.
TextBytesResult checkedText(QByteArray &&bytes)
{
    TextBytesResult result;
    const qint64 bad = firstInvalidUtf8(bytes);
    if (bad >= 0) {
        result.error = QStringLiteral("not valid UTF-8 (byte offset %1)").arg(bad);
        return result;
    }
    // Only the first byte-order mark is dropped: a second one is a character of the text,
    // which Python refuses.
    const int skip = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // CR LF and lone CR become LF, in the same pass that moves the text over the mark. A CR
    // byte is never part of a longer UTF-8 sequence, so bytes and characters agree.
    const char *cr = static_cast<const char *>(
        std::memchr(bytes.constData() + skip, '\r', size_t(bytes.size() - skip)));
    if (!cr) {
        if (skip)
            bytes.remove(0, skip);
        result.utf8 = std::move(bytes);
        return result;
    }
    char *data = bytes.data();
    const int n = bytes.size();
    int put = int(cr - data) - skip;
    std::memmove(data, data + skip, size_t(put));
    for (int i = int(cr - data); i < n; ++i) {
        if (data[i] == '\r') {
            data[put++] = '\n';
            if (i + 1 < n && data[i + 1] == '\n')
                ++i;
        } else {
            data[put++] = data[i];
        }
    }
    bytes.truncate(put);
    result.utf8 = std::move(bytes);
    return result;
}

TextBytesResult readOpenFile(QFile &file)
{
    TextBytesResult result;
    std::optional<QByteArray> read = readLimited(file, &result.error);
    if (!read)
        return result;
    return checkedText(std::move(*read));
}

#ifdef Q_OS_UNIX
// The reason of the last failed system call.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A regular file read with plain system calls, which a project's worth of files makes
// worth it: QFile asks for the file's status three times and reads twice at its end.
// Nothing when the file cannot be opened, is not a regular file or fails to read: QFile
// then reads it again and gives its own reason. With `regularOnly` there is no second
// try: anything else (a FIFO, a device, a folder, also behind a link) is an error, and
// so is a failure, each with its reason.
std::optional<TextBytesResult> readRegularFile(const QByteArray &nativePath,
                                               bool regularOnly = false)
{
    auto failed = [regularOnly](const QString &reason) -> std::optional<TextBytesResult> {
        if (!regularOnly)
            return std::nullopt;
        TextBytesResult result;
        result.error = reason;
        return result;
    };
    if (nativePath.isEmpty() || nativePath.contains('\0'))
        return failed(QStringLiteral("No such file or directory"));
    // Without waiting: opening a FIFO with no writer yet would wait for one, here on the
    // window's thread or a worker that the program's end then waits for. The type is known
    // only once it is open; reading a regular file ignores the flag.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failed(systemError());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return failed(systemError());
    if (S_ISDIR(status.st_mode))
        return failed(QStringLiteral("is a folder"));
    if (!S_ISREG(status.st_mode))
        return failed(QStringLiteral("not a regular file"));
    TextBytesResult result;
    QString readError;
    std::optional<QByteArray> bytes = readUpToLimit(
        status.st_size,
        [fd, &readError](char *to, qint64 count) -> qint64 {
            for (;;) {
                const ssize_t got = ::read(fd, to, size_t(count));
                if (got >= 0)
                    return got;
                if (errno != EINTR) {
                    readError = systemError();
                    return -1;
                }
            }
        },
        &result.error);
    if (!bytes)
        return result.error.isEmpty() ? failed(readError) : std::optional(std::move(result));
    return checkedText(std::move(*bytes));
}
#endif

TextReadResult decoded(TextBytesResult &&read)
{
    TextReadResult result;
    if (!read.utf8) {
        result.error = std::move(read.error);
        return result;
    }
    // The mark is gone already; IgnoreHeader keeps the codec from dropping a second one
    // (QString::fromUtf8 would).
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    result.text = QTextCodec::codecForMib(106)->toUnicode(read.utf8->constData(),
                                                         read.utf8->size(), &state);
    return result;
}

// Whatever the name is, read through QFile: a pipe or device included.
TextBytesResult readAnyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TextBytesResult result;
        result.error = file.errorString();
        return result;
    }
    return readOpenFile(file);
}

}  // namespace

TextBytesResult readTextFileBytes(const QString &path)
{
#ifdef Q_OS_UNIX
    return std::move(*readRegularFile(QFile::encodeName(path), true));
#else
    return readAnyFile(path);
#endif
}

TextBytesResult readNativeTextFileBytes(const QByteArray &nativePath)
{
#ifdef Q_OS_UNIX
    if (std::optional<TextBytesResult> read = readRegularFile(nativePath))
        return std::move(*read);
#endif
    const QString name = QFile::decodeName(nativePath);
#ifdef Q_OS_UNIX
    if (QFile::encodeName(name) != nativePath) {
        // The name is not text in the system's encoding, so no QString can carry it to
        // QFile: open the bytes themselves and let QFile read from the descriptor.
        TextBytesResult result;
        const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            result.error = file.errorString();
            return result;
        }
        return readOpenFile(file);
    }
#endif
    return readAnyFile(name);
}

TextBytesResult textBytesOf(const char *data, qint64 size)
{
    TextBytesResult result;
    qint64 at = 0;
    std::optional<QByteArray> bytes = readUpToLimit(
        size,
        [data, size, &at](char *to, qint64 count) {
            const qint64 copied = std::min(count, size - at);
            if (copied > 0)
                std::memcpy(to, data + at, size_t(copied));
            at += copied;
            return copied;
        },
        &result.error);
    if (!bytes)
        return result;
    return checkedText(std::move(*bytes));
}

TextReadResult textOf(const char *data, qint64 size)
{
    return decoded(textBytesOf(data, size));
}

TextReadResult readTextFile(const QString &path)
{
    return decoded(readTextFileBytes(path));
}

TextReadResult readNativeTextFile(const QByteArray &nativePath)
{
    return decoded(readNativeTextFileBytes(nativePath));
}

#ifdef Q_OS_UNIX
namespace {

// What a file that is not regular is, for the message that refuses to replace it.
QString kindOfSpecialFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

// Why the file at `nativePath` (links followed) must not be replaced, or nothing when it
// may. Sets `*existing` to its status when there is a file to replace.
std::optional<QString> refusalToReplace(const QByteArray &nativePath,
                                        std::optional<struct stat> *existing)
{
    struct stat status;
    if (::stat(nativePath.constData(), &status) != 0) {
        const int error = errno;
        // Nothing there (a dangling link included): the save makes a new file.
        if (error == ENOENT)
            return std::nullopt;
        // A link loop and the like: replacing would put a file where the link was.
        return QString::fromLocal8Bit(std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("it is %1, not a regular file; nothing was written")
            .arg(kindOfSpecialFile(status.st_mode));
    }
    if (status.st_nlink > 1) {
        return QStringLiteral("the file has %1 hard links, which saving would split (this "
                              "name a new file, the others the old text); nothing was written")
            .arg(status.st_nlink);
    }
    // Root may write anything, so the bits themselves say whether the user meant the file
    // to stay as it is.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
        || ::access(nativePath.constData(), W_OK) != 0) {
        return QStringLiteral("the file is read-only; nothing was written");
    }
    *existing = status;
    return std::nullopt;
}

// Gives the new file at `fd` the replaced file's owner, group and permission bits. The
// owner first: a change of owner clears the set-user-ID and set-group-ID bits.
QString keepOwnerAndMode(int fd, const struct stat &old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid)
        && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return QStringLiteral("the file's owner and group (%1:%2) could not be kept (%3); "
                              "nothing was written")
            .arg(old.st_uid)
            .arg(old.st_gid)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

}  // namespace
#endif

QString writeTextFile(const QString &path, const QString &text)
{
#ifdef Q_OS_UNIX
    // The new text goes to a new file that replaces the old one, so what cannot be replaced
    // whole is refused before anything is written.
    std::optional<struct stat> existing;
    if (std::optional<QString> refusal = refusalToReplace(QFile::encodeName(path), &existing))
        return *refusal;
#endif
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
    if (existing) {
        const QString reason = keepOwnerAndMode(file.handle(), *existing);
        if (!reason.isEmpty()) {
            file.cancelWriting();
            return reason;
        }
    }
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
