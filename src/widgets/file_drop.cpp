/*
 * Turns drag and drop events on a watched widget into one of two signals, a path or a refusal. The
 * event filter asks holdsFiles at each stage, so a drag without URLs passes through untouched; at
 * the drop, read decides which signal goes out.
 */
#include "file_drop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace file_drop {

bool holdsFiles(const QMimeData *mime)
{
    return mime && mime->hasUrls();
}

Dropped read(const QMimeData *mime)
{
    // A null `mime` or one without URLs gives an empty list, refused below as "nothing"; three
    // URLs are refused with "not 3".
    const QList<QUrl> urls = holdsFiles(mime) ? mime->urls() : QList<QUrl>();
    if (urls.size() > 1)
        return {QString(), QStringLiteral("Drop one file at a time, not %1.").arg(urls.size())};
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        const QString what = urls.isEmpty() ? QStringLiteral("nothing")
                                             : urls.first().toDisplayString();
        return {QString(), QStringLiteral("Only a local file can be dropped, not %1.").arg(what)};
    }
    return {urls.first().toLocalFile(), QString()};
}

}  // namespace file_drop

// The widget is also the QObject parent, so the filter is deleted with it and needs no other
// owner.
FileDropTarget::FileDropTarget(QWidget *widget) : QObject(widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!file_drop::holdsFiles(drag->mimeData()))
            return false;
        // Every file drop is taken here, also those that will be refused: the refusal
        // then tells the user why.
        drag->acceptProposedAction();
        // True ends the event here: the widget's own drag handling does not run and cannot change
        // the answer.
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!file_drop::holdsFiles(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
        const file_drop::Dropped dropped = file_drop::read(drop->mimeData());
        if (dropped.path.isEmpty())
            emit dropRefused(dropped.refusal);
        else
            emit fileDropped(dropped.path);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
