/*
 * Keeps a text and the sorted table of its line starts in step, and converts through that table
 * between line-and-character positions and UTF-16 offsets. New text rebuilds the table, while a
 * range edit resolves both ends against the old table before it changes the text and rescans
 * nearby lines. Lookups rely on the table matching the text, so the two must change together.
 */
#include "document.h"

#include <algorithm>

namespace lsp {

int unitsOf(const QChar *begin, const QChar *end, PositionEncoding encoding)
{
    if (encoding == PositionEncoding::Utf16)
        return int(end - begin);
    int bytes = 0;
    for (const QChar *c = begin; c < end; ++c) {
        const ushort u = c->unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (c->isHighSurrogate() && c + 1 < end && c[1].isLowSurrogate()) {
            bytes += 4;
            // Skips the low half just counted with its pair, which would otherwise add three more
            // bytes.
            ++c;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

Document::Document(QString uri, int version, QString text) : uri_(std::move(uri)), version_(version)
{
    setText(std::move(text));
}

void Document::setText(QString text)
{
    // The scan reads the stored text, so that is set first; the table restarts with offset 0,
    // which gives even an empty text one line.
    text_ = std::move(text);
    lineStarts_.assign(1, 0);
    findLineStarts(0, lineStarts_, -1);
}

// Appends the line starts after `from` (itself a line start) and before `until` (a line
// start too, or -1 for the text's end).
void Document::findLineStarts(int from, std::vector<int> &starts, int until) const
{
    const QChar *data = text_.constData();
    const int end = until < 0 ? text_.size() : until;
    for (int i = from; i < end; ++i) {
        const ushort c = data[i].unicode();
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 < text_.size() && data[i + 1].unicode() == '\n')
            ++i;
        // The start at `until` is left out because the caller appends it itself.
        if (until < 0 || i + 1 < until)
            starts.push_back(i + 1);
    }
}

int Document::lineContentEnd(int line) const
{
    if (line + 1 >= lineCount())
        return text_.size();
    const int next = lineStarts_[size_t(line) + 1];
    if (next >= 2 && text_[next - 1] == QLatin1Char('\n') && text_[next - 2] == QLatin1Char('\r'))
        return next - 2;
    return next - 1;
}

int Document::offsetOf(Position position, PositionEncoding encoding) const
{
    if (position.line < 0 || position.line >= lineCount() || position.character < 0)
        return -1;
    const int start = lineStart(position.line);
    const int end = lineContentEnd(position.line);
    const QChar *data = text_.constData();
    if (encoding == PositionEncoding::Utf16) {
        int offset = std::min(start + position.character, end);
        if (offset > start && offset < end && data[offset].isLowSurrogate()
            && data[offset - 1].isHighSurrogate())
            --offset;
        return offset;
    }
    int bytes = 0;
    int offset = start;
    while (offset < end) {
        const int width = (data[offset].isHighSurrogate() && offset + 1 < end
                           && data[offset + 1].isLowSurrogate())
            ? 2
            : 1;
        const int size = unitsOf(data + offset, data + offset + width, encoding);
        // A character is passed only when all its bytes fit: with a two-byte character first on
        // the line, character 1 stays at the line's start and 2 moves past it.
        if (bytes + size > position.character)
            break;
        bytes += size;
        offset += width;
    }
    return offset;
}

Position Document::positionOf(int offset, PositionEncoding encoding) const
{
    offset = std::clamp(offset, 0, text_.size());
    // The last start not above the offset gives the line: with starts 0, 3 and 5, offset 3 stops
    // at the third entry, so the line is 1.
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const int line = int(after - lineStarts_.begin()) - 1;
    const int start = lineStart(line);
    const int end = std::min(offset, lineContentEnd(line));
    const QChar *data = text_.constData();
    return {line, unitsOf(data + start, data + end, encoding)};
}

bool Document::replace(const Range &range, const QString &replacement, PositionEncoding encoding)
{
    const int a = offsetOf(range.start, encoding);
    const int b = offsetOf(range.end, encoding);
    if (a < 0 || b < 0 || b < a)
        return false;
    // Only the lines around the edit are scanned again: from the start of the line before
    // it (a CR there may now pair with an LF) to the start of the second line after its
    // end, which the edit cannot reach; the starts after that only move.
    const int i = range.start.line;
    const int j = range.end.line;
    const size_t keep = size_t(std::max(i - 1, 0));
    const int delta = replacement.size() - (b - a);
    text_.replace(a, b - a, replacement);
    std::vector<int> starts(lineStarts_.begin(), lineStarts_.begin() + long(keep) + 1);
    const size_t tail = size_t(j) + 2;
    const int until = tail < lineStarts_.size() ? lineStarts_[tail] + delta : -1;
    findLineStarts(starts.back(), starts, until);
    for (size_t k = tail; k < lineStarts_.size(); ++k)
        starts.push_back(lineStarts_[k] + delta);
    lineStarts_ = std::move(starts);
    return true;
}

}  // namespace lsp
