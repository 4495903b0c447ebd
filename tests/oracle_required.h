#pragma once
// Tests over this machine's python3 or its standard library skip where they are missing,
// except under ./test.sh, which sets NUVREL_REQUIRE_ORACLE=1 so that a test comparing
// nothing fails instead of passing.

#include <QDirIterator>
#include <QStringList>
#include <QtGlobal>
#include <QtTest>

inline bool oracleRequired()
{
    return qEnvironmentVariableIntValue("NUVREL_REQUIRE_ORACLE") != 0;
}

// Skips the test for a missing oracle or corpus, or fails it when one is required.
#define SKIP_OR_FAIL(reason)    \
    do {                        \
        if (oracleRequired())   \
            QFAIL(reason);      \
        QSKIP(reason);          \
    } while (false)

// The Python files of this machine's standard library, in sorted path order; empty where
// it is not installed.
inline QStringList standardLibraryFiles()
{
    QStringList paths;
    QDirIterator it(QStringLiteral("/usr/lib/python3.11"), {QStringLiteral("*.py")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}
