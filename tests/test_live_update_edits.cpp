// Live Update after a run of edits shows what a fresh load of the same text shows: every row
// of the result tree (its columns, check state, expansion, selection, and the text its
// "View Code" button shows) in a window that followed the edits one by one, against a new
// window that loaded the final text. The edits are those a user makes, through the editor's
// document and the Undo button, many of them leaving a text that does not parse.

#include "incremental_edits.h"
#include "oracle_required.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>

namespace {

const QString kOpenCaption = QStringLiteral("Select Python file");
const QString kOpenFilter = QStringLiteral("Python Files (*.py)");

const char kFixture[] =
    "\"\"\"Module.\"\"\"\nimport os\n\nLIMIT = 10\n\n\ndef helper(a, b):\n"
    "    total = a + b\n    return total\n\n\nclass Shape:\n    \"\"\"A shape.\"\"\"\n"
    "    sides = 0\n\n    def __init__(self, name):\n        self.name = name\n"
    "        count = 1\n\n    def area(self):\n        result = 0\n        return result\n\n"
    "    class Meta:\n        kind = 'meta'\n\n        def describe(self):\n"
    "            text = 'x'\n            return text\n\n\ndef module_level():\n"
    "    value = 2\n\n\nclass Square(Shape):\n    def area(self):\n"
    "        side = self.side\n        return side * side\n\n    async def later(self):\n"
    "        pending = True\n";

// Every row of the tree, depth first, each with what a user can see or reach of it.
QStringList rows(ResultTree *tree)
{
    QStringList out;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        QStringList columns;
        for (int c = 0; c < 4; ++c)
            columns << item->text(c);
        out << QStringLiteral("%1%2 check=%3 expanded=%4 selected=%5 hidden=%6 code=%7")
                   .arg(QString(depth * 2, QLatin1Char(' ')), columns.join(QLatin1Char('|')))
                   .arg(item->data(0, Qt::CheckStateRole).toString())
                   .arg(item->isExpanded())
                   .arg(item->isSelected())
                   .arg(item->isHidden())
                   .arg(item->data(ResultTree::ViewCodeColumn, ResultTree::ViewCodeTextRole)
                            .toString());
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

}  // namespace

class TestLiveUpdateEdits : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(openWindow()); }
    void cleanup() { QVERIFY(closeWindow()); }
    void sameAsAFreshLoad_data();
    void sameAsAFreshLoad();

private:
    // The rows a new window shows after loading `text`.
    QStringList freshRows(const QString &text, bool outlineWithErrors);
    QString load(MainWindow *into, FakeDialogs *answering, const QString &name,
                 const QString &text);

    QTemporaryDir dir;
};

QString TestLiveUpdateEdits::load(MainWindow *into, FakeDialogs *answering, const QString &name,
                                  const QString &text)
{
    const QString path = writeFixtureFile(dir.filePath(name), text.toUtf8());
    answering->expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    into->selectFileButton->click();
    return path;
}

QStringList TestLiveUpdateEdits::freshRows(const QString &text, bool outlineWithErrors)
{
    FakeDialogs freshDialogs;
    MainWindow fresh(&freshDialogs);
    fresh.show();
    fresh.outlineWithErrorsAction->setChecked(outlineWithErrors);
    load(&fresh, &freshDialogs, QStringLiteral("fresh.py"), text);
    QStringList result = rows(fresh.resultTree);
    if (!freshDialogs.allAnswered())
        result << QStringLiteral("(the fresh window asked no file)");
    return result;
}

void TestLiveUpdateEdits::sameAsAFreshLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("outlineWithErrors");
    QTest::newRow("fixture") << QString() << false;
    QTest::newRow("fixture, outline with errors") << QString() << true;
    QTest::newRow("argparse.py") << QStringLiteral("/usr/lib/python3.11/argparse.py") << false;
    QTest::newRow("argparse.py, outline with errors")
        << QStringLiteral("/usr/lib/python3.11/argparse.py") << true;
}

void TestLiveUpdateEdits::sameAsAFreshLoad()
{
    QFETCH(QString, path);
    QFETCH(bool, outlineWithErrors);
    QVERIFY(dir.isValid());
    QString text = QString::fromUtf8(kFixture);
    if (!path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            SKIP_OR_FAIL("no Python standard library here");
        text = QString::fromUtf8(file.readAll());
    }
    load(window, dialogs, QStringLiteral("edited.py"), text);
    window->outlineWithErrorsAction->setChecked(outlineWithErrors);
    window->liveUpdateCheckBox->click();
    QVERIFY(window->liveUpdateCheckBox->isChecked());

    QRandomGenerator random(35);
    QTextDocument *document = window->masterCodeTextEdit->document();
    int compared = 0;
    for (int step = 0; step < 30; ++step) {
        // The edits of the parse's tests, made in the editor's text as a user makes them;
        // now and then one undone with the Undo button.
        const std::string current = window->masterCodeTextEdit->toPlainText().toStdString();
        const incremental::Edit edit = incremental::randomEdit(current, random);
        const QString before = QString::fromUtf8(current.data(), int(edit.start));
        QTextCursor cursor(document);
        cursor.setPosition(before.size());
        cursor.setPosition(before.size() + QString::fromStdString(edit.removed).size(),
                           QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromStdString(edit.inserted));
        if (random.bounded(3) == 0)
            window->undoButton->click();

        // Without the outline of code with errors the tree keeps the last text that
        // parsed, which a fresh load cannot show: an edit that breaks the text is undone.
        if (!outlineWithErrors
            && analysis::analyzeCode(window->masterCodeTextEdit->toPlainText()).error)
            window->undoButton->click();
        const QString text = window->masterCodeTextEdit->toPlainText();
        if (!outlineWithErrors && analysis::analyzeCode(text).error)
            continue;
        const QStringList actual = rows(window->resultTree);
        const QStringList expected = freshRows(text, outlineWithErrors);
        for (int i = 0; i < std::min(actual.size(), expected.size()); ++i) {
            if (actual[i] != expected[i]) {
                qWarning() << "after step" << step;
                QCOMPARE(actual[i], expected[i]);
            }
        }
        QCOMPARE(actual.size(), expected.size());
        ++compared;
    }
    QVERIFY(compared >= 5);
}

QTEST_MAIN(TestLiveUpdateEdits)

#include "test_live_update_edits.moc"
