// Files dropped on the main window load as Select File loads them, and on a compare field
// as that field's button loads them; more than one file, or something that is not a local
// file, is refused with a message. The drops go through the window as the window system
// sends them.

#include "code_windows/diff_window.h"
#include "drop_events.h"
#include "window_test_support.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

const QByteArray kCode = "class A:\n    def run(self):\n        n = 0\n";
// The text of a drop that changes nothing; the rows that refuse or fail compare with it.
const QString kBefore = QStringLiteral("x = 'before'");

}  // namespace

// QtTest runs init and cleanup around every row, so each drop meets a new window and a new folder
// and no row sees what another loaded. The data functions give only names and patterns; the test
// functions write the files, drop them with fileDrag and dropOn, and then read the window.
class TestFileDrops : public QObject, private MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dropOnMainWindow_data();
    void dropOnMainWindow();
    void textDropStaysText();
    void dropOnCompareField_data();
    void dropOnCompareField();

private:
    QWidget *targetNamed(const QString &name) const;

    // Held by pointer so that each row can have a folder of its own: init makes it, and cleanup
    // deletes it with its files after the window is closed.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFileDrops::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(openWindow());
    // A known text and a known status message, so that a refused drop can be seen to leave the
    // text alone and a text drop to report nothing.
    window->masterCodeTextEdit->setPlainText(kBefore);
    window->statusBar()->showMessage(QStringLiteral("before"));
}

void TestFileDrops::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

QWidget *TestFileDrops::targetNamed(const QString &name) const
{
    if (name == QLatin1String("editor"))
        return window->masterCodeTextEdit;
    if (name == QLatin1String("tree"))
        return window->resultTree;
    // Any other name means the button, a misspelt one too, so a new target needs its branch above
    // this line.
    return window->selectFileButton;
}

// QtTest calls this before init has made a folder for the rows, so the patterns hold {dir} and the
// test puts the path in later. Names are plain file names or whole URLs.
void TestFileDrops::dropOnMainWindow_data()
{
    QTest::addColumn<QString>("target");     // where the drop falls
    QTest::addColumn<QStringList>("names");  // files in the fixture folder, or URLs
    QTest::addColumn<QString>("status");     // a pattern; {dir} is the fixture folder
    QTest::addColumn<bool>("loads");

    QTest::newRow("file on the editor")
        << "editor" << QStringList{"a.py"} << "^Selected file: {dir}/a\\.py$" << true;
    QTest::newRow("file on the tree")
        << "tree" << QStringList{"a.py"} << "^Selected file: {dir}/a\\.py$" << true;
    QTest::newRow("file on a button")
        << "button" << QStringList{"a.py"} << "^Selected file: {dir}/a\\.py$" << true;
    // Reported in the words Select File uses.
    QTest::newRow("file that is not UTF-8")
        << "editor" << QStringList{"latin1.py"} << "^Cannot read file {dir}/latin1\\.py: .+"
        << false;
    QTest::newRow("two files") << "editor" << QStringList{"a.py", "b.py"}
                               << "^Drop one file at a time, not 2\\.$" << false;
    QTest::newRow("web address")
        << "tree" << QStringList{"https://example.org/a.py"}
        << "^Only a local file can be dropped, not https://example\\.org/a\\.py\\.$" << false;
}

void TestFileDrops::dropOnMainWindow()
{
    QFETCH(QString, target);
    QFETCH(QStringList, names);
    QFETCH(QString, status);
    QFETCH(bool, loads);

    writeFixtureFile(dir->filePath("a.py"), kCode);
    writeFixtureFile(dir->filePath("b.py"), "y = 2\n");
    // A lone E9 byte is a letter in Latin-1, but UTF-8 needs continuation bytes after it and here
    // a quote follows, so decoding the file fails.
    writeFixtureFile(dir->filePath("latin1.py"), "s = '\xE9'\n");
    QStringList paths;
    for (const QString &name : names)
        paths << (name.contains("://") ? name : dir->filePath(name));
    const auto mime = fileDrag(paths);

    QVERIFY(dropOn(targetNamed(target), mime.get()));
    const QString message = window->statusBar()->currentMessage();
    // Escaped, the dots and other signs in the folder's path match only themselves; the rest of
    // the row's text stays a pattern.
    const QString pattern =
        QString(status).replace("{dir}", QRegularExpression::escape(dir->path()));
    QVERIFY2(QRegularExpression(pattern).match(message).hasMatch(), qPrintable(message));
    if (loads) {
        QCOMPARE(window->masterCodeTextEdit->toPlainText(), QString::fromUtf8(kCode));
        // The path is the dropped one, and the tree has been filled from the new text: run is the
        // method in kCode.
        QCOMPARE(window->currentFilePath(), paths.first());
        QVERIFY(findEntry(window->resultTree, "run"));
    } else {
        // A refused drop and a failed read end alike: the old text kept, no entry put in the tree.
        QCOMPARE(window->masterCodeTextEdit->toPlainText(), kBefore);
        QCOMPARE(window->resultTree->topLevelItemCount(), 0);
    }
}

// Text dragged onto the editor (not a file) is the editor's to insert, as before.
void TestFileDrops::textDropStaysText()
{
    // Emptied first, so the result is exactly the dropped text wherever in the editor the drop
    // falls.
    window->masterCodeTextEdit->clear();
    QMimeData mime;
    mime.setText(QStringLiteral("dragged = 1"));
    QVERIFY(dropOn(window->masterCodeTextEdit, &mime));
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("dragged = 1"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("before"));
}

void TestFileDrops::dropOnCompareField_data()
{
    QTest::addColumn<int>("side");           // 1 or 2
    QTest::addColumn<QStringList>("names");  // files in the fixture folder, or URLs
    QTest::addColumn<QString>("warning");    // a pattern for the box; empty: no box

    QTest::newRow("file on field 1") << 1 << QStringList{"a.py"} << QString();
    QTest::newRow("file on field 2") << 2 << QStringList{"a.py"} << QString();
    QTest::newRow("file that is not UTF-8")
        << 1 << QStringList{"latin1.py"} << "^Could not read .*latin1\\.py: .+";
    QTest::newRow("two files") << 2 << QStringList{"a.py", "b.py"}
                               << "^Drop one file at a time, not 2\\.$";
    // No end anchor here: only the start of the message, up to the scheme, is checked.
    QTest::newRow("web address") << 1 << QStringList{"ftp://example.org/a.py"}
                                 << "^Only a local file can be dropped, not ftp://";
}

void TestFileDrops::dropOnCompareField()
{
    QFETCH(int, side);
    QFETCH(QStringList, names);
    QFETCH(QString, warning);

    writeFixtureFile(dir->filePath("a.py"), kCode);
    writeFixtureFile(dir->filePath("b.py"), "y = 2\n");
    writeFixtureFile(dir->filePath("latin1.py"), "s = '\xE9'\n");
    window->openCompareWindow();
    DiffWindow *compare = window->diffWindow;
    QVERIFY(compare);
    QVERIFY(QTest::qWaitForWindowExposed(compare));
    // Different texts on the two sides, so that a drop landing in the wrong field, or in both,
    // shows in the comparisons below.
    compare->textEdit1->setPlainText(QStringLiteral("left"));
    compare->textEdit2->setPlainText(QStringLiteral("right"));
    QStringList paths;
    for (const QString &name : names)
        paths << (name.contains("://") ? name : dir->filePath(name));
    const auto mime = fileDrag(paths);

    QTextEdit *target = side == 1 ? compare->textEdit1 : compare->textEdit2;
    QTextEdit *other = side == 1 ? compare->textEdit2 : compare->textEdit1;
    const QString otherText = other->toPlainText();
    const QString targetText = target->toPlainText();
    QVERIFY(dropOn(target, mime.get()));

    QCOMPARE(other->toPlainText(), otherText);
    // The box is looked for after dropOn has returned, so it must be one that does not block, with
    // the compare window among its parents.
    auto *box = compare->findChild<QMessageBox *>();
    if (warning.isEmpty()) {
        QVERIFY(!box);
        QCOMPARE(target->toPlainText(), QString::fromUtf8(kCode));
    } else {
        QVERIFY2(box, "a refused or failed drop is reported over the compare window");
        QVERIFY(box->isVisible());
        QVERIFY2(QRegularExpression(warning).match(box->text()).hasMatch(),
                 qPrintable(box->text()));
        QCOMPARE(target->toPlainText(), targetText);
        // Closed here, so that no open box is left over the compare window when cleanup closes the
        // main one.
        box->accept();
    }
    // Nothing reaches the main window.
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), kBefore);
}

QTEST_MAIN(TestFileDrops)
#include "test_file_drops.moc"
