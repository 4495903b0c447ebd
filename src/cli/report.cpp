#include "report.h"

#include "index/ordered_parallel.h"
#include "index/project_files.h"
#include "analysis/text_file.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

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
    if (buffer_) {
        if (size > size_t(std::numeric_limits<int>::max() - buffer_->size())) {
            error_ = ENOMEM;
            return;
        }
        try {
            buffer_->append(data, int(size));
        } catch (const std::bad_alloc &) {
            error_ = ENOMEM;
        }
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, stream_) != size)
        error_ = errno ? errno : EIO;
}

void Output::endFile()
{
    if (failed() || buffer_)
        return;
    errno = 0;
    if (std::fflush(stream_) != 0)
        error_ = errno ? errno : EIO;
}

QByteArray parseJobs(const char *text, int *jobs)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1)
        return "--jobs needs a positive number";
    if (errno == ERANGE || value > kMaxJobs)
        return "--jobs " + QByteArray(text) + " is too large (the maximum is "
               + QByteArray::number(kMaxJobs) + ")";
    *jobs = int(value);
    return QByteArray();
}

int finishRun(const Output &out, int status)
{
    if (!out.failed())
        return status;
    std::fprintf(stderr, "nuvrel-outline: write error: %s\n", std::strerror(out.error()));
    return ExitFailure;
}

FileNames expandFolders(const FileNames &arguments)
{
    FileNames files;
    for (const QByteArray &argument : arguments) {
        const QString folder = QFile::decodeName(argument);
        if (!QFileInfo(folder).isDir()) {
            files << argument;
            continue;
        }
        // The folder's own bytes kept as given; only what the walk added is encoded.
        for (const QString &path : analysis::projectPythonFiles(folder))
            files << argument + QFile::encodeName(path.mid(folder.size()));
    }
    return files;
}

namespace {

// What one file's run wrote and returned.
struct FileOutput {
    QByteArray out;
    QByteArray err;
    int status = ExitOk;
};

// One file's run on a worker thread, its output collected in memory. Each file's output
// is a few kilobytes: a buffer of its own costs less than a memory stream, whose set-up
// alone (two cleared blocks) cost as much as listing a small module's symbols.
FileOutput runOneFile(FileMode mode, const QByteArray &file)
{
    FileOutput output;
    Output out(&output.out);
    Output err(&output.err);
    output.status = mode(FileNames{file}, out, err);
    if (out.failed() || err.failed()) {
        // What was made is incomplete: the file fails, and says why.
        output.out.clear();
        output.err = "nuvrel-outline: out of memory\n";
        output.status = ExitFailure;
    }
    return output;
}

}  // namespace

int runPerFile(FileMode mode, const FileNames &files, int jobs, Output &out, Output &err)
{
    if (jobs <= 1 || files.size() <= 1)
        return mode(files, out, err);
    int status = ExitOk;
    std::atomic<bool> stopped{false};  // a write failed: the files still to come are skipped
    // The files that are ready are written in one go and pushed out before waiting for the
    // next: one system call for many small files, and none held back by a slow one.
    auto pushOut = [&] {
        out.endFile();
        if (out.failed())
            stopped = true;
    };
    analysis::orderedParallel<FileOutput>(
        files.size(), jobs,
        [&](int i) {
            return stopped.load() ? FileOutput() : runOneFile(mode, files[i]);
        },
        [&](int, FileOutput output) {
            if (out.failed())
                return;
            out.write(output.out);
            if (!output.err.isEmpty()) {
                // Both streams into one file keep the files' order.
                out.endFile();
                err.write(output.err);
                err.endFile();
            }
            status = worseStatus(status, output.status);
            if (out.failed())
                stopped = true;
        },
        analysis::kOrderedWindow, analysis::kOrderedPollMs, pushOut);
    out.endFile();
    return status;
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

int TextLines::syntaxError(const QByteArray &file, int line, int column,
                           const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    return syntaxError(file, line, column,
                       std::string_view(utf8.constData(), size_t(utf8.size())));
}

int TextLines::cannotRead(const QByteArray &file, const QString &reason)
{
    out_.write(shownName(file) + ": cannot read: " + reason.toUtf8() + '\n');
    return ExitFailure;
}

}  // namespace cli
