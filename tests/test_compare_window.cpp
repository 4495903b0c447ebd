// The code compare window: its layout, two independent loads, a cancelled dialog, files
// that cannot be read, and the differences shown while "Show Differences" is checked.

#include "code_windows/diff_window.h"
#include "code_windows/differences_view.h"
#include "fake_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

namespace {

const QString kOpenCaption = QStringLiteral("Select File");
const QString kOpenFilter = QStringLiteral("Python Files (*.py);;All Files (*)");

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A click on the box itself (the widget spans the window; its middle may be empty).
void clickCheckBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// The lines a field's marks cover, one entry per run of marked lines: "FIRST-LAST kind",
// lines from 1.
QStringList describeMarks(const QTextEdit *edit)
{
    const auto *view = edit->parentWidget()->findChild<DifferencesView *>();
    const int lines = edit->document()->blockCount();
    std::vector<QString> kindOfLine(static_cast<size_t>(lines));
    for (const DifferencesView::MarkRun &run : view->marks(edit)) {
        QString kind = QStringLiteral("unknown kind");
        if (run.kind == analysis::LineChangeKind::Added)
            kind = QStringLiteral("added");
        else if (run.kind == analysis::LineChangeKind::Removed)
            kind = QStringLiteral("removed");
        else if (run.kind == analysis::LineChangeKind::Changed)
            kind = QStringLiteral("changed");
        for (int line = run.first; line < run.first + run.count; ++line)
            kindOfLine[static_cast<size_t>(std::clamp(line, 1, lines) - 1)] = kind;
    }
    QStringList runs;
    for (size_t b = 0; b < kindOfLine.size();) {
        size_t e = b;
        while (e + 1 < kindOfLine.size() && kindOfLine[e + 1] == kindOfLine[b])
            ++e;
        if (!kindOfLine[b].isEmpty())
            runs << QStringLiteral("%1-%2 %3").arg(b + 1).arg(e + 1).arg(kindOfLine[b]);
        b = e + 1;
    }
    return runs;
}

// The colour the field shows at the right end of a line (from 1), past its text.
QColor shownAt(QTextEdit *edit, int line)
{
    const QImage image = edit->viewport()->grab().toImage();
    const QTextBlock block = edit->document()->findBlockByNumber(line - 1);
    const QRectF rect = edit->document()->documentLayout()->blockBoundingRect(block).translated(
        -edit->horizontalScrollBar()->value(), -edit->verticalScrollBar()->value());
    return image.pixelColor(image.width() - 3, int(rect.center().y()));
}

// The rows of the change list, their columns joined by '|'.
QStringList describeList(const QTreeView *list)
{
    const QAbstractItemModel *model = list->model();
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i) {
        QStringList columns;
        for (int c = 0; c < model->columnCount(); ++c)
            columns << model->index(i, c).data().toString();
        rows << columns.join(QLatin1Char('|'));
    }
    return rows;
}

// Waits until the differences shown are those of the fields' texts as they are now.
bool waitForDifferences(DiffWindow &window)
{
    QTest::qWait(0);  // an edit's timer, if one is running, is due first
    DifferencesView *view = window.differences;
    if (view->isShown())
        view->refresh();
    return QTest::qWaitFor([view] { return !view->isBusy(); }, 20000);
}

const char kOldText[] = "class A:\n"
                        "    def f(self):\n"
                        "        x = 1\n"
                        "    def g(self):\n"
                        "        pass\n"
                        "def gone():\n"
                        "    pass\n";

const char kNewText[] = "class A:\n"
                        "    def f(self):\n"
                        "        x = 2\n"
                        "    def g(self):\n"
                        "        pass\n"
                        "    def h(self):\n"
                        "        pass\n";

}  // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void construction();
    void loadsEachSideIndependently();
    void cancelledDialogChangesNothing();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
    void showDifferencesStartsUnchecked();
    void marksAndList();
    void activatingAChangeShowsItInBothFields();
    void movedMethodIsOneRowAtBothPlaces();
    void editsAreMarkedAgain();
    void marksFollowAnEditInALongText();
    void listKeepsItsCurrentRowThroughEdits();
    void syntaxErrorTakesThePlaceOfTheList();
    void uncheckingRemovesEverything();
    void comparingLeavesTheWindowFree();
    void comparisonOvertakenByAnEditIsNotShown();
    void longFileLoadsInSlices();
    void otherEditEndsALoad();

private:
    QTemporaryDir dir;
};

void TestCompareWindow::init()
{
    QVERIFY(dir.isValid());
}

void TestCompareWindow::construction()
{
    FakeDialogs dialogs;
    QWidget owner;
    DiffWindow window(&dialogs, &owner);
    QCOMPARE(window.parentWidget(), &owner);
    QCOMPARE(window.windowTitle(), QStringLiteral("Nuvrel: Coding Tools - Code Compare"));
    QCOMPARE(window.geometry(), QRect(100, 100, 800, 600));
    QCOMPARE(window.loadFile1Btn->text(), QStringLiteral("Load File 1"));
    QCOMPARE(window.loadFile2Btn->text(), QStringLiteral("Load File 2"));

    auto *grid = qobject_cast<QGridLayout *>(window.layout());
    QVERIFY(grid);
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), window.loadFile1Btn);
    QCOMPARE(grid->itemAtPosition(0, 1)->widget(), window.loadFile2Btn);
    QCOMPARE(grid->itemAtPosition(1, 0)->widget(), window.textEdit1);
    QCOMPARE(grid->itemAtPosition(1, 1)->widget(), window.textEdit2);
    QVERIFY(!window.textEdit1->isReadOnly());
    QVERIFY(!window.textEdit2->isReadOnly());
    QVERIFY(window.textEdit1->toPlainText().isEmpty());
    QVERIFY(window.textEdit2->toPlainText().isEmpty());
}

void TestCompareWindow::loadsEachSideIndependently()
{
    const QString first = dir.filePath("first.py");
    const QString second = dir.filePath("second.txt");
    writeBytes(first, "a = 1\r\nb = 2\rc = 3\n");
    writeBytes(second, "x\ny\n");

    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.textEdit2->setPlainText(QStringLiteral("typed by hand"));

    dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, first);
    QTest::mouseClick(window.loadFile1Btn, Qt::LeftButton);
    QCOMPARE(window.textEdit1->toPlainText(), QStringLiteral("a = 1\nb = 2\nc = 3\n"));
    QCOMPARE(window.textEdit2->toPlainText(), QStringLiteral("typed by hand"));

    dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, second);
    QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);
    QCOMPARE(window.textEdit1->toPlainText(), QStringLiteral("a = 1\nb = 2\nc = 3\n"));
    QCOMPARE(window.textEdit2->toPlainText(), QStringLiteral("x\ny\n"));

    // Both asked, with their caption and filter, over the compare window.
    QVERIFY(dialogs.allAnswered());
    QCOMPARE(dialogs.parents, QList<QWidget *>({&window, &window}));
}

void TestCompareWindow::cancelledDialogChangesNothing()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.textEdit1->setPlainText(QStringLiteral("kept"));
    dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, QString());
    QTest::mouseClick(window.loadFile1Btn, Qt::LeftButton);
    QVERIFY2(dialogs.allAnswered(), "Load File 1 asks for a file");
    QCOMPARE(window.textEdit1->toPlainText(), QStringLiteral("kept"));
    QVERIFY(window.findChildren<QMessageBox *>().isEmpty());
}

void TestCompareWindow::unreadableFileIsReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::newRow("missing file") << "missing.py" << false;
    QTest::newRow("invalid UTF-8") << "latin1.py" << true;
}

void TestCompareWindow::unreadableFileIsReported()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    const QString path = dir.filePath(name);
    if (create)
        writeBytes(path, "caf\xE9 = 1\n");

    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit2->setPlainText(QStringLiteral("before"));
    dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);  // must return without a reply
    QVERIFY(dialogs.allAnswered());

    QCOMPARE(window.textEdit2->toPlainText(), QStringLiteral("before"));
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY2(box->text().contains(path), qPrintable(box->text()));
    QVERIFY(box->isVisible());
    box->close();
    QTRY_VERIFY(window.findChildren<QMessageBox *>().isEmpty());
}

void TestCompareWindow::showDifferencesStartsUnchecked()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QString::fromLatin1(kNewText));
    QCOMPARE(window.showDifferencesCheckBox->text(), QStringLiteral("Show Differences"));
    QVERIFY(!window.showDifferencesCheckBox->isChecked());
    QVERIFY(!window.differences->panel()->isVisible());
    QTest::qWait(DifferencesView::kTypingRunDelayMs * 2);
    QVERIFY(describeMarks(window.textEdit1).isEmpty());
    QVERIFY(describeMarks(window.textEdit2).isEmpty());

    // Below the four cells, which stay where they were.
    auto *grid = qobject_cast<QGridLayout *>(window.layout());
    QCOMPARE(grid->itemAtPosition(0, 0)->widget(), window.loadFile1Btn);
    QCOMPARE(grid->itemAtPosition(1, 1)->widget(), window.textEdit2);
    QCOMPARE(grid->itemAtPosition(2, 0)->widget(), window.showDifferencesCheckBox);
    QCOMPARE(grid->itemAtPosition(3, 0)->widget(), window.differences->panel());
    // The hidden panel takes no room from the fields.
    QVERIFY(window.textEdit1->height()
            > window.height() - 3 * window.showDifferencesCheckBox->height()
                  - window.loadFile1Btn->height());
}

void TestCompareWindow::marksAndList()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QString::fromLatin1(kNewText));
    const int undoSteps = window.textEdit2->document()->availableUndoSteps();
    clickCheckBox(window.showDifferencesCheckBox);
    QVERIFY(window.showDifferencesCheckBox->isChecked());
    QVERIFY(waitForDifferences(window));

    QCOMPARE(describeMarks(window.textEdit1),
             QStringList({"3-3 changed", "6-7 changed"}));
    QCOMPARE(describeMarks(window.textEdit2),
             QStringList({"3-3 changed", "6-7 changed"}));
    // Painted across the whole width under the text; the last line too.
    QVERIFY(shownAt(window.textEdit2, 3) != shownAt(window.textEdit2, 1));
    QCOMPARE(shownAt(window.textEdit2, 7), shownAt(window.textEdit2, 3));
    QCOMPARE(shownAt(window.textEdit2, 2), shownAt(window.textEdit2, 1));
    QVERIFY(window.differences->panel()->isVisible());
    QVERIFY(window.differences->changeList()->isVisible());
    QTreeView *list = window.differences->changeList();
    QCOMPARE(list->model()->headerData(DifferencesView::KindColumn, Qt::Horizontal).toString(),
             QStringLiteral("Kind"));
    QCOMPARE(describeList(list), QStringList({"Method|A.f|changed|2|2",
                                              "Variable|A.f.x|changed|3|3",
                                              "Method|A.h|added||6",
                                              "Function|gone|removed|6|"}));
    // Marks are no edit: the texts and their undo history are as they were.
    QCOMPARE(window.textEdit1->toPlainText(), QString::fromLatin1(kOldText));
    QCOMPARE(window.textEdit2->toPlainText(), QString::fromLatin1(kNewText));
    QCOMPARE(window.textEdit2->document()->availableUndoSteps(), undoSteps);

    // Lines only on one side are marked on that side only.
    window.textEdit2->setPlainText(QStringLiteral("import os\n") + QString::fromLatin1(kOldText)
                                   + QStringLiteral("x = 1\n"));
    QTRY_COMPARE(describeMarks(window.textEdit2), QStringList({"1-1 added", "9-9 added"}));
    QVERIFY(describeMarks(window.textEdit1).isEmpty());
    window.textEdit2->setPlainText(QString::fromLatin1(kOldText).remove(QStringLiteral(
        "    def g(self):\n        pass\n")));
    QTRY_COMPARE(describeMarks(window.textEdit1), QStringList({"4-5 removed"}));
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    QCOMPARE(describeList(list), QStringList({"Method|A.g|removed|4|"}));

    // The last line of a field, with no line after it, is marked whole too.
    window.textEdit1->setPlainText(QStringLiteral("a = 1\nb = 2"));
    window.textEdit2->setPlainText(QStringLiteral("a = 1\nb = 3"));
    QTRY_COMPARE(describeMarks(window.textEdit2), QStringList({"2-2 changed"}));
    QCOMPARE(describeMarks(window.textEdit1), QStringList({"2-2 changed"}));
}

void TestCompareWindow::activatingAChangeShowsItInBothFields()
{
    // Long texts, so that the definitions lie beyond the first screen of each field; the
    // method stands 100 lines lower in the new text.
    QString filler;
    for (int i = 0; i < 150; ++i)
        filler += QStringLiteral("v%1 = %1\n").arg(i);
    const QString older = filler + QStringLiteral("class A:\n    def f(self):\n        pass\n");
    const QString newer = filler + QString(100, QLatin1Char('\n'))
                          + QStringLiteral("class A:\n    def f(self):\n        return 1\n");
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.textEdit1->setPlainText(older);
    window.textEdit2->setPlainText(newer);
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QTreeView *list = window.differences->changeList();
    QCOMPARE(describeList(list), QStringList({"Method|A.f|changed|152|252"}));

    // Enter on the row activates it, as a double click does.
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(window.textEdit1->textCursor().blockNumber() + 1, 152);
    QCOMPARE(window.textEdit2->textCursor().blockNumber() + 1, 252);
    for (QTextEdit *edit : {window.textEdit1, window.textEdit2}) {
        QVERIFY(edit->verticalScrollBar()->value() > 0);
        QVERIFY(edit->viewport()->rect().contains(edit->cursorRect()));
    }
}

void TestCompareWindow::movedMethodIsOneRowAtBothPlaces()
{
    // A method moved to another class and a function renamed, each one row naming both
    // identities; the row leads each field to the definition's own place.
    const QString older = QStringLiteral(
        "class A:\n    def run(self):\n        n = 1\n        return n\nclass B:\n    pass\n"
        "def load(p):\n    return p\n");
    const QString newer = QStringLiteral(
        "def read_file(p):\n    return p\nclass A:\n    pass\nclass B:\n    x = 0\n\n"
        "    def run(self):\n        n = 1\n        return n\n");
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(older);
    window.textEdit2->setPlainText(newer);
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QTreeView *list = window.differences->changeList();
    QCOMPARE(describeList(list),
             QStringList({"Function|load -> read_file|renamed|7|1", "Class|B|changed|5|5",
                          "Method|A.run -> B.run|moved|2|8",
                          "Variable|A.run.n -> B.run.n|moved|3|9"}));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(window.textEdit1->textCursor().blockNumber() + 1, 2);
    QCOMPARE(window.textEdit2->textCursor().blockNumber() + 1, 8);
}

void TestCompareWindow::editsAreMarkedAgain()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QString::fromLatin1(kOldText));
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    QCOMPARE(describeList(window.differences->changeList()), QStringList());

    // Typing at the end of line 3 of the right field changes a line and a variable.
    QTextCursor cursor(window.textEdit2->document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    window.textEdit2->setTextCursor(cursor);
    QTest::keyClicks(window.textEdit2, QStringLiteral("0"));
    QTRY_COMPARE(describeMarks(window.textEdit2), QStringList({"3-3 changed"}));
    QCOMPARE(describeMarks(window.textEdit1), QStringList({"3-3 changed"}));
    QCOMPARE(describeList(window.differences->changeList()),
             QStringList({"Method|A.f|changed|2|2", "Variable|A.f.x|changed|3|3"}));

    // An edit of the left field to the same text takes the marks away again.
    cursor = QTextCursor(window.textEdit1->document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    window.textEdit1->setTextCursor(cursor);
    QTest::keyClicks(window.textEdit1, QStringLiteral("0"));
    QTRY_VERIFY(describeMarks(window.textEdit1).isEmpty());
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    QCOMPARE(describeList(window.differences->changeList()), QStringList());
}

// The rows an edit leaves as they were stay the list's rows: the current one stays current as
// rows before it go and come back.
// After a line is added in the middle of a long text, the lines below it move down: the
// marks in view are painted where the lines now stand, the edited field's and the other's.
void TestCompareWindow::marksFollowAnEditInALongText()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.resize(900, 700);
    window.show();
    QString older;
    QString newer;
    for (int i = 1; i <= 3000; ++i) {
        older += QStringLiteral("v%1 = %1\n").arg(i);
        newer += QString::fromLatin1(i % 4 == 0 ? "v%1 = -%1\n" : "v%1 = %1\n").arg(i);
    }
    window.textEdit1->setPlainText(older);
    window.textEdit2->setPlainText(newer);
    clickCheckBox(window.showDifferencesCheckBox);
    QVERIFY(waitForDifferences(window));

    QTextEdit *edit = window.textEdit2;
    const int at = 1500;
    edit->setTextCursor(QTextCursor(edit->document()->findBlockByNumber(at - 1)));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(waitForDifferences(window));
    for (QTextEdit *field : {window.textEdit1, window.textEdit2}) {
        // Line `at` at the top of the view.
        const QTextBlock top = field->document()->findBlockByNumber(at - 1);
        field->verticalScrollBar()->setValue(
            int(field->document()->documentLayout()->blockBoundingRect(top).top()));
        std::vector<bool> marked(size_t(field->document()->blockCount()) + 1, false);
        for (const DifferencesView::MarkRun &run : window.differences->marks(field)) {
            for (int line = run.first; line < run.first + run.count; ++line)
                marked[size_t(line)] = true;
        }
        int plainLine = at;
        while (marked[size_t(plainLine)])
            ++plainLine;
        const QColor plain = shownAt(field, plainLine);
        for (int line = at; line < at + 12; ++line)
            QCOMPARE(shownAt(field, line) != plain, bool(marked[size_t(line)]));
    }
}

void TestCompareWindow::listKeepsItsCurrentRowThroughEdits()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QString::fromLatin1(kNewText));
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QTreeView *list = window.differences->changeList();
    QCOMPARE(list->model()->rowCount(), 4);
    list->setCurrentIndex(list->model()->index(3, DifferencesView::IdentityColumn));
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);

    // "x = 2" made "x = 1" again: the changes of A.f go.
    QTextCursor cursor(window.textEdit2->document()->findBlockByNumber(2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    window.textEdit2->setTextCursor(cursor);
    QTest::keyClick(window.textEdit2, Qt::Key_Backspace);
    QTest::keyClicks(window.textEdit2, QStringLiteral("1"));
    QVERIFY(waitForDifferences(window));
    QCOMPARE(describeList(list), QStringList({"Method|A.h|added||6", "Function|gone|removed|6|"}));
    QCOMPARE(list->currentIndex().row(), 1);

    // And "x = 10": they come back before it.
    QTest::keyClicks(window.textEdit2, QStringLiteral("0"));
    QVERIFY(waitForDifferences(window));
    QCOMPARE(describeList(list), QStringList({"Method|A.f|changed|2|2", "Variable|A.f.x|changed|3|3",
                                              "Method|A.h|added||6", "Function|gone|removed|6|"}));
    QCOMPARE(list->currentIndex().row(), 3);
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("gone"));
    QCOMPARE(resets.count(), 0);
}

void TestCompareWindow::syntaxErrorTakesThePlaceOfTheList()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QStringLiteral("class A:\n    def f(self)\n"));
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QLabel *error = window.differences->errorLabel();
    QVERIFY(error->isVisible());
    QVERIFY(!window.differences->changeList()->isVisible());
    QCOMPARE(error->text(),
             QStringLiteral("Syntax error in File 2: expected ':' (line 2, column 16)"));
    // The lines are still compared.
    QCOMPARE(describeMarks(window.textEdit1), QStringList({"2-7 changed"}));
    QCOMPARE(describeMarks(window.textEdit2), QStringList({"2-2 changed"}));

    // Once it parses again, the list is back.
    window.textEdit2->setPlainText(QString::fromLatin1(kNewText));
    QTRY_VERIFY(window.differences->changeList()->isVisible());
    QVERIFY(!error->isVisible());
    QCOMPARE(describeList(window.differences->changeList()).size(), 4);
}

void TestCompareWindow::uncheckingRemovesEverything()
{
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(QString::fromLatin1(kOldText));
    window.textEdit2->setPlainText(QString::fromLatin1(kNewText));
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QVERIFY(!describeMarks(window.textEdit1).isEmpty());

    clickCheckBox(window.showDifferencesCheckBox);
    QVERIFY(!window.showDifferencesCheckBox->isChecked());
    QVERIFY(describeMarks(window.textEdit1).isEmpty());
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    QVERIFY(!window.differences->panel()->isVisible());

    // Edits while unchecked mark nothing; checking again compares the texts as they are now.
    window.textEdit2->setPlainText(QString::fromLatin1(kOldText));
    QTest::qWait(DifferencesView::kTypingRunDelayMs * 2);
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    QVERIFY(describeMarks(window.textEdit2).isEmpty());
    QCOMPARE(describeList(window.differences->changeList()), QStringList());
    QVERIFY(window.differences->changeList()->isVisible());
}

// Two large texts are compared off the window's thread: the check returns at once, events
// are handled while the comparison runs, and every change is listed once it is done.
void TestCompareWindow::comparingLeavesTheWindowFree()
{
    QString older;
    QString newer;
    const int classes = 20000;
    for (int i = 0; i < classes; ++i) {
        older += QStringLiteral("class K%1:\n    def m(self):\n        return 1\n").arg(i);
        newer += QStringLiteral("class K%1:\n    def m(self):\n        return 2\n").arg(i);
    }
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(older);
    window.textEdit2->setPlainText(newer);
    DifferencesView *view = window.differences;

    window.showDifferencesCheckBox->click();
    QVERIFY(view->isBusy());
    bool ticked = false;
    bool busyAtTick = false;
    QTimer::singleShot(0, [&] {
        ticked = true;
        busyAtTick = view->isBusy();
    });
    QTRY_VERIFY(ticked);
    QVERIFY2(busyAtTick, "the event loop ran while the texts were compared");

    QSignalSpy updated(view, &DifferencesView::updated);
    QVERIFY(updated.wait(60000));
    QCOMPARE(view->changeList()->model()->rowCount(), classes);
    QCOMPARE(view->marks(window.textEdit2).size(), size_t(classes));
}

// A key typed while two large texts are compared: the list and the marks never show the
// texts as they were before the key (every class changed), only as they are after it.
void TestCompareWindow::comparisonOvertakenByAnEditIsNotShown()
{
    QString older;
    QString newer;
    for (int i = 0; i < 20000; ++i) {
        older += QStringLiteral("class K%1:\n    def m(self):\n        return 1\n").arg(i);
        newer += QStringLiteral("class K%1:\n    def m(self):\n        return 2\n").arg(i);
    }
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit1->setPlainText(older);
    window.textEdit2->setPlainText(newer);
    DifferencesView *view = window.differences;
    QList<int> rowsShown;
    QSignalSpy updated(view, &DifferencesView::updated);
    const auto noteRows = [&] { rowsShown << view->changeList()->model()->rowCount(); };
    connect(view->changeList()->model(), &QAbstractItemModel::modelReset, noteRows);
    connect(view->changeList()->model(), &QAbstractItemModel::rowsInserted, noteRows);
    connect(view->changeList()->model(), &QAbstractItemModel::rowsRemoved, noteRows);

    window.showDifferencesCheckBox->click();
    QVERIFY(view->isBusy());
    // The right field becomes the left one's text but for its first class's method.
    QString edited = older;
    edited.replace(0, edited.indexOf(QLatin1String("return 1")) + 8,
                   QStringLiteral("class K0:\n    def m(self):\n        return 2"));
    QTextCursor all(window.textEdit2->document());
    all.select(QTextCursor::Document);
    all.insertText(edited);
    QVERIFY(view->isBusy());

    QVERIFY(updated.wait(60000));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(rowsShown.size(), 1);
    QCOMPARE(describeList(view->changeList()), QStringList({"Method|K0.m|changed|2|2"}));
    QCOMPARE(describeMarks(window.textEdit2), QStringList({"3-3 changed"}));
    QVERIFY(!view->isBusy());
}

// A long file goes into its field over several turns of the event loop: meanwhile the field
// takes no typing and nothing compares half a text; then it holds exactly the file's text,
// which no undo takes away. A load under way gives way to the next one.
void TestCompareWindow::longFileLoadsInSlices()
{
    QString text;
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("v%1 = '\u00e9\u20ac\U0001D11E %1'  # line\n").arg(i);
    text += QString(70000, QLatin1Char('x'));  // a line longer than a slice, then no line feed
    const QString longPath = dir.filePath("long.py");
    writeBytes(longPath, text.toUtf8());
    const QString shortPath = dir.filePath("short.py");
    writeBytes(shortPath, "s = 1\n");

    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    CodeEdit *field = window.textEdit2;
    field->setPlainText(QStringLiteral("typed by hand"));
    window.showDifferencesCheckBox->click();
    QVERIFY(waitForDifferences(window));
    bool comparedWhileLoading = false;
    connect(window.differences, &DifferencesView::updated,
            [&] { comparedWhileLoading |= field->isLoading(); });
    QSignalSpy loaded(field, &SizeLimitedTextEdit::textLoaded);

    for (int round = 0; round < 2; ++round) {
        dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, longPath);
        QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);
        QVERIFY(field->isLoading());
        QVERIFY(field->isReadOnly());
        QTest::keyClicks(field, QStringLiteral("lost?"));
        if (round == 0) {
            // Halfway, a short file is loaded instead.
            QTRY_VERIFY(field->document()->characterCount() > text.size() / 4);
            dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, shortPath);
            QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);
            QVERIFY(!field->isLoading());
            QCOMPARE(field->toPlainText(), QStringLiteral("s = 1\n"));
            QCOMPARE(loaded.count(), 1);
            QTest::qWait(100);
            QCOMPARE(field->toPlainText(), QStringLiteral("s = 1\n"));
            loaded.clear();
            continue;
        }
        QVERIFY(loaded.wait(60000));
        QCOMPARE(loaded.count(), 1);
    }
    QVERIFY(!field->isReadOnly());
    QVERIFY(field->toPlainText() == text);
    QVERIFY(!field->document()->isUndoAvailable());
    QVERIFY(!field->document()->isModified());
    QCOMPARE(field->textCursor().position(), 0);

    // Typing works again, and undo takes back the key alone.
    QTest::keyClicks(field, QStringLiteral("y"));
    QVERIFY(field->toPlainText() == QLatin1Char('y') + text);
    field->undo();
    QVERIFY(field->toPlainText() == text);
    QVERIFY(!field->document()->isUndoAvailable());

    QVERIFY(waitForDifferences(window));
    QVERIFY(!comparedWhileLoading);
    QVERIFY(dialogs.allAnswered());
}

// Text put in otherwise while a file loads ends the load there: the field holds that text,
// takes typing again and undoes as ever.
void TestCompareWindow::otherEditEndsALoad()
{
    QString text;
    for (int i = 0; i < 40000; ++i)
        text += QStringLiteral("v%1 = %1\n").arg(i);
    const QString path = dir.filePath("long.py");
    writeBytes(path, text.toUtf8());
    FakeDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    CodeEdit *field = window.textEdit1;
    QSignalSpy loaded(field, &SizeLimitedTextEdit::textLoaded);
    dialogs.expect(QStringLiteral("open"), kOpenCaption, kOpenFilter, path);
    QTest::mouseClick(window.loadFile1Btn, Qt::LeftButton);
    QVERIFY(field->isLoading());

    field->setPlainText(QStringLiteral("kept"));
    QVERIFY(!field->isLoading());
    QVERIFY(!field->isReadOnly());
    QTest::qWait(100);
    QCOMPARE(field->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(loaded.count(), 0);
    QVERIFY(field->document()->isUndoRedoEnabled());
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral("!"));
    QCOMPARE(field->toPlainText(), QStringLiteral("kept!"));
    field->undo();
    QCOMPARE(field->toPlainText(), QStringLiteral("kept"));
}

QTEST_MAIN(TestCompareWindow)
#include "test_compare_window.moc"
