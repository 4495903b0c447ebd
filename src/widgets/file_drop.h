#pragma once
// Files dropped on a window: one local file is taken, anything else is refused with a
// message for the user. Both kinds of window take drops this way.

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

namespace file_drop {

// What a drop carries: the local path of its one file, or why it is refused.
struct Dropped {
    QString path;     // set when the drop is taken
    QString refusal;  // set otherwise
};

// Reads what a drop of `mime` carries. Only drops that hold URLs are file drops.
bool holdsFiles(const QMimeData *mime);
Dropped read(const QMimeData *mime);

}  // namespace file_drop

// Takes the file drops aimed at a widget before the widget sees them (for a text field,
// give its viewport); other drops, such as text onto an editor, go on to the widget.
class FileDropTarget : public QObject {
    Q_OBJECT

public:
    // Watches `widget`, which it belongs to, and makes it accept drops.
    explicit FileDropTarget(QWidget *widget);

signals:
    void fileDropped(const QString &path);
    void dropRefused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
