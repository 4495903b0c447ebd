#pragma once
// Turning a definition's raw docstring into the text its record keeps.

#include <QString>

#include <string_view>

namespace analysis {

// Decodes UTF-8 in which lone surrogates are encoded as three-byte sequences (WTF-8, as the
// parser gives string values) without replacing them, so "\ud800" survives as one unit.
QString fromWtf8(std::string_view bytes);

// Removes a docstring's indentation as Python's inspect.cleandoc does: tabs expanded to
// 8-column stops, the smallest indentation of the non-blank lines after the first removed
// from every line after the first, leading white space of the first line removed, and
// empty lines at the start and end dropped.
QString cleanDocstring(const QString &raw);

// Python's str.isspace() for one UTF-16 unit (every such character is in the BMP).
inline bool isPythonSpace(char16_t c)
{
    if (c > 0x20 && c < 0x85)  // the bulk of source text
        return false;
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0
           || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
           || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace analysis
