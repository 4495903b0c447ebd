#pragma once
// Dialogs that answer from a script of expected questions. A dialog the test did not expect,
// or one with another caption or filter (or, for the question before unsaved text goes,
// another text), fails the running test.

#include "widgets/file_dialogs.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <deque>
#include <optional>

class FakeDialogs : public FileDialogs {
public:
    struct Expected {
        QString kind;  // "open", "save", "directory" or "unsaved"
        QString caption;
        QString filter;  // "unsaved": the question's text
        QString answer;
        QMessageBox::StandardButton button = QMessageBox::NoButton;  // "unsaved"
    };

    void expect(const QString &kind, const QString &caption, const QString &filter,
                const QString &answer)
    {
        expected.push_back({kind, caption, filter, answer});
    }
    // The question asked before unsaved text goes, answered with `button`.
    void expectUnsaved(const QString &caption, const QString &text,
                       QMessageBox::StandardButton button)
    {
        expected.push_back({QStringLiteral("unsaved"), caption, text, QString(), button});
    }
    bool allAnswered() const { return expected.empty(); }

    // The window each dialog was asked over, in order.
    QList<QWidget *> parents;

    QString getOpenFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override
    {
        parents << parent;
        return answer(QStringLiteral("open"), caption, filter);
    }
    QString getSaveFileName(QWidget *parent, const QString &caption,
                            const QString &filter) override
    {
        parents << parent;
        return answer(QStringLiteral("save"), caption, filter);
    }
    QString getExistingDirectory(QWidget *parent, const QString &caption) override
    {
        parents << parent;
        return answer(QStringLiteral("directory"), caption, QString());
    }
    QMessageBox::StandardButton askToSaveChanges(QWidget *parent, const QString &caption,
                                                 const QString &text) override
    {
        parents << parent;
        const std::optional<Expected> next = take(QStringLiteral("unsaved"), caption, text);
        return next ? next->button : QMessageBox::Cancel;
    }

private:
    QString answer(const QString &kind, const QString &caption, const QString &filter)
    {
        const std::optional<Expected> next = take(kind, caption, filter);
        return next ? next->answer : QString();
    }

    // The next expected dialog if it is this one; a failure otherwise. An unexpected question
    // is answered Cancel, which loses nothing.
    std::optional<Expected> take(const QString &kind, const QString &caption,
                                 const QString &filter)
    {
        if (expected.empty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected %1 dialog \"%2\"")
                                        .arg(kind, caption)),
                         __FILE__, __LINE__);
            return std::nullopt;
        }
        const Expected next = expected.front();
        expected.pop_front();
        if (next.kind != kind || next.caption != caption || next.filter != filter) {
            QTest::qFail(qPrintable(QStringLiteral("asked %1 \"%2\" [%3], expected %4 \"%5\" [%6]")
                                        .arg(kind, caption, filter, next.kind, next.caption,
                                             next.filter)),
                         __FILE__, __LINE__);
            return std::nullopt;
        }
        return next;
    }

    std::deque<Expected> expected;
};
