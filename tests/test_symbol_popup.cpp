// The project's symbol index in the main window: indexing on Load Project with its progress
// and final counts, freshness as files change, and "Go to Symbol in Project..." through the
// real popup: ranking, navigation to the symbol's line, Escape.

#include "index/project_indexer.h"
#include "main_window/project_panel.h"
#include "main_window/symbol_popup.h"
#include "window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString kFolderCaption = QStringLiteral("Select Project Folder");
constexpr int kWaitMs = 20000;

}  // namespace

class TestSymbolPopup : public QObject, protected MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void indexesTheProject();
    void progressIsShownWithSeparators();
    void ranking_data();
    void ranking();
    void enterGoesToTheLine();
    void doubleClickGoesToTheLine();
    void escapeCloses();
    void matchedCharactersInBold();
    void enterOpensTheBestMatchOfWhatWasTyped();
    void aKeyDropsTheSearchGoing();
    void theEditorsFileFirst();
    void searchWhileIndexing();
    void indexFollowsTheFiles();
    void openPopupRefreshesAFewTimesASecond();
    void anotherProjectOrClosingThePanelCancels();

private:
    QString write(const QString &relativePath, const QByteArray &bytes)
    {
        return writeFixtureFile(dir->filePath(relativePath), bytes);
    }
    void loadProject(const QString &folder);
    bool waitForIndex();
    SymbolPopup *openPopup(const QString &filter);
    // The popup's rows: "Name|Kind|Path|File|Line".
    QStringList rows() const;
    QStringList indexedFiles() const;

    std::unique_ptr<QTemporaryDir> dir;
};

void TestSymbolPopup::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    write("main.py",
          "class Loader:\n"
          "    def load(self):\n"
          "        data = 1\n"
          "\n"
          "    def reload(self):\n"
          "        pass\n"
          "\n"
          "def load():\n"
          "    pass\n");
    write("pkg/__init__.py", "");
    write("pkg/sub/deep.py",
          "import os\n"
          "\n"
          "\n"
          "class Deep:\n"
          "    def deep_method(self):\n"
          "        loaded = True\n");
    // The index lists by real nesting: async methods, nested functions and attributes too.
    write("pkg/jobs.py",
          "class Worker:\n"
          "    retries = 3\n"
          "    async def run(self):\n"
          "        def step():\n"
          "            pass\n");
    write("pkg/broken.py", "class Broken:\n    def f(self:\n");
    write("pkg/latin1.py", "s = '\xe9'\n");
    write("pkg/__pycache__/cached.py", "class Cached:\n    pass\n");
    write(".hidden/secret.py", "class Secret:\n    pass\n");
    write("venv/pyvenv.cfg", "home = /usr/bin\n");
    write("venv/lib/site.py", "class Site:\n    pass\n");
    QVERIFY(QFile::link(dir->path(), dir->filePath("pkg/loop")));
    QVERIFY(openWindow());
}

void TestSymbolPopup::cleanup()
{
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

void TestSymbolPopup::loadProject(const QString &folder)
{
    dialogs->expect(QStringLiteral("directory"), kFolderCaption, QString(), folder);
    window->loadProjectButton->click();
}

bool TestSymbolPopup::waitForIndex()
{
    return QTest::qWaitFor(
        [this] {
            return window->statusBar()->currentMessage().startsWith(
                QStringLiteral("Indexed project: "));
        },
        kWaitMs);
}

SymbolPopup *TestSymbolPopup::openPopup(const QString &filter)
{
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    SymbolPopup *popup = window->findChild<SymbolPopup *>();
    if (popup && popup->isVisible())
        QTest::keyClicks(popup->filterEdit, filter);
    return popup;
}

QStringList TestSymbolPopup::rows() const
{
    QStringList out;
    SymbolPopup *popup = window->findChild<SymbolPopup *>();
    if (!popup)
        return out;
    QTreeWidget *list = popup->symbolList;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        out << cells.join('|');
    }
    return out;
}

QStringList TestSymbolPopup::indexedFiles() const
{
    QStringList files;
    const QDir root(dir->path());
    for (const QString &file : window->projectIndexer->index().files())
        files << root.relativeFilePath(file);
    files.sort();
    return files;
}

void TestSymbolPopup::indexesTheProject()
{
    QAction *action = window->goToSymbolAction;
    QVERIFY(!action->isEnabled());
    QCOMPARE(action->text(), QStringLiteral("Go to Symbol in Project..."));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_T));
    // Before any project the shortcut opens nothing.
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!window->findChild<SymbolPopup *>());

    loadProject(dir->path());
    QVERIFY(action->isEnabled());
    QVERIFY(waitForIndex());
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Indexed project: 4 files indexed, 1 with syntax errors, "
                            "1 could not be read (14 symbols)"));
    QVERIFY(window->indexProgressBar->isHidden());
    QVERIFY(window->indexProgressLabel->isHidden());
    // The panel's files: caches, hidden folders and environments left out, the loop
    // followed no further than the project itself.
    QCOMPARE(indexedFiles(), (QStringList{"main.py", "pkg/__init__.py", "pkg/broken.py",
                                          "pkg/jobs.py", "pkg/latin1.py", "pkg/sub/deep.py"}));
}

void TestSymbolPopup::progressIsShownWithSeparators()
{
    loadProject(dir->path());
    QVERIFY(!window->indexProgressBar->isHidden());
    QVERIFY(!window->indexProgressLabel->isHidden());
    emit window->projectIndexer->progressed(1234, 8507);
    QCOMPARE(window->indexProgressLabel->text(),
             QStringLiteral("Indexing project: 1,234 of 8,507 files"));
    QCOMPARE(window->indexProgressBar->maximum(), 8507);
    QCOMPARE(window->indexProgressBar->value(), 1234);
    QVERIFY(waitForIndex());
}

void TestSymbolPopup::ranking_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("count");

    QTest::newRow("exact, prefix, substring; fewer names first")
        << "load"
        << QStringList{"load|Function|load|main.py|8", "load|Method|Loader.load|main.py|2",
                       "Loader|Class|Loader|main.py|1",
                       "loaded|Variable|Deep.deep_method.loaded|pkg/sub/deep.py|6",
                       "reload|Method|Loader.reload|main.py|5"}
        << "5 symbols";
    QTest::newRow("case ignored") << "DEEP"
                                  << QStringList{"Deep|Class|Deep|pkg/sub/deep.py|4",
                                                 "deep_method|Method|Deep.deep_method|"
                                                 "pkg/sub/deep.py|5"}
                                  << "2 symbols";
    QTest::newRow("async method, its nested function, a class attribute")
        << "r"
        << QStringList{"run|Async Method|Worker.run|pkg/jobs.py|3",
                       "reload|Method|Loader.reload|main.py|5",
                       "retries|Attribute|Worker.retries|pkg/jobs.py|2",
                       "Loader|Class|Loader|main.py|1",
                       "Broken|Class|Broken|pkg/broken.py|1",
                       "Worker|Class|Worker|pkg/jobs.py|1"}
        << "6 symbols";
    QTest::newRow("a function nested in a method, by its path")
        << "step" << QStringList{"step|Function|Worker.run.step|pkg/jobs.py|4"} << "1 symbols";
    // A file that does not parse gives what its recovered parse holds: the class, and the
    // method whose header the bracket left open cuts short.
    QTest::newRow("a syntax error's file by its recovered parse")
        << "Broken" << QStringList{"Broken|Class|Broken|pkg/broken.py|1"} << "1 symbols";
    QTest::newRow("skipped places are not searched") << "Site" << QStringList{}
                                                     << "0 symbols";
}

void TestSymbolPopup::ranking()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    QFETCH(QString, count);
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    SymbolPopup *popup = openPopup(filter);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(this->rows(), rows);
    QCOMPARE(popup->countLabel->text(), count);
}

void TestSymbolPopup::enterGoesToTheLine()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    QVERIFY(!window->liveUpdateCheckBox->isChecked());
    SymbolPopup *popup = openPopup("deep_m");
    QVERIFY(popup);
    QCOMPARE(rows().size(), 1);
    QTest::keyClick(popup->filterEdit, Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    const QString path = dir->filePath("pkg/sub/deep.py");
    QCOMPARE(window->currentFilePath(), path);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Selected file: ") + path);
    QVERIFY(window->masterCodeTextEdit->toPlainText().startsWith("import os\n"));
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 4);  // line 5
    QCOMPARE(window->masterCodeTextEdit->textCursor().positionInBlock(), 0);
    QCOMPARE(window->resultTree->topLevelItemCount(), 1);  // analysed as a loaded file is

    // The arrow keys move through the list while the field keeps the focus.
    popup = openPopup(QString());
    QCOMPARE(popup->filterEdit->text(), QStringLiteral("deep_m"));  // kept, selected
    QTest::keyClicks(popup->filterEdit, "load");
    QTest::keyClick(popup->filterEdit, Qt::Key_Down);
    QTest::keyClick(popup->filterEdit, Qt::Key_Return);
    QCOMPARE(window->currentFilePath(), dir->filePath("main.py"));
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 1);  // Loader.load
}

void TestSymbolPopup::doubleClickGoesToTheLine()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    SymbolPopup *popup = openPopup("reload");
    QVERIFY(popup);
    QTreeWidget *list = popup->symbolList;
    QCOMPARE(list->topLevelItemCount(), 1);
    const QRect rect = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QVERIFY(!popup->isVisible());
    QCOMPARE(window->currentFilePath(), dir->filePath("main.py"));
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 4);  // line 5
}

void TestSymbolPopup::escapeCloses()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    window->masterCodeTextEdit->setPlainText("# mine\n");
    SymbolPopup *popup = openPopup("Deep");
    QVERIFY(popup && popup->isVisible());
    QTest::keyClick(popup->filterEdit, Qt::Key_Escape);
    QVERIFY(!popup->isVisible());
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("# mine\n"));
}

// "deep dm": "deep" matches the class above, "dm" the method's word starts; the Name column
// shows the method's matched characters in bold, the Path column every name's.
void TestSymbolPopup::matchedCharactersInBold()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    SymbolPopup *popup = openPopup("deep dm");
    QVERIFY(popup);
    QCOMPARE(rows(), QStringList{"deep_method|Method|Deep.deep_method|pkg/sub/deep.py|5"});
    QTreeWidget *list = popup->symbolList;
    QTreeWidgetItem *item = list->topLevelItem(0);
    QCOMPARE(item->data(0, SymbolPopup::kMatchedRole).value<QVector<int>>(),
             (QVector<int>{0, 5}));
    QCOMPARE(item->data(2, SymbolPopup::kMatchedRole).value<QVector<int>>(),
             (QVector<int>{0, 1, 2, 3, 5, 10}));
    QVERIFY(!item->data(1, SymbolPopup::kMatchedRole).isValid());

    // Drawn: the cells differ from the same text drawn plain.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    for (const int column : {0, 2}) {
        const QRect cell = list->visualRect(list->model()->index(0, column));
        const QImage bold = list->viewport()->grab(cell).toImage();
        const QVariant marks = item->data(column, SymbolPopup::kMatchedRole);
        item->setData(column, SymbolPopup::kMatchedRole, QVariant());
        const QImage plain = list->viewport()->grab(cell).toImage();
        item->setData(column, SymbolPopup::kMatchedRole, marks);
        QVERIFY(!bold.isNull());
        QVERIFY2(bold != plain, qPrintable(QString::number(column)));
        QCOMPARE(list->viewport()->grab(cell).toImage(), bold);
    }

    // An abbreviation finds what a substring would not; terms may match the names above.
    QTest::keyClick(popup->filterEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(popup->filterEdit, "wr");
    QCOMPARE(rows(), QStringList{"Worker|Class|Worker|pkg/jobs.py|1"});
    QTest::keyClick(popup->filterEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(popup->filterEdit, "w r");
    QCOMPARE(rows(), (QStringList{"run|Async Method|Worker.run|pkg/jobs.py|3",
                                  "retries|Attribute|Worker.retries|pkg/jobs.py|2",
                                  "Worker|Class|Worker|pkg/jobs.py|1"}));
    QCOMPARE(list->topLevelItem(1)->data(2, SymbolPopup::kMatchedRole).value<QVector<int>>(),
             (QVector<int>{0, 7}));
}

namespace {

// A module with more names than a search looks at in a step of no time.
QByteArray manyMethods()
{
    QByteArray code = "class Many:\n";
    for (int m = 0; m < 600; ++m)
        code += "    def helper_" + QByteArray::number(m) + "(self):\n        pass\n";
    return code;
}

}  // namespace

// The search runs in steps; Enter right after the keys opens the best match of the text
// typed, not a row of a search before.
void TestSymbolPopup::enterOpensTheBestMatchOfWhatWasTyped()
{
    write("pkg/many.py", manyMethods());
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    SymbolPopup *popup = window->findChild<SymbolPopup *>();
    QVERIFY(popup && popup->isVisible());
    popup->setStepMs(0);
    QSignalSpy refreshed(popup, &SymbolPopup::refreshed);
    QTest::keyClicks(popup->filterEdit, "dm");
    QCOMPARE(refreshed.size(), 0);  // still searching
    QTest::keyClick(popup->filterEdit, Qt::Key_Return);
    QVERIFY(!popup->isVisible());
    QCOMPARE(window->currentFilePath(), dir->filePath("pkg/sub/deep.py"));
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 4);  // line 5
}

// Keys typed while a search goes drop it: the list is filled once, for the last text.
void TestSymbolPopup::aKeyDropsTheSearchGoing()
{
    write("pkg/many.py", manyMethods());
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    SymbolPopup *popup = window->findChild<SymbolPopup *>();
    QVERIFY(popup && popup->isVisible());
    popup->setStepMs(0);
    QSignalSpy refreshed(popup, &SymbolPopup::refreshed);
    QTest::keyClicks(popup->filterEdit, "h");
    QTest::keyClicks(popup->filterEdit, "12");
    QTest::keyClicks(popup->filterEdit, "3");
    QVERIFY(refreshed.wait(kWaitMs));
    QTest::qWait(100);
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(rows().first(), QStringLiteral("helper_123|Method|Many.helper_123|pkg/many.py|248"));
    QCOMPARE(popup->countLabel->text(), QStringLiteral("1 symbols"));
}

// Of equal matches, those of the file in the editor come first, before fewer names.
void TestSymbolPopup::theEditorsFileFirst()
{
    write("extra/tasks.py", "def run():\n    pass\n");
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    SymbolPopup *popup = openPopup("run");
    QVERIFY(popup);
    QCOMPARE(rows(), (QStringList{"run|Function|run|extra/tasks.py|1",
                                  "run|Async Method|Worker.run|pkg/jobs.py|3"}));
    QTest::keyClick(popup->filterEdit, Qt::Key_Down);
    QTest::keyClick(popup->filterEdit, Qt::Key_Return);
    QCOMPARE(window->currentFilePath(), dir->filePath("pkg/jobs.py"));

    popup = openPopup("run");
    QCOMPARE(rows(), (QStringList{"run|Async Method|Worker.run|pkg/jobs.py|3",
                                  "run|Function|run|extra/tasks.py|1"}));
    // Enter opens the best match: the editor's own.
    QTest::keyClick(popup->filterEdit, Qt::Key_Return);
    QCOMPARE(window->currentFilePath(), dir->filePath("pkg/jobs.py"));
    QCOMPARE(window->masterCodeTextEdit->textCursor().blockNumber(), 2);  // line 3
}

// The popup opened at once after Load Project fills as the index grows.
void TestSymbolPopup::searchWhileIndexing()
{
    loadProject(dir->path());
    SymbolPopup *popup = openPopup("deep");
    QVERIFY(popup && popup->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, kWaitMs);
    QCOMPARE(rows().first(), QStringLiteral("Deep|Class|Deep|pkg/sub/deep.py|4"));
}

void TestSymbolPopup::indexFollowsTheFiles()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    const analysis::SymbolIndex &index = window->projectIndexer->index();
    auto found = [&index](const QString &name) { return index.query(name, 10).total; };
    auto foundPath = [&index](const QStringList &path) {
        const analysis::SymbolQueryResult result = index.query(path.last(), 100);
        return std::any_of(result.rows.begin(), result.rows.end(),
                           [&path](const analysis::SymbolMatch &row) { return row.path == path; });
    };

    // Edited: the new symbols replace the old.
    write("pkg/sub/deep.py", "class Deeper:\n    pass\n");
    QTRY_COMPARE_WITH_TIMEOUT(found("Deeper"), 1, kWaitMs);
    QCOMPARE(found("deep_method"), 0);
    // Deleted: its symbols go.
    QVERIFY(QFile::remove(dir->filePath("main.py")));
    QTRY_COMPARE_WITH_TIMEOUT(found("Loader"), 0, kWaitMs);
    QVERIFY(!index.contains(dir->filePath("main.py")));
    // New, in a new folder.
    write("pkg/fresh/new_module.py", "def brand_new():\n    pass\n");
    QTRY_COMPARE_WITH_TIMEOUT(found("brand_new"), 1, kWaitMs);
    // Stops parsing: what its recovered parse holds replaces the last good symbols, and
    // it counts as an error.
    write("pkg/sub/deep.py", "class Deepest:\n    def after(self):\n        pass\n    def (\n");
    QTRY_COMPARE_WITH_TIMEOUT(index.syntaxErrorCount(), 2, kWaitMs);
    QCOMPARE(found("Deeper"), 0);
    QCOMPARE(found("Deepest"), 1);
    QCOMPARE(found("after"), 1);
    // Fixed: parses again, and the method its error made of a header is gone.
    QVERIFY(foundPath({"Broken", "f"}));
    write("pkg/broken.py", "class Broken:\n    pass\n");
    QTRY_COMPARE_WITH_TIMEOUT(index.syntaxErrorCount(), 1, kWaitMs);
    QCOMPARE(found("Broken"), 1);
    QVERIFY(!foundPath({"Broken", "f"}));

    // An open popup follows too.
    SymbolPopup *popup = openPopup("late");
    QVERIFY(popup);
    QCOMPARE(rows().size(), 0);
    write("late.py", "class Late:\n    pass\n");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList{"Late|Class|Late|late.py|1"}, kWaitMs);
}

// Many files re-indexed by the watcher while the popup is open: each used to search and
// fill the list again, per file, freezing the window for seconds.
void TestSymbolPopup::openPopupRefreshesAFewTimesASecond()
{
    loadProject(dir->path());
    QVERIFY(waitForIndex());
    SymbolPopup *popup = openPopup("Copied");
    QVERIFY(popup);
    QSignalSpy refreshed(popup, &SymbolPopup::refreshed);
    QElapsedTimer timer;
    timer.start();
    // Files large enough that indexing them takes many hand-overs from the workers.
    QByteArray methods;
    for (int m = 0; m < 400; ++m)
        methods += "    def method" + QByteArray::number(m) + "(self):\n        value = 1\n";
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        write(QStringLiteral("copied/c%1.py").arg(i),
              QStringLiteral("class Copied%1:\n").arg(i).toUtf8() + methods);
    QTRY_COMPARE_WITH_TIMEOUT(window->projectIndexer->index().query("Copied", 1).total, kFiles,
                              kWaitMs);
    // The list catches up within a refresh's while after the last file.
    QTRY_VERIFY_WITH_TIMEOUT(popup->countLabel->text().endsWith("of 400 symbols")
                                 || popup->countLabel->text() == "400 symbols",
                             kWaitMs);
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(refreshed.size() <= elapsed / SymbolPopup::kRefreshMs + 2,
             qPrintable(QStringLiteral("%1 refreshes in %2 ms").arg(refreshed.size()).arg(elapsed)));
}

void TestSymbolPopup::anotherProjectOrClosingThePanelCancels()
{
    // Closing the panel before the run could end stops it.
    loadProject(dir->path());
    window->projectPanel->close();
    QVERIFY(window->statusBar()->currentMessage().startsWith("Indexing cancelled after 0 of"));
    QVERIFY(window->indexProgressBar->isHidden());
    QTest::qWait(300);
    QVERIFY(!window->projectIndexer->isIndexing());
    QCOMPARE(window->projectIndexer->index().fileCount(), 0);

    // Another project in place of a run still going: only its files are indexed.
    loadProject(dir->path());
    loadProject(dir->filePath("pkg/sub"));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Loaded project: ") + dir->filePath("pkg/sub"));
    QVERIFY(waitForIndex());
    QCOMPARE(indexedFiles(), QStringList{"pkg/sub/deep.py"});
    SymbolPopup *popup = openPopup("Deep");
    QCOMPARE(rows().first(), QStringLiteral("Deep|Class|Deep|deep.py|4"));
    QTest::keyClick(popup->filterEdit, Qt::Key_Escape);
}

QTEST_MAIN(TestSymbolPopup)
#include "test_symbol_popup.moc"
