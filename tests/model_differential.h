#pragma once
// A differential test of nuvrel-outline's JSON against a python3 model of it, over the whole
// standard library of this machine and over tests/outline_fixtures, in batches of files: one
// QtTest data row per batch, and a check at the end that the corpus was really compared.

#include "oracle_required.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class ModelDifferential {
public:
    // `arguments`: nuvrel-outline's options before the files; `model`: the script under
    // tests/, run as `model --compare OURS --files-from LIST`, which prints "compared N
    // files[: D differ, S skipped]" and exits 0 when everything agrees.
    ModelDifferential(QStringList arguments, QString model, int batch)
        : arguments_(std::move(arguments)), model_(std::move(model)), batch_(batch)
    {
    }

    void addRows()
    {
        QTest::addColumn<QStringList>("batch");
        const QStringList files = pythonFiles(QString::fromLatin1(kStandardLibrary));
        QTest::newRow("fixtures")
            << pythonFiles(QStringLiteral(NUVREL_SOURCE_DIR "/tests/outline_fixtures"));
        if (files.isEmpty())
            QTest::newRow("no standard library") << QStringList();
        batches_ = 1 + std::max(1, int((files.size() + batch_ - 1) / batch_));
        for (int first = 0; first < files.size(); first += batch_) {
            const QStringList batch = files.mid(first, batch_);
            QTest::newRow(
                qPrintable(QFileInfo(batch.first()).fileName() + QStringLiteral(" ...")))
                << batch;
        }
    }

    void runRow()
    {
        QFETCH(QStringList, batch);
        ++ran_;
        if (batch.isEmpty())
            SKIP_OR_FAIL("no standard library at /usr/lib/python3.11");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString ours = dir.filePath(QStringLiteral("ours.jsonl"));
        const QString list = dir.filePath(QStringLiteral("files.txt"));

        // Files that do not parse may get their error on standard error: the models expect
        // nothing of them on standard output.
        QProcess tool;
        tool.setStandardOutputFile(ours);
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"), arguments_ + batch);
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
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(NUVREL_SOURCE_DIR "/tests/") + model_,
                      QStringLiteral("--compare"), ours, QStringLiteral("--files-from"), list});
        QVERIFY2(python.waitForFinished(-1), qPrintable(python.errorString()));
        const QByteArray report = python.readAll();
        const QRegularExpression summary(
            QStringLiteral("^compared (\\d+) files(?:: \\d+ differ, (\\d+) skipped)?"));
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

    // Only a whole run compares the whole corpus: fewer files than this compared then means
    // it went missing.
    void checkCorpusCompared()
    {
        if (ran_ < batches_ || (compared_ == 0 && !oracleRequired()
                                && !QFileInfo::exists(QString::fromLatin1(kStandardLibrary))))
            return;
        QVERIFY2(compared_ >= kMinimumCompared,
                 qPrintable(QStringLiteral("only %1 files compared").arg(compared_)));
    }

    // QtTest's default limit is too short for a batch of the model on a loaded machine.
    static void allowLongRows()
    {
        if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    }

private:
    static constexpr char kStandardLibrary[] = "/usr/lib/python3.11";
    static constexpr int kMinimumCompared = 1500;

    static QStringList pythonFiles(const QString &root)
    {
        QStringList files;
        QDirIterator it(root, {QStringLiteral("*.py")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        std::sort(files.begin(), files.end());
        return files;
    }

    QStringList arguments_;
    QString model_;
    int batch_;
    int batches_ = 0;   // rows of the data
    int ran_ = 0;       // rows that ran
    int compared_ = 0;  // files the model compared and did not skip
};
