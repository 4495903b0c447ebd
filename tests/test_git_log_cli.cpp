// nuvrel-outline --git-log and --history, driven as a process in a repository whose history
// the test scripts with git: a method added, changed, moved to another class, renamed, its
// file renamed, moved to another file and removed; a side branch merged; a root commit.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "process_run.h"

namespace {

// The versions of the module; `|` stands for a line feed.
QByteArray code(const char *text)
{
    // The substitution is unconditional, so a module text passed here can't hold a literal `|` of
    // its own.
    return QByteArray(text).replace('|', '\n');
}

}  // namespace

// Qt Test runs initTestCase once before the other slots, and it builds the whole history that they
// then query. The later tests only read that repository, so they don't depend on one another's
// order. A commit is named by its message throughout, and `ids` turns the message into the hash
// that git made.
class TestGitLogCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void logText();
    void logJson();
    void logLimited_data();
    void logLimited();
    void history_data();
    void history();
    void historyJson();
    void trouble_data();
    void trouble();

private:
    // Runs git with the shared environment, in `repo` unless a folder is given, and returns its
    // standard output. Failure is recorded as a test failure, not returned to the caller.
    QByteArray git(const QStringList &args, const QString &folder = QString());
    void write(const QString &name, const QByteArray &contents);
    // Commits everything at `time` (seconds since the epoch) with `message`.
    void commit(qint64 time, const QString &message);
    // Runs the tool under the same environment as git, so both see the same configuration and the
    // same limits on repository lookup.
    ProcessRun outline(const QStringList &args, const QString &folder = QString());
    // The commit that `message` made.
    QString id(const QString &message) const { return ids.value(message); }

    QTemporaryDir dir;
    QString repo;
    QProcessEnvironment env;
    // Commit message to full hash. Messages must be unique, since a repeat would replace the
    // earlier hash. An unknown message looks up as an empty string.
    QHash<QString, QString> ids;
};

QByteArray TestGitLogCli::git(const QStringList &args, const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.isEmpty() ? repo : folder);
    process.start("git", args);
    // waitForFinished also returns false when git could not be started, so a missing program, a
    // timeout, a crash and a nonzero exit all end up here.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        // QVERIFY expands to a plain `return;`, which a function returning QByteArray can't use,
        // hence the direct call. Control carries on to the return below with whatever git printed.
        QTest::qFail(qPrintable("git " + args.join(' ') + " failed: "
                                + process.readAllStandardError()),
                     __FILE__, __LINE__);
    }
    return process.readAllStandardOutput();
}

void TestGitLogCli::write(const QString &name, const QByteArray &contents)
{
    QFile file(repo + '/' + name);
    // A failed check here leaves only write(), not the function that called it. The file is closed
    // when `file` goes out of scope, so the contents are on disk before the next git command.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

void TestGitLogCli::commit(qint64 time, const QString &message)
{
    // Git's raw form: seconds since the epoch, then the zone. Fixed, rising times make the log's
    // order predictable, and the zone is what historyJson() later expects to see in the date.
    const QString date = QString("@%1 +0100").arg(time);
    // `env` is a member, so both dates stay set for later git calls until the next commit
    // overwrites them.
    env.insert("GIT_AUTHOR_DATE", date);
    env.insert("GIT_COMMITTER_DATE", date);
    // -A stages new, changed and deleted files alike, so callers need only edit the working tree
    // first.
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
    ids.insert(message, QString::fromLatin1(git({"rev-parse", "HEAD"}).trimmed()));
}

ProcessRun TestGitLogCli::outline(const QStringList &args, const QString &folder)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder.isEmpty() ? repo : folder);
    process.start(NUVREL_BIN_DIR "/nuvrel-outline", args);
    ProcessRun run;
    // On a timeout or a failed start the caller gets a ProcessRun with nothing filled in.
    if (!process.waitForFinished(60000))
        return run;
    // A crash becomes -1, which can't be mistaken for the codes 0, 1 and 2 that the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestGitLogCli::initTestCase()
{
    QVERIFY(dir.isValid());
    repo = dir.filePath("repo");
    QVERIFY(QDir().mkpath(repo));
    // Starting from the system environment keeps PATH, by which git is found. The entries below
    // then cut off the settings of the user and the machine.
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    // Stops git's upward search at the temporary folder, so a repository that happens to lie above
    // it is not picked up. trouble() relies on this for its folder outside.
    env.insert("GIT_CEILING_DIRECTORIES", dir.path());
    // Author and committer differ, so a test that expects the author's name would notice the
    // committer's being printed instead.
    env.insert("GIT_AUTHOR_NAME", "Ann Author");
    env.insert("GIT_AUTHOR_EMAIL", "ann@example.org");
    env.insert("GIT_COMMITTER_NAME", "Cy Committer");
    env.insert("GIT_COMMITTER_EMAIL", "cy@example.org");
    // Naming the branch makes the later checkout of `main` independent of git's configured
    // default.
    git({"init", "-q", "-b", "main", "."});

    write("m.py", code("class Loader:|    pass||class Reader:|    pass|"));
    commit(1000000000, "root");
    write("m.py", code("class Loader:|    def load(self):|        data = 1|        return data|"
                       "|class Reader:|    pass|"));
    commit(1000000100, "add load");
    write("m.py", code("class Loader:|    def load(self):|        data = 2|        return data|"
                       "|class Reader:|    pass|"));
    commit(1000000200, "change load");
    write("m.py", code("class Loader:|    pass||class Reader:|    def load(self):|"
                       "        data = 2|        return data|"));
    commit(1000000300, "move load");
    // Only the method's name changes here. Its place and body stay, so it is a rename and not a
    // removal plus an addition.
    write("m.py", code("class Loader:|    pass||class Reader:|    def read(self):|"
                       "        data = 2|        return data|"));
    commit(1000000400, "rename load");
    git({"mv", "m.py", "n.py"});
    commit(1000000500, "rename file");
    // The branch starts at "rename file" and touches only o.py, while main goes on with n.py. The
    // merge therefore has no conflict and can't be a fast-forward.
    git({"checkout", "-q", "-b", "side"});
    write("o.py", code("def other():|    pass|"));
    commit(1000000600, "side");
    git({"checkout", "-q", "main"});
    write("n.py", code("class Loader:|    pass||class Reader:|    def read(self):|"
                       "        data = 3|        return data|"));
    commit(1000000700, "change read");
    // git merge makes its commit itself, without commit(), so the dates must be set here or it
    // would reuse those of "change read".
    env.insert("GIT_AUTHOR_DATE", "@1000000800 +0100");
    env.insert("GIT_COMMITTER_DATE", "@1000000800 +0100");
    git({"merge", "-q", "--no-edit", "side"});
    // "merge" is only a key for the tests. The commit's real subject is the one git generates.
    ids.insert("merge", QString::fromLatin1(git({"rev-parse", "HEAD"}).trimmed()));
    write("n.py", code("class Loader:|    pass|"));
    write("p.py", code("import os||class Reader:|    def read(self):|        data = 3|"
                       "        return data|"));
    commit(1000000900, "move read to p.py");
    write("p.py", code("import os||class Reader:|    pass|"));
    commit(1000001000, "remove read");
}

// Every commit in git log's order, each with its structural changes.
void TestGitLogCli::logText()
{
    const ProcessRun run = outline({"--git-log"});
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The complete output, newest commit first. In "rename load" the method counts as renamed but
    // its variable as moved: `data` keeps its own name while the path above it changes.
    const QStringList expected = {
        "commit " + id("remove read"),
        "p.py: removed Method Reader.read (old line 4)",
        "p.py: removed Variable Reader.read.data (old line 5)",
        "commit " + id("move read to p.py"),
        // The whole class went to another file.
        "p.py: moved Class Reader -> Reader (old file n.py, old line 4, new line 3)",
        "p.py: moved Method Reader.read -> Reader.read (old file n.py, old line 5, new line 4)",
        "p.py: moved Variable Reader.read.data -> Reader.read.data (old file n.py, old line 6, "
        "new line 5)",
        // A merge against its first parent: what the side branch brought.
        "commit " + id("merge"),
        "o.py: added Function other (new line 1)",
        "commit " + id("change read"),
        "n.py: changed Method Reader.read (old line 5, new line 5)",
        "n.py: changed Variable Reader.read.data (old line 6, new line 6)",
        "commit " + id("side"),
        "o.py: added Function other (new line 1)",
        // The file renamed, its text as it was: no structural change.
        "commit " + id("rename file"),
        "commit " + id("rename load"),
        "m.py: renamed Method Reader.load -> Reader.read (old line 5, new line 5)",
        "m.py: moved Variable Reader.load.data -> Reader.read.data (old line 6, new line 6)",
        "commit " + id("move load"),
        "m.py: moved Method Loader.load -> Reader.load (old line 2, new line 5)",
        "m.py: moved Variable Loader.load.data -> Reader.load.data (old line 3, new line 6)",
        "commit " + id("change load"),
        "m.py: changed Method Loader.load (old line 2, new line 2)",
        "m.py: changed Variable Loader.load.data (old line 3, new line 3)",
        "commit " + id("add load"),
        "m.py: added Method Loader.load (new line 2)",
        "m.py: added Variable Loader.load.data (new line 3)",
        // The root commit against the empty tree.
        "commit " + id("root"),
        "m.py: added Class Loader (new line 1)",
        "m.py: added Class Reader (new line 4)",
    };
    QCOMPARE(run.outLines(), expected);
    // A log that lists changes exits with 1, unlike --history, where 0 means that entries were
    // found.
    QCOMPARE(run.exitCode, 1);

    // The commits in git's own order.
    QStringList commits;
    for (const QString &line : run.outLines()) {
        if (line.startsWith("commit "))
            commits << line.mid(7);
    }
    QCOMPARE(commits, QString::fromLatin1(git({"log", "--format=%H"}))
                          .split('\n', Qt::SkipEmptyParts));
}

void TestGitLogCli::logJson()
{
    const ProcessRun run = outline({"--git-log", "--json", "--max-count", "3"});
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    const QStringList lines = run.outLines();
    // Guards the indexing below. The three lines are "remove read", "move read to p.py" and the
    // merge, one JSON object each.
    QCOMPARE(lines.size(), 3);
    // The first field is the hash followed by the parents, separated by spaces. Splitting on `|`
    // works because no author name or subject here contains one.
    const QStringList git_ = QString::fromUtf8(git({"log", "-3", "--format=%H %P|%an|%at|%s"}))
                                 .split('\n', Qt::SkipEmptyParts);
    for (int k = 0; k < 3; ++k) {
        // Checked on the raw text because QJsonObject doesn't keep the order in which keys were
        // written.
        QVERIFY2(lines[k].startsWith("{\"commit\": "), qPrintable(lines[k]));
        const QJsonObject object = QJsonDocument::fromJson(lines[k].toUtf8()).object();
        const QStringList fields = git_[k].split('|');
        // Hides the member `ids` inside the loop. Taking the first entry off leaves just the
        // parents, of which the merge has two.
        QStringList ids = fields[0].split(' ');
        QCOMPARE(object["commit"].toString(), ids.takeFirst());
        QCOMPARE(object["parents"].toVariant().toStringList(), ids);
        QCOMPARE(object["author"].toString(), fields[1]);
        QCOMPARE(QString::number(object["time"].toVariant().toLongLong()), fields[2]);
        QCOMPARE(object["summary"].toString(), fields[3]);
    }
    // A root commit's old side is the empty tree.
    const ProcessRun root = outline({"--git-log", "--json", id("root")});
    const QJsonObject rootFile = QJsonDocument::fromJson(root.out.toUtf8())
                                     .object()["files"].toArray()[0].toObject();
    QCOMPARE(rootFile["old"].toString(), QString("4b825dc642cb6eb9a060e54bf8d69288fbee4904:m.py"));
    QCOMPARE(rootFile["new"].toString(), id("root") + ":m.py");
    QCOMPARE(rootFile["changes"].toArray().size(), 2);
    // The files are --git-diff --json's objects, the move across files included.
    const QJsonArray files =
        QJsonDocument::fromJson(lines[1].toUtf8()).object()["files"].toArray();
    // n.py counts as one of the files although logText() shows no line for it: the move is
    // reported under p.py, where the class arrived.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0].toObject()["old"].toString(), id("merge") + ":n.py");
    QCOMPARE(files[0].toObject()["new"].toString(), id("move read to p.py") + ":n.py");
    // Index 0 is the class, as in the text output, and index 1 its method.
    const QJsonObject moved = files[1].toObject()["changes"].toArray()[1].toObject();
    QCOMPARE(moved["change"].toString(), QString("moved"));
    QCOMPARE(moved["old_file"].toString(), QString("n.py"));
    QCOMPARE(moved["old_identity"].toArray(), QJsonArray({"Reader", "read"}));
    QCOMPARE(run.exitCode, 1);
}

void TestGitLogCli::logLimited_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("commits");  // by message

    QTest::newRow("max count") << QStringList{"--max-count", "2"}
                               << QStringList{"remove read", "move read to p.py"};
    // `side` belongs to the range because it is reached through the merge's second parent and is
    // no ancestor of "change read".
    QTest::newRow("a range") << QStringList{"change read..HEAD"}
                             << QStringList{"remove read", "move read to p.py", "merge", "side"};
    // The leading ^ excludes and the trailing ^2 picks the second parent, the tip of `side`. That
    // drops "side" with all its ancestors, so "rename file" and older commits go, while "change
    // read" stays.
    QTest::newRow("a range left out with ^") << QStringList{"HEAD", "^merge^2"}
                                             << QStringList{"remove read", "move read to p.py",
                                                            "merge", "change read"};
    // Commits that change nothing under the PATH are left out; the merge changes o.py
    // against its first parent.
    QTest::newRow("a PATH") << QStringList{"--", "o.py"} << QStringList{"merge", "side"};
    // The count applies after the filter by path. Otherwise the newest commit, "remove read",
    // would use it up and nothing would be listed.
    QTest::newRow("a PATH and max count")
        << QStringList{"--max-count", "1", "--", "o.py"} << QStringList{"merge"};
}

void TestGitLogCli::logLimited()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, commits);
    // The rows name commits by message, possibly inside a larger expression, so the hash is
    // substituted within the string: "change read..HEAD" becomes HASH..HEAD.
    for (QString &arg : args) {
        for (const char *message : {"change read", "merge"})
            arg.replace(message, id(message));
    }
    const ProcessRun run = outline(QStringList{"--git-log"} + args);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QStringList expected;
    for (const QString &message : commits)
        expected << "commit " + id(message);
    QStringList got;
    for (const QString &line : run.outLines()) {
        if (line.startsWith("commit "))
            got << line;
    }
    QCOMPARE(got, expected);
}

void TestGitLogCli::history_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");  // "MESSAGE KIND"
    QTest::addColumn<int>("exitCode");

    // Newest first. "rename file", "side" and the merge are absent because none of them changes
    // the method itself.
    const QStringList all = {"remove read removed",     "move read to p.py moved",
                             "change read changed",     "rename load renamed",
                             "move load moved",         "change load changed",
                             "add load added"};
    // Gone at HEAD: the commit that removed it comes first, then the rest.
    QTest::newRow("removed entry") << QStringList{"p.py", "Reader.read"} << all << 0;
    // HEAD~1 is "move read to p.py", where the method still exists, so the list starts one entry
    // later, without the removal.
    QTest::newRow("at a revision") << QStringList{"HEAD~1", "p.py", "Reader.read"}
                                   << QStringList(all.mid(1)) << 0;
    // Through the file's rename and the method's rename and move.
    QTest::newRow("before the move to p.py")
        << QStringList{"change read", "n.py", "Reader.read"} << QStringList(all.mid(2)) << 0;
    QTest::newRow("a variable") << QStringList{"HEAD~1", "p.py", "Reader.read.data"}
                                << QStringList{"move read to p.py moved", "change read changed",
                                               "rename load moved", "move load moved",
                                               "change load changed", "add load added"}
                                << 0;
    // Methods came and went inside Loader, yet only its creation is listed: a change to a member
    // is not a change to the class.
    QTest::newRow("a class") << QStringList{"n.py", "Loader"}
                             << QStringList{"root added"} << 0;
    // An entry that isn't found gives no output and exit code 1, with nothing on standard error,
    // so it differs from the troubles that exit with 2.
    QTest::newRow("never existed") << QStringList{"n.py", "Loader.save"} << QStringList() << 1;
    QTest::newRow("a file that never held it") << QStringList{"o.py", "Reader"}
                                               << QStringList() << 1;
}

void TestGitLogCli::history()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);
    for (QString &arg : args) {
        // Only an argument that is a message as a whole is replaced. File names, entry names and
        // HEAD~1 pass unchanged.
        if (ids.contains(arg))
            arg = id(arg);
    }
    const ProcessRun run = outline(QStringList{"--history"} + args);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QStringList got;
    for (const QString &line : run.outLines()) {
        // The fields are hash, date, author, kind and summary, separated by tabs.
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 5);
        // Maps the summary back to its hash, which ties the two together. It works for commits
        // made by commit(), whose message is also their key.
        QCOMPARE(id(fields[4]), fields[0]);
        QCOMPARE(fields[2], QString("Ann Author"));
        QVERIFY(QDateTime::fromString(fields[1], Qt::ISODate).isValid());
        got << fields[4] + ' ' + fields[3];
    }
    QCOMPARE(got, expected);
    QCOMPARE(run.exitCode, exitCode);
}

void TestGitLogCli::historyJson()
{
    const ProcessRun run =
        outline({"--history", "--json", id("change read"), "n.py", "Reader.read"});
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    const QStringList lines = run.outLines();
    // From "change read" back to "add load", the same five entries as the matching row in
    // history_data().
    QCOMPARE(lines.size(), 5);
    // Only the newest entry is checked in full. Its date comes from 1000000700: 1000000000 is
    // 01:46:40 UTC on 9 September 2001, 700 seconds later is 01:58:20, and the +0100 zone makes
    // that 02:58:20.
    const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(first.keys().size(), 5);
    QVERIFY2(lines[0].startsWith("{\"commit\": "), qPrintable(lines[0]));
    QCOMPARE(first["commit"].toString(), id("change read"));
    QCOMPARE(first["kind"].toString(), QString("changed"));
    QCOMPARE(first["author"].toString(), QString("Ann Author"));
    QCOMPARE(first["summary"].toString(), QString("change read"));
    // The author's own time zone.
    QCOMPARE(first["date"].toString(), QString("2001-09-09T02:58:20+01:00"));
    QCOMPARE(run.exitCode, 0);
}

void TestGitLogCli::trouble_data()
{
    // Each message is compared whole, with its program prefix and final line feed, so any extra
    // output on standard error fails the row.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("outside");  // run outside any repository
    QTest::addColumn<QString>("message");

    QTest::newRow("log: unknown revision") << QStringList{"--git-log", "nope"} << false
                                           << "nuvrel-outline: unknown revision 'nope'\n";
    QTest::newRow("log: no repository") << QStringList{"--git-log"} << true
                                        << "nuvrel-outline: not in a Git repository (nor in a "
                                           "folder above it)\n";
    QTest::newRow("history: unknown revision")
        << QStringList{"--history", "nope", "n.py", "Reader"} << false
        << "nuvrel-outline: unknown revision 'nope'\n";
    QTest::newRow("history: no repository")
        << QStringList{"--history", "n.py", "Reader"} << true
        << "nuvrel-outline: not in a Git repository (nor in a folder above it)\n";
}

void TestGitLogCli::trouble()
{
    QFETCH(QStringList, args);
    QFETCH(bool, outside);
    QFETCH(QString, message);
    // A sibling of the repository, not a folder within it. mkpath also succeeds when the folder
    // exists, so each row can repeat the call.
    const QString folder = dir.filePath("outside");
    QVERIFY(QDir().mkpath(folder));
    const ProcessRun run = outline(args, outside ? folder : QString());
    QCOMPARE(run.err, message);
    // Trouble must leave standard output empty, so that a reader of the results never gets a
    // partial list along with the error.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.exitCode, 2);
}

// Supplies main(), which runs the private slots in the order of their declaration. The .moc file
// has to be included after it because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TestGitLogCli)

#include "test_git_log_cli.moc"
