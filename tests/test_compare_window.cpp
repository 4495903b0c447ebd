// The code compare window: its layout, two independent loads, a cancelled dialog and files
// that cannot be read.

#include "code_windows/diff_window.h"
#include "widgets/file_dialogs.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <deque>

namespace {

// Answers open dialogs from a queue; any other dialog, or one too many, fails the test.
class CannedDialogs : public FileDialogs {
public:
    std::deque<QString> openAnswers;
    QStringList captions;
    QStringList filters;
    QList<QWidget *> parents;

    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override
    {
        captions << caption;
        filters << filter;
        parents << parent;
        if (openAnswers.empty()) {
            QTest::qFail("unexpected open dialog", __FILE__, __LINE__);
            return QString();
        }
        const QString answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    QString getSaveFileName(QWidget *, const QString &caption, const QString &) override
    {
        QTest::qFail(qPrintable("unexpected save dialog " + caption), __FILE__, __LINE__);
        return QString();
    }
    QString getExistingDirectory(QWidget *, const QString &caption) override
    {
        QTest::qFail(qPrintable("unexpected directory dialog " + caption), __FILE__, __LINE__);
        return QString();
    }
};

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
    CannedDialogs dialogs;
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

    CannedDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.textEdit2->setPlainText(QStringLiteral("typed by hand"));

    dialogs.openAnswers = {first};
    QTest::mouseClick(window.loadFile1Btn, Qt::LeftButton);
    QCOMPARE(window.textEdit1->toPlainText(), QStringLiteral("a = 1\nb = 2\nc = 3\n"));
    QCOMPARE(window.textEdit2->toPlainText(), QStringLiteral("typed by hand"));

    dialogs.openAnswers = {second};
    QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);
    QCOMPARE(window.textEdit1->toPlainText(), QStringLiteral("a = 1\nb = 2\nc = 3\n"));
    QCOMPARE(window.textEdit2->toPlainText(), QStringLiteral("x\ny\n"));

    QCOMPARE(dialogs.captions, QStringList({"Select File", "Select File"}));
    const QString filter = QStringLiteral("Python Files (*.py);;All Files (*)");
    QCOMPARE(dialogs.filters, QStringList({filter, filter}));
    QCOMPARE(dialogs.parents, QList<QWidget *>({&window, &window}));
}

void TestCompareWindow::cancelledDialogChangesNothing()
{
    CannedDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.textEdit1->setPlainText(QStringLiteral("kept"));
    dialogs.openAnswers = {QString()};
    QTest::mouseClick(window.loadFile1Btn, Qt::LeftButton);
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

    CannedDialogs dialogs;
    DiffWindow window(&dialogs, nullptr);
    window.show();
    window.textEdit2->setPlainText(QStringLiteral("before"));
    dialogs.openAnswers = {path};
    QTest::mouseClick(window.loadFile2Btn, Qt::LeftButton);  // must return without a reply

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
