// The language server's documentSymbol over the whole standard library of this machine and
// tests/outline_fixtures against python3's own `ast` (tests/lsp_symbols_model.py, which is
// the client): every class and def at its place, kind, range and name.

#include "oracle_required.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const char kStandardLibrary[] = "/usr/lib/python3.11";

// QDirIterator gives no fixed order, so the sort keeps the batches and their row names the same
// from run to run. A missing root gives an empty list.
QStringList pythonFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.py")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Each row of symbols() runs the Python client on one batch and adds to the counters, which
// cleanupTestCase() reads after the last row to tell a whole run from a partial one.
class TestDiffLspSymbols : public QObject {
    Q_OBJECT

private slots:
    void symbols_data();
    void symbols();
    void cleanupTestCase();

private:
    int compared_ = 0;
    int rows_ = 0;
    int ran_ = 0;
};

void TestDiffLspSymbols::symbols_data()
{
    QTest::addColumn<QStringList>("batch");
    QTest::newRow("fixtures") << pythonFiles(
        QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_fixtures"));
    const QStringList files = pythonFiles(QString::fromLatin1(kStandardLibrary));
    // Without this empty batch a missing library would go unnoticed; symbols() turns it into a
    // skip or a failure.
    if (files.isEmpty())
        QTest::newRow("no standard library") << QStringList();
    for (int first = 0; first < files.size(); first += 400)
        QTest::newRow(qPrintable(QFileInfo(files[first]).fileName() + QStringLiteral(" ...")))
            << QStringList(files.mid(first, 400));
    // One row for the fixtures plus the batches rounded up: 1,601 files give 2000 / 400 = 5, so 6
    // rows. With no files, max() counts the placeholder row.
    rows_ = 1 + std::max(1, int((files.size() + 399) / 400));
}

void TestDiffLspSymbols::symbols()
{
    QFETCH(QStringList, batch);
    // Counted before any skip, so a skipped row still counts as run.
    ++ran_;
    if (batch.isEmpty())
        SKIP_OR_FAIL("no standard library at /usr/lib/python3.11");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString list = dir.filePath(QStringLiteral("files.txt"));
    QFile listFile(list);
    QVERIFY(listFile.open(QIODevice::WriteOnly));
    listFile.write(batch.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing flushes the list to disk before python3 opens it.
    listFile.close();
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(NUVREL_SOURCE_DIR "/tests/lsp_symbols_model.py"),
                  QStringLiteral("--server"), QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"),
                  QStringLiteral("--files-from"), list});
    if (!python.waitForStarted())
        SKIP_OR_FAIL("no python3");
    // No time limit here; QtTest's own, set in main(), bounds the wait.
    QVERIFY(python.waitForFinished(-1));
    // "compared 400 files: 0 differ, 3 skipped" adds 397 to compared_. The differing count is not
    // captured, as the exit code decides the result.
    const QRegularExpression summary(
        QStringLiteral("^compared (\\d+) files: \\d+ differ, (\\d+) skipped"));
    for (const QByteArray &line : python.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith("nuvrel-outline: "))
            continue;  // the server's own log
        qInfo("%s", line.constData());
        const QRegularExpressionMatch m = summary.match(QString::fromUtf8(line));
        if (m.hasMatch())
            compared_ += m.captured(1).toInt() - m.captured(2).toInt();
    }
    // Checked after the output is logged, so a failing row still shows it.
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    QCOMPARE(python.exitCode(), 0);
}

// A whole run compares the whole corpus: the library with its tests has over 1,500 files.
void TestDiffLspSymbols::cleanupTestCase()
{
    // Rows picked on the command line leave ran_ below rows_, and a partial run cannot reach the
    // minimum.
    if (ran_ < rows_ || (compared_ == 0 && !oracleRequired()))
        return;
    QVERIFY2(compared_ >= 1500,
             qPrintable(QStringLiteral("only %1 files compared").arg(compared_)));
}

int main(int argc, char *argv[])
{
    // In milliseconds, 30 minutes; set before qExec() starts, and a value from the environment
    // wins.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    TestDiffLspSymbols test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diff_lsp_symbols.moc"
