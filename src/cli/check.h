#pragma once
// The command-line tool's shared pieces: reading a source file the way the program does,
// the exit status every mode reports, and the `--check` mode.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string_view>

namespace cli {

// Exit statuses, ordered by severity: a run reports the worst status of its files.
enum ExitStatus : int {
    ExitOk = 0,
    ExitSyntaxError = 1,
    ExitCannotRead = 2,  // also bad usage
};

inline int worseStatus(int a, int b) { return a > b ? a : b; }

// A source file read for the parser: UTF-8 text (BOM dropped, line ends turned into LF) or
// the reason it could not be read.
struct SourceText {
    bool ok = false;
    QByteArray utf8;  // the parser's input when ok
    QString error;    // the reason when not ok

    std::string_view view() const { return {utf8.constData(), size_t(utf8.size())}; }
};

// Reads `path` with analysis::readTextFile and converts it to UTF-8 once.
SourceText readSource(const QString &path);

// `--check FILE...`: parses each file and writes one line per file to `out`:
//   FILE: ok
//   FILE:LINE:COLUMN: syntax error: MESSAGE
//   FILE: cannot read: REASON
// Returns the worst ExitStatus of the files.
int checkFiles(const QStringList &files, std::FILE *out);

// Writes a QString to a stdio stream as UTF-8.
void writeUtf8(std::FILE *out, const QString &text);

}  // namespace cli
