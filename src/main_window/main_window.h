#pragma once
// The main window: the "Master Code" editor, the two button rows, the theme selector and
// the result tree of classes, methods and variables. It wires these widgets to the
// operations below; the tree's own machinery is ResultTree's.

#include "analysis/analysis_run.h"
#include "analysis/incremental_analysis.h"
#include "result_tree.h"
#include "widgets/code_edit.h"

#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace analysis {
class ProjectIndexer;
class StreamReader;
struct TextReadResult;
}
class FileDialogs;
class DiffWindow;
class ProjectPanel;
class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QAction;
class QLabel;
class QProgressBar;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QTreeWidgetItem;
class SymbolPopup;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `dialogs` is not owned; null means the real file dialogs.
    explicit MainWindow(FileDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The analyser of the latest run that got past parsing; null before the first.
    const analysis::PythonCodeAnalyzer *currentAnalyzer() const { return analyzer.get(); }
    QString currentFilePath() const { return filePath; }
    QString sourceCode() const { return source_code; }

    // Runs an analysis of `code` (or of source_code when none is given) and rebuilds the
    // tree. May throw on an unexpected failure; the callers decide how to report it.
    void analyzeFile(const std::optional<QString> &code = std::nullopt);

    void navigateToLine(int line_number);

    // Loads a file into the editor and analyses it: the road of "Select File" after its
    // dialog, also taken by files activated in the project panel. A file that cannot be
    // read or decoded, or is too large for the editor, leaves the editor as it is and is
    // reported in the status bar; false then. `nativePath`, when given, is the name as
    // the system gave it (a command-line argument that need not be text), opened by its
    // bytes; `path` is then only shown.
    bool openFile(const QString &path, const QByteArray &nativePath = QByteArray());

    // Opens the window on the file named on its command line (`nativePath`: the name as the
    // system gave it), never holding the window: a regular file opens as openFile opens it;
    // a FIFO or a device (/dev/stdin from a pipe) is read as its data comes, the status bar
    // saying "Waiting for PATH to be written..." meanwhile, and loaded as any file once it
    // ends, the editor's limit applied while it is read. Select File, another file opened or
    // closing the window stop the wait. A folder or a socket is refused at once.
    void openFileArgument(const QString &path, const QByteArray &nativePath);
    // Whether a file named on the command line is still being waited for.
    bool isWaitingForFile() const { return streamReader_ != nullptr; }

public slots:
    void selectFile();
    // File > Save Code As...: writes the editor's text to a file the user names. True when
    // it was written; the text then counts as saved.
    bool saveCodeAs();
    void loadProject();
    void exportInfo();
    void clearCode();
    void updateCodeTree();
    void undoAction();
    void redoAction();
    void selectDeselectAll();
    void toggleDarkLightMode();
    void changeTheme(int index);
    void itemChanged(QTreeWidgetItem *item, int column);
    void navigateToSelectedCode();
    void liveUpdateChanged(int state);
    // A code view window on `code`, its lines numbered from `firstLine` (the entry's line
    // in the file).
    void showCodeView(const QString &name, const QString &code, int firstLine = 1);
    void openCompareWindow();
    // Tools > "Compare with Last Commit": a compare window with HEAD's version of the file
    // loaded last on the left, the editor's text on the right, the differences shown.
    void compareWithLastCommit();
    void goToSymbol();
    // The View menu's "Highlight Python" and "Line Numbers", for every code field of the
    // session (line numbers: the editor and the code view windows); both on at start-up.
    void setPythonHighlighting(bool on);
    void setLineNumbers(bool on);
    // View > "Monospace Code Font": every code field in the system's fixed-width font at the
    // window font's size, or back in the window font; off at start-up.
    void setMonospaceFont(bool on);
    // The View menu's "Show Real Nesting" (off at start-up): the tree, and the change lists
    // of the compare windows, by Python's real nesting instead of the depth of the scope
    // stack. Switching rebuilds the tree from the text it shows.
    void setRealNesting(bool on);

protected:
    bool event(QEvent *event) override;
    // Text not saved (the editor's, a code view window's) is asked about first; the window
    // stays open when the user cancels or a save fails.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initUI();
    void wireControls();
    void createMenus();
    // Files dropped on the window or its editor load as Select File loads them.
    void acceptFileDrops();
    // View menu items (and the tree's context menu) for finding one's way in the tree.
    void createTreeViewActions(QMenu *view);
    QPushButton *addButton(QHBoxLayout *row, const QString &caption);
    void showStatus(const QString &message);
    // Puts a file's text, as read, into the editor and analyses it (openFile's second half):
    // a text that cannot be read, is too large or holds a NUL leaves the editor as it is.
    // `nativePath`: the file's name as the file system has it, when it is not `path` in
    // the local encoding (a name that is not UTF-8); Git looks the file up by it.
    bool takeFileText(const QString &path, const analysis::TextReadResult &read,
                      const QByteArray &nativePath = {});
    // A file named on the command line came to its end (or failed).
    void fileArgumentRead();
    // Stops waiting for the file named on the command line, if it is waited for.
    void stopWaitingForFile();
    // Whether the editor's text may go: true when it is saved, the user saved it or chose to
    // discard it; false when they cancelled or the save failed.
    bool maybeSaveCode();
    // A field of this window or of a window it opens, in the code font the View menu chose.
    void useCodeFont(CodeEdit *field) const;
    // The editor's cursor moved: with Follow Cursor on, the tree marks its entry.
    void followCursor();
    void showFilterCount(int matches, int total);
    // Marks a syntax error's place in the editor, or clears the mark.
    void markSyntaxError(const analysis::SyntaxErrorInfo &error);
    void clearSyntaxErrorMark();

    // Rebuilds the result tree from `analyzer`.
    void populateResultTree();
    // Parses and analyses `code` as the tree's options ask (the filing).
    analysis::AnalysisResult runAnalysis(const QString &code) const;

    // The project's symbol index and its progress in the status bar.
    void startIndexing(const QString &folder);
    void showIndexProgress(int done, int total);
    void indexingEnded(bool cancelled);
    // The index's counts, with what the watcher could not cover: "1,624 files indexed, ...".
    QString indexCounts() const;
    // After a change of the index between runs: a status that shows its counts shows the
    // new ones; one that says something else stays.
    void indexUpdated();
    void projectFolderMissing(bool missing);
    void openSymbol(const QString &file, int line);
    // Enables "Compare with Last Commit" when HEAD has a version of the file loaded last,
    // and puts the reason into its tooltip when it has not.
    void updateCompareWithLastCommit();

    FileDialogs *dialogs_;
    // Reads the file named on the command line while it is a stream still coming.
    analysis::StreamReader *streamReader_ = nullptr;
    std::unique_ptr<FileDialogs> ownedDialogs_;

    std::shared_ptr<analysis::PythonCodeAnalyzer> analyzer;
    // Every analysis goes through it, so that a keystroke parses and walks again only the
    // statements around it; the result is the whole analysis's.
    mutable analysis::IncrementalAnalysis incrementalAnalysis_;
    QString filePath;
    // The file whose text went into the editor last (filePath also names a file that
    // failed to load); empty before the first.
    QString loadedFile_;
    // Its name as the system gave it (a command-line argument need not be valid in the
    // locale's encoding), for finding it in the repository.
    QByteArray loadedNativeFile_;
    QString source_code;
    bool pythonHighlighting_ = true;
    bool lineNumbers_ = true;
    bool monospaceFont_ = false;
    bool realNesting_ = false;

public:
    // Widgets, created once at construction and owned by the window.
    QLabel *masterCodeLabel = nullptr;
    QCheckBox *liveUpdateCheckBox = nullptr;
    CodeEdit *masterCodeTextEdit = nullptr;
    QPushButton *loadProjectButton = nullptr;
    QPushButton *selectFileButton = nullptr;
    QPushButton *exportInfoButton = nullptr;
    QPushButton *clearCodeButton = nullptr;
    QPushButton *updateCodeTreeButton = nullptr;
    QPushButton *undoButton = nullptr;
    QPushButton *redoButton = nullptr;
    QPushButton *selectDeselectAllButton = nullptr;
    QPushButton *syntaxHighlighterModeButton = nullptr;
    QComboBox *themeSelector = nullptr;
    ResultTree *resultTree = nullptr;
    // Above the tree: the filter box and how many entries match it.
    QLineEdit *filterLineEdit = nullptr;
    QLabel *filterCountLabel = nullptr;

    // View menu items for finding one's way in the tree.
    QAction *filterEntriesAction = nullptr;
    QAction *followCursorAction = nullptr;
    QAction *expandAllAction = nullptr;
    QAction *collapseAllAction = nullptr;
    QAction *keepExpandedAction = nullptr;
    QAction *showModuleFunctionsAction = nullptr;
    QAction *sortByNameAction = nullptr;
    // View > "Monospace Code Font".
    QAction *monospaceFontAction = nullptr;
    QAction *showRealNestingAction = nullptr;

    // The nine buttons, in their fixed order (first row, then second row).
    std::vector<QPushButton *> nineButtons() const;

    // The "Project" panel, made by the first Load Project.
    ProjectPanel *projectPanel = nullptr;
    // The symbols of the project's files, made by the first Load Project.
    analysis::ProjectIndexer *projectIndexer = nullptr;
    // While indexing runs, in the status bar: "Indexing project: 1,234 of 8,507 files".
    QLabel *indexProgressLabel = nullptr;
    QProgressBar *indexProgressBar = nullptr;
    // Said with the counts when the system would not watch the whole project.
    QString watchNote_;
    // Tools > "Go to Symbol in Project...", enabled once a project is loaded.
    QAction *goToSymbolAction = nullptr;
    // Tools > "Compare with Last Commit", enabled while the file loaded last has a version in
    // its repository's last commit.
    QAction *compareWithLastCommitAction = nullptr;
    // Made on the first use of Go to Symbol in Project.
    SymbolPopup *symbolPopup = nullptr;

    // The latest compare window; null before the first and once it was closed.
    QPointer<DiffWindow> diffWindow;
    bool darkMode = false;

    // View > "Outline Code with Errors": a text that does not parse still gets its tree.
    QAction *outlineWithErrorsAction = nullptr;
    void outlineWithErrorsChanged(bool on);
};
