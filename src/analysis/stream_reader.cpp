/*
 * Tells what kind of file a path names, and reads a stream piece by piece from the event loop.
 * start() opens the descriptor and ties a notifier to readSome(), which appends to bytes_ until
 * the end, the limit or an error. Those three go through finish(), which closes by way of cancel()
 * and then emits the signal.
 */
#include "stream_reader.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace analysis {

namespace {

// A slice of reading per turn of the event loop: an endless device (/dev/zero) is read
// through its limit in a few turns, each short enough that the window keeps answering.
constexpr qint64 kSliceBytes = 512 * 1024;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

FileKind fileKindOf(const QByteArray &nativePath)
{
#ifdef Q_OS_UNIX
    struct stat status;
    // A path with a NUL inside would be cut there by the system call and name another file.
    if (nativePath.isEmpty() || nativePath.contains('\0')
        || ::stat(nativePath.constData(), &status) != 0)
        return FileKind::Unknown;
    if (S_ISREG(status.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(status.st_mode))
        return FileKind::Folder;
    if (S_ISSOCK(status.st_mode))
        return FileKind::Socket;
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return FileKind::Stream;
    return FileKind::Unknown;
#else
    Q_UNUSED(nativePath);
    return FileKind::Unknown;
#endif
}

StreamReader::StreamReader(const QByteArray &nativePath, qint64 maxBytes, QObject *parent)
    : QObject(parent), nativePath_(nativePath), maxBytes_(maxBytes)
{
}

StreamReader::~StreamReader()
{
    cancel();
}

bool StreamReader::start()
{
#ifdef Q_OS_UNIX
    fd_ = ::open(nativePath_.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error_ = systemError();
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StreamReader::readSome);
    return true;
#else
    error_ = QStringLiteral("not a regular file");
    return false;
#endif
}

void StreamReader::cancel()
{
    // The null check and the reset of fd_ let cancel() run again, as the destructor does after
    // finish().
    if (notifier_) {
        // Possibly inside its own activated(): it goes once that is over.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
#ifdef Q_OS_UNIX
    if (fd_ >= 0)
        ::close(fd_);
#endif
    fd_ = -1;
}

void StreamReader::readSome()
{
#ifdef Q_OS_UNIX
    qint64 slice = 0;
    // When the slice is used up the notifier stays enabled, so a later turn goes on from here.
    while (slice < kSliceBytes) {
        const int have = bytes_.size();
        // One byte beyond the limit tells a longer stream from one that just fits: with a limit of
        // 100 and 90 bytes held, 11 are asked for.
        const qint64 want = std::min<qint64>(64 * 1024, maxBytes_ + 1 - have);
        bytes_.resize(have + int(want));
        const ssize_t got = ::read(fd_, bytes_.data() + have, size_t(want));
        // Drops the part of the buffer that was not filled; a failed read leaves just the earlier
        // bytes.
        bytes_.resize(have + int(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;  // more when the system says so
            error_ = systemError();
            finish();
            return;
        }
        if (got == 0) {  // the writer went: the end
            finish();
            return;
        }
        if (bytes_.size() > maxBytes_) {
            tooLarge_ = true;
            finish();
            return;
        }
        slice += got;
    }
#endif
}

void StreamReader::finish()
{
    // Closing comes first, so isReading() is already false for whoever receives the signal.
    cancel();
    emit finished();
}

}  // namespace analysis
