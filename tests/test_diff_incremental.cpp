// The incremental parse against the whole parses over this machine's standard library:
// each file, then random edits of the kinds a user makes (a character typed or deleted, a
// line inserted, joined or deleted, a block pasted or cut, a quote or bracket opened), some
// undone, the text compared after each (tree, error, recovered tree). Many of the texts do
// not parse, either as found (newer syntax) or after an edit.

#include "incremental_edits.h"
#include "oracle_required.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

using incremental::Edit;

class TestDiffIncremental : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary();
};

void TestDiffIncremental::standardLibrary()
{
    const QStringList paths = standardLibraryFiles();
    if (paths.isEmpty())
        SKIP_OR_FAIL("no Python standard library here");

    QRandomGenerator random(qEnvironmentVariableIsSet("NUVREL_SEED")
                                ? quint32(qEnvironmentVariableIntValue("NUVREL_SEED"))
                                : 20261218u);
    // NUVREL_SEED and NUVREL_STEPS run other and longer series of edits.
    const int steps = qEnvironmentVariableIsSet("NUVREL_STEPS")
                          ? qEnvironmentVariableIntValue("NUVREL_STEPS")
                          : 16;
    int compared = 0;
    int withError = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::string text = file.readAll().toStdString();
        py::IncrementalParse parse;
        parse.reset(text);
        QString problem = incremental::mismatch(parse);
        const std::string original = text;
        std::string history;  // the edits made, to repeat them: "start removed inserted\n"
        const auto make = [&](const Edit &edit) {
            history += std::to_string(edit.start) + ' ' + std::to_string(edit.removed.size())
                       + ' ' + std::to_string(edit.inserted.size()) + '\n' + edit.inserted;
            parse.update(text, incremental::apply(text, edit));
        };
        // Short files get as many edits as long ones: most of the library is short.
        for (int step = 0; step < steps && problem.isEmpty(); ++step) {
            const Edit edit = incremental::randomEdit(text, random);
            make(edit);
            // Now and then a second edit before the check: the pieces' deferred moves must
            // come right after several edits too.
            const bool twice = random.bounded(4) == 0;
            if (twice)
                make(incremental::randomEdit(text, random));
            problem = incremental::mismatch(parse);
            ++compared;
            withError += parse.error() ? 1 : 0;
            if (problem.isEmpty() && !twice && random.bounded(2) == 0) {
                make(edit.undo());
                problem = incremental::mismatch(parse);
                ++compared;
            }
        }
        if (!problem.isEmpty()) {
            const QString stem = QDir::temp().filePath(QStringLiteral("incremental-"));
            using Written = std::pair<const char *, const std::string *>;
            for (const auto &[name, content] :
                 {Written{"original.py", &original}, Written{"edits.txt", &history}}) {
                QFile out(stem + QLatin1String(name));
                if (out.open(QIODevice::WriteOnly))
                    out.write(content->data(), qint64(content->size()));
            }
            QFAIL(qPrintable(QStringLiteral("%1: %2 (the text and the edits made to it are in "
                                            "%3original.py and edits.txt)")
                                 .arg(path, problem, stem)));
        }
    }
    QVERIFY2(compared > 1000, qPrintable(QStringLiteral("compared %1 texts").arg(compared)));
    QVERIFY2(withError > 100, qPrintable(QStringLiteral("%1 texts with errors").arg(withError)));
}

QTEST_APPLESS_MAIN(TestDiffIncremental)

#include "test_diff_incremental.moc"
