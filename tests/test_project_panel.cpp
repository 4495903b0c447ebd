// "Load Project" with its project panel.

#include "index/project_indexer.h"
#include "main_window/project_panel.h"
#include "reading_gate.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Drives the main window through choosing a project folder and checks the panel, the editor, the
// status bar and the index that follow from it. For each test a new temporary project is written
// and a window opened on top; loadProject answers the folder dialog, and the test then reads the
// panel's rows through shownPaths. Listing and indexing run in the background, so their results
// are polled with the QTRY macros, while direct effects of a click or key are compared at once.
// The window must be closed before the folder it shows is removed.
const QString kFolderCaption = QStringLiteral("Select Project Folder");

// Every row the panel shows below its folder, as paths relative to the folder, reading
// folders as it goes (the model reads them in the background).
QStringList shownPaths(ProjectPanel *panel)
{
    // The folders may still be loading, so one call can return a partial list. Callers that need
    // the whole tree repeat the call inside a QTRY macro, which lets events run between tries, and
    // each try asks for the folders that have appeared since.
    QStringList paths;
    QAbstractItemModel *model = panel->view()->model();
    const QDir root(panel->rootFolder());
    // A std::function rather than auto, because the lambda calls itself and needs a name with a
    // known type to capture.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            // The folder goes in before its children, so the list reads like the opened tree: pkg,
            // pkg/sub, pkg/sub/deep.py.
            paths << root.relativeFilePath(panel->pathOf(index));
            walk(index);
        }
    };
    walk(panel->view()->rootIndex());
    return paths;
}

}  // namespace

// QtTest runs the private slots as tests, with init() before and cleanup() after each. QObject has
// to stay the first base, as moc requires; the fixture base supplies the window and the scripted
// dialogs.
class TestProjectPanel : public QObject, protected MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelledDialogChangesNothing();
    void showsPythonFilesAndFolders();
    void activatingAFileLoadsIt();
    void unreadableFileInPanel();
    void anotherProjectReplacesTheFolder();
    void projectInsideHiddenFolder();
    void closedPanelComesBack();
    void statusFollowsTheIndexAndTheFolder();
    void tooLargeToWatchWhole();
    void windowClosesWithAWorkerStuck();
    void rewrittenFilesLeaveThePanelAlone();

private:
    QString writeFile(const QString &relativePath, const QByteArray &bytes);
    void loadProject(const QString &folder);

    // Removes the folder from disk when reset, so each test starts from files no earlier test has
    // touched.
    std::unique_ptr<QTemporaryDir> dir;
};

// Takes raw bytes, not a QString, so that a test can store text that is not valid UTF-8. Returns
// the path for later lookups.
QString TestProjectPanel::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    return writeFixtureFile(dir->filePath(relativePath), bytes);
}

void TestProjectPanel::loadProject(const QString &folder)
{
    // The answer has to be registered before the click, since the dialog is asked for while
    // click() runs. An empty folder stands for a cancelled dialog.
    dialogs->expect(QStringLiteral("directory"), kFolderCaption, QString(), folder);
    window->loadProjectButton->click();
}

void TestProjectPanel::init()
{
    // Only three folders count as the project: its own, pkg and pkg/sub. The hidden folder,
    // __pycache__ and venv, recognizable by its pyvenv.cfg, are there to be left out, as is
    // notes.txt. Tests below depend on these counts, so a folder added here changes "1 of 3" in
    // tooLargeToWatchWhole.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    writeFile(QStringLiteral("main.py"), "class Main:\n    def run(self):\n        x = 1\n");
    writeFile(QStringLiteral("notes.txt"), "not code\n");
    writeFile(QStringLiteral("pkg/__init__.py"), "");
    writeFile(QStringLiteral("pkg/sub/deep.py"), "class Deep:\n    pass\n");
    writeFile(QStringLiteral("pkg/__pycache__/deep.cpython-311.py"), "");
    writeFile(QStringLiteral(".hidden/secret.py"), "");
    writeFile(QStringLiteral("venv/pyvenv.cfg"), "home = /usr/bin\n");
    writeFile(QStringLiteral("venv/lib/site.py"), "");
    writeFile(QStringLiteral("Zeta.py"), "");
    QVERIFY(openWindow());
}

void TestProjectPanel::cleanup()
{
    // A failed check returns at once and skips the reset below; the next init() then replaces the
    // folder instead.
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

void TestProjectPanel::cancelledDialogChangesNothing()
{
    window->masterCodeTextEdit->setPlainText(QStringLiteral("x = 1\n"));
    loadProject(QString());
    // The panel is made only once a folder has been chosen, so a cancelled dialog leaves the
    // pointer null.
    QVERIFY(!window->projectPanel);
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("x = 1\n"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

void TestProjectPanel::showsPythonFilesAndFolders()
{
    loadProject(dir->path());
    QVERIFY(window->projectPanel);
    QVERIFY(window->projectPanel->isVisible());
    QCOMPARE(window->projectPanel->windowTitle(), QStringLiteral("Project"));
    QCOMPARE(window->dockWidgetArea(window->projectPanel), Qt::LeftDockWidgetArea);
    // Compared before events run again, because the indexer's own summary later takes the place of
    // this message.
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Loaded project: ") + dir->path());
    // Folders first, each level sorted by name, ignoring case.
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(window->projectPanel),
                              (QStringList{"pkg", "pkg/sub", "pkg/sub/deep.py",
                                           "pkg/__init__.py", "main.py", "Zeta.py"}),
                              10000);
}

void TestProjectPanel::activatingAFileLoadsIt()
{
    loadProject(dir->path());
    ProjectPanel *panel = window->projectPanel;
    const QString path = dir->filePath(QStringLiteral("pkg/sub/deep.py"));
    // A row has an index only after the model has read its folder, and shownPaths is what makes it
    // read pkg and pkg/sub.
    QTRY_VERIFY_WITH_TIMEOUT(shownPaths(panel).contains(QStringLiteral("pkg/sub/deep.py")),
                             10000);
    const QModelIndex index = panel->indexOfPath(path);
    QVERIFY(index.isValid());

    // Enter on the current row activates it.
    panel->view()->setFocus();
    panel->view()->setCurrentIndex(index);
    QTest::keyClick(panel->view(), Qt::Key_Return);
    QCOMPARE(window->masterCodeTextEdit->toPlainText(),
             QStringLiteral("class Deep:\n    pass\n"));
    QCOMPARE(window->currentFilePath(), path);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Selected file: ") + path);
    QCOMPARE(window->resultTree->topLevelItemCount(), 1);
    QCOMPARE(window->resultTree->topLevelItem(0)->text(0), QStringLiteral("Deep"));

    // A double-click on another file loads that one; on a folder it loads nothing.
    const QModelIndex mainIndex = panel->indexOfPath(dir->filePath(QStringLiteral("main.py")));
    QVERIFY(mainIndex.isValid());
    // visualRect gives viewport coordinates, so the row is scrolled into view first and the clicks
    // go to the viewport, not to the view around it.
    panel->view()->scrollTo(mainIndex);
    const QPoint centre = panel->view()->visualRect(mainIndex).center();
    // The view takes a double-click only on the row it last saw pressed, hence the single click
    // before it.
    QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(panel->view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(window->currentFilePath(), dir->filePath(QStringLiteral("main.py")));
    QCOMPARE(window->resultTree->topLevelItem(0)->text(0), QStringLiteral("Main"));

    const QModelIndex folderIndex = panel->indexOfPath(dir->filePath(QStringLiteral("pkg")));
    QVERIFY(folderIndex.isValid());
    panel->view()->setCurrentIndex(folderIndex);
    QTest::keyClick(panel->view(), Qt::Key_Return);
    // Still main.py from the double-click above, which shows that Enter on a folder loaded
    // nothing.
    QCOMPARE(window->currentFilePath(), dir->filePath(QStringLiteral("main.py")));
}

void TestProjectPanel::unreadableFileInPanel()
{
    // In UTF-8 the byte E9 opens a three-byte sequence, but a quote follows it instead of a
    // continuation byte, so decoding fails.
    const QString bad = writeFile(QStringLiteral("latin1.py"), "s = '\xe9'\n");
    loadProject(dir->path());
    window->masterCodeTextEdit->setPlainText(QStringLiteral("# my work\n"));
    ProjectPanel *panel = window->projectPanel;
    QTRY_VERIFY_WITH_TIMEOUT(panel->indexOfPath(bad).isValid(), 10000);
    panel->view()->setCurrentIndex(panel->indexOfPath(bad));
    QTest::keyClick(panel->view(), Qt::Key_Return);
    // The file is decoded before the editor is touched: a failed load must not cost the user the
    // text already there.
    QCOMPARE(window->masterCodeTextEdit->toPlainText(), QStringLiteral("# my work\n"));
    const QString status = window->statusBar()->currentMessage();
    QVERIFY2(status.contains(bad) && status.contains(QStringLiteral("UTF-8")),
             qPrintable(status));
}

void TestProjectPanel::anotherProjectReplacesTheFolder()
{
    loadProject(dir->path());
    ProjectPanel *panel = window->projectPanel;
    loadProject(dir->filePath(QStringLiteral("pkg")));
    // The same panel is pointed at the new folder. A second one would leave two docks, which the
    // child count below would show.
    QCOMPARE(window->projectPanel, panel);
    QCOMPARE(window->findChildren<ProjectPanel *>().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(panel),
                              (QStringList{"sub", "sub/deep.py", "__init__.py"}), 10000);
}

void TestProjectPanel::projectInsideHiddenFolder()
{
    // Only folders below the project are left out for being hidden, never the project's own
    // place (a checkout under ~/.local, say).
    writeFile(QStringLiteral(".hidden/proj/app.py"), "class App:\n    pass\n");
    // Hidden and below the project, so this one is still left out.
    writeFile(QStringLiteral(".hidden/proj/.git/hook.py"), "");
    loadProject(dir->filePath(QStringLiteral(".hidden/proj")));
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(window->projectPanel), QStringList{"app.py"}, 10000);
}

void TestProjectPanel::closedPanelComesBack()
{
    loadProject(dir->path());
    window->projectPanel->close();
    // Closing only hides the panel; the window keeps it, and the next load shows it again.
    QVERIFY(!window->projectPanel->isVisible());
    loadProject(dir->path());
    QVERIFY(window->projectPanel->isVisible());
}

// A file deleted, then the whole project folder, then the folder made again: the status
// bar and the panel say what the index holds and whether the folder is there.
void TestProjectPanel::statusFollowsTheIndexAndTheFolder()
{
    const QString root = dir->filePath(QStringLiteral("pkg"));
    loadProject(root);
    QStatusBar *status = window->statusBar();
    const QString indexed = QStringLiteral("Indexed project: %1 files indexed, 0 with syntax "
                                           "errors, 0 could not be read (%2 symbols)");
    // The first arg() fills %1, the files, and the second %2, the symbols: __init__.py and deep.py
    // make 2 files, and class Deep is the 1 symbol. With deep.py removed, the empty __init__.py
    // leaves 1 and 0.
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), indexed.arg(2).arg(1), 10000);

    QVERIFY(QFile::remove(dir->filePath(QStringLiteral("pkg/sub/deep.py"))));
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), indexed.arg(1).arg(0), 10000);

    ProjectPanel *panel = window->projectPanel;
    // isVisibleTo asks whether the label would show along with the panel, whatever the state of
    // the windows around it.
    QVERIFY(!panel->missingLabel()->isVisibleTo(panel));
    QVERIFY(QDir(root).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(panel->missingLabel()->isVisibleTo(panel), 10000);
    QVERIFY2(panel->missingLabel()->text().contains(root), qPrintable(panel->missingLabel()->text()));
    // Message and file count are not waited for: both have to be up to date by the time the label
    // appears.
    QCOMPARE(status->currentMessage(),
             QStringLiteral("Project folder not found: %1 (its files left the index; it is "
                            "indexed again if it comes back)")
                 .arg(root));
    QCOMPARE(window->projectIndexer->index().fileCount(), 0);

    writeFile(QStringLiteral("pkg/back.py"), "class Back:\n    pass\n");
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), indexed.arg(1).arg(1), 10000);
    QVERIFY(!panel->missingLabel()->isVisibleTo(panel));
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(panel), QStringList{"back.py"}, 10000);
}

// Fewer watches than folders: said once with the counts, and the folders not watched are
// looked at again when the window is activated.
void TestProjectPanel::tooLargeToWatchWhole()
{
    loadProject(dir->path());
    QTRY_VERIFY_WITH_TIMEOUT(!window->projectIndexer->isIndexing(), 10000);
    // Set between two loads of the same folder, so that the second run works under the limit. The
    // single watch goes to the project's own folder, which leaves pkg and pkg/sub unwatched.
    window->projectIndexer->setWatchLimit(1);
    loadProject(dir->path());
    QStatusBar *status = window->statusBar();
    const QString note = QStringLiteral("Too large to watch whole: 1 of 3 folders are watched "
                                        "(the system's limit); changes in the others are "
                                        "picked up when this window regains focus.");
    QTRY_VERIFY_WITH_TIMEOUT(status->currentMessage().startsWith("Indexed project: "), 10000);
    QVERIFY2(status->currentMessage().endsWith(note), qPrintable(status->currentMessage()));
    // If that walk were still going, it could find later.py by itself and the check for 0 below
    // would fail.
    QTest::qWait(1500);  // the walk after the run is over

    writeFixtureFile(dir->filePath(QStringLiteral("pkg/sub/later.py")), "class Later:\n    pass\n");
    QTest::qWait(1000);
    QCOMPARE(window->projectIndexer->index().query(QStringLiteral("Later"), 1).total, 0);
    // Sent directly, so the test does not depend on the desktop really giving the window focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window, &activate);
    QTRY_COMPARE_WITH_TIMEOUT(window->projectIndexer->index().query(QStringLiteral("Later"), 1).total,
                              1, 10000);
}

// A worker stuck in the system reading a project file (a hung file system) does not hold
// the window as it closes, nor, with it, the program's end.
void TestProjectPanel::windowClosesWithAWorkerStuck()
{
    // Shared, because the workers can outlive the window and its indexer and still need the gate.
    auto gate = std::make_shared<ReadingGate>();
    loadProject(dir->path());
    window->projectIndexer->setFileReader(ReadingGate::reader(gate));
    // Without a worker known to be at the gate, the window could close with nothing stuck and the
    // test would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(gate->waiting() > 0, 10000);

    QElapsedTimer timer;
    timer.start();
    QVERIFY(closeWindow());
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    // Still waiting after the close, so the window went without the worker having finished.
    QVERIFY(gate->waiting() > 0);
    QVERIFY(gate->openAndDrain(10000));
    QVERIFY(openWindow());  // for cleanup()
}

// Files rewritten over and over (in place, and replaced as editors save) change no entry:
// the panel's model, which knows names only, sends nothing. A file that comes or goes is
// shown or taken away in its place.
void TestProjectPanel::rewrittenFilesLeaveThePanelAlone()
{
    loadProject(dir->path());
    ProjectPanel *panel = window->projectPanel;
    const QStringList shown{"pkg", "pkg/sub", "pkg/sub/deep.py", "pkg/__init__.py", "main.py",
                            "Zeta.py"};
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(panel), shown, 10000);
    QAbstractItemModel *model = panel->view()->model();
    // The spies start only after the whole tree is shown, since loading it inserts rows as well.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    for (int round = 0; round < 20; ++round) {
        writeFile(QStringLiteral("main.py"), QByteArray("x = ") + QByteArray::number(round));
        // QSaveFile writes a temporary file beside the target and renames it over deep.py on
        // commit, so the folder itself changes although its list of Python files ends up the same.
        QSaveFile save(dir->filePath(QStringLiteral("pkg/sub/deep.py")));
        QVERIFY(save.open(QIODevice::WriteOnly));
        save.write("y = " + QByteArray::number(round));
        QVERIFY(save.commit());
        QTest::qWait(20);
    }
    // Time for late notifications to arrive; a check right after the loop could pass before the
    // model had reacted.
    QTest::qWait(500);
    QCOMPARE(shownPaths(panel), shown);
    // Counts cannot be negative, so a sum of 0 means that none of the five signals was sent.
    QCOMPARE(inserted.count() + removed.count() + changed.count() + layout.count()
                 + reset.count(),
             0);

    writeFile(QStringLiteral("pkg/sub/added.py"), "");
    QVERIFY(QFile::remove(dir->filePath(QStringLiteral("Zeta.py"))));
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(panel),
                              (QStringList{"pkg", "pkg/sub", "pkg/sub/added.py",
                                           "pkg/sub/deep.py", "pkg/__init__.py", "main.py"}),
                              10000);
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestProjectPanel)
#include "test_project_panel.moc"
