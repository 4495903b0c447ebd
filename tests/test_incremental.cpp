// The incremental parse against the whole parses of the same text: edits where a re-used
// statement could attach to the one before it, texts that stop parsing and parse again,
// errors that name a line below the edit; random edits of a small text; and that an edit of
// a long text parses only around the edit.

#include "incremental_edits.h"

#include <QtTest>

using incremental::Edit;

// Checks the incremental parser in three ways: a fixed table of edits, long chains of random ones,
// and one long text where the amount of parsing is measured. Each starts with reset on a whole
// text, then hands update the new text together with the edit that leads to it, so every update
// builds on the state the last one left. The helper mismatch gives an empty text when all is well,
// and otherwise a description of the problem. The last test covers editBetween by itself, since
// the table relies on it to work out its edits.
class TestIncremental : public QObject {
    Q_OBJECT

private slots:
    void edits_data();
    void edits();
    void randomEdits();
    void parsesAroundTheEdit();
    void editBetweenTexts();
};

// Only the two texts are stored, because edits derives the edit itself. In the first row that is
// offset 15, nothing removed, one byte inserted: the annotated name lse turns into the else of the
// if above it, though the edit lies wholly below that statement.
void TestIncremental::edits_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Each row: a text, and the text after one edit (found by their common start and end).
    QTest::newRow("name becomes else")
        << QByteArray("if x:\n    pass\nlse: int\ny = 2\n")
        << QByteArray("if x:\n    pass\nelse: int\ny = 2\n");
    // Common start and end give offset 17, 4 bytes removed, 15 inserted. The edit begins two bytes
    // into the word, yet what was a separate call becomes a branch of the if above.
    QTest::newRow("elif made inside the word")
        << QByteArray("if a:\n    pass\nelf(b)\nz = 1\n")
        << QByteArray("if a:\n    pass\nelif(b):\n    pass\nz = 1\n");
    // Losing one letter leaves the try without a handler, so the text stops parsing; the way back
    // has to recover from that.
    QTest::newRow("except removed") << QByteArray("try:\n    f()\nexcept E:\n    pass\nx = 1\n")
                                    << QByteArray("try:\n    f()\nxcept E:\n    pass\nx = 1\n");
    // Four spaces at offset 19 move y = 2 into the body of f, a statement that ended before the
    // edit.
    QTest::newRow("line indented into the block above")
        << QByteArray("def f():\n    x = 1\ny = 2\nz = 3\n")
        << QByteArray("def f():\n    x = 1\n    y = 2\nz = 3\n");
    // The statement starts at its first decorator, two lines above the edited name.
    QTest::newRow("decorated definition renamed")
        << QByteArray("x = 0\n@dec\n@dec2(1)\ndef f():\n    pass\ny = 1\n")
        << QByteArray("x = 0\n@dec\n@dec2(1)\ndef fg():\n    pass\ny = 1\n");
    // With def broken, the decorator has no definition to belong to.
    QTest::newRow("decorator left alone")
        << QByteArray("x = 0\n@dec\ndef f():\n    pass\ny = 1\n")
        << QByteArray("x = 0\n@dec\ndf f():\n    pass\ny = 1\n");
    QTest::newRow("statements joined by ;")
        << QByteArray("x = 1; y = 2\nz = 3; w = 4\nv = 5\n")
        << QByteArray("x = 1; y = 2\nz = 35; w = 4\nv = 5\n");
    // Removing the line break at offset 5 leaves 1y, which is no longer two statements.
    QTest::newRow("line joined") << QByteArray("x = 1\ny = 2\nz = 3\n")
                                 << QByteArray("x = 1y = 2\nz = 3\n");
    QTest::newRow("module docstring edited")
        << QByteArray("\"\"\"Doc.\"\"\"\nx = 1\ny = 2\n")
        << QByteArray("\"\"\"Docs.\"\"\"\nx = 1\ny = 2\n");
    // The string's own bytes stay the same; it becomes the docstring only because the 6 bytes
    // before it go.
    QTest::newRow("module docstring made") << QByteArray("x = 1\n\"doc\"\ny = 2\n")
                                           << QByteArray("\"doc\"\ny = 2\n");
    // Without its closing quotes the first string runs on to the opening quotes of the second, so
    // strings and code swap places all the way down.
    QTest::newRow("triple quote opened")
        << QByteArray("def f():\n    '''A.'''\n\nx = 1\n\ndef g():\n    '''B.'''\n")
        << QByteArray("def f():\n    '''A.\n\nx = 1\n\ndef g():\n    '''B.'''\n");
    // Inside an open bracket a line break does not end a statement, so x = f(1 takes in the lines
    // below until class cannot fit.
    QTest::newRow("bracket opened") << QByteArray("x = f(1)\ny = [2]\nclass C:\n    z = 3\n")
                                    << QByteArray("x = f(1\ny = [2]\nclass C:\n    z = 3\n");
    QTest::newRow("bracket closed") << QByteArray("x = f(1\ny = [2]\nclass C:\n    z = 3\n")
                                    << QByteArray("x = f(1)\ny = [2]\nclass C:\n    z = 3\n");
    // The backslash joins y = 3 to the line above, although none of its own bytes change.
    QTest::newRow("backslash before a statement")
        << QByteArray("x = 1 + \\\n2\ny = 3\nz = 4\n")
        << QByteArray("x = 1 + \\\n2 \\\ny = 3\nz = 4\n");
    QTest::newRow("CR LF line ends") << QByteArray("x = 1\r\ny = 2\r\nz = 3\r\n")
                                     << QByteArray("x = 1\r\ny = 22\r\nz = 3\r\n");
    QTest::newRow("lone CR line ends") << QByteArray("x = 1\ry = 2\rz = 3\r")
                                       << QByteArray("x = 1\ry = 2\r\rz = 3\r");
    // The a lands at offset 13, between CR and LF: one line break becomes two, with a new line
    // between them.
    QTest::newRow("CR LF split") << QByteArray("x = 1\r\ny = 2\r\nz = 3\r\n")
                                 << QByteArray("x = 1\r\ny = 2\ra\nz = 3\r\n");
    QTest::newRow("error naming a line below the edit")
        << QByteArray("x = 1\ny = 2\nif z:\nw = 3\n")
        << QByteArray("x = 1\n\ny = 2\nif z:\nw = 3\n");
    // Here the line numbers stay and only the offsets below the edit shift by one.
    QTest::newRow("unclosed bracket below the edit")
        << QByteArray("x = 1\ny = 2\nz = (\nw = 3\n")
        << QByteArray("x = 1\nyy = 2\nz = (\nw = 3\n");
    QTest::newRow("text emptied") << QByteArray("x = 1\n") << QByteArray("");
    QTest::newRow("text from nothing") << QByteArray("") << QByteArray("class C:\n    pass\n");
    QTest::newRow("comments only") << QByteArray("# a\n\n# b\n") << QByteArray("# a\nx\n# b\n");
    QTest::newRow("no final line break") << QByteArray("x = 1\ny = 2")
                                         << QByteArray("x = 1\ny = 2 +");
    QTest::newRow("first statement indented")
        << QByteArray("x = 1\ny = 2\n") << QByteArray(" x = 1\ny = 2\n");
    // The octal escape ends after three digits, so the 2 is a character of its own. The explicit
    // length of 13 is needed because the constructor would otherwise stop at the null byte, after
    // 10 bytes.
    QTest::newRow("null byte") << QByteArray("x = 1\ny = 2\n")
                               << QByteArray("x = 1\ny = \0002\n", 13);
}

// One parse object goes through all three states, so the way back starts from what the first
// update left rather than from a new reset. That makes each row test its edit in both directions.
void TestIncremental::edits()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const std::string old = before.toStdString();
    const std::string text = after.toStdString();
    py::IncrementalParse parse;
    parse.reset(old);
    QCOMPARE(incremental::mismatch(parse), QString());
    parse.update(text, py::editBetween(old, text));
    QCOMPARE(incremental::mismatch(parse), QString());
    // And back.
    parse.update(old, py::editBetween(text, old));
    QCOMPARE(incremental::mismatch(parse), QString());
}

void TestIncremental::randomEdits()
{
    // Every kind of top-level statement and the ways they continue one another.
    const std::string base =
        "\"\"\"Module.\"\"\"\nimport os\nfrom a import (b,\n    c)\n\n@dec\nclass C(B):\n"
        "    '''Doc.'''\n    x = 1\n\n    def m(self, a=(1,\n2)):\n        self.y = a\n"
        "        return [i for i in a]\n\nif x:\n    pass\nelif y:\n    pass\nelse:\n"
        "    z = 1\ntry:\n    f()\nexcept E as e:\n    g()\nfinally:\n    h()\n"
        "for i in r:\n    pass\nelse:\n    pass\nwhile 1: break\nwith a as b, c: d = 1\n"
        "async def co():\n    await x\nx = 1; y = 2\ns = '''a\nb'''\nt = f\"{x!r}\"\n"
        "def g():\n    global q\n    q = 3\n# end\n";
    // A fixed seed makes a failure repeatable. Any added or removed draw from this generator
    // changes all the edits after it.
    QRandomGenerator random(35);
    for (int run = 0; run < 60; ++run) {
        std::string text = base;
        py::IncrementalParse parse;
        parse.reset(text);
        for (int step = 0; step < 40; ++step) {
            const Edit edit = incremental::randomEdit(text, random);
            // apply changes text in place and returns the edit in the form update takes. Both
            // arguments are evaluated before the call, in no fixed order, so update must see text
            // through a reference to read the edited bytes.
            parse.update(text, incremental::apply(text, edit));
            // Some edits go unchecked: the check settles the pieces' deferred moves, which
            // must also come right after several edits.
            if (random.bounded(3) == 0)
                continue;
            QString problem = incremental::mismatch(parse);
            // About a third of the steps go unchecked, a third are checked and kept, and a third
            // are checked, undone and checked again. Kept edits pile up, so later steps work on
            // ever more broken text.
            if (problem.isEmpty() && random.bounded(2) == 0) {
                parse.update(text, incremental::apply(text, edit.undo()));
                problem = incremental::mismatch(parse);
            }
            if (!problem.isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1\nafter run %2 step %3 on:\n%4")
                                     .arg(problem)
                                     .arg(run)
                                     .arg(step)
                                     .arg(QString::fromStdString(text))));
        }
    }
}

// Limits how much is parsed, which a comparison of results cannot show: parsing everything again
// would give the right answer too.
void TestIncremental::parsesAroundTheEdit()
{
    std::string text;
    for (int k = 0; k < 500; ++k)
        text += "def f" + std::to_string(k) + "(a, b):\n    x = a + b\n    return x\n\n";
    py::IncrementalParse parse;
    parse.reset(text);
    QCOMPARE(parse.pieces().size(), std::size_t(500));
    // Searching from the middle finds the body of f251, far from both ends of a text of 21890
    // bytes.
    const std::size_t at = text.find("x = a", text.size() / 2);
    std::string edited = text;
    edited.insert(at + 1, "y");
    parse.update(edited, py::TextEdit{static_cast<std::uint32_t>(at + 1), 0, 1});
    QCOMPARE(incremental::mismatch(parse), QString());
    // The piece before and the one holding the edit.
    QVERIFY2(parse.lastChange().parsedBytes < 200,
             qPrintable(QString::number(parse.lastChange().parsedBytes)));
    QCOMPARE(parse.lastChange().count, std::size_t(2));
    QCOMPARE(parse.pieces().size(), std::size_t(500));

    // A bracket left open runs to the end; closed again, it is back to a few pieces.
    std::string open = edited;
    open.insert(at, "(");
    parse.update(open, py::TextEdit{static_cast<std::uint32_t>(at), 0, 1});
    QCOMPARE(incremental::mismatch(parse), QString());
    QVERIFY(parse.hasTail());
    // Removing the bracket gives the edited text again, so the tail has to be split back into
    // pieces.
    parse.update(edited, py::TextEdit{static_cast<std::uint32_t>(at), 1, 0});
    QCOMPARE(incremental::mismatch(parse), QString());
    QVERIFY(!parse.hasTail());

    // An error far below: edits above it within a line keep its tail.
    std::string broken = text + "if x:\ny = 1\n";
    parse.reset(broken);
    // Offset 10 is the parameter b of f0, which becomes zb. The line still parses and no line
    // number changes, so the broken if at the end need not be parsed again.
    broken.insert(10, "z");
    parse.update(broken, py::TextEdit{10, 0, 1});
    QCOMPARE(incremental::mismatch(parse), QString());
    QVERIFY(parse.lastChange().parsedBytes < 200);
}

void TestIncremental::editBetweenTexts()
{
    // Gives start, removed and inserted as one text, so a failing comparison shows all three
    // numbers.
    const auto edit = [](const char *a, const char *b) {
        const py::TextEdit e = py::editBetween(a, b);
        return QStringLiteral("%1 %2 %3").arg(e.start).arg(e.removed).arg(e.inserted);
    };
    // For equal texts the common start takes everything, which puts the empty edit at the end, not
    // at 0.
    QCOMPARE(edit("abc", "abc"), QStringLiteral("3 0 0"));
    QCOMPARE(edit("abc", "abxc"), QStringLiteral("2 0 1"));
    // The common start already uses both bytes of the shorter text. Counting a common end as well
    // would use them twice and make the lengths negative.
    QCOMPARE(edit("aaa", "aa"), QStringLiteral("2 1 0"));
    QCOMPARE(edit("abc", "xyz"), QStringLiteral("0 3 3"));
    QCOMPARE(edit("", "ab"), QStringLiteral("0 0 2"));
    // Long texts, compared block by block: a change in the middle, and a text grown by a
    // character it is made of, where start and end must not overlap.
    std::string long1(10000, 'a');
    std::string long2 = long1;
    long2[5000] = 'b';
    // 5000 bytes match from the start and 4999 from the end, leaving just the changed one.
    QCOMPARE(edit(long1.c_str(), long2.c_str()), QStringLiteral("5000 1 1"));
    QCOMPARE(edit(long1.c_str(), (long1 + "a").c_str()), QStringLiteral("10000 0 1"));
    QCOMPARE(edit((long1 + "a").c_str(), long1.c_str()), QStringLiteral("10000 1 0"));
}

QTEST_APPLESS_MAIN(TestIncremental)

#include "test_incremental.moc"
