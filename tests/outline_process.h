#pragma once
// Runs the built nuvrel-outline as a process, as a user or a script would.

#include <QProcess>
#include <QString>
#include <QStringList>

struct OutlineRun {
    int exitCode = -1;  // -1 when it crashed or did not finish
    QString out;
    QString err;

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline OutlineRun runOutline(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"), args);
    OutlineRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("nuvrel-outline did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
