/*
 * Decodes docstring bytes into UTF-16 and then strips indentation the way Python does. The two
 * functions share no state: the decoder tries a quick scan first and falls back to decoding code
 * point by code point, while the cleaner works in passes over one tab-expanded text. Its lines are
 * kept as offset and length pairs, so trimming moves numbers, and characters are copied once at
 * the end.
 */
#include "docstring.h"

#include "unit_scan.h"

#include "python/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace analysis {

QString fromWtf8(std::string_view bytes)
{
    // Only ED A0..BF starts an encoded surrogate; everything else is plain UTF-8.
    bool hasSurrogate = false;
    const char *const end = bytes.data() + bytes.size();
    for (const char *p = bytes.data();; ++p) {
        p = static_cast<const char *>(std::memchr(p, 0xED, static_cast<size_t>(end - p)));
        if (!p || end - p < 2)
            break;
        // ED 9F BF is U+D7FF, the last code point before the surrogates, and ED A0 80 is U+D800,
        // so the second byte settles it.
        if (static_cast<unsigned char>(p[1]) >= 0xA0) {
            hasSurrogate = true;
            break;
        }
    }
    if (!hasSurrogate)
        return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));

    QString out;
    // UTF-16 needs at most one unit per UTF-8 byte (four bytes become two units), so the byte
    // count is enough room.
    out.reserve(static_cast<int>(bytes.size()));
    for (std::uint32_t i = 0; i < bytes.size();) {
        // The loop has no step of its own: decodeUtf8 has to advance i.
        const char32_t cp = py::unicode::decodeUtf8(bytes, i);
        if (cp == py::unicode::kBadUtf8)  // cannot happen for the parser's output
            out.append(QChar(QChar::ReplacementCharacter));
        else if (cp >= 0x10000)
            out.append(QChar(QChar::highSurrogate(cp))).append(QChar(QChar::lowSurrogate(cp)));
        else
            out.append(QChar(static_cast<char16_t>(cp)));
    }
    return out;
}

QString cleanDocstring(const QString &raw)
{
    // Expand tabs; the column counts code points and restarts after LF and CR.
    QString text;
    if (!raw.contains(QLatin1Char('\t'))) {
        text = raw;
    } else {
        text.reserve(raw.size() + 64);
        int column = 0;
        const int n = raw.size();
        for (int i = 0; i < n; ++i) {
            const QChar c = raw[i];
            if (c == QLatin1Char('\t')) {
                // At column 3 this gives 5 spaces, at column 8 a full 8.
                const int spaces = 8 - column % 8;
                text.append(QString(spaces, QLatin1Char(' ')));
                column += spaces;
                continue;
            }
            text.append(c);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                column = 0;
            else if (!(c.isLowSurrogate() && i > 0 && raw[i - 1].isHighSurrogate()))
                ++column;
        }
    }

    // The line offsets below point into this buffer, so text must not change from here on.
    const QChar *chars = text.constData();
    if (!text.contains(QLatin1Char('\n'))) {  // one line: only its leading white space goes
        int indent = 0;
        while (indent < text.size() && isPythonSpace(chars[indent].unicode()))
            ++indent;
        return indent == 0 ? text : text.mid(indent);
    }

    struct Line {
        int start;
        int length;
    };
    std::vector<Line> lines;
    const auto *units = reinterpret_cast<const char16_t *>(chars);
    const int n = text.size();
    // With <= a text ending in LF still gets its empty last line: "a\n" gives {0, 1} and {2, 0}.
    // It also means lines[0] exists.
    for (int start = 0; start <= n;) {
        const int end = findEitherUnit(units, start, n, u'\n', u'\n');
        lines.push_back({start, end - start});
        start = end + 1;
    }
    auto indentOf = [chars](const Line &line) {
        int k = 0;
        while (k < line.length && isPythonSpace(chars[line.start + k].unicode()))
            ++k;
        return k;
    };

    // White space is all in the BMP, so counting units here counts code points.
    int margin = std::numeric_limits<int>::max();
    for (size_t i = 1; i < lines.size(); ++i) {
        const int indent = indentOf(lines[i]);
        // An indent equal to the length means a blank line, which has no say in the margin.
        if (indent < lines[i].length && indent < margin)
            margin = indent;
    }
    const int firstIndent = indentOf(lines[0]);
    lines[0].start += firstIndent;
    lines[0].length -= firstIndent;
    if (margin != std::numeric_limits<int>::max()) {
        for (size_t i = 1; i < lines.size(); ++i) {
            // A blank line may be shorter than the margin: with margin 4, two spaces are cut to
            // nothing, while six keep two.
            const int cut = std::min(margin, lines[i].length);
            lines[i].start += cut;
            lines[i].length -= cut;
        }
    }
    size_t first = 0;
    size_t last = lines.size();
    // Lines with white space left after the cut are not empty and stay.
    while (last > first && lines[last - 1].length == 0)
        --last;
    while (first < last && lines[first].length == 0)
        ++first;

    int size = 0;
    for (size_t i = first; i < last; ++i)
        size += lines[i].length + (i > first ? 1 : 0);
    // The buffer starts uninitialized, so size must match exactly what the loop below writes.
    QString out(size, Qt::Uninitialized);
    QChar *put = out.data();
    for (size_t i = first; i < last; ++i) {
        if (i > first)
            *put++ = QLatin1Char('\n');
        put = std::copy_n(chars + lines[i].start, lines[i].length, put);
    }
    return out;
}

}  // namespace analysis
