// Texts too large for the editing fields: Select File, the compare window's loads and pastes
// above the limit are refused with a message, and the field keeps its text.

#include "code_windows/diff_window.h"
#include "widgets/size_limited_text_edit.h"
#include "window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

namespace {

const qint64 kLimit = text_size_limit::kMaxBytes;
const QString kTyped = QStringLiteral("x = 'typed by hand'");

// Short comment lines, `size` bytes in all: quick to load, nothing to analyse.
QByteArray shortLines(qint64 size)
{
    const QByteArray line("# an ordinary short line\n");
    QByteArray bytes;
    bytes.reserve(static_cast<int>(size));
    while (bytes.size() + line.size() <= size)
        bytes += line;
    bytes += QByteArray(static_cast<int>(size - bytes.size()), '#');
    return bytes;
}

// A file of `size` bytes in `dir`: sparse (all NUL, no disk blocks) or short lines.
QString makeFile(const QTemporaryDir &dir, const QString &kind, qint64 size)
{
    const QString path = dir.filePath(kind + QStringLiteral(".py"));
    if (kind == QLatin1String("sparse")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            qFatal("cannot make the sparse file %s", qPrintable(path));
        return path;
    }
    return writeFixtureFile(path, shortLines(size));
}

}  // namespace

class TestSizeLimit : public QObject, protected MainWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectFile_data();
    void selectFile();
    void selectFileRefusesAPipe();
    void compareWindowLoad_data();
    void compareWindowLoad();
    void paste_data();
    void paste();

private:
    QString status() const { return window->statusBar()->currentMessage(); }
    DiffWindow *openCompareWindow();

    std::unique_ptr<QTemporaryDir> dir;
};

void TestSizeLimit::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
}

void TestSizeLimit::cleanup()
{
    QVERIFY2(closeWindow(), "a dialog the test expected was not asked");
}

DiffWindow *TestSizeLimit::openCompareWindow()
{
    window->openCompareWindow();
    DiffWindow *compare = window->diffWindow;
    if (compare)
        compare->textEdit2->setPlainText(kTyped);
    return compare;
}

void TestSizeLimit::selectFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");  // empty: the file is taken
    QTest::newRow("one byte over") << "sparse" << kLimit + 1
                                   << "File too large for the editor: 2.1 MB (the limit is 2 MB).";
    QTest::newRow("3 GB, never read")
        << "sparse" << qint64(3000) * 1000 * 1000
        << "File too large for the editor: 3000.0 MB (the limit is 2 MB).";
    QTest::newRow("exactly the limit") << "lines" << kLimit << QString();
}

void TestSizeLimit::selectFile()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = makeFile(*dir, kind, size);
    QTest::keyClicks(window->masterCodeTextEdit, kTyped);
    QTest::mouseClick(window->updateCodeTreeButton, Qt::LeftButton);

    dialogs->expect("open", "Select Python file", "Python Files (*.py)", path);
    QTest::mouseClick(window->selectFileButton, Qt::LeftButton);

    if (message.isEmpty()) {
        QCOMPARE(status(), QStringLiteral("Selected file: ") + path);
        QCOMPARE(window->masterCodeTextEdit->toPlainText().size(), int(size));
        return;
    }
    QCOMPARE(status(), message);
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), kTyped);
    QCOMPARE(window->sourceCode(), kTyped);
    // Undo still has the typing's history: the field was not touched.
    QVERIFY(window->masterCodeTextEdit->document()->isUndoAvailable());
}

void TestSizeLimit::selectFileRefusesAPipe()
{
    // A pipe has no size to check beforehand, and one with no writer would hold the window
    // until a writer comes: only regular files are read, at once, and the typing stays.
    const QString fifo = dir->filePath(QStringLiteral("pipe.py"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window->masterCodeTextEdit->setPlainText(kTyped);

    dialogs->expect("open", "Select Python file", "Python Files (*.py)", fifo);
    QTest::mouseClick(window->selectFileButton, Qt::LeftButton);

    QCOMPARE(status(), QStringLiteral("Cannot read file %1: not a regular file").arg(fifo));
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), kTyped);
}

void TestSizeLimit::compareWindowLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");  // empty: the file is taken
    QTest::newRow("one byte over") << "sparse" << kLimit + 1
                                   << "File too large for the editor: 2.1 MB (the limit is 2 MB).";
    QTest::newRow("exactly the limit") << "lines" << kLimit << QString();
}

void TestSizeLimit::compareWindowLoad()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = makeFile(*dir, kind, size);
    DiffWindow *compare = openCompareWindow();
    QVERIFY(compare);

    dialogs->expect("open", "Select File", "Python Files (*.py);;All Files (*)", path);
    QTest::mouseClick(compare->loadFile2Btn, Qt::LeftButton);

    auto *box = compare->findChild<QMessageBox *>();
    if (message.isEmpty()) {
        QVERIFY(!box);
        // A text this long goes in over a moment.
        QTRY_VERIFY_WITH_TIMEOUT(!compare->textEdit2->isLoading(), 60000);
        QCOMPARE(compare->textEdit2->toPlainText().size(), int(size));
        return;
    }
    QVERIFY2(box, "the refusal is reported over the compare window");
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->text(), message);
    QCOMPARE(compare->textEdit2->toPlainText(), kTyped);
}

void TestSizeLimit::paste_data()
{
    QTest::addColumn<bool>("inCompareWindow");
    QTest::addColumn<bool>("selectAllFirst");
    QTest::addColumn<qint64>("pasted");
    QTest::addColumn<QString>("message");  // empty: the paste goes in
    const QString over = QStringLiteral("Text too large for the editor: 2.1 MB (the limit is 2 MB).");
    // The typed text and the paste together are one character over the limit.
    QTest::newRow("editor, together over") << false << false << kLimit - kTyped.size() + 1
                                           << over;
    // The paste replaces the selected typed text, so the result is within the limit.
    QTest::newRow("editor, replacing the selection")
        << false << true << kLimit << QString();
    QTest::newRow("compare field, together over")
        << true << false << kLimit - kTyped.size() + 1 << over;
}

void TestSizeLimit::paste()
{
    QFETCH(bool, inCompareWindow);
    QFETCH(bool, selectAllFirst);
    QFETCH(qint64, pasted);
    QFETCH(QString, message);
    window->masterCodeTextEdit->setPlainText(kTyped);
    DiffWindow *compare = inCompareWindow ? openCompareWindow() : nullptr;
    QTextEdit *field = compare ? compare->textEdit2 : window->masterCodeTextEdit;
    QVERIFY(field);
    field->setFocus();
    field->moveCursor(selectAllFirst ? QTextCursor::Start : QTextCursor::End);
    if (selectAllFirst)
        field->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
    const QString text = QString::fromLatin1(shortLines(pasted));
    QApplication::clipboard()->setText(text);
    window->statusBar()->showMessage(QStringLiteral("before"));

    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);

    if (message.isEmpty()) {
        QCOMPARE(field->toPlainText(), text);
        return;
    }
    QCOMPARE(field->toPlainText(), kTyped);
    if (compare) {
        auto *box = compare->findChild<QMessageBox *>();
        QVERIFY2(box, "the refusal is reported over the compare window");
        QCOMPARE(box->text(), message);
    } else {
        QCOMPARE(status(), message);
    }
}

QTEST_MAIN(TestSizeLimit)
#include "test_size_limit.moc"
