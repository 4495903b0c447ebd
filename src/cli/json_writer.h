#pragma once
// The JSON text the outline tool writes. Non-ASCII text is written as \u escapes, so lone
// surrogates (possible in docstrings) come out as themselves and the output is plain ASCII.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace cli {

class JsonWriter {
public:
    QByteArray &bytes() { return out_; }

    void string(const QString &text)
    {
        static const char hex[] = "0123456789abcdef";
        out_.append('"');
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            switch (c) {
            case '"': out_.append("\\\""); break;
            case '\\': out_.append("\\\\"); break;
            case '\n': out_.append("\\n"); break;
            case '\r': out_.append("\\r"); break;
            case '\t': out_.append("\\t"); break;
            case '\b': out_.append("\\b"); break;
            case '\f': out_.append("\\f"); break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out_.append(static_cast<char>(c));
                } else {
                    const char escape[] = {'\\', 'u', hex[(c >> 12) & 0xF], hex[(c >> 8) & 0xF],
                                           hex[(c >> 4) & 0xF], hex[c & 0xF]};
                    out_.append(escape, sizeof escape);
                }
            }
        }
        out_.append('"');
    }
    void optionalString(const std::optional<QString> &text)
    {
        if (text)
            string(*text);
        else
            out_.append("null");
    }
    void number(int value) { out_.append(QByteArray::number(value)); }
    void optionalNumber(const std::optional<int> &value)
    {
        if (value)
            number(*value);
        else
            out_.append("null");
    }
    // Starts `"key": ` inside an object; `first` tells whether a comma is due.
    void key(const char *name, bool first = false)
    {
        if (!first)
            out_.append(", ");
        out_.append('"').append(name).append("\": ");
    }
    template <typename T, typename F>
    void array(const std::vector<T> &items, F &&writeItem)
    {
        out_.append('[');
        bool first = true;
        for (const T &item : items) {
            if (!first)
                out_.append(", ");
            first = false;
            writeItem(item);
        }
        out_.append(']');
    }

private:
    QByteArray out_;
};

}  // namespace cli
