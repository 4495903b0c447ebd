/*
 * Lets the user type a symbol name, searches a symbol index for it and reports the file and line
 * of the chosen match. Typing restarts the search at once, while refreshSoon() limits how often
 * other callers can do so. The search runs in slices between event loop passes, and the list keeps
 * its old rows until the last slice is done and fill() replaces them. Each row carries its file,
 * line and matched character positions as item data, which choose() and the drawing delegate read
 * back.
 */
#include "symbol_popup.h"

#include "index/symbol_index.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The order must agree with the header labels and the column count of 5 set in the constructor.
enum Column { NameColumn, KindColumn, PathColumn, FileColumn, LineColumn };
constexpr int kFileRole = Qt::UserRole;
constexpr int kLineRole = Qt::UserRole + 1;
// The name cell stores file, line and matched positions side by side, so an equal role number
// would make one overwrite another.
static_assert(SymbolPopup::kMatchedRole > kLineRole, "roles apart");

// Draws a cell's text with the characters its kMatchedRole names in bold, over the
// background, selection and focus the style draws as for any cell.
class MatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Cells without marks take the normal path. For the others the style draws an empty cell, and
    // the text is then laid out by hand, because a plain item has one font for its whole text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QVector<int> marks = index.data(SymbolPopup::kMatchedRole).value<QVector<int>>();
        if (marks.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        // The text was copied just before; left in place, the style would draw it too, beneath the
        // bold version.
        cell.text.clear();
        const QWidget *widget = cell.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        QVector<QTextLayout::FormatRange> ranges;
        // Joins neighbouring positions into one range, which relies on them being in ascending
        // order: 0, 1, 4 gives a range at 0 of length 2 and one at 4 of length 1.
        for (int i = 0; i < marks.size();) {
            int end = i + 1;
            while (end < marks.size() && marks[end] == marks[end - 1] + 1)
                ++end;
            ranges.append({marks[i], marks[end - 1] - marks[i] + 1, bold});
            i = end;
        }
        QTextLayout layout(text, cell.font);
        layout.setFormats(ranges);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();

        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
        // The margin the style leaves before a cell's text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->save();
        // The layout line has no width limit, so a long text would otherwise run into the next
        // cell.
        painter->setClipRect(area);
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        layout.draw(painter, QPointF(area.left() + margin,
                                     area.top() + (area.height() - line.height()) / 2));
        painter->restore();
    }
};

}  // namespace

SymbolPopup::SymbolPopup(const analysis::SymbolIndex &index, QWidget *parent)
    : QDialog(parent), index_(index), search_(index)
{
    setWindowTitle(QStringLiteral("Go to Symbol in Project"));
    resize(760, 420);

    filterEdit = new QLineEdit;
    filterEdit->setPlaceholderText(QStringLiteral("Symbol name"));
    filterEdit->installEventFilter(this);

    symbolList = new QTreeWidget;
    symbolList->setColumnCount(5);
    symbolList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind"),
                                 QStringLiteral("Path"), QStringLiteral("File"),
                                 QStringLiteral("Line")});
    symbolList->setRootIsDecorated(false);
    symbolList->setUniformRowHeights(true);
    symbolList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    symbolList->header()->setStretchLastSection(false);
    symbolList->header()->setSectionResizeMode(PathColumn, QHeaderView::Stretch);
    symbolList->setItemDelegate(new MatchDelegate(symbolList));

    countLabel = new QLabel;

    // The widgets were made without a parent; adding them to this dialog's layout makes the dialog
    // their owner.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filterEdit);
    layout->addWidget(symbolList);
    layout->addWidget(countLabel);

    throttle_.setSingleShot(true);
    throttle_.setInterval(kRefreshMs);
    // Runs the one refresh that stands for all requests made during the interval. While the dialog
    // is hidden the request just stays noted in refreshDue_.
    connect(&throttle_, &QTimer::timeout, this, [this] {
        if (refreshDue_ && isVisible())
            refresh();
    });
    nextStep_.setSingleShot(true);
    // A zero interval fires once pending events are handled, so key presses get their turn between
    // two search slices.
    nextStep_.setInterval(0);
    connect(&nextStep_, &QTimer::timeout, this, &SymbolPopup::searchOn);
    connect(filterEdit, &QLineEdit::textChanged, this, &SymbolPopup::refresh);
    connect(filterEdit, &QLineEdit::returnPressed, this, [this] {
        // The best match of what was typed, not of the search before it.
        if (!search_.isDone()) {
            // The search is finished right here, so the slice still queued must not run
            // afterwards.
            nextStep_.stop();
            search_.step();
            fill();
        }
        choose(symbolList->currentItem());
    });
    connect(symbolList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { choose(item); });
}

// The first call refreshes at once; calls while the throttle runs only set a flag, so a burst
// costs one refresh at its start and one at its end.
void SymbolPopup::refreshSoon()
{
    if (throttle_.isActive())
        refreshDue_ = true;
    else
        refresh();
}

void SymbolPopup::refresh()
{
    refreshDue_ = false;
    // Restarted by typing as well, so a refreshSoon() shortly after a key press waits too.
    throttle_.start();
    search_.start(filterEdit->text(), kMaxRows, editorFile_);
    searchOn();
}

void SymbolPopup::searchOn()
{
    if (search_.step(stepMs_))
        fill();
    else
        nextStep_.start();
}

namespace {

// The places of a row's matched characters in its dotted path.
QVector<int> pathMarks(const analysis::SymbolMatch &row)
{
    // Positions are counted within each name, so each is shifted by the names and dots before it.
    // For path A, run with matches {0} and {0, 1}, the offsets are 0 and 2, giving 0, 2, 3 in
    // "A.run".
    QVector<int> marks;
    int offset = 0;
    for (int n = 0; n < row.path.size(); ++n) {
        if (size_t(n) < row.matched.size()) {
            for (int place : row.matched[size_t(n)])
                marks << offset + place;
        }
        offset += row.path[n].size() + 1;
    }
    return marks;
}

}  // namespace

void SymbolPopup::fill()
{
    const analysis::SymbolQueryResult &result = search_.result();
    const QDir root(root_);
    symbolList->setUpdatesEnabled(false);
    symbolList->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(int(result.rows.size()));
    for (const analysis::SymbolMatch &row : result.rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(NameColumn, row.path.last());
        item->setText(KindColumn, analysis::symbolKindName(row.kind));
        item->setText(PathColumn, row.path.join(QLatin1Char('.')));
        item->setText(FileColumn, root_.isEmpty() ? row.file : root.relativeFilePath(row.file));
        item->setText(LineColumn, QString::number(row.line));
        // The cell may show a path relative to the root, so the file as the index gave it is kept
        // here for choose().
        item->setData(NameColumn, kFileRole, row.file);
        item->setData(NameColumn, kLineRole, row.line);
        if (!row.matched.empty() && !row.matched.back().empty()) {
            const std::vector<int> &own = row.matched.back();
            item->setData(NameColumn, kMatchedRole,
                          QVariant::fromValue(QVector<int>(own.begin(), own.end())));
        }
        const QVector<int> marks = pathMarks(row);
        if (!marks.isEmpty())
            item->setData(PathColumn, kMatchedRole, QVariant::fromValue(marks));
        items << item;
    }
    symbolList->addTopLevelItems(items);
    // Makes Return choose the first result without the arrow keys being touched.
    if (!items.isEmpty())
        symbolList->setCurrentItem(items.first());
    symbolList->setUpdatesEnabled(true);

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int shown = int(result.rows.size());
    // With 200 rows out of 1234 this reads "200 of 1,234 symbols"; when nothing was cut off, only
    // the total appears.
    countLabel->setText(shown < result.total
                            ? QStringLiteral("%1 of %2 symbols")
                                  .arg(english.toString(shown), english.toString(result.total))
                            : QStringLiteral("%1 symbols").arg(english.toString(result.total)));
    emit refreshed();
}

bool SymbolPopup::eventFilter(QObject *watched, QEvent *event)
{
    // The arrow and page keys move through the list while typing goes on in the field.
    if (watched == filterEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
            || key == Qt::Key_PageDown) {
            QCoreApplication::sendEvent(symbolList, event);
            // Handled here, so the field does not act on the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SymbolPopup::choose(QTreeWidgetItem *item)
{
    // An empty list has no current item, so Return then leaves the dialog open.
    if (!item)
        return;
    // Both values are copied out first, so that nothing done on closing or by a receiver of the
    // signal can depend on the item still existing.
    const QString file = item->data(NameColumn, kFileRole).toString();
    const int line = item->data(NameColumn, kLineRole).toInt();
    close();
    emit symbolChosen(file, line);
}
