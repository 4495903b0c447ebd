#include "differences_view.h"

#include "widgets/size_limited_text_edit.h"

#include <QAbstractTableModel>
#include <QAbstractTextDocumentLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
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

// The thread the comparisons run on, one at a time; kept for the life of the process so
// that nothing waits for it as the program ends.
QThreadPool &comparingThread()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

bool isLoading(QTextEdit *edit)
{
    const auto *field = qobject_cast<SizeLimitedTextEdit *>(edit);
    return field && field->isLoading();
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

// The change list's rows, made as the view asks for them: a list of 80,000 changes costs
// one vector, not 80,000 items.
class ChangeListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows the new changes share with the old at the start and at the end (the same
    // definitions, changed the same way; their lines may have moved) stay the view's rows:
    // through an edit the list keeps its current row, selection and scroll position, and the
    // view asks only for the texts of the rows it shows.
    void setChanges(std::vector<analysis::StructuralChange> &&changes)
    {
        const size_t oldSize = changes_.size();
        const size_t newSize = changes.size();
        size_t head = 0;
        while (head < oldSize && head < newSize && sameDefinition(changes_[head], changes[head]))
            ++head;
        size_t tail = 0;
        while (tail < oldSize - head && tail < newSize - head
               && sameDefinition(changes_[oldSize - 1 - tail], changes[newSize - 1 - tail]))
            ++tail;
        if (head == 0 && tail == 0) {
            beginResetModel();
            changes_ = std::move(changes);
            endResetModel();
            return;
        }
        // Rows [head, oldSize - tail) become rows [head, newSize - tail): the difference in
        // number is taken away or added at the end of that span, and every row is then read
        // again from the new changes.
        const int oldEnd = int(oldSize - tail);
        const int newEnd = int(newSize - tail);
        if (oldEnd > newEnd) {
            beginRemoveRows(QModelIndex(), newEnd, oldEnd - 1);
            changes_.erase(changes_.begin() + newEnd, changes_.begin() + oldEnd);
            endRemoveRows();
        } else if (newEnd > oldEnd) {
            beginInsertRows(QModelIndex(), oldEnd, newEnd - 1);
            changes_.insert(changes_.begin() + oldEnd, changes.begin() + oldEnd,
                            changes.begin() + newEnd);
            endInsertRows();
        }
        changes_ = std::move(changes);
        if (!changes_.empty())
            emit dataChanged(index(0, 0), index(int(changes_.size()) - 1, 4));
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(changes_.size());
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 5;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || size_t(index.row()) >= changes_.size())
            return QVariant();
        const analysis::StructuralChange &change = changes_[size_t(index.row())];
        if (role == DifferencesView::OldLineRole)
            return change.oldLine ? QVariant(*change.oldLine) : QVariant();
        if (role == DifferencesView::NewLineRole)
            return change.newLine ? QVariant(*change.newLine) : QVariant();
        if (role != Qt::DisplayRole)
            return QVariant();
        switch (index.column()) {
        case DifferencesView::KindColumn:
            return analysis::symbolKindName(change.kind);
        case DifferencesView::IdentityColumn:
            // A move or rename reads from its old identity to its new one.
            if (change.change == analysis::ChangeKind::Moved
                || change.change == analysis::ChangeKind::Renamed)
                return change.oldPath.joined() + QStringLiteral(" -> ") + change.path.joined();
            return change.path.joined();
        case DifferencesView::ChangeColumn:
            return analysis::changeKindName(change.change);
        case DifferencesView::OldLineColumn:
            return lineText(change, true);
        case DifferencesView::NewLineColumn:
            return lineText(change, false);
        }
        return QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char *const titles[] = {"Kind", "Identity", "Change", "Old Line",
                                             "New Line"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= 5)
            return QVariant();
        return QString::fromLatin1(titles[section]);
    }

private:
    static bool sameDefinition(const analysis::StructuralChange &a,
                               const analysis::StructuralChange &b)
    {
        return a.change == b.change && a.kind == b.kind && a.path == b.path
               && a.oldPath == b.oldPath;
    }

    std::vector<analysis::StructuralChange> changes_;
};

// Where a comparison's thread hands its result: to the view while it lives. The view's
// destructor clears `view` under the lock, so a result is either posted before (and dropped
// with the view's other events) or not at all.
struct DifferencesView::Delivery {
    QMutex mutex;
    DifferencesView *view;
};

DifferencesView::DifferencesView(QTextEdit *oldEdit, QTextEdit *newEdit, QWidget *parent)
    : QObject(parent),
      oldEdit_(oldEdit),
      newEdit_(newEdit),
      comparer_(std::make_shared<analysis::TextComparer>()),
      delivery_(std::make_shared<Delivery>())
{
    delivery_->view = this;
    panel_ = new QStackedWidget(parent);
    model_ = new ChangeListModel(this);
    changeList_ = new QTreeView(panel_);
    changeList_->setModel(model_);
    changeList_->setRootIsDecorated(false);
    changeList_->setUniformRowHeights(true);
    changeList_->setItemsExpandable(false);
    changeList_->setAllColumnsShowFocus(true);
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
    // The pause often runs out while the key that started it is still being handled (Qt lays
    // a long text out again for tens of milliseconds). The texts are taken out a moment
    // later, so that what else is due (a paint, a click) runs in between rather than after
    // both.
    connect(refreshTimer_, &QTimer::timeout, this,
            [this] { QTimer::singleShot(1, this, &DifferencesView::refresh); });
    connect(oldEdit_, &QTextEdit::textChanged, this, [this] { fieldEdited(true); });
    connect(newEdit_, &QTextEdit::textChanged, this, [this] { fieldEdited(false); });
    connect(changeList_, &QTreeView::activated, this, &DifferencesView::showDefinition);
    changeList_->installEventFilter(this);
    // The marks are painted under each field's text, before the field paints it.
    oldEdit_->viewport()->installEventFilter(this);
    newEdit_->viewport()->installEventFilter(this);
}

DifferencesView::~DifferencesView()
{
    QMutexLocker lock(&delivery_->mutex);
    delivery_->view = nullptr;
}

bool DifferencesView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint
        && (watched == oldEdit_->viewport() || watched == newEdit_->viewport())) {
        paintMarks(watched == oldEdit_->viewport() ? oldEdit_ : newEdit_,
                   static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
    // The list activates its row on Return and then lets the key go on to the window, whose
    // default button would take it: here the key ends at the list.
    if (watched == changeList_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const QModelIndex current = changeList_->currentIndex();
            if (current.isValid())
                showDefinition(current);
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
    ++generation_;
    if (shown) {
        panel_->show();
        refresh();
        return;
    }
    refreshTimer_->stop();
    pending_ = false;
    clearMarks();
    model_->setChanges({});
    errorLabel_->clear();
    panel_->hide();
    // Texts are read again when shown again; the analyses kept meanwhile would be stale.
    oldDirty_ = newDirty_ = true;
}

void DifferencesView::setRefreshDelay(int milliseconds)
{
    refreshDelayMs_ = milliseconds;
}

void DifferencesView::fieldEdited(bool oldSide)
{
    (oldSide ? oldDirty_ : newDirty_) = true;
    ++edits_;
    const bool inQuickRun = lastEdit_.isValid() && lastEdit_.elapsed() < kTypingRunDelayMs;
    lastEdit_.start();
    if (shown_)
        refreshTimer_->start(inQuickRun ? std::max(refreshDelayMs_, int(kTypingRunDelayMs))
                                        : refreshDelayMs_);
}

void DifferencesView::refresh()
{
    refreshTimer_->stop();
    if (!shown_)
        return;
    if (isLoading(oldEdit_) || isLoading(newEdit_)) {
        // Half a text is not compared: the load's last slice is an edit, which asks again.
        refreshTimer_->start();
        return;
    }
    if (busy_) {
        // The comparer belongs to the running comparison; this one follows it.
        pending_ = true;
        return;
    }
    // The comparer is the running comparison's until it is done: the filing is set here.
    comparer_->setFiling(filing_);
    // Taking the texts out of the fields is the one part that must stay on this thread.
    if (oldDirty_)
        comparer_->setOldText(oldEdit_->toPlainText());
    if (newDirty_)
        comparer_->setNewText(newEdit_->toPlainText());
    oldDirty_ = newDirty_ = false;
    busy_ = true;
    const int generation = generation_;
    const int edits = edits_;
    comparingThread().start([comparer = comparer_, delivery = delivery_, generation, edits] {
        auto comparison = std::make_shared<analysis::TextComparison>();
        try {
            *comparison = comparer->compare();
        } catch (const std::bad_alloc &) {
            comparison->lines.error = QStringLiteral("out of memory");
        }
        QMutexLocker lock(&delivery->mutex);
        if (!delivery->view)
            return;
        DifferencesView *view = delivery->view;
        QMetaObject::invokeMethod(
            view,
            [view, comparison, generation, edits] {
                view->busy_ = false;
                // Overtaken by an edit: the next comparison is already asked for or its
                // pause runs, and this one's list and marks are not worth their time here.
                if (generation == view->generation_ && edits == view->edits_)
                    view->compared(*comparison);
                if (view->pending_ && view->shown_) {
                    view->pending_ = false;
                    view->refresh();
                }
            },
            Qt::QueuedConnection);
    });
}

void DifferencesView::setFiling(analysis::Filing filing)
{
    if (filing == filing_)
        return;
    filing_ = filing;
    refresh();
}

void DifferencesView::compared(analysis::TextComparison &comparison)
{
    listChanges(std::move(comparison.structure), comparison.lines.error);
    oldMarks_.clear();
    newMarks_.clear();
    for (const analysis::LineHunk &hunk : comparison.lines.hunks) {
        if (hunk.oldCount > 0)
            oldMarks_.push_back({hunk.oldStart, hunk.oldCount, hunk.kind});
        if (hunk.newCount > 0)
            newMarks_.push_back({hunk.newStart, hunk.newCount, hunk.kind});
    }
    oldEdit_->viewport()->update();
    newEdit_->viewport()->update();
    if (!pending_)
        emit updated();
}

const std::vector<DifferencesView::MarkRun> &DifferencesView::marks(const QTextEdit *edit) const
{
    return edit == oldEdit_ ? oldMarks_ : newMarks_;
}

namespace {

// The first block whose lines reach below `y` (document coordinates), found by a binary
// search over the blocks' own layouts; an invalid block when a block it looked at is not laid
// out. The layout's hit test would find it too, but after an edit it walks the blocks one by
// one from the top of the text (tens of milliseconds in the middle of a long one).
QTextBlock firstBlockReaching(const QTextDocument *document, qreal y)
{
    if (document->lastBlock().layout()->lineCount() == 0)
        return {};  // the layout has not reached the end yet
    int low = 0;
    int high = document->blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QTextLayout *lines = document->findBlockByNumber(middle).layout();
        if (lines->lineCount() == 0)
            return {};
        if (lines->position().y() + lines->boundingRect().height() <= y)
            low = middle + 1;
        else
            high = middle;
    }
    return document->findBlockByNumber(low);
}

}  // namespace

void DifferencesView::paintMarks(QTextEdit *edit, const QRect &area) const
{
    const std::vector<MarkRun> &runs = marks(edit);
    if (runs.empty())
        return;
    // Only the lines in view are looked at, and the run of each is found by a binary search.
    // The lines' places are read from their own layouts. (The field's cursorForPosition, or
    // the layout's blockBoundingRect, would lay out at once the whole text after a line that
    // the layout, working through a long text in the background, has not reached yet.)
    const QPointF scroll(edit->horizontalScrollBar()->value(), edit->verticalScrollBar()->value());
    const qreal width = edit->viewport()->width();
    // The marked lines in view from `block` on; false when a block met is not laid out.
    std::vector<std::pair<QRectF, analysis::LineChangeKind>> marked;
    auto markFrom = [&](QTextBlock block) {
        marked.clear();
        auto run = std::lower_bound(
            runs.begin(), runs.end(), block.blockNumber() + 1,
            [](const MarkRun &r, int line) { return r.first + r.count <= line; });
        for (; block.isValid() && run != runs.end(); block = block.next()) {
            const QTextLayout *lines = block.layout();
            if (lines->lineCount() == 0)
                return false;
            QRectF rect = lines->boundingRect();
            rect.moveTopLeft(lines->position() - scroll);
            if (rect.top() > area.bottom())
                break;
            const int line = block.blockNumber() + 1;
            while (run != runs.end() && run->first + run->count <= line)
                ++run;
            if (run != runs.end() && line >= run->first)
                marked.push_back({QRectF(0, rect.top(), width, rect.height()), run->kind});
        }
        return true;
    };
    const QTextBlock first = firstBlockReaching(edit->document(), area.top() + scroll.y());
    if (!first.isValid() || !markFrom(first)) {
        // Part of the text is not laid out yet: the layout's hit tests lay it out down to
        // the area's bottom, as painting the text does next, and a block still without
        // lines is below the area.
        QAbstractTextDocumentLayout *layout = edit->document()->documentLayout();
        const int top = layout->hitTest(QPointF(0, area.top()) + scroll, Qt::FuzzyHit);
        layout->hitTest(QPointF(0, area.bottom()) + scroll, Qt::FuzzyHit);
        markFrom(edit->document()->findBlock(std::max(top, 0)));
    }
    QPainter painter(edit->viewport());
    for (const auto &[rect, kind] : marked)
        painter.fillRect(rect, differenceMarkColour(kind));
}

void DifferencesView::listChanges(analysis::StructureDiff &&diff,
                                  const std::optional<QString> &lineError)
{
    QStringList problems;
    if (lineError)
        problems << QStringLiteral("Line differences unavailable: ") + *lineError;
    if (diff.oldError && diff.oldError->kind == analysis::SideErrorKind::Syntax)
        problems << syntaxErrorText("File 1", *diff.oldError);
    if (diff.newError && diff.newError->kind == analysis::SideErrorKind::Syntax)
        problems << syntaxErrorText("File 2", *diff.newError);
    if (!problems.isEmpty()) {
        model_->setChanges({});
        errorLabel_->setText(problems.join(QLatin1Char('\n')));
        panel_->setCurrentWidget(errorLabel_);
        return;
    }
    errorLabel_->clear();
    model_->setChanges(std::move(diff.changes));
    panel_->setCurrentWidget(changeList_);
}

void DifferencesView::showDefinition(const QModelIndex &index)
{
    scrollToLine(oldEdit_, index.sibling(index.row(), 0).data(OldLineRole));
    scrollToLine(newEdit_, index.sibling(index.row(), 0).data(NewLineRole));
}

void DifferencesView::clearMarks()
{
    oldMarks_.clear();
    newMarks_.clear();
    oldEdit_->viewport()->update();
    newEdit_->viewport()->update();
}
