// Line-at-a-time tokens for colouring: each line lexed on its own from the state the lines
// before left, against what the whole-text lexer sees.

#include "python/lexer.h"
#include "python/line_tokens.h"
#include "oracle_required.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace py;

namespace {

// The view borrows the bytes, so the array has to outlive whatever reads through it: render() and
// wholeTextAgreement() keep the source or the split lines alive while a lexer works on them.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString kindName(PieceKind kind)
{
    switch (kind) {
    case PieceKind::Keyword: return "kw";
    case PieceKind::Constant: return "const";
    case PieceKind::Definition: return "def";
    case PieceKind::Decorator: return "deco";
    case PieceKind::String: return "str";
    case PieceKind::FieldDelimiter: return "field";
    case PieceKind::FieldExpression: return "expr";
    case PieceKind::Number: return "num";
    case PieceKind::Comment: return "comment";
    }
    // Reached only by a value that matches no case above; the visible "?" then makes the
    // comparison fail instead of passing unnoticed.
    return "?";
}

// The pieces of each line as "kind(text)", as they show when later pieces lie over earlier
// ones, runs of one kind merged, and "refused(text)" for the part of a line that did not
// tokenize; lines joined by " | ".
QString render(const QByteArray &source)
{
    LineLexer lexer;
    LineState state;
    std::vector<LinePiece> pieces;
    QStringList lines;
    for (const QByteArray &line : source.split('\n')) {
        std::uint32_t refused = 0;
        // The returned state is the sole link between lines, so lines must be fed in order,
        // starting from a default state. The pieces vector is not cleared here: the loop relies on
        // tokenize() leaving just this line's pieces in it.
        state = lexer.tokenize(view(line), state, pieces, &refused);
        // One slot per byte, with -1 for bytes that no piece covers. Painting the pieces in order
        // lets a later one overwrite an earlier one, as field pieces do over the f-string that
        // holds them.
        std::vector<int> kinds(static_cast<std::size_t>(line.size()), -1);
        for (const LinePiece &piece : pieces)
            std::fill(kinds.begin() + piece.start, kinds.begin() + piece.end,
                      static_cast<int>(piece.kind));
        QStringList out;
        // Offsets are bytes, so the line is cut as UTF-8 first and decoded afterwards. The loop
        // has no step of its own because i jumps to the end of each run; uncovered runs are
        // skipped.
        for (int i = 0; i < line.size();) {
            int end = i + 1;
            while (end < line.size() && kinds[end] == kinds[i])
                ++end;
            if (kinds[i] >= 0)
                out << kindName(static_cast<PieceKind>(kinds[i])) + "("
                        + QString::fromUtf8(line.mid(i, end - i)) + ")";
            i = end;
        }
        // A refused offset equal to the line's length means the whole line tokenized; a smaller
        // one is where lexing stopped.
        if (refused < static_cast<std::uint32_t>(line.size()))
            out << "refused(" + QString::fromUtf8(line.mid(refused)) + ")";
        // A line without pieces still adds an empty entry, which keeps line positions visible: two
        // such lines before a decorator give " |  | deco(@c)".
        lines << out.join(' ');
    }
    return lines.join(" | ");
}

}  // namespace

// Qt Test runs pieces() once for each row of pieces_data(). Those rows pin exact output for small
// sources, while wholeTextAgreement() uses the whole-text lexer as the reference on real files.
class TestLineTokens : public QObject {
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void statePacking();
    void wholeTextAgreement();
};

void TestLineTokens::pieces_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("keywords") << QByteArray("if x and not y: pass")
                              << "kw(if) kw(and) kw(not) kw(pass)";
    QTest::newRow("constants") << QByteArray("x = True or None is False")
                               << "const(True) kw(or) const(None) kw(is) const(False)";
    QTest::newRow("async and await are keywords in 3.8")
        << QByteArray("async def f(): await g()") << "kw(async) kw(def) def(f) kw(await)";
    QTest::newRow("later soft keywords are names")
        << QByteArray("match = case = _ = print") << "";
    QTest::newRow("def and class names")
        << QByteArray("class A(B): def run(self, x=None): return lambda: 1")
        << "kw(class) def(A) kw(def) def(run) const(None) kw(return) kw(lambda) num(1)";
    QTest::newRow("decorator with dotted name and call")
        << QByteArray("  @a.b.c(1, d)") << "deco(@a.b.c) num(1)";
    QTest::newRow("matrix product is no decorator") << QByteArray("x = a @ b.c") << "";
    QTest::newRow("string prefixes")
        << QByteArray("b'x' rb\"y\" Rb'z' u'w' F\"v\" BR\"t\" r'\\'' ''")
        << "str(b'x') str(rb\"y\") str(Rb'z') str(u'w') str(F\"v\") str(BR\"t\") str(r'\\'') "
           "str('')";
    // The letters ub form no valid prefix, so they read as a plain name and the string begins at
    // its quote.
    QTest::newRow("not a prefix") << QByteArray("ub'x'") << "str('x')";
    // In "1if" the number ends where the keyword begins, so both pieces are expected without a
    // space between them.
    QTest::newRow("numbers")
        << QByteArray("0x1F + 1_000 + 3.14e-2 + 2j + .5 + 0o7 + 1if x else 2")
        << "num(0x1F) num(1_000) num(3.14e-2) num(2j) num(.5) num(0o7) num(1) kw(if) "
           "kw(else) num(2)";
    QTest::newRow("comment after code") << QByteArray("x = '#' + 1  # note")
                                        << "str('#') num(1) comment(# note)";
    QTest::newRow("comment line") << QByteArray("    # only") << "comment(# only)";
    QTest::newRow("string over three lines")
        << QByteArray("s = \"\"\"a\nb # c\nc\"\"\" + x  # d")
        << "str(\"\"\"a) | str(b # c) | str(c\"\"\") comment(# d)";
    // The closing quotes on the first line end the string, so the ''' on the third line opens a
    // new one, which is still open when the source ends.
    QTest::newRow("triple string closed early")
        << QByteArray("s = '''a'''\nb # c\nc'''")
        << "str('''a''') | comment(# c) | str(''')";
    QTest::newRow("backslash continues a short string")
        << QByteArray("s = 'ab\\\ncd' + 1") << "str('ab\\) | str(cd') num(1)";
    // The refusal runs from the opening quote to the line's end and does not leak: the next line
    // is lexed as ordinary code.
    QTest::newRow("unterminated short string")
        << QByteArray("s = 'abc\nx = 1") << "refused('abc) | num(1)";
    QTest::newRow("escaped backslash at the end does not continue")
        << QByteArray("s = 'ab\\\\\nx") << "refused('ab\\\\) | ";
    // The } on the second line meets an open ( and is refused along with the rest of that line,
    // comment included. The last two lines show brackets of two kinds closing properly across a
    // line end.
    QTest::newRow("brackets over lines")
        << QByteArray("x = (1,\n     [2]}  # no\ny = {3: (\n 4)}  # c")
        << "num(1) | num(2) refused(}  # no) | num(3) | num(4) comment(# c)";
    QTest::newRow("comment inside brackets")
        << QByteArray("f(1,  # one\n  2)") << "num(1) comment(# one) | num(2)";
    // The $ gets no piece yet does not stop the line, since the 2 after it is still coloured; the
    // euro sign refuses everything from there on. The next line starts normally.
    QTest::newRow("untokenizable tail")
        << QByteArray("x = 1 $ 2 \xe2\x82\xac if True  # c\ny = None")
        << "num(1) num(2) refused(\xe2\x82\xac if True  # c) | const(None)";
    QTest::newRow("backslash continuation is no statement start")
        << QByteArray("x = a \\\n  @b\n@c") << " |  | deco(@c)";
    // Neighbouring pieces of one kind merge in render(), so "!r:>{" joins the conversion, the
    // format spec and the nested opening brace, and "}}" closes both fields. The doubled braces
    // around b are escapes and stay string text.
    QTest::newRow("f-string fields")
        << QByteArray("f\"a{x!r:>{w}} {{b}} {y + 1}\"")
        << "str(f\"a) field({) expr(x) field(!r:>{) expr(w) field(}}) str( {{b}} ) "
           "field({) expr(y + ) num(1) field(}) str(\")";
    // The ! of != must not be taken for the start of a conversion such as !r, which would end the
    // expression early.
    QTest::newRow("f-string field with strings, keywords and !=")
        << QByteArray("rf'{d[\"k\"] if a != b else None}'")
        << "str(rf') field({) expr(d[) str(\"k\") expr(] ) kw(if) expr( a != b ) kw(else) "
           "expr( ) const(None) field(}) str(')";
    QTest::newRow("named character is no field")
        << QByteArray("f\"\\N{EM DASH}{x}\"") << "str(f\"\\N{EM DASH}) field({) expr(x) "
                                                "field(}) str(\")";
    QTest::newRow("f-string field over lines")
        << QByteArray("f'''a{x +\n1:>4}b'''")
        << "str(f'''a) field({) expr(x +) | num(1) field(:>4}) str(b''')";
    QTest::newRow("bytes and plain strings have no fields")
        << QByteArray("'{x}' b'{y}'") << "str('{x}') str(b'{y}')";
}

void TestLineTokens::pieces()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QCOMPARE(render(source), expected);
}

void TestLineTokens::statePacking()
{
    LineState s;
    QCOMPARE(s.pack(), 0);
    s.string = LineState::String::TripleDouble;
    s.format = true;
    s.raw = true;
    s.field = LineState::Field::NestedExpression;
    s.fieldDepth = 3;
    s.continued = true;
    s.bracketCount = LineState::kMaxBrackets;
    s.bracketKinds = 0xFFFF;
    QVERIFY(s.pack() >= 0);
    QVERIFY(LineState::unpack(s.pack()) == s);
    // Because -1 stands for a missing state, pack() must never return a negative number, which is
    // what the check on the full state guards.
    QCOMPARE(LineState::unpack(-1).pack(), 0);  // "no state yet" reads as a file's start

    // More brackets than the state keeps kinds of: the count survives, the innermost kinds
    // still match their closers.
    QByteArray deep = "x = " + QByteArray(12, '(') + "[\n1]" + QByteArray(12, ')') + " # c";
    // Thirteen brackets are open at the line end. The ] and seven ) find their kinds, eight in
    // all; the remaining five ) have no kind left to match and are refused with the comment.
    QCOMPARE(render(deep), QString(" | num(1) refused())))) # c)"));
    QByteArray shallow = "x = " + QByteArray(6, '(') + "[\n1]" + QByteArray(6, ')') + " # c";
    // Seven open brackets fit within the eight kinds kept, so all closers match and the comment is
    // reached.
    QCOMPARE(render(shallow), QString(" | num(1) comment(# c)"));
}

// Over real files, line by line: every keyword, number and string piece is where the
// whole-text lexer puts the token, cut at line ends.
void TestLineTokens::wholeTextAgreement()
{
    const QDir dir("/usr/lib/python3.11");
    QStringList names = dir.entryList({"*.py"}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        SKIP_OR_FAIL("no Python standard library here");
    // The test suite's modules that exercise the lexer hardest, where installed.
    for (const char *name : {"test/test_fstring.py", "test/test_grammar.py",
                             "test/test_tokenize.py", "test/test_string_literals.py"}) {
        // entryList() does not descend into subdirectories, so these modules have to be added by
        // relative path.
        if (dir.exists(name))
            names << name;
    }
    int compared = 0;
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray source = file.readAll();
        // Lines are split at LF alone, so a CR would stay inside its line, and a byte order mark
        // would become part of the first one.
        if (source.contains('\r') || source.startsWith("\xef\xbb\xbf"))
            continue;
        Lexer whole(view(source));
        QStringList expected;
        bool failed = false;
        std::vector<std::uint32_t> lineStarts{0};
        for (int i = 0; i < source.size(); ++i) {
            if (source[i] == '\n')
                lineStarts.push_back(static_cast<std::uint32_t>(i + 1));
        }
        const auto lineOf = [&](std::uint32_t offset) {
            return static_cast<int>(std::upper_bound(lineStarts.begin(), lineStarts.end(),
                                                     offset) - lineStarts.begin()) - 1;
        };
        for (;;) {
            const Token t = whole.next();
            if (t.kind == TokenKind::Error) {
                failed = true;
                break;
            }
            if (t.kind == TokenKind::EndOfFile)
                break;
            QString kind;
            if (t.kind == TokenKind::Number)
                kind = "num";
            else if (t.kind == TokenKind::String)
                kind = "str";
            else if (t.kind == TokenKind::Name && t.keyword != Keyword::None)
                kind = kindName(t.keyword == Keyword::True_ || t.keyword == Keyword::False_
                                        || t.keyword == Keyword::None_
                                    ? PieceKind::Constant
                                    : PieceKind::Keyword);
            else
                continue;
            // One piece per line the token touches.
            for (int line = lineOf(t.start); line <= lineOf(t.end - 1); ++line) {
                // Offsets become relative to the line, and the end is cut before the LF. A string
                // over bytes 4 to 14 with line starts 0 and 9 gives 4-8 on the first line and 0-5
                // on the second. Blank lines inside a string give an empty range and are dropped.
                const std::uint32_t lineStart = lineStarts[static_cast<std::size_t>(line)];
                const std::uint32_t start = std::max(t.start, lineStart) - lineStart;
                std::uint32_t end = t.end - lineStart;
                if (static_cast<std::size_t>(line + 1) < lineStarts.size())
                    end = std::min(end, lineStarts[static_cast<std::size_t>(line + 1)] - 1
                                            - lineStart);
                if (start < end)
                    expected << QString("%1:%2-%3 %4").arg(line + 1).arg(start).arg(end).arg(kind);
            }
        }
        // A file the whole-text lexer rejects offers no reference to compare with.
        if (failed)
            continue;

        QStringList actual;
        LineLexer lexer;
        LineState state;
        std::vector<LinePiece> pieces;
        const QList<QByteArray> lines = source.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            std::uint32_t refused = 0;
            state = lexer.tokenize(view(lines[i]), state, pieces, &refused);
            QVERIFY2(refused == static_cast<std::uint32_t>(lines[i].size()),
                     qPrintable(QString("%1:%2 refused").arg(name).arg(i + 1)));
            std::uint32_t stringEnd = 0;  // field pieces lie inside strings: not compared
            for (const LinePiece &piece : pieces) {
                // This depends on a string's piece coming before the field pieces inside it. The
                // whole-text side has a single token for the entire f-string, so keywords and
                // numbers within its fields have no counterpart.
                if (piece.start < stringEnd)
                    continue;
                if (piece.kind == PieceKind::String)
                    stringEnd = piece.end;
                if (piece.kind != PieceKind::Keyword && piece.kind != PieceKind::Constant
                    && piece.kind != PieceKind::Number && piece.kind != PieceKind::String)
                    continue;
                actual << QString("%1:%2-%3 %4")
                              .arg(i + 1)
                              .arg(piece.start)
                              .arg(piece.end)
                              .arg(kindName(piece.kind));
            }
        }
        // Stops at the first difference, which names the spot; the size check afterwards catches
        // one list merely being longer than the other.
        for (int i = 0; i < std::min(expected.size(), actual.size()); ++i) {
            if (expected[i] != actual[i])
                QFAIL(qPrintable(QString("%1: whole text %2, by lines %3")
                                     .arg(name, expected[i], actual[i])));
        }
        QCOMPARE(actual.size(), expected.size());
        ++compared;
    }
    // Without this, the test would pass even if every file had been skipped.
    QVERIFY(compared > 0);
}

QTEST_APPLESS_MAIN(TestLineTokens)
#include "test_line_tokens.moc"
