/*
 * Writes an outline's symbols as JSON text straight into one byte array, as a nested tree or as a
 * flat list. One loop walks the symbols in order; for the tree, a stack holds the indexes of
 * symbols whose children array is still open. Names pass through the string escaper, and offsets
 * become line and character positions through the outline, in the encoding asked for.
 */
#include "symbol_json.h"

#include <vector>

namespace lsp {

void appendJsonString(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below. Unsigned, bytes from 0x80 up are copied as they are.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
            out.append(escaped, 6);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

namespace {

void appendPosition(QByteArray &out, const Position &p)
{
    out.append("{\"line\":")
        .append(QByteArray::number(p.line))
        .append(",\"character\":")
        .append(QByteArray::number(p.character))
        .append('}');
}

void appendRange(QByteArray &out, const Outline &outline, std::uint32_t start, std::uint32_t end,
                 PositionEncoding encoding)
{
    const Range r = outline.range(start, end, encoding);
    out.append("{\"start\":");
    appendPosition(out, r.start);
    out.append(",\"end\":");
    appendPosition(out, r.end);
    out.append('}');
}

}  // namespace

QByteArray documentSymbolsJson(const Outline &outline, bool hierarchical, const QString &uri,
                               PositionEncoding encoding, const std::function<bool()> &stopped)
{
    const std::vector<OutlineSymbol> &symbols = outline.symbols();
    QByteArray out;
    out.reserve(int(symbols.size()) * 160 + 2);
    out.append('[');
    QByteArray quotedUri;
    appendJsonString(quotedUri, uri);
    // Filled in advance, because a symbol is either closed or given a children array before the
    // loop reaches its first child.
    std::vector<bool> hasChildren(symbols.size(), false);
    for (const OutlineSymbol &s : symbols) {
        if (s.parent >= 0)
            hasChildren[size_t(s.parent)] = true;
    }
    // Symbols come each after its parent and before its parent's later children: the tree
    // is written in one pass, the open symbols on a stack.
    std::vector<int> open;
    bool first = true;  // no element yet in the innermost open array
    for (size_t i = 0; i < symbols.size(); ++i) {
        // Asked at index 0 too, so a stop that came early costs nothing. The empty result differs
        // from that of an outline without symbols, which is "[]".
        if (i % 4096 == 0 && stopped && stopped())
            return {};
        const OutlineSymbol &s = symbols[i];
        if (hierarchical) {
            // Closes the open symbols that are not this one's parent. With A, its child B and then
            // a top-level C, the stack holds A when C (parent -1) comes: A is closed, and C gets a
            // comma.
            while (!open.empty() && open.back() != s.parent) {
                out.append("]}");
                open.pop_back();
                first = false;
            }
        }
        if (!first)
            out.append(',');
        first = false;
        out.append("{\"name\":");
        appendJsonString(out, s.name);
        out.append(",\"kind\":").append(QByteArray::number(s.kind));
        if (!hierarchical) {
            out.append(",\"location\":{\"uri\":").append(quotedUri).append(",\"range\":");
            appendRange(out, outline, s.start, s.end, encoding);
            out.append('}');
            if (s.parent >= 0) {
                out.append(",\"containerName\":");
                appendJsonString(out, symbols[size_t(s.parent)].name);
            }
            out.append('}');
            continue;
        }
        out.append(",\"range\":");
        appendRange(out, outline, s.start, s.end, encoding);
        out.append(",\"selectionRange\":");
        appendRange(out, outline, s.nameStart, s.nameEnd, encoding);
        if (s.async)
            out.append(",\"detail\":\"async\"");
        if (hasChildren[i]) {
            out.append(",\"children\":[");
            open.push_back(int(i));
            first = true;
        } else {
            out.append('}');
        }
    }
    // Symbols still open at the end are closed here; the flat form never opens one.
    for (size_t k = 0; k < open.size(); ++k)
        out.append("]}");
    out.append(']');
    return out;
}

}  // namespace lsp
