#pragma once
// Drags and drops delivered as the window system delivers them: to the top-level window at
// a point, from where Qt finds the widget under it that takes drops.

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

// Mime data as a file manager gives it for these paths (or URLs).
inline std::unique_ptr<QMimeData> fileDrag(const QStringList &pathsOrUrls)
{
    auto mime = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &item : pathsOrUrls)
        urls << (item.contains(QLatin1String("://")) ? QUrl(item) : QUrl::fromLocalFile(item));
    mime->setUrls(urls);
    return mime;
}

// Drags `mime` onto the middle of `target` and drops it there. Returns whether the drop was
// taken.
inline bool dropOn(QWidget *target, const QMimeData *mime)
{
    QWidget *top = target->window();
    QWindow *window = top->windowHandle();
    if (!window)
        return false;
    const QPoint at = target->mapTo(top, target->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}
