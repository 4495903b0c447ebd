/*
 * Runs the main window: it takes code from a file, a stream or the editor, analyses it and shows
 * the result as a tree with check marks. Each file text passes through takeFileText, which fills
 * source_code and the editor and then calls analyzeFile; that replaces the analyzer and rebuilds
 * the tree when there is something to show. A project folder gets a panel and an indexer, whose
 * signals drive the progress display and the symbol popup. View settings are kept in members, so
 * that windows opened later start with them. The controls must exist before they are wired, and
 * the indexer before symbols can be searched.
 */
#include "main_window.h"

#include "index/project_indexer.h"
#include "analysis/stream_reader.h"
#include "analysis/text_file.h"
#include "check_marks.h"
#include "code_windows/code_view_window.h"
#include "code_windows/diff_window.h"
#include "code_windows/differences_view.h"
#include "project_panel.h"
#include "symbol_popup.h"
#include "syntax_error_mark.h"
#include "themes.h"
#include "window_font.h"
#include "widgets/file_dialogs.h"
#include "widgets/fixed_width_font.h"
#include "widgets/size_limited_text_edit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

// Line and column (from 1) of a position in a text, for messages.
QString lineAndColumnOf(const QString &text, int position)
{
    const int lineStart = text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    const int line = text.leftRef(lineStart).count(QLatin1Char('\n')) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(position - lineStart + 1);
}

// analyzeFile both writes this prefix and looks for it in the status bar, to remove its own
// outdated message and no other.
const QString kSyntaxErrorPrefix = QStringLiteral("Syntax error in code: ");

// The flush makes the line appear at once even when standard output is a pipe or a file, where it
// would otherwise wait in the buffer.
void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

// initUI has to run before wireControls, which connects the widgets made there. A null `dialogs`
// makes the window create and own the system dialogs; dialogs passed in are not owned and must
// outlive the window.
MainWindow::MainWindow(FileDialogs *dialogs, QWidget *parent)
    : QMainWindow(parent), dialogs_(dialogs)
{
    if (!dialogs_) {
        ownedDialogs_ = std::make_unique<SystemFileDialogs>();
        dialogs_ = ownedDialogs_.get();
    }
    setWindowTitle(QStringLiteral("Nuvrel: Code Tools - Main"));
    setGeometry(100, 100, 1050, 800);
    setMinimumSize(800, 600);
    window_font::useEverywhere();
    setFont(window_font::font());
    initUI();
    wireControls();
    createMenus();
    acceptFileDrops();
}

// findChildren searches the whole tree of descendants, so this also reaches nested widgets, the
// indexer and a stream reader that is still waiting. Connections made with lambdas go too, since
// they name this window as their context.
MainWindow::~MainWindow()
{
    // Widgets emit while they are torn down (the tree's selection and scroll bar); by then
    // this is no longer a MainWindow, so no notification may reach its slots.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
}

// The button has no parent yet: it gets one when its row is added to the central widget's layout.
// The initial style lasts until changeTheme or toggleDarkLightMode replaces it.
QPushButton *MainWindow::addButton(QHBoxLayout *row, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setStyleSheet(themes::initialButtonStyle());
    row->addWidget(button);
    return button;
}

void MainWindow::initUI()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *headRow = new QHBoxLayout;
    masterCodeLabel = new QLabel(QStringLiteral("Master Code"));
    liveUpdateCheckBox = new QCheckBox(QStringLiteral("Live Update"));
    headRow->addWidget(masterCodeLabel);
    headRow->addStretch(1);
    headRow->addWidget(liveUpdateCheckBox);
    layout->addLayout(headRow);

    masterCodeTextEdit = new CodeEdit;
    // The editor can refuse a text; the signal's message then goes to the status bar.
    connect(masterCodeTextEdit, &SizeLimitedTextEdit::refused, this, &MainWindow::showStatus);
    masterCodeTextEdit->setAcceptRichText(false);
    masterCodeTextEdit->setLineNumbers(lineNumbers_);
    layout->addWidget(masterCodeTextEdit);

    auto *firstRow = new QHBoxLayout;
    loadProjectButton = addButton(firstRow, QStringLiteral("Load Project"));
    selectFileButton = addButton(firstRow, QStringLiteral("Select File"));
    exportInfoButton = addButton(firstRow, QStringLiteral("Export Info"));
    clearCodeButton = addButton(firstRow, QStringLiteral("Clear Code"));
    updateCodeTreeButton = addButton(firstRow, QStringLiteral("Update Code Tree"));
    layout->addLayout(firstRow);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto *secondRow = new QHBoxLayout;
    undoButton = addButton(secondRow, QStringLiteral("Undo"));
    redoButton = addButton(secondRow, QStringLiteral("Redo"));
    selectDeselectAllButton = addButton(secondRow, QStringLiteral("Select/Deselect All"));
    syntaxHighlighterModeButton = addButton(secondRow, QStringLiteral("Syntax Highlighter: OFF"));
    themeSelector = new QComboBox;
    themeSelector->addItems(themes::themeNames());
    secondRow->addWidget(themeSelector);
    layout->addLayout(secondRow);

    auto *filterRow = new QHBoxLayout;
    filterLineEdit = new QLineEdit;
    filterLineEdit->setPlaceholderText(QStringLiteral("Filter entries"));
    filterLineEdit->setClearButtonEnabled(true);
    filterCountLabel = new QLabel;
    filterRow->addWidget(filterLineEdit);
    filterRow->addWidget(filterCountLabel);
    layout->addLayout(filterRow);

    resultTree = new ResultTree;
    layout->addWidget(resultTree);

    setCentralWidget(central);
}

// Runs once, after initUI. Of the editor's signals, textChanged is left out here:
// liveUpdateChanged ties and unties it as the check box changes.
void MainWindow::wireControls()
{
    connect(selectFileButton, &QPushButton::clicked, this, &MainWindow::selectFile);
    connect(loadProjectButton, &QPushButton::clicked, this, &MainWindow::loadProject);
    connect(exportInfoButton, &QPushButton::clicked, this, &MainWindow::exportInfo);
    connect(clearCodeButton, &QPushButton::clicked, this, &MainWindow::clearCode);
    connect(updateCodeTreeButton, &QPushButton::clicked, this, &MainWindow::updateCodeTree);
    connect(undoButton, &QPushButton::clicked, this, &MainWindow::undoAction);
    connect(redoButton, &QPushButton::clicked, this, &MainWindow::redoAction);
    connect(selectDeselectAllButton, &QPushButton::clicked, this,
            &MainWindow::selectDeselectAll);
    connect(syntaxHighlighterModeButton, &QPushButton::clicked, this,
            &MainWindow::toggleDarkLightMode);
    // Tied only now, after the items were added, so filling the selector applies no theme.
    connect(themeSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &MainWindow::changeTheme);
    connect(resultTree, &QTreeWidget::itemChanged, this, &MainWindow::itemChanged);
    connect(resultTree, &QTreeWidget::itemSelectionChanged, this,
            &MainWindow::navigateToSelectedCode);
    connect(resultTree, &ResultTree::viewCodeRequested, this, &MainWindow::showCodeView);
    connect(filterLineEdit, &QLineEdit::textChanged, resultTree, &ResultTree::setFilterText);
    connect(resultTree, &ResultTree::filterCountChanged, this, &MainWindow::showFilterCount);
    // Lets eventFilter see the filter box's key presses before the box does.
    filterLineEdit->installEventFilter(this);
    connect(masterCodeTextEdit, &QTextEdit::cursorPositionChanged, this,
            &MainWindow::followCursor);
    connect(liveUpdateCheckBox, &QCheckBox::stateChanged, this, &MainWindow::liveUpdateChanged);
}

// The buttons that changeTheme and toggleDarkLightMode restyle. A button added to the window but
// not to this list would keep its initial style.
std::vector<QPushButton *> MainWindow::nineButtons() const
{
    return {loadProjectButton, selectFileButton, exportInfoButton,
            clearCodeButton,   updateCodeTreeButton, undoButton,
            redoButton,        selectDeselectAllButton, syntaxHighlighterModeButton};
}

void MainWindow::showStatus(const QString &message)
{
    statusBar()->showMessage(message);
}

// The label is empty while no filter is set. Otherwise it shows, in an English locale, "3 of
// 1,200"; the separators follow the user's locale, unlike those of the index counts.
void MainWindow::showFilterCount(int matches, int total)
{
    const QLocale locale;
    filterCountLabel->setText(resultTree->filterText().isEmpty()
                                  ? QString()
                                  : QStringLiteral("%1 of %2").arg(locale.toString(matches),
                                                                   locale.toString(total)));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the filter box clears it.
    if (watched == filterLineEdit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && !filterLineEdit->text().isEmpty()) {
        filterLineEdit->clear();
        // The key counts as handled and goes no further. With an empty box the test above fails,
        // and Escape keeps its usual effect.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Analysis runs -------------------------------------------------------------------------

void MainWindow::selectFile()
{
    // The user went for another file: the one named on the command line is not waited for.
    stopWaitingForFile();
    // Assigned only after stopWaitingForFile, whose message takes the name of the awaited file
    // from filePath.
    filePath = dialogs_->getOpenFileName(this, QStringLiteral("Select Python file"),
                                         QStringLiteral("Python Files (*.py)"));
    if (filePath.isEmpty())
        return;
    openFile(filePath);
}

// Returns true once the text is in the editor, even if it does not parse or its analysis throws;
// openSymbol relies on this to go on to the line. `nativePath` holds the file name as raw bytes;
// when it is empty, `path` is used for reading.
bool MainWindow::openFile(const QString &path, const QByteArray &nativePath)
{
    // Must come before filePath changes, because the message about the abandoned wait still needs
    // the old name.
    stopWaitingForFile();
    filePath = path;
    // A file we cannot take leaves the editor and source_code as they are. Its size is
    // checked before reading where the file system knows it, and on the text otherwise.
    const QString tooLarge = text_size_limit::problemWith(
        QFileInfo(nativePath.isEmpty() ? filePath : QFile::decodeName(nativePath)).size());
    if (!tooLarge.isEmpty()) {
        showStatus(tooLarge);
        return false;
    }
    return takeFileText(path, nativePath.isEmpty() ? analysis::readTextFile(filePath)
                                                   : analysis::readNativeTextFile(nativePath),
                        nativePath);
}

// Common last step for files read at once and for streams. The three checks (read error, size,
// NUL) come before the first change, so a refused text leaves the editor, source_code and the tree
// as they were.
bool MainWindow::takeFileText(const QString &path, const analysis::TextReadResult &read,
                              const QByteArray &nativePath)
{
    if (!read.text) {
        showStatus(QStringLiteral("Cannot read file %1: %2").arg(path, read.error));
        return false;
    }
    // Checked again on the text itself: a stream has no size to ask for beforehand, and
    // fileArgumentRead comes here without passing through openFile.
    const QString tooLarge = text_size_limit::problemWith(read.text->size());
    if (!tooLarge.isEmpty()) {
        showStatus(tooLarge);
        return false;
    }
    const int nul = read.text->indexOf(QChar(0));
    if (nul >= 0) {
        showStatus(QStringLiteral("Cannot load file %1: it holds a NUL character (%2)")
                       .arg(path, lineAndColumnOf(*read.text, nul)));
        return false;
    }

    // From here on the text is accepted. loadedFile_ names the file whose text was taken, while
    // filePath already changes when an attempt begins and so may name one that failed.
    source_code = *read.text;
    loadedFile_ = path;
    loadedNativeFile_ = nativePath.isEmpty() ? QFile::encodeName(path) : nativePath;
    updateCompareWithLastCommit();
    // A syntax-error mark belongs to the text it was found in.
    clearSyntaxErrorMark();
    // Undo brings back the text this replaces. The file's text counts as saved.
    masterCodeTextEdit->replaceText(source_code);
    // Has to follow replaceText, since an edit marks the document as modified. Otherwise closing
    // the window would ask about saving a file that was just opened.
    masterCodeTextEdit->document()->setModified(false);
    // Shown before the analysis so that a syntax error, or the note about an empty file, replaces
    // it. After a successful analysis it stays.
    showStatus(QStringLiteral("Selected file: ") + path);
    try {
        analyzeFile();
    } catch (const std::exception &e) {
        // The text stays loaded although its analysis failed, so the result is still true.
        showStatus(QStringLiteral("Cannot analyse file %1: %2")
                       .arg(path, QString::fromLocal8Bit(e.what())));
    }
    return true;
}

// Chooses the way to read by the kind of file. Regular and unknown kinds are read at once by
// openFile, folders and sockets are refused, and whatever remains is left to a StreamReader, which
// reports through its finished signal while the window stays usable.
void MainWindow::openFileArgument(const QString &path, const QByteArray &nativePath)
{
    const analysis::FileKind kind = analysis::fileKindOf(nativePath);
    if (kind == analysis::FileKind::Regular || kind == analysis::FileKind::Unknown) {
        openFile(path, nativePath);  // a missing file is reported by the reading
        return;
    }
    stopWaitingForFile();
    filePath = path;
    if (kind == analysis::FileKind::Folder || kind == analysis::FileKind::Socket) {
        showStatus(QStringLiteral("Cannot read file %1: %2")
                       .arg(path, kind == analysis::FileKind::Folder
                                      ? QStringLiteral("it is a folder, not a file")
                                      : QStringLiteral("it is a socket, not a file")));
        return;
    }
    // Nothing past the editor's limit is read: one byte more says it is too large.
    auto *reader = new analysis::StreamReader(nativePath, text_size_limit::kMaxBytes, this);
    if (!reader->start()) {
        showStatus(QStringLiteral("Cannot read file %1: %2").arg(path, reader->error()));
        // Nothing is connected to the reader yet and streamReader_ is still null, so it can be
        // deleted directly.
        delete reader;
        return;
    }
    // A set streamReader_ means that a file is being waited for. filePath must keep naming that
    // file until the reader is done, because later messages and takeFileText use it.
    streamReader_ = reader;
    connect(reader, &analysis::StreamReader::finished, this, &MainWindow::fileArgumentRead);
    showStatus(QStringLiteral("Waiting for %1 to be written...").arg(path));
}

void MainWindow::fileArgumentRead()
{
    analysis::StreamReader *reader = streamReader_;
    // Cleared first, so that no later stopWaitingForFile deletes the same reader again.
    streamReader_ = nullptr;
    // The reader is still sending the signal that led here, so it must not be deleted on the spot.
    // It lives until control returns to the event loop, which also keeps its bytes valid below.
    reader->deleteLater();
    if (!reader->error().isEmpty()) {
        showStatus(QStringLiteral("Cannot read file %1: %2").arg(filePath, reader->error()));
        return;
    }
    if (reader->tooLarge()) {
        showStatus(text_size_limit::problemWithStream());
        return;
    }
    const QByteArray &bytes = reader->bytes();
    // Goes straight to takeFileText: openFile would read the path a second time, and a stream's
    // content is used up by reading it.
    takeFileText(filePath, analysis::textOf(bytes.constData(), bytes.size()));
}

// Gives up a pending read, and does nothing when there is none. Callers that change filePath call
// this first.
void MainWindow::stopWaitingForFile()
{
    if (!streamReader_)
        return;
    delete streamReader_;
    streamReader_ = nullptr;
    showStatus(QStringLiteral("Stopped waiting for %1.").arg(filePath));
}

// With `code` that text is analysed, even if empty; without it, source_code is, and an empty one
// is only reported. There are three outcomes: a text that parses replaces the tree, one with an
// error replaces it with what recovery found, and one without recovery leaves the previous tree in
// place.
void MainWindow::analyzeFile(const std::optional<QString> &code)
{
    if (code) {
        // Replaced before the analysis, so source_code can hold a text that does not parse. The
        // text behind the tree is the analyzer's own source_code.
        source_code = *code;
    } else if (source_code.isEmpty()) {
        showStatus(QStringLiteral("No code provided for analysis."));
        return;
    }

    analysis::AnalysisResult result = runAnalysis(source_code);
    if (result.error || !result.analyzer) {
        // A result can lack both an error and an analyzer; it is reported as unknown and leaves no
        // mark, as there is no place to point at.
        const QString description =
            result.error ? result.error->description() : QStringLiteral("unknown error");
        showStatus(kSyntaxErrorPrefix + description);
        if (result.error)
            markSyntaxError(*result.error);
        if (!result.recovered())
            return;
        // The tree of what recovery made of the text, rebuilt as for any text.
        analyzer = std::move(result.analyzer);
        populateResultTree();
        return;
    }
    clearSyntaxErrorMark();
    // The text parses now: a syntax error reported earlier no longer holds. Any other
    // message ("Selected file: ...") stays.
    if (statusBar()->currentMessage().startsWith(kSyntaxErrorPrefix))
        statusBar()->clearMessage();
    // Must be set before populateResultTree, which builds the tree from this member.
    analyzer = std::move(result.analyzer);
    populateResultTree();
}

// A syntax error leaves a mark at its place in the editor until the next analysis that
// parses, or until the text is replaced.
void MainWindow::markSyntaxError(const analysis::SyntaxErrorInfo &error)
{
    // Extra selections only colour the view: the text, the undo history and the modified flag stay
    // untouched. Setting them replaces the earlier ones, so at most one error is marked.
    masterCodeTextEdit->setExtraSelections(
        syntaxErrorSelections(masterCodeTextEdit->document(), error.line, error.column));
}

void MainWindow::clearSyntaxErrorMark()
{
    masterCodeTextEdit->setExtraSelections({});
}

void MainWindow::outlineWithErrorsChanged(bool on)
{
    // Switching on analyses the editor's text at once. Switching off leaves the present tree until
    // the next analysis.
    if (on)
        updateCodeTree();
}

// Runs on a button click and, with Live Update, after each change of the text. Exceptions stop
// here because Qt does not support throwing them out of a slot through its event loop.
void MainWindow::updateCodeTree()
{
    try {
        analyzeFile(masterCodeTextEdit->toPlainText());
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Exception in updateCodeTree: ")
                  + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        printLine(QStringLiteral("Exception in updateCodeTree: unknown failure"));
    }
}

void MainWindow::clearCode()
{
    // A syntax-error mark goes with the text; Undo brings the text back.
    clearSyntaxErrorMark();
    // Only the editor is emptied. source_code and the tree stay until the next analysis, which
    // Live Update starts by itself.
    masterCodeTextEdit->replaceText(QString());
}

void MainWindow::undoAction()
{
    masterCodeTextEdit->undo();
}

void MainWindow::redoAction()
{
    masterCodeTextEdit->redo();
}

// --- Result tree ---------------------------------------------------------------------------

void MainWindow::populateResultTree()
{
    resultTree->populate(analyzer);
}

analysis::AnalysisResult MainWindow::runAnalysis(const QString &code) const
{
    // The options are gathered anew for each run, so analyzeFile and setRealNesting follow the
    // current settings without passing them along.
    analysis::AnalysisRecording recording;
    recording.filing = realNesting_ ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    // A missing action counts as switched off.
    recording.recover = outlineWithErrorsAction && outlineWithErrorsAction->isChecked();
    return incrementalAnalysis_.analyze(code, recording);
}

void MainWindow::setRealNesting(bool on)
{
    if (on == realNesting_)
        return;
    // Set before the analysis below, because runAnalysis reads the member rather than a parameter.
    realNesting_ = on;
    const analysis::Filing filing = on ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    // Compare windows are children of this window.
    for (DiffWindow *window : findChildren<DiffWindow *>())
        window->differences->setFiling(filing);
    if (!analyzer)
        return;
    // The tree shows the text of the latest analysis that parsed, whatever the editor holds
    // now: that text is filed again the other way, and the status bar keeps its message.
    analysis::AnalysisResult result = runAnalysis(analyzer->source_code);
    if (!result.analyzer)
        return;
    // Replaced only now: the text just analysed belonged to the old analyzer, which had to live
    // through the run.
    analyzer = std::move(result.analyzer);
    populateResultTree();
}

// Reached when single entries change. Select/Deselect All blocks this signal and so does not pass
// here.
void MainWindow::itemChanged(QTreeWidgetItem *item, int column)
{
    resultTree->propagateCheckMarks(item, column);
}

void MainWindow::selectDeselectAll()
{
    // One entry that is not fully checked is enough to check them all: with 9 of 10 checked, the
    // first click checks all ten and the second clears them. A partly checked entry counts as not
    // checked.
    check_marks::setAll(resultTree, check_marks::anyUnchecked(resultTree) ? Qt::Checked
                                                                           : Qt::Unchecked);
}

void MainWindow::showCodeView(const QString &name, const QString &code, int firstLine)
{
    // As a child of this window it is found by findChildren, so later changes of highlighting,
    // line numbers and font reach it, and closeEvent can ask about its edits.
    auto *window = new CodeViewWindow(name, code, dialogs_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->textEdit->setHighlighting(pythonHighlighting_);
    window->textEdit->setLineNumbers(lineNumbers_);
    // The snippet keeps the numbering of its source: with firstLine 42, its top line is numbered
    // 42 rather than 1.
    window->textEdit->setFirstLineNumber(firstLine);
    useCodeFont(window->textEdit);
    window->show();
}

// --- Live update and navigation ------------------------------------------------------------

void MainWindow::liveUpdateChanged(int state)
{
    if (state == Qt::Checked) {
        // The unique connection keeps a repeated Checked state from running the analysis twice for
        // each edit. Ticking the box analyses nothing yet; the next change of the text does.
        connect(masterCodeTextEdit, &QTextEdit::textChanged, this, &MainWindow::updateCodeTree,
                Qt::UniqueConnection);
    } else {
        // With a null receiver this removes all connections to the editor's textChanged, so
        // another listener tied to that signal would be cut off as well.
        disconnect(masterCodeTextEdit, &QTextEdit::textChanged, nullptr, nullptr);
    }
}

void MainWindow::navigateToSelectedCode()
{
    // Selecting an entry moves the cursor only with Live Update on. A selection the tree is
    // restoring is not the user's choice and must not move the cursor while they type.
    if (!liveUpdateCheckBox->isChecked() || resultTree->isRestoringSelection())
        return;
    const QList<QTreeWidgetItem *> selected = resultTree->selectedItems();
    if (selected.isEmpty())
        return;
    // Entries without a line leave the cursor where it is.
    if (const std::optional<int> line = ResultTree::recordOf(selected.first()).line())
        navigateToLine(*line);
}

void MainWindow::followCursor()
{
    if (followCursorAction && followCursorAction->isChecked())
        resultTree->markLine(masterCodeTextEdit->textCursor().blockNumber() + 1);
}

void MainWindow::navigateToLine(int line_number)
{
    QTextCursor cursor = masterCodeTextEdit->textCursor();
    const QTextBlock block =
        masterCodeTextEdit->document()->findBlockByNumber(std::max(line_number, 1) - 1);
    // An entry can outlive the text it was made from (an edit that did not parse): a line
    // past the end goes to the end of the text.
    if (block.isValid())
        cursor.setPosition(block.position());
    else
        cursor.movePosition(QTextCursor::End);
    // Moving the cursor emits cursorPositionChanged, so followCursor may mark an entry in the tree
    // in turn.
    masterCodeTextEdit->setTextCursor(cursor);
    masterCodeTextEdit->ensureCursorVisible();
}

// --- Export ----------------------------------------------------------------------------------

void MainWindow::exportInfo()
{
    // Takes fully checked entries only: a parent with just some of its children checked is left
    // out, while those children are written.
    const QStringList texts = check_marks::checkedTexts(resultTree);
    if (texts.isEmpty()) {
        showStatus(QStringLiteral("No items selected."));
        return;
    }
    const QString path = dialogs_->getSaveFileName(this, QStringLiteral("Save File"),
                                                   QStringLiteral("Text Files (*.txt)"));
    if (path.isEmpty())
        return;
    QString content;
    for (const QString &text : texts) {
        // Each entry ends with a line break, the last one included: two entries "a" and "b" give
        // "a\nb\n".
        content += text;
        content += QLatin1Char('\n');
    }
    // An empty string means success; anything else is the reason shown to the user.
    const QString error = analysis::writeTextFile(path, content);
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Could not export to %1: %2").arg(path, error));
        return;
    }
    showStatus(QStringLiteral("Information exported successfully."));
}

// --- Themes and the style toggle ---------------------------------------------------------

void MainWindow::changeTheme(int index)
{
    // darkMode is left as it is, so the next click on the toggle follows the toggle's own last
    // style and not the theme.
    const themes::Theme &theme = themes::themeAt(index);
    setStyleSheet(theme.window);
    masterCodeTextEdit->setStyleSheet(theme.editor);
    resultTree->setStyleSheet(theme.tree);
    // The toggle sets neither the header's style nor the editor's, so what the theme gives them
    // here outlasts a later toggle.
    resultTree->header()->setStyleSheet(theme.header);
    for (QPushButton *button : nineButtons())
        button->setStyleSheet(theme.button);
    // No theme styles the check box: drop whatever the toggle gave it.
    liveUpdateCheckBox->setStyleSheet(QString());
}

// Despite the button's caption, this switches the look of the window, tree, buttons and check box;
// the colouring of code is set by setPythonHighlighting.
void MainWindow::toggleDarkLightMode()
{
    try {
        const themes::ToggleStyle &style =
            darkMode ? themes::lightToggleStyle() : themes::darkToggleStyle();
        setStyleSheet(style.window);
        resultTree->setStyleSheet(style.tree);
        for (QPushButton *button : nineButtons())
            button->setStyleSheet(style.button);
        liveUpdateCheckBox->setStyleSheet(style.checkBox);
        // Flipped last, so that an exception on the way leaves the flag unchanged and the next
        // click tries the same style again.
        darkMode = !darkMode;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error toggling mode: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        printLine(QStringLiteral("Error toggling mode: unknown failure"));
    }
}

// --- The project panel and the compare window ----------------------------------------------

void MainWindow::loadProject()
{
    const QString folder =
        dialogs_->getExistingDirectory(this, QStringLiteral("Select Project Folder"));
    if (folder.isEmpty())
        return;
    // The panel is made for the first folder and then reused, so its signals are connected once
    // however many projects are loaded.
    if (!projectPanel) {
        projectPanel = new ProjectPanel(this);
        addDockWidget(Qt::LeftDockWidgetArea, projectPanel);
        // Narrow at first, so the two button rows keep room for their captions.
        resizeDocks({projectPanel}, {200}, Qt::Horizontal);
        connect(projectPanel, &ProjectPanel::fileActivated, this,
                [this](const QString &path) { openFile(path); });
        // Closing the panel stops the indexing; what is indexed stays searchable.
        connect(projectPanel, &ProjectPanel::closed, this, [this] {
            // The panel is created before startIndexing makes the indexer, hence the test.
            if (projectIndexer)
                projectIndexer->cancel();
        });
    }
    projectPanel->setRootFolder(folder);
    projectPanel->show();  // it comes back if the user closed it
    startIndexing(folder);
    showStatus(QStringLiteral("Loaded project: ") + folder);
}

// --- The project's symbols -------------------------------------------------------------------

namespace {

// Counts with thousands separators, as the status bar shows them: 8,507.
QString count(int n)
{
    // A fixed locale keeps the separators the same on each system, matching the English text
    // around them.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

}  // namespace

void MainWindow::startIndexing(const QString &folder)
{
    // The first project creates the indexer and its progress widgets; later ones reuse them.
    // Connecting outside this block would add another set of connections with each project, and so
    // repeat the messages.
    if (!projectIndexer) {
        projectIndexer = new analysis::ProjectIndexer(this);
        indexProgressLabel = new QLabel;
        indexProgressBar = new QProgressBar;
        indexProgressBar->setMaximumWidth(160);
        indexProgressBar->setTextVisible(false);
        statusBar()->addPermanentWidget(indexProgressLabel);
        statusBar()->addPermanentWidget(indexProgressBar);
        connect(projectIndexer, &analysis::ProjectIndexer::progressed, this,
                &MainWindow::showIndexProgress);
        connect(projectIndexer, &analysis::ProjectIndexer::finished, this,
                [this] { indexingEnded(false); });
        connect(projectIndexer, &analysis::ProjectIndexer::cancelled, this,
                [this] { indexingEnded(true); });
        connect(projectIndexer, &analysis::ProjectIndexer::updated, this,
                &MainWindow::indexUpdated);
        connect(projectIndexer, &analysis::ProjectIndexer::watchLimitReached, this,
                [this](int watched, int total) {
                    // Kept in a member because the message shown here is soon replaced:
                    // indexingEnded and indexUpdated append the note to their own.
                    watchNote_ = QStringLiteral(
                                     "Too large to watch whole: %1 of %2 folders are watched "
                                     "(the system's limit); changes in the others are picked "
                                     "up when this window regains focus.")
                                     .arg(count(watched), count(total));
                    showStatus(watchNote_);
                });
        connect(projectIndexer, &analysis::ProjectIndexer::rootMissingChanged, this,
                &MainWindow::projectFolderMissing);
    }
    const QString root = QFileInfo(folder).absoluteFilePath();
    // The note belongs to the previous project. It is cleared before load, so that a limit
    // reported for the new one is not wiped out.
    watchNote_.clear();
    projectIndexer->load(root);
    // A popup that already exists is pointed at the new root and refreshed, so it does not go on
    // listing the previous project.
    if (symbolPopup) {
        symbolPopup->setRoot(root);
        symbolPopup->refresh();
    }
    goToSymbolAction->setEnabled(true);
    indexProgressLabel->setText(QStringLiteral("Indexing project: listing files"));
    indexProgressBar->setRange(0, 0);  // busy until the files are counted
    indexProgressLabel->show();
    indexProgressBar->show();
}

void MainWindow::showIndexProgress(int done, int total)
{
    indexProgressLabel->setText(
        QStringLiteral("Indexing project: %1 of %2 files").arg(count(done), count(total)));
    // A range of 0 to 0 would turn the bar back into the busy display, so a total of 0 gives the
    // range 0 to 1.
    indexProgressBar->setRange(0, std::max(total, 1));
    indexProgressBar->setValue(done);
    // A search open while the index grows shows what is indexed so far.
    if (symbolPopup && symbolPopup->isVisible())
        symbolPopup->refreshSoon();
}

QString MainWindow::indexCounts() const
{
    const analysis::SymbolIndex &index = projectIndexer->index();
    const int errors = index.syntaxErrorCount();
    const int unreadable = index.unreadableCount();
    // The file count includes the files that failed, so they are taken off: 100 files with 3
    // syntax errors and 2 unreadable are shown as 95 indexed.
    const int indexed = index.fileCount() - errors - unreadable;
    return QStringLiteral("%1 files indexed, %2 with syntax errors, "
                          "%3 could not be read (%4 symbols)")
        .arg(count(indexed), count(errors), count(unreadable), count(index.symbolCount()));
}

namespace {

// Marks the status message that indexUpdated may rewrite, in the way kSyntaxErrorPrefix does for
// analyzeFile.
const QString kIndexedPrefix = QStringLiteral("Indexed project: ");

}  // namespace

// Both ends of a run come here: the progress widgets are hidden and the status bar gets the
// totals. If the project folder has gone, the message from projectFolderMissing is left standing.
void MainWindow::indexingEnded(bool cancelled)
{
    indexProgressLabel->hide();
    indexProgressBar->hide();
    if (cancelled) {
        showStatus(QStringLiteral("Indexing cancelled after %1 of %2 files: %3")
                       .arg(count(projectIndexer->filesDone()),
                            count(projectIndexer->filesTotal()), indexCounts()));
    } else if (!projectIndexer->isRootMissing()) {
        showStatus(kIndexedPrefix + indexCounts()
                   + (watchNote_.isEmpty() ? QString() : QLatin1Char(' ') + watchNote_));
    }
    if (symbolPopup && symbolPopup->isVisible())
        symbolPopup->refreshSoon();
}

void MainWindow::indexUpdated()
{
    // Refreshes the counts only while the status bar still shows them, so that a later message,
    // such as a syntax error, is not overwritten. During a run the progress label does the
    // reporting.
    if (!projectIndexer->isIndexing() && statusBar()->currentMessage().startsWith(kIndexedPrefix))
        showStatus(kIndexedPrefix + indexCounts()
                   + (watchNote_.isEmpty() ? QString() : QLatin1Char(' ') + watchNote_));
    if (symbolPopup && symbolPopup->isVisible())
        symbolPopup->refreshSoon();
}

void MainWindow::projectFolderMissing(bool missing)
{
    const QString root = projectIndexer->root();
    if (projectPanel)
        projectPanel->setFolderMissing(missing);
    if (missing) {
        showStatus(QStringLiteral("Project folder not found: %1 (its files left the index; "
                                  "it is indexed again if it comes back)")
                       .arg(root));
    } else {
        // Back: indexed anew, with the progress of any run.
        indexProgressLabel->setText(QStringLiteral("Indexing project: listing files"));
        // Busy display until showIndexProgress brings the first counts.
        indexProgressBar->setRange(0, 0);
        indexProgressLabel->show();
        indexProgressBar->show();
    }
    if (symbolPopup && symbolPopup->isVisible())
        symbolPopup->refreshSoon();
}

// Does nothing before a project is loaded. The popup is built on first use around the indexer's
// index and then kept; startIndexing gives it the new root when the project changes.
void MainWindow::goToSymbol()
{
    if (!projectIndexer)
        return;
    if (!symbolPopup) {
        symbolPopup = new SymbolPopup(projectIndexer->index(), this);
        symbolPopup->setRoot(projectIndexer->root());
        connect(symbolPopup, &SymbolPopup::symbolChosen, this, &MainWindow::openSymbol);
    }
    // Set anew each time, as the file may have changed since the popup was last shown.
    symbolPopup->setEditorFile(filePath.isEmpty() ? QString()
                                                  : QFileInfo(filePath).absoluteFilePath());
    symbolPopup->refresh();
    symbolPopup->show();
    symbolPopup->raise();
    symbolPopup->activateWindow();
    symbolPopup->filterEdit->setFocus();
    // The previous search stays visible but selected, so typing replaces it.
    symbolPopup->filterEdit->selectAll();
}

void MainWindow::openSymbol(const QString &file, int line)
{
    // As activating the file in the panel, then to the symbol's line, Live Update or not.
    if (!openFile(file))
        return;
    // Only after openFile, since the line has to be looked up in the new text.
    navigateToLine(line);
    masterCodeTextEdit->setFocus();
}

void MainWindow::openCompareWindow()
{
    // Earlier compare windows stay open; only the latest is remembered. A closed one goes
    // with its texts instead of waiting, hidden, for the main window to close.
    diffWindow = new DiffWindow(dialogs_, this);
    diffWindow->setAttribute(Qt::WA_DeleteOnClose);
    // A new window starts with the current settings here; changes made while it is open reach it
    // through findChildren.
    diffWindow->textEdit1->setHighlighting(pythonHighlighting_);
    diffWindow->textEdit2->setHighlighting(pythonHighlighting_);
    useCodeFont(diffWindow->textEdit1);
    useCodeFont(diffWindow->textEdit2);
    if (realNesting_)
        diffWindow->differences->setFiling(analysis::Filing::ByNesting);
    diffWindow->show();
}

// --- Code fields ---------------------------------------------------------------------------

void MainWindow::setPythonHighlighting(bool on)
{
    // Remembered for code view and compare windows that are opened later.
    pythonHighlighting_ = on;
    // The code view and compare windows are children of this window.
    for (CodeEdit *field : findChildren<CodeEdit *>())
        field->setHighlighting(on);
}

// Reaches the main editor and the code view windows; the fields of compare windows are not
// touched, unlike with highlighting and font.
void MainWindow::setLineNumbers(bool on)
{
    lineNumbers_ = on;
    masterCodeTextEdit->setLineNumbers(on);
    for (CodeViewWindow *window : findChildren<CodeViewWindow *>())
        window->textEdit->setLineNumbers(on);
}

void MainWindow::setMonospaceFont(bool on)
{
    monospaceFont_ = on;
    for (CodeEdit *field : findChildren<CodeEdit *>())
        useCodeFont(field);
}

void MainWindow::useCodeFont(CodeEdit *field) const
{
    // An empty font sets nothing: the field takes the window font again.
    field->setFont(monospaceFont_ ? fixedWidthFont(window_font::font().pointSizeF()) : QFont());
}

// --- Closing ---------------------------------------------------------------------------------

bool MainWindow::maybeSaveCode()
{
    // True means the window may close, which needs no question when nothing was changed since the
    // last load or save.
    if (!masterCodeTextEdit->document()->isModified())
        return true;
    return letUnsavedCodeGo(
        *dialogs_, this,
        QStringLiteral("The Master Code editor has changes that were not saved.\n"
                       "Do you want to save them?"),
        [this] { return saveCodeAs(); });
}

// Works in two passes: first each question is asked, then the windows are closed. Closing each
// view right after its answer would lose some of them when a later one is cancelled.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!maybeSaveCode()) {
        event->ignore();
        return;
    }
    // The code view windows go with this one: each asks about its own edits first, and a
    // cancel in any keeps them all and this window open.
    QList<CodeViewWindow *> views;
    for (CodeViewWindow *view : findChildren<CodeViewWindow *>()) {
        // Only windows on screen are asked; a hidden one has been closed already.
        if (view->isVisible())
            views << view;
    }
    for (CodeViewWindow *view : views) {
        if (!view->maybeSave()) {
            event->ignore();
            return;
        }
    }
    for (CodeViewWindow *view : views)
        view->done(QDialog::Rejected);  // answered already: closed without asking again
    // Comes after the questions, so a cancelled close does not also abandon the file being waited
    // for.
    stopWaitingForFile();
    QMainWindow::closeEvent(event);
}
