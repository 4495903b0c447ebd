#pragma once
// Reading and writing whole text files the way the program does everywhere.

#include <QString>

#include <optional>

namespace analysis {

struct TextReadResult {
    std::optional<QString> text;  // set on success
    QString error;                // a readable reason otherwise
};

// Reads a whole file as UTF-8: a leading byte-order mark dropped, CR LF and lone CR turned
// into LF. Bytes that are not valid UTF-8 are an error naming the byte offset; nothing is
// ever replaced silently.
TextReadResult readTextFile(const QString &path);

// Writes `text` whole as UTF-8 through QSaveFile: every write, the sync to disk and the
// commit are checked, and any failure (a full disk) leaves the old file byte for byte as it
// was. An existing file keeps its permissions. Each LF is written as the platform's line
// end. Returns the reason of a failure, or an empty text on success.
QString writeTextFile(const QString &path, const QString &text);

}  // namespace analysis
