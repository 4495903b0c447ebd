// "Load Project" with its project panel, and the syntax-error mark in the editor.

#include "main_window/project_panel.h"
#include "window_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kFolderCaption = QStringLiteral("Select Project Folder");

// Every row the panel shows below its folder, as paths relative to the folder, reading
// folders as it goes (the model reads them in the background).
QStringList shownPaths(ProjectPanel *panel)
{
    QStringList paths;
    QAbstractItemModel *model = panel->view()->model();
    const QDir root(panel->rootFolder());
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            paths << root.relativeFilePath(panel->pathOf(index));
            walk(index);
        }
    };
    walk(panel->view()->rootIndex());
    return paths;
}

}  // namespace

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
    void syntaxErrorIsMarkedAndCleared();
    void markAtEndOfText();
    void markGoesWithReplacedText_data();
    void markGoesWithReplacedText();

private:
    QString writeFile(const QString &relativePath, const QByteArray &bytes);
    void loadProject(const QString &folder);

    std::unique_ptr<QTemporaryDir> dir;
};

QString TestProjectPanel::writeFile(const QString &relativePath, const QByteArray &bytes)
{
    return writeFixtureFile(dir->filePath(relativePath), bytes);
}

void TestProjectPanel::loadProject(const QString &folder)
{
    dialogs->expect(QStringLiteral("directory"), kFolderCaption, QString(), folder);
    window->loadProjectButton->click();
}

void TestProjectPanel::init()
{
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
    QVERIFY2(closeWindow(), "an expected dialog was never asked");
    dir.reset();
}

void TestProjectPanel::cancelledDialogChangesNothing()
{
    window->masterCodeTextEdit->setPlainText(QStringLiteral("x = 1\n"));
    loadProject(QString());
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
    panel->view()->scrollTo(mainIndex);
    const QPoint centre = panel->view()->visualRect(mainIndex).center();
    QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(panel->view()->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QCOMPARE(window->currentFilePath(), dir->filePath(QStringLiteral("main.py")));
    QCOMPARE(window->resultTree->topLevelItem(0)->text(0), QStringLiteral("Main"));

    panel->view()->setCurrentIndex(panel->indexOfPath(dir->filePath(QStringLiteral("pkg"))));
    QTest::keyClick(panel->view(), Qt::Key_Return);
    QCOMPARE(window->currentFilePath(), dir->filePath(QStringLiteral("main.py")));
}

void TestProjectPanel::unreadableFileInPanel()
{
    const QString bad = writeFile(QStringLiteral("latin1.py"), "s = '\xe9'\n");
    loadProject(dir->path());
    window->masterCodeTextEdit->setPlainText(QStringLiteral("# my work\n"));
    ProjectPanel *panel = window->projectPanel;
    QTRY_VERIFY_WITH_TIMEOUT(panel->indexOfPath(bad).isValid(), 10000);
    panel->view()->setCurrentIndex(panel->indexOfPath(bad));
    QTest::keyClick(panel->view(), Qt::Key_Return);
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
    writeFile(QStringLiteral(".hidden/proj/.git/hook.py"), "");
    loadProject(dir->filePath(QStringLiteral(".hidden/proj")));
    QTRY_COMPARE_WITH_TIMEOUT(shownPaths(window->projectPanel), QStringList{"app.py"}, 10000);
}

void TestProjectPanel::closedPanelComesBack()
{
    loadProject(dir->path());
    window->projectPanel->close();
    QVERIFY(!window->projectPanel->isVisible());
    loadProject(dir->path());
    QVERIFY(window->projectPanel->isVisible());
}

void TestProjectPanel::syntaxErrorIsMarkedAndCleared()
{
    QTextEdit *editor = window->masterCodeTextEdit;
    window->liveUpdateCheckBox->click();
    QTest::keyClicks(editor, QStringLiteral("x = 1"));
    QVERIFY(editor->extraSelections().isEmpty());
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("y = )"));

    const QString text = editor->toPlainText();
    const int undoSteps = editor->document()->availableUndoSteps();
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: ")));
    const QList<QTextEdit::ExtraSelection> marks = editor->extraSelections();
    QCOMPARE(marks.size(), 2);
    // The line: the whole second line, tinted.
    QCOMPARE(marks[0].cursor.blockNumber(), 1);
    QVERIFY(marks[0].format.property(QTextFormat::FullWidthSelection).toBool());
    QVERIFY(marks[0].format.background().color().alpha() < 255);
    // The position: the ')' in column 5, with a red wavy underline.
    QCOMPARE(marks[1].cursor.selectedText(), QStringLiteral(")"));
    QCOMPARE(marks[1].cursor.selectionStart(), text.indexOf(QLatin1Char(')')));
    QCOMPARE(marks[1].format.underlineStyle(), QTextCharFormat::WaveUnderline);
    QVERIFY(marks[1].format.underlineColor().red() > 200);

    // Marking changed neither the text nor the undo history.
    QCOMPARE(editor->toPlainText(), text);
    QCOMPARE(editor->document()->availableUndoSteps(), undoSteps);

    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, QStringLiteral("2"));
    QCOMPARE(editor->toPlainText(), QStringLiteral("x = 1\ny = 2"));
    QVERIFY(editor->extraSelections().isEmpty());
    // The message stays until another one replaces it.
    QVERIFY(window->statusBar()->currentMessage().startsWith(
        QStringLiteral("Syntax error in code: ")));
}

void TestProjectPanel::markAtEndOfText()
{
    // An error reported at the end of the text (an open bracket) still marks a real place.
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->setPlainText(QStringLiteral("x = 1\nz = (1,\n"));
    window->updateCodeTreeButton->click();
    const QList<QTextEdit::ExtraSelection> marks = editor->extraSelections();
    QCOMPARE(marks.size(), 2);
    QVERIFY(marks[1].cursor.hasSelection());
    QVERIFY(marks[1].cursor.selectionEnd() <= editor->toPlainText().size());
}

void TestProjectPanel::markGoesWithReplacedText_data()
{
    // Texts that replace the marked one without a run that parses: Clear Code with Live
    // Update off, and an empty file ("No code provided for analysis.").
    QTest::addColumn<bool>("loadEmptyFile");
    QTest::newRow("Clear Code") << false;
    QTest::newRow("empty file selected") << true;
}

void TestProjectPanel::markGoesWithReplacedText()
{
    QFETCH(bool, loadEmptyFile);
    QTextEdit *editor = window->masterCodeTextEdit;
    editor->setPlainText(QStringLiteral("x = (\n"));
    window->updateCodeTreeButton->click();
    QCOMPARE(editor->extraSelections().size(), 2);

    if (loadEmptyFile) {
        const QString path = writeFile(QStringLiteral("empty.py"), "");
        dialogs->expect(QStringLiteral("open"), QStringLiteral("Select Python file"),
                        QStringLiteral("Python Files (*.py)"), path);
        window->selectFileButton->click();
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("No code provided for analysis."));
    } else {
        window->clearCodeButton->click();
    }
    QVERIFY(editor->toPlainText().isEmpty());
    QVERIFY(editor->extraSelections().isEmpty());
}

QTEST_MAIN(TestProjectPanel)
#include "test_project_panel.moc"
