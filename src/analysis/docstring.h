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

}  // namespace analysis
