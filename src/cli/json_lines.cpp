/*
 * Builds JSON text in a buffer that is passed to an Output whenever it grows large enough, and on
 * top of that the one-line objects that describe a file's result. Text from outside goes through
 * string(), which escapes it, while punctuation and fixed members are written raw. An object is
 * opened by one call and closed by a later one, so the members in between must come from the same
 * writer.
 */
#include "json_lines.h"

#include <algorithm>

namespace cli {

// Nothing is escaped or checked, so the caller must pass text that is valid JSON at this point.
void JsonWriter::raw(const char *text)
{
    buffer_.append(text);
    spill();
}

void JsonWriter::raw(char c)
{
    buffer_.append(c);
    spill();
}

void JsonWriter::string(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    buffer_.append('"');
    // In slices, each written straight into room for its longest escaping: a "View Code"
    // text may be the whole file.
    const QChar *p = text.constData();
    for (int left = text.size(); left > 0;) {
        const int n = std::min(left, kSpillBytes / 4);
        const int at = buffer_.size();
        buffer_.resize(at + 6 * n);
        // Taken after the resize, which may move the buffer.
        char *put = buffer_.data() + at;
        for (int i = 0; i < n; ++i) {
            const char16_t c = p[i].unicode();
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                *put++ = static_cast<char>(c);
                continue;
            }
            *put++ = '\\';
            // Characters without a short form become four hex digits. One outside the 16-bit range
            // is two QChars and so two escapes.
            switch (c) {
            case '"': *put++ = '"'; break;
            case '\\': *put++ = '\\'; break;
            case '\n': *put++ = 'n'; break;
            case '\r': *put++ = 'r'; break;
            case '\t': *put++ = 't'; break;
            case '\b': *put++ = 'b'; break;
            case '\f': *put++ = 'f'; break;
            default:
                *put++ = 'u';
                *put++ = hex[(c >> 12) & 0xF];
                *put++ = hex[(c >> 8) & 0xF];
                *put++ = hex[(c >> 4) & 0xF];
                *put++ = hex[c & 0xF];
            }
        }
        // Cuts off the unused room: "ab" reserves 12 bytes and keeps 2.
        buffer_.resize(static_cast<int>(put - buffer_.constData()));
        p += n;
        left -= n;
        spill();
    }
    buffer_.append('"');
    spill();
}

void JsonWriter::optionalString(const std::optional<QString> &text)
{
    if (text)
        string(*text);
    else
        raw("null");
}

void JsonWriter::number(int value)
{
    buffer_.append(QByteArray::number(value));
    spill();
}

void JsonWriter::boolean(bool value)
{
    buffer_.append(value ? "true" : "false");
    spill();
}

void JsonWriter::optionalNumber(const std::optional<int> &value)
{
    if (value)
        number(*value);
    else
        raw("null");
}

// `name` is not escaped, so it must need no escaping. The value has to be written next.
void JsonWriter::key(const char *name, bool first)
{
    if (!first)
        buffer_.append(", ");
    buffer_.append('"').append(name).append("\": ");
}

void JsonWriter::flush()
{
    out_.write(buffer_);
    buffer_.clear();
}

void JsonLines::begin(const QByteArray &file)
{
    w_.raw('{');
    w_.key("file", true);
    w_.string(jsonName(file));
}

void JsonLines::end()
{
    w_.raw("}\n");
    w_.flush();
}

// Leaves the object open, so that syntaxError can close it and beginRecovered can add to it.
void JsonLines::syntaxErrorMembers(const QByteArray &file, int line, int column,
                                   const QString &message)
{
    begin(file);
    w_.raw(", \"ok\": false, \"error\": \"syntax\"");
    w_.key("message");
    w_.string(message);
    w_.key("line");
    w_.number(line);
    w_.key("column");
    w_.number(column);
}

int JsonLines::syntaxError(const QByteArray &file, int line, int column,
                           const QString &message)
{
    syntaxErrorMembers(file, line, column, message);
    end();
    return ExitSyntaxError;
}

void JsonLines::beginRecovered(const QByteArray &file, int line, int column,
                               const QString &message)
{
    syntaxErrorMembers(file, line, column, message);
    w_.raw(", \"recovered\": true");
}

int JsonLines::cannotRead(const QByteArray &file, const QString &reason)
{
    begin(file);
    w_.raw(", \"ok\": false, \"error\": \"read\"");
    w_.key("message");
    w_.string(reason);
    end();
    return ExitFailure;
}

void JsonLines::beginOk(const QByteArray &file)
{
    begin(file);
    w_.raw(", \"ok\": true");
}

// Also closes what beginRecovered opened, and returns ExitOk then too.
int JsonLines::endOk()
{
    end();
    return ExitOk;
}

}  // namespace cli
