#pragma once
// What nuvrel-outline reports, for every mode: the exit statuses, the output stream (each
// file's result pushed out when the file is done, a failed write noticed once), the names
// of files as they are shown, and the per-file lines of the text modes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <string_view>

namespace cli {

// The exit statuses, ordered by severity: a run reports the worst status of its files.
// --diff gives its own meanings to 0 and 1, as diff(1) does, and shares 2.
enum ExitStatus : int {
    ExitOk = 0,           // every file parsed
    ExitSyntaxError = 1,  // a file had a syntax error
    ExitFailure = 2,      // a file could not be read, bad usage, or the output failed;
                          // --diff: a side could not be read or does not parse
    ExitNoChange = 0,     // --diff: no structural change
    ExitChanges = 1,      // --diff: structural changes
};

inline int worseStatus(int a, int b) { return a > b ? a : b; }

// Files as the command line named them: the bytes the system gave, never re-encoded.
using FileNames = QList<QByteArray>;

// A file name for a line of text: valid UTF-8 as it is; a backslash, a control character
// and each byte that is not UTF-8 escaped C-style (\\, \n, \t, \r, \xNN), so that one
// name is always one line and the bytes can be told back.
QByteArray shownName(const QByteArray &name);

// A file name as text for JSON: UTF-8 decoded, each byte that is not UTF-8 taken as the
// lone surrogate U+DC80..U+DCFF, as Python's os.fsdecode does (so os.fsencode gives the
// bytes back).
QString jsonName(const QByteArray &name);

// Standard output, or any stream, with its first write error remembered. After a failure
// further writes are dropped; the modes stop at the next file and main reports it once.
// An Output on a buffer collects one file's output made on a worker thread: its failure
// is running out of memory (ENOMEM).
class Output {
public:
    explicit Output(std::FILE *stream) : stream_(stream) {}
    explicit Output(QByteArray *buffer) : buffer_(buffer) {}

    void write(const char *data, size_t size);
    void write(const QByteArray &bytes) { write(bytes.constData(), size_t(bytes.size())); }
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Ends one file's output: pushes it out now, so a later file that blocks or fails
    // cannot hold it back.
    void endFile();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // errno of the first failure

private:
    std::FILE *stream_ = nullptr;
    QByteArray *buffer_ = nullptr;  // instead of the stream
    int error_ = 0;
};

// The largest `--jobs` taken: more threads than a machine's cores times four only wait.
constexpr int kMaxJobs = 1024;

// `--jobs`' value: the count in `jobs` and an empty text, or what is wrong with it
// ("--jobs needs a positive number", "--jobs 100000 is too large (the maximum is 1024)").
QByteArray parseJobs(const char *text, int *jobs);

// The run's status, unless writing `out` failed: that is reported on stderr, once, and
// ends the run with ExitFailure, as the standard tools do.
int finishRun(const Output &out, int status);

// Runs `one(file)` (which returns the file's status) on each file in argument order,
// pushing each file's output out as soon as it is done, and stops after a failed write.
// Returns the worst status.
template <typename OneFile>
int forEachFile(const FileNames &files, Output &out, OneFile &&one)
{
    int status = ExitOk;
    for (const QByteArray &file : files) {
        if (out.failed())
            break;
        status = worseStatus(status, one(file));
        out.endFile();
    }
    return status;
}

// The arguments with each folder replaced by its Python files in sorted path order (the
// project panel's rules), each named by the folder's argument followed by the rest of its
// path; other arguments stay as they are, in their places.
FileNames expandFolders(const FileNames &arguments);

// A mode: the files to an exit status, writing to `out` and `err`.
using FileMode = int (*)(const FileNames &files, Output &out, Output &err);

// Runs `mode` on each file on its own, `jobs` files at a time, and writes what each wrote
// to `out` and `err` in the files' order, so the output is the same for any number of
// jobs. The files done so far are pushed out together before it waits for the next one,
// so a file that blocks or takes long holds back none before it. With one job the mode
// writes straight to `out` and `err`. Stops after a failed write to `out`. Returns the
// worst status.
int runPerFile(FileMode mode, const FileNames &files, int jobs, Output &out, Output &err);

// The per-file lines of the text modes (`--check` and the outline):
//   FILE: ok
//   FILE:LINE:COLUMN: syntax error: MESSAGE
//   FILE: cannot read: REASON
// Each returns the file's exit status.
class TextLines {
public:
    explicit TextLines(Output &out) : out_(out) {}

    int ok(const QByteArray &file);
    int syntaxError(const QByteArray &file, int line, int column, std::string_view message);
    int syntaxError(const QByteArray &file, int line, int column, const QString &message);
    int cannotRead(const QByteArray &file, const QString &reason);

private:
    Output &out_;
};

}  // namespace cli
