#pragma once
// Reading and writing whole text files the way the program does everywhere.

#include <QByteArray>
#include <QString>

#include <optional>

namespace analysis {

// The largest file any part of the program reads, in bytes (256 MB, MB being 2^20 bytes).
// A run holds the text several times over (the bytes, the UTF-16 text, the parser's UTF-8
// copy and its tokens), so this keeps one file well inside an ordinary machine's memory and
// far below the 2 GB a single Qt string can hold, while real Python files are a few MB at
// most.
constexpr qint64 kTextFileLimit = qint64(256) << 20;

struct TextReadResult {
    std::optional<QString> text;  // set on success
    QString error;                // a readable reason otherwise
};

// Reads a whole file as UTF-8: a leading byte-order mark dropped, CR LF and lone CR turned
// into LF. Bytes that are not valid UTF-8 are an error naming the byte offset; nothing is
// ever replaced silently. A file above kTextFileLimit is an error before anything is read
// ("file too large (N MB; the limit is M MB)"). Only a regular file is read (links
// followed): a FIFO, a device or a folder is an error ("not a regular file", "is a
// folder"), and opening never waits, so neither the window nor a worker can hang on one.
TextReadResult readTextFile(const QString &path);

// The same for a file named by the bytes the system gave (a command-line argument), which
// need not be valid in any encoding: such a name is opened by its bytes as they are. Named
// this way on purpose, a device or pipe is read too (the shell's `<(...)`): it has no size,
// so it is read in chunks and given up as soon as it passes the limit.
TextReadResult readNativeTextFile(const QByteArray &nativePath);

// The same reading, the text left as UTF-8 bytes for those who only parse it: what
// readTextFile decodes.
struct TextBytesResult {
    std::optional<QByteArray> utf8;  // set on success
    QString error;                   // a readable reason otherwise
};
TextBytesResult readTextFileBytes(const QString &path);
TextBytesResult readNativeTextFileBytes(const QByteArray &nativePath);

// The same checks and conversions on bytes that come from elsewhere (a file's version in a
// repository), `size` held against kTextFileLimit before anything is copied.
TextBytesResult textBytesOf(const char *data, qint64 size);
TextReadResult textOf(const char *data, qint64 size);

// Offset of the first byte at or after `from` that does not begin a valid UTF-8 sequence
// (reading sequence by sequence from `from`), or -1 when the rest is valid UTF-8.
qint64 firstInvalidUtf8(const QByteArray &bytes, qint64 from = 0);

// Writes `text` whole as UTF-8 through QSaveFile: every write, the sync to disk and the
// commit are checked, and any failure (a full disk) leaves the old file byte for byte as it
// was. Each LF is written as the platform's line end. Returns the reason of a failure, or
// an empty text on success.
//
// The old file is replaced by a new one (a symbolic link by the link's target), which gets
// the old one's owner, group and permission bits back; when the owner cannot be given back
// (not root, another user's file) nothing is written. Refused with the old file untouched,
// since a new file in its place would lose what the user had: anything that is not a
// regular file after following links (a FIFO, a folder, a device, a link loop), a file with
// other hard links (they would keep the old text), and a read-only file, meaning one
// without any write permission bit even when root could write it anyway.
QString writeTextFile(const QString &path, const QString &text);

}  // namespace analysis
