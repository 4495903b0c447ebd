// Tokenizer and string-literal tests. Expected tokens, messages and positions are what
// python3's own tokenizer and ast.parse(..., feature_version=(3, 8)) report.

#include "python/ast.h"
#include "python/lexer.h"
#include "python/literals.h"
#include "python/unicode.h"

#include <QtTest>

using namespace py;

namespace {

// Non-owning view with an explicit length, so a zero byte inside the array is still seen by the
// lexer. The bytes must outlive the view, the lexer built on it and the text taken from its
// tokens, which is why the tests keep their sources in named variables.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// All tokens up to and including EOF (or the error).
std::vector<Token> lexAll(Lexer &lexer)
{
    // The result is never empty and its last element is the EOF or Error token, so callers can
    // read back() without a check. The loop has to stop itself: next() repeats the final token
    // when called again.
    std::vector<Token> tokens;
    for (;;) {
        tokens.push_back(lexer.next());
        if (tokens.back().kind == TokenKind::EndOfFile || tokens.back().kind == TokenKind::Error)
            return tokens;
    }
}

// The tokens of a source on one line: names, numbers, strings and operators by their
// text, NL / IN / DE / EOF for the layout tokens, and "error L:C message" when the lexer
// stops.
QString render(const QByteArray &source)
{
    // The lexer stays in scope for the whole function because tokens carry no text of their own
    // here; text() and error() are asked of it after scanning has ended.
    Lexer lexer(view(source));
    QStringList out;
    for (const Token &t : lexAll(lexer)) {
        switch (t.kind) {
        case TokenKind::Newline: out << "NL"; break;
        case TokenKind::Indent: out << "IN"; break;
        case TokenKind::Dedent: out << "DE"; break;
        case TokenKind::EndOfFile: out << "EOF"; break;
        case TokenKind::Error:
            // Message and place come from the lexer, not from the token. An Error token can only
            // be the last one, so error() describes exactly this token.
            out << QString("error %1:%2 %3")
                       .arg(lexer.error().line)
                       .arg(lexer.error().column)
                       .arg(QString::fromStdString(lexer.error().message));
            break;
        default: {
            const std::string_view s = lexer.text(t);
            // The view has no terminator, so the size must be passed along.
            out << QString::fromUtf8(s.data(), static_cast<int>(s.size()));
        }
        }
    }
    // A token keeps its own blanks and line ends inside the joined line, so a triple-quoted string
    // makes the result span several lines.
    return out.join(' ');
}

}  // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without the
// suffix then runs once per row. Slots without a partner run once. The names in QFETCH must match
// the column names, and the values streamed into a row must follow the order and types of the
// columns.
class TestLexer : public QObject {
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void tokenDetails();
    void errors_data();
    void errors();
    void tooManyIndentationLevels();
    void stringChecks_data();
    void stringChecks();
    void expressionErrorStopsScan();
    void decode_data();
    void decode();
    void docstring();
    void identifierNormalisation();
    void lineIndexColumns();
};

void TestLexer::tokens_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray("") << "EOF";
    // Lines holding just blanks or a comment give no NL, and their indentation is ignored: the tab
    // before "# d" opens no block.
    QTest::newRow("only comments and blanks") << QByteArray("# c\n\n   \n\t# d\n") << "EOF";
    // A last line without a line end still gets its NL token, so the grammar can rely on every
    // statement line being closed.
    QTest::newRow("missing final newline") << QByteArray("x = 1") << "x = 1 NL EOF";
    QTest::newRow("trailing spaces, no newline") << QByteArray("x   ") << "x NL EOF";
    QTest::newRow("comment at end, no newline") << QByteArray("x # c") << "x NL EOF";
    // The comment stands at width 2, which is no open level (0, 4, 8), yet causes neither a dedent
    // nor an error. Both DE tokens come when d returns to width 0.
    QTest::newRow("indent and dedents")
        << QByteArray("if a:\n    if b:\n        c\n\n  # odd comment\nd\n")
        << "if a : NL IN if b : NL IN c NL DE DE d NL EOF";
    // Blocks still open at the end are closed after the added NL and before EOF.
    QTest::newRow("dedent at eof") << QByteArray("if a:\n  b") << "if a : NL IN b NL DE EOF";
    QTest::newRow("tabs") << QByteArray("if a:\n\tif b:\n\t\tc\n\td\n")
                          << "if a : NL IN if b : NL IN c NL DE d NL DE EOF";
    // A tab moves to the next multiple of eight: seven spaces and a tab are one level with
    // eight spaces, and with nothing before it a tab is eight.
    QTest::newRow("tab stop after spaces")
        << QByteArray("if a:\n       \tb\n        c\n") << "if a : NL IN b NL c NL DE EOF";
    // Widths here are 8 + 7 = 15, moved on to 16 by the tab, against 8 + 8 = 16. With one-column
    // tabs both are 9, so c and d share a level.
    QTest::newRow("tab stop, spaces and tabs deeper")
        << QByteArray("if a:\n\tif b:\n\t       \tc\n\t        d\n")
        << "if a : NL IN if b : NL IN c NL d NL DE DE EOF";
    // The count restarts at the form feed, so the two spaces after it give width 2, the same level
    // as b.
    QTest::newRow("form feed resets column") << QByteArray("if a:\n  b\n\f  c\n")
                                             << "if a : NL IN b NL c NL DE EOF";
    QTest::newRow("continuation") << QByteArray("x = 1 + \\\n  2\n") << "x = 1 + 2 NL EOF";
    // The lines around the backslash make one logical line and open a single block. Which of the
    // two widths counts is settled by the row "unindent after continuation" in errors_data.
    QTest::newRow("continuation in indentation") << QByteArray("if a:\n  \\\n    b\n")
                                                 << "if a : NL IN b NL DE EOF";
    // The empty line is the continued one, so it ends the statement with an NL instead of being
    // skipped as blank.
    QTest::newRow("continuation then blank line") << QByteArray("x = 1 + \\\n\n")
                                                  << "x = 1 + NL EOF";
    // A backslash before a final CRLF is accepted here, while the errors table expects an EOF
    // error for a backslash before a final LF ("continuation newline eof").
    QTest::newRow("continuation before final crlf") << QByteArray("x\\\r\n") << "x NL EOF";
    // Inside brackets line ends, blank lines, comments and leading spaces yield no layout tokens;
    // NL returns once the bracket count is back to zero.
    QTest::newRow("brackets join lines") << QByteArray("f(a,\n\n  # c\n      b)\nc\n")
                                         << "f ( a , b ) NL c NL EOF";
    QTest::newRow("crlf and cr") << QByteArray("a\r\nb\rc\r\n") << "a NL b NL c NL EOF";
    // Prefixes combine in either order and case. In rb'\'' the backslash keeps the quote from
    // closing the string even though the string is raw, and it stays in the text.
    QTest::newRow("string prefixes")
        << QByteArray("b'' R\"\" u'x' f'{x}' rb'\\'' Br\"\" fR'' Rf''")
        << "b'' R\"\" u'x' f'{x}' rb'\\'' Br\"\" fR'' Rf'' NL EOF";
    // Letter pairs that form no valid prefix become a name followed by an unprefixed string.
    // Rejecting that pair is left to the parser.
    QTest::newRow("not prefixes") << QByteArray("ub'' bu\"\" ur'' uf'' fb''")
                                  << "ub '' bu \"\" ur '' uf '' fb '' NL EOF";
    // Single quotes inside do not close a triple-quoted string, and six quotes in a row are one
    // empty triple-quoted string, not three empty ones.
    QTest::newRow("triple quoted") << QByteArray("'''a\n'b'\n''' \"\"\"\"\"\" 'x'")
                                   << "'''a\n'b'\n''' \"\"\"\"\"\" 'x' NL EOF";
    QTest::newRow("escaped newline in string") << QByteArray("'a\\\nb' c")
                                               << "'a\\\nb' c NL EOF";
    // Leading zeros are accepted when the value is zero (00, 0_0) or the number turns out to be a
    // float (09.5); the errors table has 007 as the rejected case.
    QTest::newRow("numbers")
        << QByteArray("0 00 0_0 1_000 0x_fF 0o17 0b1_0 1. .5 1.5e-3 1E+5j 0j 09.5 1e5_0")
        << "0 00 0_0 1_000 0x_fF 0o17 0b1_0 1. .5 1.5e-3 1E+5j 0j 09.5 1e5_0 NL EOF";
    // Digits are taken greedily before a keyword is looked for, so 0x1for splits into 0x1f and or.
    // In 1else the e is not taken as an exponent because no digit follows it.
    QTest::newRow("number before keyword")
        << QByteArray("1if 1else 0x1for 0b1and 1.5in 1jor 1not")
        << "1 if 1 else 0x1f or 0b1 and 1.5 in 1j or 1 not NL EOF";
    // The longest operator wins at each place: **= is one token, not ** and =, and i...j holds one
    // ellipsis, not three dots.
    QTest::newRow("operators")
        << QByteArray("a:=b->c@=d**=e//=f<<=g>>=h!=i...j.k")
        << "a := b -> c @= d **= e //= f <<= g >>= h != i ... j . k NL EOF";
    // Characters that belong to no operator still become tokens, and scanning goes on behind them.
    // This lets a later lexer error, such as an unmatched bracket, be found first.
    QTest::newRow("stray characters") << QByteArray("a $ b ? c ` d ! e <> f")
                                      << "a $ b ? c ` d ! e <> f NL EOF";
    QTest::newRow("non-ascii names")
        << QByteArray("\xc3\xa9t\xc3\xa9 = \xe5\x90\x8d")
        << QString::fromUtf8("\xc3\xa9t\xc3\xa9 = \xe5\x90\x8d NL EOF");
}

void TestLexer::tokens()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QCOMPARE(render(source), expected);
}

void TestLexer::tokenDetails()
{
    const QByteArray source("async def f(x):\n    s = Rb'' f'' u'''\n''' match\n    await x\n"
                            "\xc3\xa9 = $ <>\n");
    Lexer lexer(view(source));
    // Indices used below: 0-8 are async def f ( x ) : NL IN, 9-15 are s = Rb'' f'' the u string,
    // match and NL, 16-18 are await x NL, 19 is DE, 20-25 are the name, =, $, <>, NL and EOF.
    // Inserting a token in the source shifts all later checks.
    const std::vector<Token> t = lexAll(lexer);
    QCOMPARE(t.size(), std::size_t(26));
    QCOMPARE(t[0].keyword, Keyword::Async);
    QCOMPARE(t[1].keyword, Keyword::Def);
    QCOMPARE(t[2].keyword, Keyword::None);
    QCOMPARE(t[3].op, Op::LPar);
    QCOMPARE(lexer.text(t[9]), std::string_view("s"));
    QCOMPARE(t[10].op, Op::Equal);
    // Flags are compared exactly, so an extra bit fails as well as a missing one. The cast brings
    // the combined value to the type of the field, as QCOMPARE wants equal types.
    QCOMPARE(t[11].flags, std::uint8_t(TokenFlags::Bytes | TokenFlags::Raw));
    QCOMPARE(t[12].flags, std::uint8_t(TokenFlags::Format));
    QCOMPARE(t[13].flags, std::uint8_t(TokenFlags::Unicode | TokenFlags::MultiLine));
    QCOMPARE(t[13].line, 2u);  // a string spanning lines stands on its first line
    QCOMPARE(lexer.text(t[14]), std::string_view("match"));
    QCOMPARE(t[14].keyword, Keyword::None);  // soft keywords of later Pythons are names
    QCOMPARE(t[14].line, 3u);
    QCOMPARE(t[16].keyword, Keyword::Await);
    QCOMPARE(t[16].line, 4u);
    QCOMPARE(t[19].kind, TokenKind::Dedent);
    // The flag marks a name with characters beyond ASCII; the kind stays Name.
    QCOMPARE(t[20].flags, std::uint8_t(TokenFlags::NonAscii));
    QCOMPARE(t[20].kind, TokenKind::Name);
    QCOMPARE(t[22].kind, TokenKind::Op);  // '$' and '<>': tokens no grammar rule accepts
    QCOMPARE(t[22].op, Op::None);
    QCOMPARE(t[23].op, Op::None);
    QCOMPARE(lexer.text(t[23]), std::string_view("<>"));
    QCOMPARE(t.back().kind, TokenKind::EndOfFile);
    QCOMPARE(lexer.next().kind, TokenKind::EndOfFile);  // stays at the end

    // With no bracket open, ")" fails at once. A second next() must report the failure again and
    // not carry on behind the bracket.
    Lexer failing(")");
    QCOMPARE(failing.next().kind, TokenKind::Error);
    QCOMPARE(failing.next().kind, TokenKind::Error);  // stays failed
}

void TestLexer::errors_data()
{
    // Lines and columns count from 1, and columns count characters, not bytes. The sizes given to
    // QByteArray do count bytes, two for é and three for €, and must be adjusted whenever a source
    // is edited.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Python names no place for a null byte; we name the first one's.
    QTest::newRow("null byte")
        << QByteArray("x = 1\n# \000\n", 10) << 2 << 3
        << QString::fromUtf8("source code cannot contain null bytes");
    // Python measures indentation twice, with tab stops of eight and of one. Here the tab gives 8
    // and 1 while eight spaces give 8 and 8: equal by the first measure, different by the second,
    // hence inconsistent.
    QTest::newRow("tab inconsistent")
        << QByteArray("if x:\n\ta\n        b\n", 19) << 3 << 1
        << QString::fromUtf8("inconsistent use of tabs and spaces in indentation");
    // Four spaces and a tab measure 8 and 5, a lone tab 8 and 1, so the two lines again agree in
    // just one measure.
    QTest::newRow("tab inconsistent indent")
        << QByteArray("if x:\n    \ta\n\tb\n", 16) << 3 << 1
        << QString::fromUtf8("inconsistent use of tabs and spaces in indentation");
    // The column is one past the end of the line, not the place of b: " b   " has five characters,
    // giving 6.
    QTest::newRow("unindent mismatch")
        << QByteArray("if x:\n  a\n b   \n", 16) << 3 << 6
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // The line has seven characters in eight bytes; column 8 shows that characters are counted.
    QTest::newRow("unindent mismatch non-ascii")
        << QByteArray("if x:\n  a\n é  = 1\n", 19) << 3 << 8
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // The open levels are 0 and 8 + 2 = 10. Two spaces and a tab reach 8, which lies between them.
    QTest::newRow("unindent to a tab stop that is no level")
        << QByteArray("if x:\n\t  a\n  \tb\n", 16) << 3 << 5
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // A tab and a space make 9, eight spaces make 8, so the line is a dedent to a level that was
    // never opened.
    QTest::newRow("unindent mismatch with tab")
        << QByteArray("if x:\n\t a\n        b\n", 20) << 3 << 10
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // The width is taken from the line with the backslash, 1, not from the line after it, whose 2
    // would match the block. The error is still placed at the end of the last line, 4:4.
    QTest::newRow("unindent after continuation")
        << QByteArray("if x:\n  a\n \\\n  b\n", 17) << 4 << 4
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // The \r belongs to the line end and is not counted, so the column is 3 for the two characters
    // of " b".
    QTest::newRow("unindent crlf")
        << QByteArray("if x:\r\n  a\r\n b\r\n", 16) << 3 << 3
        << QString::fromUtf8("unindent does not match any outer indentation level");
    // The place is the character right behind the backslash, even if that is a blank: the
    // backslash is at 5, the report at 6.
    QTest::newRow("continuation junk")
        << QByteArray("x = 1\ny = \\ z", 13) << 2 << 6
        << QString::fromUtf8("unexpected character after line continuation character");
    QTest::newRow("continuation junk non-ascii")
        << QByteArray("s = \"é\" + \\ z", 14) << 1 << 12
        << QString::fromUtf8("unexpected character after line continuation character");
    QTest::newRow("continuation in brackets junk")
        << QByteArray("x = (1 \\ )", 10) << 1 << 9
        << QString::fromUtf8("unexpected character after line continuation character");
    // At the end of the input the place is again one behind the backslash, though nothing stands
    // there.
    QTest::newRow("continuation at eof")
        << QByteArray("x = 1\ny = 2 + \\", 15) << 2 << 10
        << QString::fromUtf8("unexpected EOF while parsing");
    QTest::newRow("continuation newline eof")
        << QByteArray("x = 1\n  \\\n", 10) << 2 << 4
        << QString::fromUtf8("unexpected EOF while parsing");
    QTest::newRow("backslash alone")
        << QByteArray("\\", 1) << 1 << 2
        << QString::fromUtf8("unexpected EOF while parsing");
    // An open bracket takes precedence over the EOF error of the backslash, and the report points
    // at the bracket.
    QTest::newRow("continuation eof in brackets")
        << QByteArray("x = (\\", 6) << 1 << 5
        << QString::fromUtf8("'(' was never closed");
    QTest::newRow("never closed")
        << QByteArray("x = (1,\n2\n", 10) << 1 << 5
        << QString::fromUtf8("'(' was never closed");
    QTest::newRow("never closed non-ascii")
        << QByteArray("éé = [(1,\n)\n", 14) << 1 << 6
        << QString::fromUtf8("'[' was never closed");
    QTest::newRow("mismatch same line")
        << QByteArray("x = (]", 6) << 1 << 6
        << QString::fromUtf8("closing parenthesis ']' does not match opening parenthesis '('");
    // The opening line is named in the message when it differs from the closing one; compare the
    // row above. The place is that of the closing bracket in both.
    QTest::newRow("mismatch other line")
        << QByteArray("[1,\n 2)", 7) << 2 << 3
        << QString::fromUtf8("closing parenthesis ')' does not match opening parenthesis '[' o"
            "n line 1");
    QTest::newRow("unmatched")
        << QByteArray("(\n)\n)", 5) << 3 << 1
        << QString::fromUtf8("unmatched ')'");
    QTest::newRow("unmatched after stray")
        << QByteArray("x = $\n)", 7) << 2 << 1
        << QString::fromUtf8("unmatched ')'");
    // Four characters and 201 parentheses: 200 may be open at once, and the next one, at column 4
    // + 201 = 205, is refused.
    QTest::newRow("too many nested")
        << QByteArray("x = (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
            "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
            "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
            "(((((((((((((", 205) << 1 << 205
        << QString::fromUtf8("too many nested parentheses");
    // The string starts at its prefix, so the column is that of r, not of the quote.
    QTest::newRow("unterminated")
        << QByteArray("x = rb\"abc", 10) << 1 << 5
        << QString::fromUtf8("unterminated string literal (detected at line 1)");
    QTest::newRow("unterminated newline")
        << QByteArray("x = 'a\nb'", 9) << 1 << 5
        << QString::fromUtf8("unterminated string literal (detected at line 1)");
    QTest::newRow("unterminated cr")
        << QByteArray("x = \"a\rb\"", 9) << 1 << 5
        << QString::fromUtf8("unterminated string literal (detected at line 1)");
    QTest::newRow("unterminated escaped newline")
        << QByteArray("x = \"ab\\\ncd", 11) << 1 << 5
        << QString::fromUtf8("unterminated string literal (detected at line 2)");
    QTest::newRow("unterminated triple")
        << QByteArray("x = \"\"\"ab\nc\n\n\n", 14) << 1 << 5
        << QString::fromUtf8("unterminated triple-quoted string literal (detected at line 4)");
    QTest::newRow("unterminated triple no newline")
        << QByteArray("é = '''ab\nc", 12) << 1 << 5
        << QString::fromUtf8("unterminated triple-quoted string literal (detected at line 2)");
    QTest::newRow("unterminated triple crlf")
        << QByteArray("x = \"\"\"\r\nab\r\n", 13) << 1 << 5
        << QString::fromUtf8("unterminated triple-quoted string literal (detected at line 3)");
    QTest::newRow("unterminated after string")
        << QByteArray("\"abc\" \"\"\"de", 11) << 1 << 7
        << QString::fromUtf8("unterminated triple-quoted string literal (detected at line 1)");
    QTest::newRow("invalid character")
        << QByteArray("a€b = 1", 9) << 1 << 2
        << QString::fromUtf8("invalid character '€' (U+20AC)");
    QTest::newRow("invalid character start")
        << QByteArray("x = 1\n€", 9) << 2 << 1
        << QString::fromUtf8("invalid character '€' (U+20AC)");
    // A combining accent may continue a name but cannot begin one, so it is reported as an invalid
    // character although it is valid after a letter.
    QTest::newRow("invalid combining start")
        << QByteArray("\314\201x = 1", 7) << 1 << 1
        << QString::fromUtf8("invalid character '\314\201' (U+0301)");
    // For a character that cannot be shown the message gives the code point alone.
    QTest::newRow("non-printable")
        << QByteArray("x=\001", 3) << 1 << 3
        << QString::fromUtf8("invalid non-printable character U+0001");
    // A no-break space is not treated as a blank between tokens.
    QTest::newRow("non-printable nbsp")
        << QByteArray("x=\302\240", 4) << 1 << 3
        << QString::fromUtf8("invalid non-printable character U+00A0");
    // Vertical tab is no blank either, unlike the form feed that the token table accepts in
    // indentation.
    QTest::newRow("non-printable vt")
        << QByteArray("x\013y", 3) << 1 << 2
        << QString::fromUtf8("invalid non-printable character U+000B");
    QTest::newRow("non-printable del")
        << QByteArray("x\177", 2) << 1 << 2
        << QString::fromUtf8("invalid non-printable character U+007F");
    // A misplaced underscore is reported at the underscore itself. When a name runs on from a
    // number, as in 1abc below, the place is the last character of the number instead.
    QTest::newRow("number decimal tail")
        << QByteArray("1__0", 4) << 1 << 2
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number trailing underscore")
        << QByteArray("1_", 2) << 1 << 2
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number name")
        << QByteArray("1abc", 4) << 1 << 1
        << QString::fromUtf8("invalid decimal literal");
    // A keyword may follow a number directly only as a whole word: 1and is accepted, 1andy is a
    // number with a name stuck to it.
    QTest::newRow("number keyword prefix")
        << QByteArray("1andy", 5) << 1 << 1
        << QString::fromUtf8("invalid decimal literal");
    // Without a digit the e is not part of the number, so the number ends at 1 and e counts as the
    // name behind it. A sign changes this: for 1e+x the place is the plus.
    QTest::newRow("number exponent")
        << QByteArray("1e", 2) << 1 << 1
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number exponent underscore")
        << QByteArray("1e_5", 4) << 1 << 1
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number exponent sign")
        << QByteArray("1e+x", 4) << 1 << 3
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number fraction name")
        << QByteArray("1.__class__", 11) << 1 << 2
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number fraction underscore")
        << QByteArray("1.5_", 4) << 1 << 4
        << QString::fromUtf8("invalid decimal literal");
    QTest::newRow("number imaginary")
        << QByteArray("1.5jx", 5) << 1 << 4
        << QString::fromUtf8("invalid imaginary literal");
    // With no digit after the prefix, the place is its last character, here the x at column 6.
    QTest::newRow("hex empty")
        << QByteArray("x = 0x", 6) << 1 << 6
        << QString::fromUtf8("invalid hexadecimal literal");
    QTest::newRow("hex bad")
        << QByteArray("0xg", 3) << 1 << 2
        << QString::fromUtf8("invalid hexadecimal literal");
    QTest::newRow("hex double underscore")
        << QByteArray("0x1__1", 6) << 1 << 4
        << QString::fromUtf8("invalid hexadecimal literal");
    // A decimal digit too large for the base has its own message and is reported at the digit;
    // other bad characters fall under the general message.
    QTest::newRow("octal digit")
        << QByteArray("0o19", 4) << 1 << 4
        << QString::fromUtf8("invalid digit '9' in octal literal");
    QTest::newRow("octal trailing underscore")
        << QByteArray("0o1_", 4) << 1 << 4
        << QString::fromUtf8("invalid octal literal");
    QTest::newRow("octal empty")
        << QByteArray("0o", 2) << 1 << 2
        << QString::fromUtf8("invalid octal literal");
    QTest::newRow("binary digit")
        << QByteArray("0b12", 4) << 1 << 4
        << QString::fromUtf8("invalid digit '2' in binary literal");
    QTest::newRow("binary underscore")
        << QByteArray("0b_", 3) << 1 << 3
        << QString::fromUtf8("invalid binary literal");
    QTest::newRow("leading zeros")
        << QByteArray("007", 3) << 1 << 1
        << QString::fromUtf8("leading zeros in decimal integer literals are not permitted; use"
            " an 0o prefix for octal integers");
    // Underscores do not hide the leading zero, and the place is the first digit, not the 7 that
    // makes the literal invalid.
    QTest::newRow("leading zeros underscore")
        << QByteArray("0_7", 3) << 1 << 1
        << QString::fromUtf8("leading zeros in decimal integer literals are not permitted; use"
            " an 0o prefix for octal integers");
    QTest::newRow("leading zeros non-ascii")
        << QByteArray("é = 007", 8) << 1 << 6
        << QString::fromUtf8("leading zeros in decimal integer literals are not permitted; use"
            " an 0o prefix for octal integers");
    QTest::newRow("zero underscore")
        << QByteArray("0_a", 3) << 1 << 2
        << QString::fromUtf8("invalid decimal literal");
    // The number ends normally before the no-break space, so the complaint is about that character
    // at column 8 and not about the literal.
    QTest::newRow("number then non-ascii")
        << QByteArray("x = 0x1\302\240", 9) << 1 << 8
        << QString::fromUtf8("invalid non-printable character U+00A0");
    // The j has already been taken into the number, so the message speaks of an imaginary literal
    // and the place is the j at column 6.
    QTest::newRow("number then name character")
        << QByteArray("1_000jx", 7) << 1 << 6
        << QString::fromUtf8("invalid imaginary literal");
}

void TestLexer::errors()
{
    QFETCH(QByteArray, source);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    Lexer lexer(view(source));
    // Errors end the token list, so checking its last element also proves that no error was passed
    // over. Each QCOMPARE leaves the test on failure; with the message checked before the place, a
    // wrong kind of error shows up as such.
    QCOMPARE(lexAll(lexer).back().kind, TokenKind::Error);
    QCOMPARE(QString::fromStdString(lexer.error().message), message);
    QCOMPARE(lexer.error().line, line);
    QCOMPARE(lexer.error().column, column);
}

void TestLexer::tooManyIndentationLevels()
{
    // 100 nested blocks are too many; 99 are fine.
    const auto nested = [](int depth) {
        QByteArray source("if 1:\n");
        for (int i = 1; i < depth; ++i)
            source += QByteArray(i, ' ') + "if 1:\n";
        return source + QByteArray(depth, ' ') + "pass\n";
    };
    // Held in a variable because the lexer only views it; a temporary would be gone before lexAll
    // runs.
    const QByteArray deepest = nested(99);
    Lexer fine(view(deepest));
    QCOMPARE(lexAll(fine).back().kind, TokenKind::EndOfFile);

    const QByteArray tooDeep = nested(100);
    Lexer lexer(view(tooDeep));
    QCOMPARE(lexAll(lexer).back().kind, TokenKind::Error);
    QCOMPARE(lexer.error().message, std::string("too many levels of indentation"));
    QCOMPARE(lexer.error().line, 101);
    QCOMPARE(lexer.error().column, 1);
}

void TestLexer::stringChecks_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("expressions");  // what onExpr sees, in order
    QTest::addColumn<int>("line");                 // 0: no error
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");

    // Python places escape and f-string errors at the token after the run of pieces; in
    // these rows that token directly follows the piece, where checkStringToken puts them.
    QTest::newRow("plain")
        << QByteArray("x = \"a\\tb\\N{BULLET}\"")
        << QStringList{} << 0 << 0
        << QString::fromUtf8("");
    // Unknown escapes and octal values above 0377 are just warnings in Python, so no error may
    // come back.
    QTest::newRow("unknown escape only warns")
        << QByteArray("x = \"\\d\\777\"")
        << QStringList{} << 0 << 0
        << QString::fromUtf8("");
    // Positions count from 0 within the string body, include both ends and cover the part of the
    // escape that was readable: "ab" takes 0-1, \x takes 2-3, and the Z is left out. The column is
    // 13, as the piece ends at 12.
    QTest::newRow("truncated x")
        << QByteArray("x = \"ab\\xZZ\"")
        << QStringList{} << 1 << 13
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 2-3: truncated \\xXX escape");
    QTest::newRow("truncated u")
        << QByteArray("x = \"ab\\u12\"")
        << QStringList{} << 1 << 13
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 2-5: truncated \\uXXXX escape");
    QTest::newRow("truncated U")
        << QByteArray("x = \"\\U0011\"")
        << QStringList{} << 1 << 13
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-5: truncated \\UXXXXXXXX escape");
    // 0x110000 is one above the last code point, so the escape is complete, ten characters at 0-9,
    // but illegal.
    QTest::newRow("U beyond range")
        << QByteArray("x = \"\\U00110000\"")
        << QStringList{} << 1 << 17
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-9: illegal Unicode character");
    QTest::newRow("unknown name")
        << QByteArray("x = \"\\N{foo}\"")
        << QStringList{} << 1 << 14
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-6: unknown Unicode character name");
    // Names match regardless of case, and aliases such as LF and NBSP count as names.
    QTest::newRow("name aliases and case")
        << QByteArray("x = u\"\\N{latin small letter a}\\N{LF}\\N{NBSP}\\N{BYTE ORDER M"
            "ARK}\"")
        << QStringList{} << 0 << 0
        << QString::fromUtf8("");
    // Lower case is accepted for the Latin letter above but not for this Hangul syllable, so one
    // case-insensitive lookup over all names would not pass both rows.
    QTest::newRow("name not in python 3.11")
        << QByteArray("x = \"\\N{hangul syllable ga}\"")
        << QStringList{} << 1 << 29
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-21: unknown Unicode character name");
    // The range of a malformed name stops before the closing brace, 0-2, while an unknown name
    // above includes it.
    QTest::newRow("malformed name")
        << QByteArray("x = \"\\N{}\"")
        << QStringList{} << 1 << 11
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-2: malformed \\N character escape");
    QTest::newRow("unclosed name")
        << QByteArray("x = \"\\N{LATIN SMALL LETTER A\"")
        << QStringList{} << 1 << 30
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-22: malformed \\N character escape");
    QTest::newRow("positions count non-ascii as ten")
        << QByteArray("x = \"\\é\\x1\"")
        << QStringList{} << 1 << 12
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 16-18: truncated \\xXX escape");
    // A line end counts as one position: a, line end and b are 0-2. The place is behind the
    // closing quotes on the last line of the token, hence 2:8.
    QTest::newRow("positions count lines")
        << QByteArray("x = \"\"\"a\nb\\x1\"\"\"")
        << QStringList{} << 2 << 8
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 3-5: truncated \\xXX escape");
    QTest::newRow("raw skips escapes")
        << QByteArray("x = r\"\\x1\\N{foo}\"")
        << QStringList{} << 0 << 0
        << QString::fromUtf8("");
    // This error is placed at the start of the offending piece, its prefix at column 9, unlike the
    // escape errors, which stand behind the piece.
    QTest::newRow("bytes non-ascii")
        << QByteArray("x = (1,\n  b\"ab\" b\"é\")")
        << QStringList{} << 2 << 9
        << QString::fromUtf8("bytes can only contain ASCII literal characters");
    QTest::newRow("bytes truncated x")
        << QByteArray("x = b\"\\x1\"")
        << QStringList{} << 1 << 11
        << QString::fromUtf8("(value error) invalid \\x escape at position 0");
    QTest::newRow("bytes ignore u and N")
        << QByteArray("x = b\"\\u12\\N{foo}\"")
        << QStringList{} << 0 << 0
        << QString::fromUtf8("");
    // An expression ends at a conversion, a format colon or a debug =, but != belongs to the
    // expression. The field nested in a format is seen after its owner, so w follows c, and
    // doubled braces produce no expression.
    QTest::newRow("fstring fields")
        << QByteArray("x = f\"{a}{b!r}{c:>{w}}{d=}{e!=f}{{g}}\"")
        << QStringList{"a", "b", "c", "w", "d", "e!=f"} << 0 << 0
        << QString::fromUtf8("");
    QTest::newRow("fstring comparison operators")
        << QByteArray("x = f\"{x < y} {x<=y} {a==b} {a>b}\"")
        << QStringList{"x < y", "x<=y", "a==b", "a>b"} << 0 << 0
        << QString::fromUtf8("");
    // A brace inside a quoted string does not close the field. The blank before {1: 2} is needed,
    // as two braces in a row would be a literal one; the blanks are handed on as part of the
    // expression.
    QTest::newRow("fstring quotes and brackets")
        << QByteArray("x = f\"{a['}']}{d['''}''']}{ {1: 2}[1] }\"")
        << QStringList{"a['}']", "d['''}''']", " {1: 2}[1] "} << 0 << 0
        << QString::fromUtf8("");
    // The text up to the debug = is the expression, including the blank before it.
    QTest::newRow("fstring debug with spaces")
        << QByteArray("x = f\"{x = !r:>10}\"")
        << QStringList{"x "} << 0 << 0
        << QString::fromUtf8("");
    // A colon within brackets does not begin the format, so the lambda stays whole.
    QTest::newRow("fstring lambda colon")
        << QByteArray("x = f\"{(lambda y: y)(1)}\"")
        << QStringList{"(lambda y: y)(1)"} << 0 << 0
        << QString::fromUtf8("");
    // The braces of a \N escape open no field, neither in the literal text nor in the format.
    QTest::newRow("fstring name escape in literal")
        << QByteArray("x = f\"\\N{DIGIT ONE}{x:\\N{DIGIT TWO}}\"")
        << QStringList{"x"} << 0 << 0
        << QString::fromUtf8("");
    QTest::newRow("fstring raw backslash")
        << QByteArray("x = rf\"\\{x}\\d\"")
        << QStringList{"x"} << 0 << 0
        << QString::fromUtf8("");
    // A backslash does not escape a brace: the field still opens, and only doubling makes a brace
    // literal.
    QTest::newRow("fstring backslash before brace")
        << QByteArray("x = f\"\\{x}\"")
        << QStringList{"x"} << 0 << 0
        << QString::fromUtf8("");
    // An expression is handed over once the character that ends it has been seen. Here the string
    // ends first, so the list is empty; in the next row the ! has already ended x.
    QTest::newRow("fstring expecting brace")
        << QByteArray("x = f\"{x\"")
        << QStringList{} << 1 << 10
        << QString::fromUtf8("f-string: expecting '}'");
    QTest::newRow("fstring expecting brace after conversion")
        << QByteArray("x = f\"{x!r \"")
        << QStringList{"x"} << 1 << 13
        << QString::fromUtf8("f-string: expecting '}'");
    QTest::newRow("fstring expecting brace after debug conversion")
        << QByteArray("x = f\"{x!r=}\"")
        << QStringList{"x"} << 1 << 14
        << QString::fromUtf8("f-string: expecting '}'");
    QTest::newRow("fstring single close")
        << QByteArray("x = f\"{x}}\"")
        << QStringList{"x"} << 1 << 12
        << QString::fromUtf8("f-string: single '}' is not allowed");
    // Within a format }} is not a literal brace: the first one closes the field and the second is
    // left alone in the text.
    QTest::newRow("fstring single close after format colon")
        << QByteArray("x = f\"{x:a}}b}\"")
        << QStringList{"x"} << 1 << 16
        << QString::fromUtf8("f-string: single '}' is not allowed");
    // Blanks alone count as empty. When ! or = follows nothing, as in the next two rows, the
    // message names that character instead.
    QTest::newRow("fstring empty")
        << QByteArray("x = f\"{ }\"")
        << QStringList{} << 1 << 11
        << QString::fromUtf8("f-string: empty expression not allowed");
    QTest::newRow("fstring expression required")
        << QByteArray("x = f\"{!r}\"")
        << QStringList{} << 1 << 12
        << QString::fromUtf8("f-string: expression required before '!'");
    QTest::newRow("fstring expression required debug")
        << QByteArray("x = f\"{=}\"")
        << QStringList{} << 1 << 11
        << QString::fromUtf8("f-string: expression required before '='");
    // x is already handed over when the conversion is judged, so a syntax error in the expression
    // would come before this one.
    QTest::newRow("fstring bad conversion")
        << QByteArray("x = f\"{x!z}\"")
        << QStringList{"x"} << 1 << 13
        << QString::fromUtf8("f-string: invalid conversion character: expected 's', 'r', or 'a"
            "'");
    QTest::newRow("fstring missing conversion")
        << QByteArray("x = f\"{x!}\"")
        << QStringList{"x"} << 1 << 12
        << QString::fromUtf8("f-string: invalid conversion character: expected 's', 'r', or 'a"
            "'");
    // Backslash and # are refused while the expression is being scanned, so it never reaches the
    // callback.
    QTest::newRow("fstring backslash")
        << QByteArray("x = f\"{a['\\n']}\"")
        << QStringList{} << 1 << 17
        << QString::fromUtf8("f-string expression part cannot include a backslash");
    QTest::newRow("fstring hash")
        << QByteArray("x = f\"{x#}\"")
        << QStringList{} << 1 << 12
        << QString::fromUtf8("f-string expression part cannot include '#'");
    // A field may hold a field in its format, but not a third one inside that: x and y are seen, z
    // is not.
    QTest::newRow("fstring nested too deeply")
        << QByteArray("x = f\"{x:{y:{z}}}\"")
        << QStringList{"x", "y"} << 1 << 19
        << QString::fromUtf8("f-string: expressions nested too deeply");
    QTest::newRow("fstring empty nested")
        << QByteArray("x = f\"{x:{}}\"")
        << QStringList{"x"} << 1 << 14
        << QString::fromUtf8("f-string: empty expression not allowed");
    QTest::newRow("fstring unmatched")
        << QByteArray("x = f\"{x)}\"")
        << QStringList{} << 1 << 12
        << QString::fromUtf8("f-string: unmatched ')'");
    QTest::newRow("fstring mismatched")
        << QByteArray("x = f\"{(x}\"")
        << QStringList{} << 1 << 12
        << QString::fromUtf8("f-string: closing parenthesis '}' does not match opening parenth"
            "esis '('");
    QTest::newRow("fstring unclosed bracket")
        << QByteArray("x = f\"{a[b}\"")
        << QStringList{} << 1 << 13
        << QString::fromUtf8("f-string: closing parenthesis '}' does not match opening parenth"
            "esis '['");
    // The quote swallows the closing brace, so the missing quote is reported rather than the
    // missing brace.
    QTest::newRow("fstring unterminated string")
        << QByteArray("x = f\"{'}\"")
        << QStringList{} << 1 << 11
        << QString::fromUtf8("f-string: unterminated string");
    // Text behind a doubled brace is decoded as a new part, so the position starts again at 0 and
    // ignores the "a{{" before it.
    QTest::newRow("fstring escape in literal")
        << QByteArray("x = f\"a{{\\x1\"")
        << QStringList{} << 1 << 14
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-2: truncated \\xXX escape");
    // Positions likewise start anew after the format colon.
    QTest::newRow("fstring escape after format colon")
        << QByteArray("x = f\"{x:\\x1}\"")
        << QStringList{"x"} << 1 << 15
        << QString::fromUtf8("(unicode error) 'unicodeescape' codec can't decode bytes in posi"
            "tion 0-2: truncated \\xXX escape");
}

void TestLexer::stringChecks()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, expressions);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);

    // The offsets given to the callback count from the start of the source, not of the token, so
    // the expression is cut from this full view.
    const std::string_view text = view(source);
    Lexer lexer(text);
    QStringList seen;
    std::optional<SyntaxError> error;
    const FStringExprCallback collect = [&](std::uint32_t start, std::uint32_t end) {
        const std::string_view e = text.substr(start, end - start);
        seen << QString::fromUtf8(e.data(), static_cast<int>(e.size()));
        // Accepting every expression lets the scan run to the end of the string or to an error of
        // its own.
        return std::optional<SyntaxError>();
    };
    for (const Token &t : lexAll(lexer)) {
        QVERIFY(t.kind != TokenKind::Error);
        // Later strings are skipped after the first error, so both the error and the list of
        // expressions belong to the scan up to that point.
        if (t.kind == TokenKind::String && !error)
            error = checkStringToken(text, lexer.lines(), t, collect);
    }
    QCOMPARE(seen, expressions);
    // A missing error is turned into an empty message and 0:0, matching the rows that expect none.
    QCOMPARE(QString::fromStdString(error ? error->message : std::string()), message);
    QCOMPARE(error ? error->line : 0, line);
    QCOMPARE(error ? error->column : 0, column);
}

void TestLexer::expressionErrorStopsScan()
{
    const QByteArray source("f'{a}{b}{c!z}'");
    Lexer lexer(view(source));
    const Token t = lexer.next();
    int calls = 0;
    // The place 7:9 cannot occur in a source of one short line, so finding it in the result proves
    // the error was passed on unchanged.
    const SyntaxError fromParser{ErrorKind::InvalidSyntax, "from the parser", 7, 9};
    const auto error = checkStringToken(view(source), lexer.lines(), t,
                                        [&](std::uint32_t, std::uint32_t) {
                                            ++calls;
                                            return calls == 2
                                                ? std::optional<SyntaxError>(fromParser)
                                                : std::nullopt;
                                        });
    // The third field has a bad conversion that would be an error of its own. Exactly two calls
    // and the parser's message show that scanning stopped before it.
    QCOMPARE(calls, 2);
    QVERIFY(error.has_value());
    QCOMPARE(error->message, std::string("from the parser"));
    QCOMPARE(error->line, 7);
    QCOMPARE(error->column, 9);
}

void TestLexer::decode_data()
{
    // Values are compared as bytes and carry a size, since a decoded string may hold a zero byte.
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("value");  // UTF-8; lone surrogates as WTF-8

    // The value contains the zero byte from \0, hence the size of 21. The octal escapes in it stop
    // after three digits, so the AA behind \000 is not drawn in, as it would be with a hexadecimal
    // escape.
    QTest::newRow("simple escapes")
        << QByteArray("\"a\\tb\\n\\\\\\'\\\"\\a\\b\\f\\v\\r\\0\\101\\x41\\u00e9\\U0001F"
            "600\"")
        << QByteArray("a\011b\012\134'\042\007\010\014\013\015\000AA\303\251\360\237\230\200", 21);
    QTest::newRow("name escapes")
        << QByteArray("\"\\N{BULLET}\\N{latin small letter a}\\N{NBSP}\"")
        << QByteArray("\342\200\242a\302\240", 6);
    // The backslash of an unknown escape stays in the value: 2 + 2 + 3 bytes, é taking two.
    QTest::newRow("unknown escapes kept")
        << QByteArray("\"\\d\\q\\é\"")
        << QByteArray("\134d\134q\134\303\251", 7);
    QTest::newRow("line continuation in literal")
        << QByteArray("\"\"\"a\\\nb\"\"\"")
        << QByteArray("ab", 2);
    // CRLF and a lone CR both become one \n in the value, as Python reads source with universal
    // line ends.
    QTest::newRow("crlf inside triple")
        << QByteArray("\"\"\"a\r\nb\rc\"\"\"")
        << QByteArray("a\012b\012c", 5);
    QTest::newRow("raw pieces")
        << QByteArray("r\"\\x41\\n\" R\"\"\"\\N{x}\"\"\"")
        << QByteArray("\134x41\134n\134N{x}", 11);
    // Blanks, comments, line ends and continuations between pieces add nothing; prefixes may
    // differ from piece to piece.
    QTest::newRow("adjacent pieces")
        << QByteArray("\"a\" 'b'  # c\n  u\"c\" \\\n \"d\"")
        << QByteArray("abcd", 4);
    QTest::newRow("lone surrogate")
        << QByteArray("\"\\ud800\"")
        << QByteArray("\355\240\200", 3);
    // The two halves are not joined into one character: three bytes each, six in all, instead of
    // the four of the combined character.
    QTest::newRow("surrogate pair stays two")
        << QByteArray("\"\\ud83d\\ude00\"")
        << QByteArray("\355\240\275\355\270\200", 6);
    // Octal 777 is 511, U+01FF, which takes the two bytes 307 277; the value is not cut to eight
    // bits.
    QTest::newRow("octal above ff")
        << QByteArray("\"\\777\"")
        << QByteArray("\307\277", 2);
    QTest::newRow("non-ascii text")
        << QByteArray("\"héllo €\"")
        << QByteArray("h\303\251llo \342\202\254", 10);
    // Pieces without a backslash are copied rather than decoded; both ways must agree.
    QTest::newRow("malformed byte, no escape")
        << QByteArray("'a\377b'")
        << QByteArray("a\357\277\275b", 5);
    QTest::newRow("malformed byte beside an escape")
        << QByteArray("'a\377\\tb'")
        << QByteArray("a\357\277\275\tb", 6);
    // The parts are 4, 5 and 5 bytes: plain, with an escape, and raw. In the raw piece the
    // backslash is kept and the CR behind it still becomes \n.
    QTest::newRow("plain and escaped pieces with line ends")
        << QByteArray("'''\r\n\303\251\r''' '''\\x41\r\n\303\251\r''' r'''\r\n\303\251\\\r'''")
        << QByteArray("\n\303\251\nA\n\303\251\n\n\303\251\134\n", 14);
}

void TestLexer::decode()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, value);
    // The range covers the whole source in byte offsets, with the end exclusive, so everything in
    // it must be string pieces or what may stand between them.
    const std::string decoded =
        decodeStringLiterals(view(source), 0, static_cast<std::uint32_t>(source.size()));
    QCOMPARE(QByteArray(decoded.data(), static_cast<int>(decoded.size())), value);
}

void TestLexer::docstring()
{
    // Two adjacent pieces form the docstring, so the test also covers joining and decoding: aA
    // from the first, b and a line end from the second.
    const QByteArray source("def f():\n    'a\\x41' \"\"\"b\n\"\"\"\n    return\n");
    Tree tree;
    tree.source = view(source);
    Node withDoc;
    withDoc.kind = NodeKind::FunctionDef;
    withDoc.docStart = static_cast<std::uint32_t>(source.indexOf('\''));
    // The end is exclusive, one behind the last quote; the range thus includes the quotes and both
    // pieces.
    withDoc.docEnd = static_cast<std::uint32_t>(source.lastIndexOf('"') + 1);
    Node withoutDoc;
    withoutDoc.kind = NodeKind::ClassDef;
    // Node 0 is a filler, which puts the two nodes under test at 1 and 2. The class keeps its
    // default offsets, and those must mean that there is no docstring.
    tree.nodes = {Node(), withDoc, withoutDoc};
    QCOMPARE(tree.docstring(tree.node(1)), std::optional<std::string>("aAb\n"));
    QVERIFY(!tree.docstring(tree.node(2)).has_value());
}

void TestLexer::identifierNormalisation()
{
    // Python folds identifiers with NFKC: the ligature and the mathematical letter become
    // plain letters.
    QCOMPARE(unicode::normalizeIdentifier("\xef\xac\x81x"), std::string("fix"));
    QCOMPARE(unicode::normalizeIdentifier("\xf0\x9d\x90\xb1"), std::string("x"));
    // An é that is already composed stays as it is; folding must not split it into a letter and an
    // accent.
    QCOMPARE(unicode::normalizeIdentifier("caf\xc3\xa9"), std::string("caf\xc3\xa9"));
}

void TestLexer::lineIndexColumns()
{
    // Byte offsets: a is 0, é 1-2, z 3, CRLF 4-5, b 6, CR 7, c 8, LF 9. CRLF is one line end and a
    // lone CR another, so three line ends give four lines, the last one empty.
    const LineIndex lines("a\xc3\xa9z\r\nb\rc\n");
    QCOMPARE(lines.lineCount(), 4u);
    QCOMPARE(lines.lineOf(3), 1u);
    QCOMPARE(lines.columnOf(3), 3u);  // 'z' after a two-byte character
    QCOMPARE(lines.lineOf(6), 2u);
    QCOMPARE(lines.lineOf(8), 3u);
    QCOMPARE(lines.columnOf(8), 1u);
}

// Supplies main() without creating an application object, so nothing in these tests may depend on
// one. The moc output must be included here because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_APPLESS_MAIN(TestLexer)
#include "test_lexer.moc"
