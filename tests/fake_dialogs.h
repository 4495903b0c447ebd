#pragma once
// File dialogs that answer from a script of expected questions. A dialog the test did not
// expect, or one with another caption or filter, fails the running test.

#include "widgets/file_dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <deque>

class FakeDialogs : public FileDialogs {
public:
    struct Expected {
        QString kind;  // "open", "save" or "directory"
        QString caption;
        QString filter;
        QString answer;
    };

    void expect(const QString &kind, const QString &caption, const QString &filter,
                const QString &answer)
    {
        expected.push_back({kind, caption, filter, answer});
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

private:
    QString answer(const QString &kind, const QString &caption, const QString &filter)
    {
        if (expected.empty()) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected %1 dialog \"%2\"")
                                        .arg(kind, caption)),
                         __FILE__, __LINE__);
            return QString();
        }
        const Expected next = expected.front();
        expected.pop_front();
        if (next.kind != kind || next.caption != caption || next.filter != filter) {
            QTest::qFail(qPrintable(QStringLiteral("asked %1 \"%2\" [%3], expected %4 \"%5\" [%6]")
                                        .arg(kind, caption, filter, next.kind, next.caption,
                                             next.filter)),
                         __FILE__, __LINE__);
            return QString();
        }
        return next.answer;
    }

    std::deque<Expected> expected;
};
