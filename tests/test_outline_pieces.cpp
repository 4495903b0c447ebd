// The outline kept in pieces: after every edit of a text, the same outline as the text
// analysed whole, errors included, where a piece boundary meets strings, brackets, joined
// lines, decorators and same-named definitions.

#include "compare/outline_pieces.h"
#include "outline_dump.h"

#include <QtTest>

using namespace analysis;

class TestOutlinePieces : public QObject {
    Q_OBJECT

private slots:
    void everyEditAsTheWholeText_data();
    void everyEditAsTheWholeText();
};

void TestOutlinePieces::everyEditAsTheWholeText_data()
{
    QTest::addColumn<QString>("text");
    const char *rows[][2] = {
        {"same names in several pieces",
         "class A:\n    x = 1\nclass A:\n    def m(self):\n        y = 2\n        return y\n"
         "def f():\n    pass\ndef f():\n    pass\nclass A:\n    def m(self):\n        pass\n"},
        {"a class line inside a string",
         "X = \"\"\"\nclass B:\n    def m(self):\n        pass\n\"\"\"\nclass C:\n"
         "    def m(self):\n        z = 'a\\\nclass D:'\n        return z\n"},
        {"decorators, one apart from its definition",
         "@a\n\n@b\ndef f():\n    pass\n@c(\n    1)\nclass D:\n    def m(self):\n"
         "        pass\n# note\n@d\n# note\ndef g():\n    q = 1\n"},
        {"joined lines and open brackets",
         "x = 1 + \\\n2\nclass A:\n    def m(self):\n        v = (\n1)\n        return v\n"
         "y = [\nclass_ for class_ in z]\ndef f():\n    w = 3\n"},
        {"async definitions and nesting",
         "async def f():\n    class Inner:\n        def m(self):\n            pass\n"
         "class A:\n    class B:\n        def m(self):\n            u = 1\n"
         "    async def n(self):\n        t = 2\n"},
        {"line ends other than LF (a form feed, a CR LF)",
         "class A:\n    def m(self):\n        pass\n\x0c\nclass B:\n    def m(self):\n"
         "        x = 1\r\nclass C:\n    def m(self):\n        y = 2\n"},
        {"a future import",
         "from __future__ import annotations\nclass A:\n    def m(self) -> A:\n"
         "        pass\nclass B:\n    pass\n"},
        {"a comment and a blank line between pieces",
         "import os\n\n\nclass A:\n    def m(self):\n        self.a = 1\n\n# end of A\n\n"
         "class B(A):\n    def m(self):\n        self.b = 2\n"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[1]);
}

// Each edit of the text (a line break after each line, each character removed) in turn,
// through one outliner, so that its kept pieces meet every kind of change, unfinished
// strings and brackets among them.
void TestOutlinePieces::everyEditAsTheWholeText()
{
    QFETCH(QString, text);
    QStringList edits{text};
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            edits << QString(text).insert(i + 1, QLatin1Char('\n'));
        edits << QString(text).remove(i, 1);
    }
    edits << text;
    for (const Filing filing : {Filing::ByDepth, Filing::ByNesting}) {
        PiecewiseOutliner outliner;
        for (const QString &edit : edits) {
            const QString expected = dumpOutline(outlineStructure(edit, filing));
            const QString actual = dumpOutline(outliner.outline(edit, filing));
            if (actual != expected) {
                qWarning().noquote() << "text:\n" << edit;
                const auto difference = firstDifference(actual, expected);
                QCOMPARE(difference.first, difference.second);
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestOutlinePieces)

#include "test_outline_pieces.moc"
