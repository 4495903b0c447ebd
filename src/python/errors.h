#pragma once
// Syntax errors as data: a kind, a message and a position; and the texts of every message,
// all in one place. Where Python has words for an error we use Python's words, so users can
// search for them. Code decides by kind, never by text.

#include <cstdint>
#include <string>

namespace py {

// What went wrong, by family. The tokenizer's kinds follow CPython's tokenizer error codes.
enum class ErrorKind : std::uint8_t {
    // Tokenizer.
    NullByte,            // "source code cannot contain null bytes"
    InvalidCharacter,    // a character no token takes, or bytes that are not UTF-8
    InvalidNumber,       // "invalid decimal literal", "invalid digit ...", leading zeros
    UnterminatedString,  // "unterminated (triple-quoted) string literal ..."
    NeverClosed,         // "'(' was never closed"
    UnmatchedBracket,    // "unmatched ')'", "closing parenthesis ... does not match ..."
    TooManyBrackets,     // "too many nested parentheses"
    LineContinuation,    // "unexpected character after line continuation character"
    UnexpectedEof,       // "unexpected EOF while parsing"
    InconsistentDedent,  // "unindent does not match any outer indentation level"
    TabsAndSpaces,       // "inconsistent use of tabs and spaces in indentation"
    TooDeepIndentation,  // "too many levels of indentation"
    // String literals.
    StringEscape,        // a bad escape in a str or bytes literal
    FString,             // the structure of an f-string's replacement fields
    BytesNonAscii,       // "bytes can only contain ASCII literal characters"
    MixedBytes,          // "cannot mix bytes and nonbytes literals"
    // Parser.
    InvalidSyntax,       // "invalid syntax" and its hints ("Perhaps you forgot a comma?")
    UnexpectedIndent,
    UnexpectedUnindent,
    ExpectedIndentedBlock,
    ExpectedToken,       // "expected ':'", "expected '('", "expected 'else' ..."
    InvalidTarget,       // assignment, deletion, annotation, walrus and starred targets
    InvalidArguments,    // the arguments of a call
    InvalidParameters,   // the parameters of a def or lambda
    InvalidUnpacking,    // '*' and '**' where a comprehension cannot take them
    MissingParentheses,  // `print x`
    TooDeeplyNested,     // "too many nested expressions"
    NewerSyntax,         // syntax of a Python after 3.8
};

struct SyntaxError {
    ErrorKind kind = ErrorKind::InvalidSyntax;
    std::string message;  // e.g. "invalid syntax", "unexpected indent"
    int line = 0;         // from 1
    int column = 0;       // from 1, counted in code points of the line, as Python's offset
};

namespace msg {

inline constexpr const char *kInvalidSyntax = "invalid syntax";
inline constexpr const char *kUnexpectedIndent = "unexpected indent";
inline constexpr const char *kUnexpectedUnindent = "unexpected unindent";
inline constexpr const char *kExpectedIndentedBlock = "expected an indented block";
inline constexpr const char *kExpectedColon = "expected ':'";
inline constexpr const char *kExpectedLPar = "expected '('";
inline constexpr const char *kExpectedColonAfterKey = "':' expected after dictionary key";
inline constexpr const char *kTooDeep = "too many nested expressions";
inline constexpr const char *kExpectedElse = "expected 'else' after 'if' expression";
inline constexpr const char *kForgotComma = "invalid syntax. Perhaps you forgot a comma?";
inline constexpr const char *kMeantEqualOrWalrus =
    "invalid syntax. Maybe you meant '==' or ':=' instead of '='?";
// "cannot assign to attribute here. Maybe you meant '==' instead of '='?"
std::string meantEqual(const char *what);

// Tokenizer.
inline constexpr const char *kNullBytes = "source code cannot contain null bytes";
inline constexpr const char *kInvalidUtf8 = "invalid UTF-8 in source code";
inline constexpr const char *kNonPrintable = "invalid non-printable character U+";
inline constexpr const char *kLeadingZeros =
    "leading zeros in decimal integer literals are not permitted; use an 0o prefix for "
    "octal integers";
inline constexpr const char *kTooManyBrackets = "too many nested parentheses";
inline constexpr const char *kLineContinuation =
    "unexpected character after line continuation character";
inline constexpr const char *kUnexpectedEof = "unexpected EOF while parsing";
inline constexpr const char *kInconsistentDedent =
    "unindent does not match any outer indentation level";
inline constexpr const char *kTabsAndSpaces =
    "inconsistent use of tabs and spaces in indentation";
inline constexpr const char *kTooDeepIndentation = "too many levels of indentation";
// "invalid character '·' (U+00B7)"
std::string invalidCharacter(const std::string &utf8, const std::string &hex);
// "invalid decimal literal"; `kind` is decimal, hexadecimal, octal, binary or imaginary.
std::string invalidNumber(const char *kind);
// "invalid digit '8' in octal literal"
std::string invalidDigit(char digit, const char *kind);
// "unterminated string literal (detected at line 3)", or the triple-quoted one.
std::string unterminatedString(bool triple, std::uint32_t detectedLine);
// "'(' was never closed"
std::string neverClosed(char open);
// "unmatched ')'"
std::string unmatched(char close);
// "closing parenthesis ')' does not match opening parenthesis '['", with " on line N" when
// `openLine` is not 0.
std::string mismatchedBracket(char close, char open, std::uint32_t openLine);

// Targets.
inline constexpr const char *kCannotAssignTo = "cannot assign to ";
inline constexpr const char *kCannotDelete = "cannot delete ";
inline constexpr const char *kAssignToYield = "assignment to yield expression not possible";
inline constexpr const char *kIllegalAugTarget = " is an illegal expression for augmented "
                                                 "assignment";
inline constexpr const char *kAnnotatedTuple =
    "only single target (not tuple) can be annotated";
inline constexpr const char *kAnnotatedList = "only single target (not list) can be annotated";
inline constexpr const char *kIllegalAnnotationTarget = "illegal target for annotation";
inline constexpr const char *kWalrusTarget = "cannot use assignment expressions with ";
inline constexpr const char *kStarredHere = "cannot use starred expression here";
inline constexpr const char *kDoubleStarredHere = "cannot use double starred expression here";
inline constexpr const char *kComprehensionTarget =
    "did you forget parentheses around the comprehension target?";
inline constexpr const char *kIterableUnpackingInComprehension =
    "iterable unpacking cannot be used in comprehension";
inline constexpr const char *kDictUnpackingInComprehension =
    "dict unpacking cannot be used in dict comprehension";

// Calls.
inline constexpr const char *kKeywordExpression =
    "expression cannot contain assignment, perhaps you meant \"==\"?";
inline constexpr const char *kPositionalAfterKeyword =
    "positional argument follows keyword argument";
inline constexpr const char *kPositionalAfterUnpacking =
    "positional argument follows keyword argument unpacking";
inline constexpr const char *kIterableAfterUnpacking =
    "iterable argument unpacking follows keyword argument unpacking";
inline constexpr const char *kGeneratorNotParenthesized =
    "Generator expression must be parenthesized";

// Parameters.
inline constexpr const char *kNonDefaultAfterDefault =
    "non-default argument follows default argument";
inline constexpr const char *kBareStar = "named arguments must follow bare *";
inline constexpr const char *kSlashAfterStar = "/ must be ahead of *";
inline constexpr const char *kStarTwice = "* argument may appear only once";
inline constexpr const char *kAfterDoubleStar = "arguments cannot follow var-keyword argument";

// Statements.
// "Missing parentheses in call to 'print'. Did you mean print(...)?"
std::string missingParentheses(const std::string &name);
// "expected an indented block after 'if' statement on line 3"
std::string expectedIndentedBlock(const char *what, std::uint32_t headerLine);
inline constexpr const char *kMultipleExceptionTypes =
    "multiple exception types must be parenthesized";
inline constexpr const char *kExpectedExceptOrFinally = "expected 'except' or 'finally' block";
inline constexpr const char *kImportTrailingComma =
    "trailing comma not allowed without surrounding parentheses";
inline constexpr const char *kParenthesizedWith =
    "Parenthesized context managers are only supported in Python 3.9 and greater";
inline constexpr const char *kPatternMatching =
    "Pattern matching is only supported in Python 3.10 and greater";
inline constexpr const char *kExceptionGroups =
    "Exception groups are only supported in Python 3.11 and greater";
inline constexpr const char *kExceptAndExceptStar =
    "cannot have both 'except' and 'except*' on the same 'try'";
inline constexpr const char *kExpectedExceptionTypes = "expected one or more exception types";

// String literals.
inline constexpr const char *kMixBytes = "cannot mix bytes and nonbytes literals";
inline constexpr const char *kBytesNonAscii = "bytes can only contain ASCII literal characters";
// "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-2: <reason>"
std::string unicodeEscape(std::size_t start, std::size_t end, const char *reason);
inline constexpr const char *kBackslashAtEnd = "\\ at end of string";
inline constexpr const char *kTruncatedX = "truncated \\xXX escape";
inline constexpr const char *kTruncatedU = "truncated \\uXXXX escape";
inline constexpr const char *kTruncatedBigU = "truncated \\UXXXXXXXX escape";
inline constexpr const char *kIllegalUnicode = "illegal Unicode character";
inline constexpr const char *kMalformedN = "malformed \\N character escape";
inline constexpr const char *kUnknownName = "unknown Unicode character name";
// "(value error) invalid \x escape at position 4"
std::string invalidBytesEscape(std::size_t position);

// f-strings.
inline constexpr const char *kFStringPrefix = "f-string: ";
inline constexpr const char *kFStringExpectingBrace = "f-string: expecting '}'";
inline constexpr const char *kFStringSingleBrace = "f-string: single '}' is not allowed";
inline constexpr const char *kFStringTooDeep = "f-string: expressions nested too deeply";
inline constexpr const char *kFStringBackslash =
    "f-string expression part cannot include a backslash";
inline constexpr const char *kFStringTooManyParens = "f-string: too many nested parenthesis";
inline constexpr const char *kFStringHash = "f-string expression part cannot include '#'";
inline constexpr const char *kFStringUnterminated = "f-string: unterminated string";
inline constexpr const char *kFStringEmpty = "f-string: empty expression not allowed";
inline constexpr const char *kFStringConversion =
    "f-string: invalid conversion character: expected 's', 'r', or 'a'";
// "f-string: unmatched ')'"
std::string fstringUnmatched(char close);
// "f-string: closing parenthesis ')' does not match opening parenthesis '['"
std::string fstringMismatched(char close, char open);
// "f-string: expression required before '!'"
std::string fstringExpressionRequired(char before);

}  // namespace msg
}  // namespace py
