// The texts of the messages that carry a detail of the error.

#include "errors.h"

namespace py::msg {

// Starts from a std::string because adding a char to a plain literal would move the pointer
// instead of appending.
static std::string quoted(char c)
{
    return std::string("'") + c + "'";
}

// `hex` is inserted as given, so the caller formats the digits and leaves out the "U+".
std::string invalidCharacter(const std::string &utf8, const std::string &hex)
{
    return "invalid character '" + utf8 + "' (U+" + hex + ")";
}

std::string invalidNumber(const char *kind)
{
    return std::string("invalid ") + kind + " literal";
}

std::string invalidDigit(char digit, const char *kind)
{
    return "invalid digit " + quoted(digit) + " in " + kind + " literal";
}

// `detectedLine` only appears in the text; a SyntaxError carries its own position in separate
// fields.
std::string unterminatedString(bool triple, std::uint32_t detectedLine)
{
    return std::string(triple ? "unterminated triple-quoted " : "unterminated ")
           + "string literal (detected at line " + std::to_string(detectedLine) + ")";
}

std::string neverClosed(char open)
{
    return quoted(open) + " was never closed";
}

std::string unmatched(char close)
{
    return "unmatched " + quoted(close);
}

std::string mismatchedBracket(char close, char open, std::uint32_t openLine)
{
    std::string message = "closing parenthesis " + quoted(close)
                          + " does not match opening parenthesis " + quoted(open);
    // Line numbers start at 1, so 0 is free to mean that the opening bracket's line is left out.
    if (openLine != 0)
        message += " on line " + std::to_string(openLine);
    return message;
}

std::string meantEqual(const char *what)
{
    return std::string("cannot assign to ") + what + " here. Maybe you meant '==' instead of '='?";
}

std::string missingParentheses(const std::string &name)
{
    return "Missing parentheses in call to '" + name + "'. Did you mean " + name + "(...)?";
}

std::string expectedIndentedBlock(const char *what, std::uint32_t headerLine)
{
    // Begins with the same constant as the message without details, so both share their opening
    // words.
    return std::string(kExpectedIndentedBlock) + " after " + what + " on line "
           + std::to_string(headerLine);
}

std::string unicodeEscape(std::size_t start, std::size_t end, const char *reason)
{
    std::string message = "(unicode error) 'unicodeescape' codec can't decode ";
    // `end` is exclusive and must be greater than `start`. Range 4 to 5 gives "byte 0x5c in
    // position 4", where 0x5c is the backslash itself; range 0 to 3 gives "bytes in position 0-2".
    if (end - start == 1)
        message += "byte 0x5c in position " + std::to_string(start);
    else
        message += "bytes in position " + std::to_string(start) + "-" + std::to_string(end - 1);
    return message + ": " + reason;
}

std::string invalidBytesEscape(std::size_t position)
{
    // The doubled backslash puts a single one in the message.
    return "(value error) invalid \\x escape at position " + std::to_string(position);
}

std::string fstringUnmatched(char close)
{
    return "f-string: unmatched " + quoted(close);
}

// Unlike mismatchedBracket(), this one takes no line for the opening bracket and never names one.
std::string fstringMismatched(char close, char open)
{
    return "f-string: closing parenthesis " + quoted(close)
           + " does not match opening parenthesis " + quoted(open);
}

std::string fstringExpressionRequired(char before)
{
    return "f-string: expression required before " + quoted(before);
}

}  // namespace py::msg
