#include "differences_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

namespace {

// Marks by kind of run: red for removed, green for added, amber for changed, each at an
// opacity that keeps at least 70% of the text's contrast on every theme's field (or 4.5:1)
// while the tint still stands out from the field's own background.
struct MarkColour {
    analysis::LineChangeKind kind;
    int red, green, blue, alpha;
};

constexpr MarkColour kMarkColours[] = {
    {analysis::LineChangeKind::Added, 46, 160, 67, 56},
    {analysis::LineChangeKind::Removed, 218, 54, 51, 60},
    {analysis::LineChangeKind::Changed, 210, 153, 34, 56},
};

enum ItemRole { OldLineRole = Qt::UserRole, NewLineRole };

QString lineText(const analysis::StructuralChange &change, bool oldSide)
{
    const std::optional<int> &line = oldSide ? change.oldLine : change.newLine;
    const analysis::ChangeKind absentOn =
        oldSide ? analysis::ChangeKind::Added : analysis::ChangeKind::Removed;
    if (change.change == absentOn)
        return QString();
    return line ? QString::number(*line) : QStringLiteral("N/A");
}

QString syntaxErrorText(const char *field, const analysis::SideError &error)
{
    return QStringLiteral("Syntax error in %1: %2 (line %3, column %4)")
        .arg(QLatin1String(field), error.message, QString::number(error.line),
             QString::number(error.column));
}

// Marks lines [first, first + count) of `edit` (from 1) across the field's whole width. A
// full-width selection fills only the lines it runs past the end of, so a mark runs on to
// the start of the line after its last; the document's last line, with none after it, gets
// a mark of its own without a selection, which fills its line.
void markLines(QTextEdit *edit, int first, int count, const QColor &colour,
               QList<QTextEdit::ExtraSelection> *marks)
{
    QTextDocument *document = edit->document();
    QTextBlock start = document->findBlockByNumber(first - 1);
    QTextBlock end = document->findBlockByNumber(first + count - 2);
    if (!end.isValid())
        end = document->lastBlock();
    if (!start.isValid())
        start = end;
    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(colour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    const QTextBlock after = end.next();
    if (after.isValid() || start != end) {
        mark.cursor = QTextCursor(document);
        mark.cursor.setPosition(start.position());
        mark.cursor.setPosition(after.isValid() ? after.position() : end.position(),
                                QTextCursor::KeepAnchor);
        marks->append(mark);
    }
    if (!after.isValid()) {
        mark.cursor = QTextCursor(end);
        marks->append(mark);
    }
}

void scrollToLine(QTextEdit *edit, const QVariant &line)
{
    if (!line.isValid())
        return;
    const QTextBlock block = edit->document()->findBlockByNumber(line.toInt() - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

}  // namespace

QColor differenceMarkColour(analysis::LineChangeKind kind)
{
    for (const MarkColour &c : kMarkColours) {
        if (c.kind == kind)
            return QColor(c.red, c.green, c.blue, c.alpha);
    }
    return QColor();
}

DifferencesView::DifferencesView(QTextEdit *oldEdit, QTextEdit *newEdit, QWidget *parent)
    : QObject(parent), oldEdit_(oldEdit), newEdit_(newEdit)
{
    panel_ = new QStackedWidget(parent);
    changeList_ = new QTreeWidget(panel_);
    changeList_->setColumnCount(5);
    changeList_->setHeaderLabels({QStringLiteral("Kind"), QStringLiteral("Identity"),
                                  QStringLiteral("Change"), QStringLiteral("Old Line"),
                                  QStringLiteral("New Line")});
    changeList_->setRootIsDecorated(false);
    changeList_->setUniformRowHeights(true);
    changeList_->header()->setSectionResizeMode(IdentityColumn, QHeaderView::Stretch);
    changeList_->header()->setStretchLastSection(false);
    errorLabel_ = new QLabel(panel_);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel_->addWidget(changeList_);
    panel_->addWidget(errorLabel_);
    panel_->hide();

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshDelayMs);
    connect(refreshTimer_, &QTimer::timeout, this, &DifferencesView::refresh);
    connect(oldEdit_, &QTextEdit::textChanged, this, [this] { fieldEdited(true); });
    connect(newEdit_, &QTextEdit::textChanged, this, [this] { fieldEdited(false); });
    connect(changeList_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { showDefinition(item); });
    changeList_->installEventFilter(this);
}

bool DifferencesView::eventFilter(QObject *watched, QEvent *event)
{
    // The list activates its row on Return and then lets the key go on to the window, whose
    // default button would take it: here the key ends at the list.
    if (watched == changeList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QTreeWidgetItem *item = changeList_->currentItem())
                showDefinition(item);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget *DifferencesView::panel() const
{
    return panel_;
}

void DifferencesView::setShown(bool shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    if (shown) {
        panel_->show();
        refresh();
        return;
    }
    refreshTimer_->stop();
    clearMarks();
    changeList_->clear();
    errorLabel_->clear();
    panel_->hide();
    // Texts are read again when shown again; the analyses kept meanwhile would be stale.
    oldDirty_ = newDirty_ = true;
}

void DifferencesView::fieldEdited(bool oldSide)
{
    (oldSide ? oldDirty_ : newDirty_) = true;
    if (shown_)
        refreshTimer_->start();
}

void DifferencesView::refresh()
{
    refreshTimer_->stop();
    if (!shown_)
        return;
    if (oldDirty_)
        comparer_.setOldText(oldEdit_->toPlainText());
    if (newDirty_)
        comparer_.setNewText(newEdit_->toPlainText());
    oldDirty_ = newDirty_ = false;
    const analysis::TextComparison comparison = comparer_.compare();
    markLines(comparison.lines);
    listChanges(comparison.structure, comparison.lines.error);
}

void DifferencesView::markLines(const analysis::LineDiff &diff)
{
    QList<QTextEdit::ExtraSelection> oldMarks;
    QList<QTextEdit::ExtraSelection> newMarks;
    for (const analysis::LineHunk &hunk : diff.hunks) {
        const QColor colour = differenceMarkColour(hunk.kind);
        if (hunk.oldCount > 0)
            ::markLines(oldEdit_, hunk.oldStart, hunk.oldCount, colour, &oldMarks);
        if (hunk.newCount > 0)
            ::markLines(newEdit_, hunk.newStart, hunk.newCount, colour, &newMarks);
    }
    oldEdit_->setExtraSelections(oldMarks);
    newEdit_->setExtraSelections(newMarks);
}

void DifferencesView::listChanges(const analysis::StructureDiff &diff,
                                  const std::optional<QString> &lineError)
{
    changeList_->clear();
    QStringList problems;
    if (lineError)
        problems << QStringLiteral("Line differences unavailable: ") + *lineError;
    if (diff.oldError && diff.oldError->kind == analysis::SideErrorKind::Syntax)
        problems << syntaxErrorText("File 1", *diff.oldError);
    if (diff.newError && diff.newError->kind == analysis::SideErrorKind::Syntax)
        problems << syntaxErrorText("File 2", *diff.newError);
    if (!problems.isEmpty()) {
        errorLabel_->setText(problems.join(QLatin1Char('\n')));
        panel_->setCurrentWidget(errorLabel_);
        return;
    }
    errorLabel_->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<int>(diff.changes.size()));
    for (const analysis::StructuralChange &change : diff.changes) {
        auto *item = new QTreeWidgetItem(
            {analysis::definitionKindName(change.kind), change.path.joined(),
             analysis::changeKindName(change.change), lineText(change, true),
             lineText(change, false)});
        if (change.oldLine)
            item->setData(OldLineColumn, OldLineRole, *change.oldLine);
        if (change.newLine)
            item->setData(NewLineColumn, NewLineRole, *change.newLine);
        items << item;
    }
    changeList_->addTopLevelItems(items);
    panel_->setCurrentWidget(changeList_);
}

void DifferencesView::showDefinition(QTreeWidgetItem *item)
{
    scrollToLine(oldEdit_, item->data(OldLineColumn, OldLineRole));
    scrollToLine(newEdit_, item->data(NewLineColumn, NewLineRole));
}

void DifferencesView::clearMarks()
{
    oldEdit_->setExtraSelections({});
    newEdit_->setExtraSelections({});
}
