#pragma once
// The JSON output of nuvrel-outline: a writer that streams JSON to an Output, and the
// per-file objects that every JSON mode shares (one object per file and line).

#include "report.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace cli {

// Writes JSON text as it is produced, holding no more than a small buffer. Non-ASCII
// text is written as \u escapes, so lone surrogates (possible in docstrings and in file
// names that are not UTF-8) come out as themselves and the output is plain ASCII.
class JsonWriter {
public:
    explicit JsonWriter(Output &out) : out_(out) {}
    ~JsonWriter() { flush(); }
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void raw(const char *text);
    void raw(char c);
    void string(const QString &text);
    void optionalString(const std::optional<QString> &text);
    void number(int value);
    void boolean(bool value);
    void optionalNumber(const std::optional<int> &value);
    // Starts `"key": ` inside an object; `first` tells whether a comma is due.
    void key(const char *name, bool first = false);
    // `items`: any container (a std::vector, a QStringList).
    template <typename Items, typename F>
    void array(const Items &items, F &&writeItem)
    {
        raw('[');
        bool first = true;
        for (const auto &item : items) {
            if (!first)
                raw(", ");
            first = false;
            writeItem(item);
        }
        raw(']');
    }

    // Hands what is buffered to the output.
    void flush();

private:
    void spill()
    {
        if (buffer_.size() >= kSpillBytes)
            flush();
    }

    static constexpr int kSpillBytes = 64 * 1024;
    Output &out_;
    QByteArray buffer_;
};

// The per-file objects of the JSON modes, each on a line of its own:
//   {"file": F, "ok": false, "error": "syntax", "message": M, "line": L, "column": C}
//   {"file": F, "ok": false, "error": "read", "message": M}
//   {"file": F, "ok": true, ...} with the mode's own members between begin and end
// Each failure returns the file's exit status.
class JsonLines {
public:
    explicit JsonLines(JsonWriter &w) : w_(w) {}

    int syntaxError(const QByteArray &file, int line, int column, const QString &message);
    int cannotRead(const QByteArray &file, const QString &reason);
    void beginOk(const QByteArray &file);  // the mode's members follow, each after a comma
    // A file that does not parse, with the members made of its recovered parse to follow:
    // {"file", "ok": false, "error": "syntax", "message", "line", "column", "recovered": true
    // then as beginOk; ended by endOk.
    void beginRecovered(const QByteArray &file, int line, int column, const QString &message);
    int endOk();

private:
    void begin(const QByteArray &file);
    void syntaxErrorMembers(const QByteArray &file, int line, int column,
                            const QString &message);
    void end();

    JsonWriter &w_;
};

}  // namespace cli
