#include "main_window.h"

#include "analysis/text_file.h"
#include "code_windows/code_view_window.h"
#include "code_windows/size_limited_text_edit.h"
#include "file_dialogs.h"
#include "themes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const int kViewCodeColumn = 4;
const int kViewCodeButtonWidth = 80;
const int kViewCodeButtonHeight = 22;

// Rows are made tall enough for their "View Code" button from the start, so a row does not
// change height when its button is made on demand.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), kViewCodeButtonHeight + 2));
        return size;
    }
};

// An entry of the result tree that reads its texts, record and "View Code" text from the
// tree entry it was made for instead of copying them: a rebuild on a large file makes tens
// of thousands of entries per keystroke. Other data (check states) is stored as usual.
class ResultEntryItem : public QTreeWidgetItem {
public:
    explicit ResultEntryItem(const analysis::TreeEntry *entry)
        : QTreeWidgetItem(UserType), entry_(entry)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole) {
            switch (column) {
            case 0: return entry_->name;
            case 1: return entry_->type;
            case 2: return entry_->line;
            case 3: return entry_->parent;
            default: break;
            }
        } else if (role == MainWindow::RecordRole && column == 0) {
            return QVariant::fromValue(entry_->record);
        } else if (role == MainWindow::ViewCodeTextRole && column == kViewCodeColumn) {
            return entry_->code;
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const analysis::TreeEntry *entry_;
};

// Line and column (from 1) of a position in a text, for messages.
QString lineAndColumnOf(const QString &text, int position)
{
    const int lineStart = text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    const int line = text.leftRef(lineStart).count(QLatin1Char('\n')) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(position - lineStart + 1);
}

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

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
    setFont(QFont(QStringLiteral("Segoe UI"), 10));
    initUI();
    wireControls();
    createMenus();
}

MainWindow::~MainWindow()
{
    // Widgets emit while they are torn down (the tree's selection and scroll bar); by then
    // this is no longer a MainWindow, so no notification may reach its slots.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    resultTree->viewport()->removeEventFilter(this);
    // The entries read from treeEntries_ and treeAnalyzer_: let them go first.
    resultTree->clear();
}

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

    auto *editor = new SizeLimitedTextEdit;
    connect(editor, &SizeLimitedTextEdit::refused, this, &MainWindow::showStatus);
    masterCodeTextEdit = editor;
    masterCodeTextEdit->setAcceptRichText(false);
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

    resultTree = new QTreeWidget;
    resultTree->setColumnCount(5);
    resultTree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"),
                                 QStringLiteral("Line"), QStringLiteral("Parent"),
                                 QStringLiteral("View Code")});
    const int widths[] = {300, 100, 70, 200, 100};
    for (int column = 0; column < 5; ++column)
        resultTree->setColumnWidth(column, widths[column]);
    // All rows have the same height: the view then lays out thousands of rows without
    // asking each one for its size.
    resultTree->setUniformRowHeights(true);
    resultTree->setItemDelegate(new RowDelegate(resultTree));
    layout->addWidget(resultTree);

    setCentralWidget(central);
}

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
    connect(liveUpdateCheckBox, &QCheckBox::stateChanged, this, &MainWindow::liveUpdateChanged);

    // Rows coming into sight get their "View Code" buttons.
    connect(resultTree, &QTreeWidget::itemExpanded, this, &MainWindow::addButtonsToVisibleRows);
    connect(resultTree, &QTreeWidget::itemCollapsed, this,
            &MainWindow::addButtonsToVisibleRows);
    connect(resultTree->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MainWindow::addButtonsToVisibleRows);
    resultTree->viewport()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == resultTree->viewport() && event->type() == QEvent::Resize)
        addButtonsToVisibleRows();
    return QMainWindow::eventFilter(watched, event);
}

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

// --- Analysis runs -------------------------------------------------------------------------

void MainWindow::selectFile()
{
    filePath = dialogs_->getOpenFileName(this, QStringLiteral("Select Python file"),
                                         QStringLiteral("Python Files (*.py)"));
    if (filePath.isEmpty())
        return;
    openFile(filePath);
}

void MainWindow::openFile(const QString &path)
{
    filePath = path;
    // A file we cannot take leaves the editor and source_code as they are. Its size is
    // checked before reading where the file system knows it, and on the text otherwise.
    QString tooLarge = text_size_limit::problemWith(QFileInfo(filePath).size());
    if (!tooLarge.isEmpty()) {
        showStatus(tooLarge);
        return;
    }
    const analysis::TextReadResult read = analysis::readTextFile(filePath);
    if (!read.text) {
        showStatus(QStringLiteral("Cannot read file %1: %2").arg(filePath, read.error));
        return;
    }
    tooLarge = text_size_limit::problemWith(read.text->size());
    if (!tooLarge.isEmpty()) {
        showStatus(tooLarge);
        return;
    }
    const int nul = read.text->indexOf(QChar(0));
    if (nul >= 0) {
        showStatus(QStringLiteral("Cannot load file %1: it holds a NUL character (%2)")
                       .arg(filePath, lineAndColumnOf(*read.text, nul)));
        return;
    }

    source_code = *read.text;
    // A syntax-error mark belongs to the text it was found in.
    clearSyntaxErrorMark();
    masterCodeTextEdit->setPlainText(source_code);
    showStatus(QStringLiteral("Selected file: ") + filePath);
    try {
        analyzeFile();
    } catch (const std::exception &e) {
        showStatus(QStringLiteral("Cannot analyse file %1: %2")
                       .arg(filePath, QString::fromLocal8Bit(e.what())));
    }
}

void MainWindow::analyzeFile(const std::optional<QString> &code)
{
    if (code) {
        source_code = *code;
    } else if (source_code.isEmpty()) {
        showStatus(QStringLiteral("No code provided for analysis."));
        return;
    }

    analysis::AnalysisResult result = analysis::analyzeCode(source_code);
    if (result.error || !result.analyzer) {
        const QString description =
            result.error ? result.error->description() : QStringLiteral("unknown error");
        showStatus(QStringLiteral("Syntax error in code: ") + description);
        if (result.error)
            markSyntaxError(*result.error);
        return;
    }
    clearSyntaxErrorMark();
    analyzer = std::move(result.analyzer);
    populateResultTree();
}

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
    // clear() drops the editor's extra selections too, so a syntax-error mark goes with it.
    masterCodeTextEdit->clear();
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
    std::vector<analysis::TreeEntry> entries = analysis::buildResultTree(*analyzer);

    // The entries are built detached and handed to the tree in one call: inserting them one
    // by one into a shown tree costs time proportional to the tree's size per entry.
    QList<QTreeWidgetItem *> topLevel;
    topLevel.reserve(static_cast<int>(entries.size()));
    for (const analysis::TreeEntry &entry : entries)
        topLevel.append(createNode(entry, nullptr));

    resultTree->setUpdatesEnabled(false);
    resultTree->clear();
    // Only now may the old entries' data go: the old rows read from it until clear().
    treeEntries_ = std::move(entries);
    treeAnalyzer_ = analyzer;
    resultTree->addTopLevelItems(topLevel);
    resultTree->setUpdatesEnabled(true);
    addButtonsToVisibleRows();
}

QTreeWidgetItem *MainWindow::createNode(const analysis::TreeEntry &entry,
                                        QTreeWidgetItem *parent)
{
    // Step 1 (the variable's line and text) was done by buildResultTree; the entry shows
    // `entry`'s texts and carries its record and "View Code" text (ResultEntryItem).
    QTreeWidgetItem *item = new ResultEntryItem(&entry);
    if (parent)
        parent->addChild(item);
    // Attaching the record is where check marks come in; the entry is detached, so the
    // tree's item-changed notification does not fire: the hook runs in its place.
    entryRecordAttached(item);
    // The button is made when the row first comes into sight (addButtonsToVisibleRows).
    for (const analysis::TreeEntry &child : entry.children)
        createNode(child, item);
    return item;
}

void MainWindow::addButtonsToVisibleRows()
{
    const int bottom = resultTree->viewport()->height();
    for (QTreeWidgetItem *item = resultTree->itemAt(0, 0); item;
         item = resultTree->itemBelow(item)) {
        if (resultTree->visualItemRect(item).top() >= bottom)
            break;
        addCodeViewButton(item);
    }
}

QPushButton *MainWindow::addCodeViewButton(QTreeWidgetItem *treeItem)
{
    if (auto *existing = qobject_cast<QPushButton *>(resultTree->itemWidget(treeItem,
                                                                            kViewCodeColumn)))
        return existing;
    auto *button = new QPushButton(QStringLiteral("View Code"));
    button->setFixedSize(kViewCodeButtonWidth, kViewCodeButtonHeight);
    const QString name = treeItem->text(0);
    const QString code = treeItem->data(kViewCodeColumn, ViewCodeTextRole).toString();
    connect(button, &QPushButton::clicked, this, [this, name, code] { showCodeView(name, code); });
    resultTree->setItemWidget(treeItem, kViewCodeColumn, button);
    return button;
}

void MainWindow::showCodeView(const QString &name, const QString &code)
{
    auto *window = new CodeViewWindow(name, code, dialogs_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

// --- Live update and navigation ------------------------------------------------------------

void MainWindow::liveUpdateChanged(int state)
{
    if (state == Qt::Checked) {
        connect(masterCodeTextEdit, &QTextEdit::textChanged, this, &MainWindow::updateCodeTree,
                Qt::UniqueConnection);
    } else {
        disconnect(masterCodeTextEdit, &QTextEdit::textChanged, nullptr, nullptr);
    }
}

void MainWindow::navigateToSelectedCode()
{
    if (!liveUpdateCheckBox->isChecked())
        return;
    const QList<QTreeWidgetItem *> selected = resultTree->selectedItems();
    if (selected.isEmpty())
        return;
    const auto record = selected.first()->data(0, RecordRole).value<analysis::RecordRef>();
    if (const analysis::ClassRecord *classRecord = record.asClass()) {
        navigateToLine(classRecord->start_line);
    } else if (const analysis::FunctionRecord *function = record.asFunction()) {
        navigateToLine(function->start_line);
    } else if (const analysis::VariableRecord *variable = record.asVariable()) {
        if (variable->line_number)
            navigateToLine(*variable->line_number);
    }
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
    masterCodeTextEdit->setTextCursor(cursor);
    masterCodeTextEdit->ensureCursorVisible();
}
