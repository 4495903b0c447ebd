// The project indexer on fixture projects an unlucky user might have: links to FIFOs,
// folders moved away and back while it reads them, a file written to without a pause,
// the project folder deleted and made again, more folders than the system will watch.

#include "fixture_files.h"
#include "index/project_indexer.h"
#include "reading_gate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using analysis::ProjectIndexer;

namespace {

constexpr int kWaitMs = 10000;

QString classFile(const QString &name)
{
    return QStringLiteral("class %1:\n    def run(self):\n        pass\n").arg(name);
}

}  // namespace

class TestProjectIndexer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void linksToFifosDoNotHoldTheRun();
    void filesMissedInAChurnAreReadAgain();
    void aFileWrittenWithoutPauseDoesNotHoldBackChanges();
    void projectFolderGoneAndBack();
    void moreFoldersThanWatched();
    void stuckWorkersHoldNothing();

private:
    QString write(const QString &relativePath, const QString &text);
    int found(const ProjectIndexer &indexer, const QString &name) const
    {
        return indexer.index().query(name, 10).total;
    }

    std::unique_ptr<QTemporaryDir> dir;
};

QString TestProjectIndexer::write(const QString &relativePath, const QString &text)
{
    return writeFixtureFile(dir->filePath(relativePath), text.toUtf8());
}

void TestProjectIndexer::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// A worker that opened a FIFO would wait for a writer for good: the run would never end,
// and nor would the program, which waits for its workers.
void TestProjectIndexer::linksToFifosDoNotHoldTheRun()
{
    write(QStringLiteral("good.py"), classFile(QStringLiteral("Good")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
    QVERIFY(QFile::link(dir->filePath(QStringLiteral("pipe")), dir->filePath(QStringLiteral("a.py"))));
    QVERIFY(QFile::link(dir->filePath(QStringLiteral("pipe")), dir->filePath(QStringLiteral("b.py"))));

    QElapsedTimer timer;
    timer.start();
    {
        ProjectIndexer indexer;
        QSignalSpy finished(&indexer, &ProjectIndexer::finished);
        indexer.load(dir->path());
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(indexer.filesTotal(), 1);
        QCOMPARE(found(indexer, QStringLiteral("Good")), 1);

        // And the next project is indexed as well.
        write(QStringLiteral("next/other.py"), classFile(QStringLiteral("Other")));
        indexer.load(dir->filePath(QStringLiteral("next")));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(found(indexer, QStringLiteral("Other")), 1);
    }
    // The indexer is gone: no worker was left waiting.
    QVERIFY(timer.elapsed() < kWaitMs);
}

// A folder moved away while its files are read, and back: the files that could not be
// read then are read again on that change of their folder, not left unreadable for good.
void TestProjectIndexer::filesMissedInAChurnAreReadAgain()
{
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i)
        write(QStringLiteral("sub/m%1.py").arg(i), classFile(QStringLiteral("C%1").arg(i)));
    const QString sub = dir->filePath(QStringLiteral("sub"));
    const QString away = dir->filePath(QStringLiteral(".away"));

    ProjectIndexer indexer;
    QSignalSpy progressed(&indexer, &ProjectIndexer::progressed);
    indexer.load(dir->path());
    QVERIFY(progressed.wait(kWaitMs));  // listed: the run starts reading
    for (int round = 0; round < 3; ++round) {
        QVERIFY(QDir().rename(sub, away));
        QTest::qWait(20);
        QVERIFY(QDir().rename(away, sub));
        QTest::qWait(20);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!indexer.isIndexing(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(indexer.index().unreadableCount(), 0, kWaitMs);
    QCOMPARE(indexer.index().fileCount(), kFiles);
    QCOMPARE(indexer.index().symbolCount(), 2 * kFiles);
}

// One file appended to every 50 ms: the quiet time before a refresh never comes, yet the
// other changes are indexed within about a second.
void TestProjectIndexer::aFileWrittenWithoutPauseDoesNotHoldBackChanges()
{
    const QString log = write(QStringLiteral("log.py"), QStringLiteral("# log\n"));
    ProjectIndexer indexer;
    QSignalSpy finished(&indexer, &ProjectIndexer::finished);
    indexer.load(dir->path());
    QVERIFY(finished.wait(kWaitMs));

    QTimer writer;
    writer.setInterval(50);
    connect(&writer, &QTimer::timeout, this, [&log] {
        QFile file(log);
        QVERIFY(file.open(QIODevice::Append));
        file.write("# more\n");
    });
    writer.start();
    QTest::qWait(300);
    write(QStringLiteral("fresh.py"), classFile(QStringLiteral("Fresh")));
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("Fresh")), 1, 5000);
    QVERIFY(writer.isActive());
    // An edit of a file already indexed, too.
    write(QStringLiteral("log.py"), classFile(QStringLiteral("Logged")));
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("Logged")), 1, 5000);
}

// The project folder deleted: its files leave the index and the indexer says the folder is
// gone; made again, it is indexed anew.
void TestProjectIndexer::projectFolderGoneAndBack()
{
    const QString root = dir->filePath(QStringLiteral("project"));
    write(QStringLiteral("project/pkg/a.py"), classFile(QStringLiteral("Before")));
    ProjectIndexer indexer;
    QSignalSpy finished(&indexer, &ProjectIndexer::finished);
    QSignalSpy missing(&indexer, &ProjectIndexer::rootMissingChanged);
    indexer.load(root);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(found(indexer, QStringLiteral("Before")), 1);

    QVERIFY(QDir(root).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(missing.size(), 1, kWaitMs);
    QCOMPARE(missing.at(0).at(0).toBool(), true);
    QVERIFY(indexer.isRootMissing());
    QCOMPARE(indexer.index().fileCount(), 0);

    write(QStringLiteral("project/b.py"), classFile(QStringLiteral("After")));
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("After")), 1, kWaitMs);
    QCOMPARE(missing.size(), 2);
    QCOMPARE(missing.at(1).at(0).toBool(), false);
    QVERIFY(!indexer.isRootMissing());
    // Watched again: an edit shows.
    write(QStringLiteral("project/b.py"), classFile(QStringLiteral("Edited")));
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("Edited")), 1, kWaitMs);
}

// At the watch limit the shallowest folders are watched (the project's own first), the
// limit is reported once, and the rest is looked at again on request.
void TestProjectIndexer::moreFoldersThanWatched()
{
    write(QStringLiteral("top.py"), classFile(QStringLiteral("Top")));
    for (const char *folder : {"a", "a/deep", "b", "c"})
        write(QStringLiteral("%1/m.py").arg(QLatin1String(folder)), classFile(QStringLiteral("M")));
    ProjectIndexer indexer;
    indexer.setWatchLimit(3);
    QSignalSpy finished(&indexer, &ProjectIndexer::finished);
    QSignalSpy limit(&indexer, &ProjectIndexer::watchLimitReached);
    indexer.load(dir->path());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(limit.size(), 1);
    QCOMPARE(limit.at(0).at(0).toInt(), 3);
    QCOMPARE(limit.at(0).at(1).toInt(), 5);
    QVERIFY(!indexer.isWatchedWhole());

    // The project folder is watched: a new file there is picked up by itself.
    write(QStringLiteral("new_top.py"), classFile(QStringLiteral("NewTop")));
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("NewTop")), 1, kWaitMs);
    // The deepest is not: a new file and an edit there wait for a look (or for a walk
    // after a change elsewhere, over when this wait ends).
    QTest::qWait(1500);
    write(QStringLiteral("a/deep/new.py"), classFile(QStringLiteral("NewDeep")));
    write(QStringLiteral("a/deep/m.py"), classFile(QStringLiteral("EditedDeep")));
    QTest::qWait(1500);
    QCOMPARE(found(indexer, QStringLiteral("NewDeep")), 0);
    indexer.checkUnwatched();
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("NewDeep")), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(found(indexer, QStringLiteral("EditedDeep")), 1, kWaitMs);
    QCOMPARE(limit.size(), 1);  // said once
}

// Every worker stuck reading a file (a hung file system): the next project is indexed all
// the same, and the indexer goes at once, without waiting for them.
void TestProjectIndexer::stuckWorkersHoldNothing()
{
    constexpr int kStuck = 64;  // more than the workers of any machine
    for (int i = 0; i < kStuck; ++i)
        write(QStringLiteral("hung/m%1.py").arg(i), classFile(QStringLiteral("Hung%1").arg(i)));
    write(QStringLiteral("next/other.py"), classFile(QStringLiteral("Other")));
    auto gate = std::make_shared<ReadingGate>();

    QElapsedTimer timer;
    {
        ProjectIndexer indexer;
        QSignalSpy finished(&indexer, &ProjectIndexer::finished);
        indexer.setFileReader(ReadingGate::reader(gate));
        indexer.load(dir->filePath(QStringLiteral("hung")));
        QTRY_VERIFY_WITH_TIMEOUT(gate->waiting() > 0, kWaitMs);
        QTest::qWait(50);  // every worker at the gate
        const int stuck = gate->waiting();

        indexer.setFileReader({});
        indexer.load(dir->filePath(QStringLiteral("next")));
        QVERIFY(finished.wait(kWaitMs));
        QCOMPARE(found(indexer, QStringLiteral("Other")), 1);
        QCOMPARE(gate->waiting(), stuck);

        // Stuck again, in the run going on as the indexer goes.
        indexer.setFileReader(ReadingGate::reader(gate));
        indexer.load(dir->filePath(QStringLiteral("hung")));
        QTRY_VERIFY_WITH_TIMEOUT(gate->waiting() > stuck, kWaitMs);
        timer.start();
    }
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(gate->waiting() > 0);
    // Let go, the workers end without an indexer to hand their files to.
    QVERIFY(gate->openAndDrain(kWaitMs));
}

QTEST_GUILESS_MAIN(TestProjectIndexer)
#include "test_project_indexer.moc"
