// The code compare window: its layout, two independent loads, a cancelled dialog and files
// that cannot be read.

#include "code_windows/diff_window.h"
#include "fake_dialogs.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kOpenCaption = QStringLiteral("Select File");
const QString kOpenFilter = QStringLiteral("Python Files (*.py);;All Files (*)");

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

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

QTEST_MAIN(TestCompareWindow)
#include "test_compare_window.moc"
