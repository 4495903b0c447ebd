#include "symbol_popup.h"

#include "index/symbol_index.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameColumn, KindColumn, PathColumn, FileColumn, LineColumn };
constexpr int kFileRole = Qt::UserRole;
constexpr int kLineRole = Qt::UserRole + 1;

}  // namespace

SymbolPopup::SymbolPopup(const analysis::SymbolIndex &index, QWidget *parent)
    : QDialog(parent), index_(index)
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

    countLabel = new QLabel;

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(filterEdit);
    layout->addWidget(symbolList);
    layout->addWidget(countLabel);

    connect(filterEdit, &QLineEdit::textChanged, this, &SymbolPopup::refresh);
    connect(filterEdit, &QLineEdit::returnPressed, this,
            [this] { choose(symbolList->currentItem()); });
    connect(symbolList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { choose(item); });
}

void SymbolPopup::refresh()
{
    const analysis::SymbolQueryResult result = index_.query(filterEdit->text(), kMaxRows);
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
        item->setData(NameColumn, kFileRole, row.file);
        item->setData(NameColumn, kLineRole, row.line);
        items << item;
    }
    symbolList->addTopLevelItems(items);
    if (!items.isEmpty())
        symbolList->setCurrentItem(items.first());
    symbolList->setUpdatesEnabled(true);

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const int shown = int(result.rows.size());
    countLabel->setText(shown < result.total
                            ? QStringLiteral("%1 of %2 symbols")
                                  .arg(english.toString(shown), english.toString(result.total))
                            : QStringLiteral("%1 symbols").arg(english.toString(result.total)));
}

bool SymbolPopup::eventFilter(QObject *watched, QEvent *event)
{
    // The arrow and page keys move through the list while typing goes on in the field.
    if (watched == filterEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
            || key == Qt::Key_PageDown) {
            QCoreApplication::sendEvent(symbolList, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SymbolPopup::choose(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString file = item->data(NameColumn, kFileRole).toString();
    const int line = item->data(NameColumn, kLineRole).toInt();
    close();
    emit symbolChosen(file, line);
}
