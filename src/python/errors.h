#pragma once
// The texts of the parser's syntax errors, all in one place. Where Python has words for an
// error we use Python's words, so users can search for them.

namespace py::msg {

inline constexpr const char *kInvalidSyntax = "invalid syntax";
inline constexpr const char *kUnexpectedIndent = "unexpected indent";
inline constexpr const char *kUnexpectedUnindent = "unexpected unindent";
inline constexpr const char *kExpectedIndentedBlock = "expected an indented block";
inline constexpr const char *kExpectedColon = "expected ':'";
inline constexpr const char *kTooDeep = "too many nested expressions";
inline constexpr const char *kExpectedElse = "expected 'else' after 'if' expression";
inline constexpr const char *kForgotComma = "invalid syntax. Perhaps you forgot a comma?";

// Targets.
inline constexpr const char *kCannotAssignTo = "cannot assign to ";
inline constexpr const char *kCannotDelete = "cannot delete ";
inline constexpr const char *kIllegalAugTarget = " is an illegal expression for augmented "
                                                 "assignment";
inline constexpr const char *kAnnotatedTuple =
    "only single target (not tuple) can be annotated";
inline constexpr const char *kAnnotatedList = "only single target (not list) can be annotated";
inline constexpr const char *kIllegalAnnotationTarget = "illegal target for annotation";
inline constexpr const char *kWalrusTarget = "cannot use assignment expressions with ";
inline constexpr const char *kStarredHere = "cannot use starred expression here";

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
inline constexpr const char *kMissingParentheses = "Missing parentheses in call to '";
inline constexpr const char *kMissingParenthesesEnd = "'. Did you mean ";
inline constexpr const char *kMultipleExceptionTypes =
    "multiple exception types must be parenthesized";
inline constexpr const char *kExpectedExceptOrFinally = "expected 'except' or 'finally' block";
inline constexpr const char *kImportTrailingComma =
    "trailing comma not allowed without surrounding parentheses";
inline constexpr const char *kMixBytes = "cannot mix bytes and nonbytes literals";
inline constexpr const char *kBytesNonAscii = "bytes can only contain ASCII literal characters";
inline constexpr const char *kParenthesizedWith =
    "Parenthesized context managers are only supported in Python 3.9 and greater";
inline constexpr const char *kPatternMatching =
    "Pattern matching is only supported in Python 3.10 and greater";
inline constexpr const char *kExceptionGroups =
    "Exception groups are only supported in Python 3.11 and greater";
inline constexpr const char *kExceptAndExceptStar =
    "cannot have both 'except' and 'except*' on the same 'try'";
inline constexpr const char *kExpectedExceptionTypes = "expected one or more exception types";
inline constexpr const char *kFStringPrefix = "f-string: ";

// Lexer errors that Python's look over the rest of the source after a parser error does
// not report.
inline constexpr const char *kUnseenTokenizerErrors[] = {
    "unindent does not match any outer indentation level",
    "inconsistent use of tabs and spaces in indentation",
    "too many levels of indentation",
    "unexpected character after line continuation character",
};

// The lexer's message for a bracket still open at the end of the file ends with this.
inline constexpr const char *kNeverClosedSuffix = "was never closed";

}  // namespace py::msg
