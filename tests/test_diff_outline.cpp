// nuvrel-outline --json against tests/outline_model.py (python3's own `ast` plus a model of
// the analyser and the tree data) over the whole standard library of this machine and over
// tests/outline_fixtures (line boundaries other than LF, filing oddities).

#include "oracle_required.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const char kStandardLibrary[] = "/usr/lib/python3.11";
const int kBatch = 200;
// Fewer files than this compared over a whole run means the corpus went missing.
const int kMinimumCompared = 1500;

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

class TestDiffOutline : public QObject {
    Q_OBJECT

private slots:
    void standardLibrary_data();
    void standardLibrary();
    void cleanupTestCase();

private:
    int batches_ = 0;    // rows of standardLibrary_data
    int ran_ = 0;        // rows that ran
    int compared_ = 0;   // files the model compared and did not skip
};

void TestDiffOutline::standardLibrary_data()
{
    QTest::addColumn<QStringList>("batch");
    const QStringList files = pythonFiles(QString::fromLatin1(kStandardLibrary));
    QStringList fixtures;
    QDirIterator it(QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_fixtures"),
                    {QStringLiteral("*.py")}, QDir::Files);
    while (it.hasNext())
        fixtures << it.next();
    QTest::newRow("fixtures") << fixtures;
    if (files.isEmpty())
        QTest::newRow("no standard library") << QStringList();
    batches_ = 1 + std::max(1, int((files.size() + kBatch - 1) / kBatch));
    for (int first = 0; first < files.size(); first += kBatch) {
        const QStringList batch = files.mid(first, kBatch);
        QTest::newRow(qPrintable(QFileInfo(batch.first()).fileName() + QStringLiteral(" ...")))
            << batch;
    }
}

void TestDiffOutline::standardLibrary()
{
    QFETCH(QStringList, batch);
    ++ran_;
    if (batch.isEmpty()) {
        SKIP_OR_FAIL("no standard library at /usr/lib/python3.11");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outline = QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline");
    const QString model = QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_model.py");
    const QString ours = dir.filePath(QStringLiteral("ours.jsonl"));
    const QString list = dir.filePath(QStringLiteral("files.txt"));

    QProcess tool;
    tool.setStandardOutputFile(ours);
    tool.start(outline, QStringList{QStringLiteral("--json")} + batch);
    QVERIFY2(tool.waitForFinished(-1), qPrintable(tool.errorString()));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() >= 0 && tool.exitCode() <= 2,
             qPrintable(QStringLiteral("exit code %1").arg(tool.exitCode())));

    QFile listFile(list);
    QVERIFY(listFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    listFile.write(batch.join(QLatin1Char('\n')).toUtf8() + '\n');
    listFile.close();

    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("python3"), {model, QStringLiteral("--compare"), ours,
                                             QStringLiteral("--files-from"), list});
    QVERIFY2(python.waitForFinished(-1), qPrintable(python.errorString()));
    const QByteArray report = python.readAll();
    const QRegularExpression summary(
        QStringLiteral("^compared (\\d+) files: \\d+ differ, (\\d+) skipped"));
    for (const QByteArray &line : report.split('\n')) {
        if (!line.isEmpty())
            qInfo("%s", line.constData());
        const QRegularExpressionMatch m = summary.match(QString::fromUtf8(line));
        if (m.hasMatch())
            compared_ += m.captured(1).toInt() - m.captured(2).toInt();
    }
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    QCOMPARE(python.exitCode(), 0);
}

void TestDiffOutline::cleanupTestCase()
{
    // Only a whole run compares the whole corpus.
    if (ran_ < batches_ || (compared_ == 0 && !oracleRequired()
                            && !QFileInfo::exists(QString::fromLatin1(kStandardLibrary))))
        return;
    QVERIFY2(compared_ >= kMinimumCompared,
             qPrintable(QStringLiteral("only %1 files compared").arg(compared_)));
}

int main(int argc, char *argv[])
{
    // One batch of the model can take minutes on a loaded machine.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    TestDiffOutline test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_diff_outline.moc"
