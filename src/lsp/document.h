#pragma once
// An open document as the client holds it: its text exactly as sent (CR LF, lone CR and a
// byte-order mark kept, so that positions mean what the client means), its version, and
// the starts of its lines for turning the client's positions into offsets and back.

#include <QString>

#include <vector>

namespace lsp {

// How a position's character counts: the protocol's default, UTF-16 code units, or UTF-8
// bytes when the client offers them.
enum class PositionEncoding { Utf16, Utf8 };

struct Position {
    int line = 0;
    int character = 0;
    bool operator==(const Position &o) const { return line == o.line && character == o.character; }
};

struct Range {
    Position start;
    Position end;
};

// The number of units of `encoding` the UTF-16 text [begin, end) takes. A surrogate pair is
// two UTF-16 units and four UTF-8 bytes; a lone surrogate three bytes, as its replacement
// character takes when the text is encoded.
int unitsOf(const QChar *begin, const QChar *end, PositionEncoding encoding);

class Document {
public:
    Document(QString uri, int version, QString text);

    const QString &uri() const { return uri_; }
    const QString &text() const { return text_; }
    int version() const { return version_; }
    void setVersion(int version) { version_ = version; }

    // Lines end at LF, CR LF and a lone CR, as the protocol and Python count them.
    int lineCount() const { return int(lineStarts_.size()); }
    // The UTF-16 offset where line `line` starts, and where its content ends (before its
    // line end).
    int lineStart(int line) const { return lineStarts_[size_t(line)]; }
    int lineContentEnd(int line) const;

    // The offset of a position; a character past the line's end means the end, as the
    // protocol says, and one inside a character (a surrogate pair's second half, a UTF-8
    // sequence's later bytes) that character's start. -1 for a line outside the text.
    int offsetOf(Position position, PositionEncoding encoding) const;
    Position positionOf(int offset, PositionEncoding encoding) const;

    // Replaces the whole text.
    void setText(QString text);
    // Replaces `range` with `replacement`. False (the text untouched) when the range lies
    // outside the text or ends before it starts.
    bool replace(const Range &range, const QString &replacement, PositionEncoding encoding);

private:
    void findLineStarts(int from, std::vector<int> &starts, int until) const;

    QString uri_;
    int version_ = 0;
    QString text_;
    std::vector<int> lineStarts_;  // lineStarts_[0] == 0; one more than the line ends
};

}  // namespace lsp
