// nuvrel-outline --git-diff, driven as a process in a repository that git makes here: the
// files it compares (checked against git's own list), the lines and objects it prints for
// each, and its exit statuses.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "process_run.h"

#include <unistd.h>

namespace {

// Definitions long enough that two different files are never taken for one renamed.
const QByteArray kClassA = "class A:\n"
                           "    def f(self):\n"
                           "        x = 1\n"
                           "        return x\n";

const QByteArray kClassAChanged = "class A:\n"
                                  "    def f(self):\n"
                                  "        x = 2\n"
                                  "        return x\n"
                                  "\n"
                                  "    def g(self):\n"
                                  "        pass\n";

const QByteArray kGone = "import os\n"
                         "\n"
                         "def gone(path):\n"
                         "    return os.path.basename(path)\n";

const QByteArray kAdded = "def fresh(items):\n"
                          "    total = 0\n"
                          "    for item in items:\n"
                          "        total += item\n"
                          "    return total\n";

QByteArray methods(int last)
{
    QByteArray text = "class R:\n";
    for (const char *name : {"m", "n", "o", "p", "q"})
        text += QByteArray("    def ") + name + "(self):\n        return '" + name + "'\n";
    text += "    def last(self):\n        return " + QByteArray::number(last) + "\n";
    return text;
}

}  // namespace

// initTestCase builds the shared repositories once, and the tests then run in the order the slots
// are declared. HEAD stays at `broken` and pkg/a.py keeps its uncommitted edit throughout, so a
// test that has to commit or change files makes a repository of its own, as otherUsersRepository
// and movedAcrossFiles do. The checks either state the expected output or ask git the same
// question and compare the two lists.
class TestGitDiffCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void text_data();
    void text();
    void json_data();
    void json();
    void sameFilesAsGit_data();
    void sameFilesAsGit();
    void pathspecsAsGit_data();
    void pathspecsAsGit();
    void environmentAsGit_data();
    void environmentAsGit();
    void objectsElsewhere();
    void otherUsersRepository();
    void trouble_data();
    void trouble();
    void writeError();
    void movedAcrossFiles();

private:
    // Runs git in `folder` (the repository when none) with `environment` ("NAME=VALUE")
    // added; fails the test when git fails.
    QByteArray git(const QStringList &args, const QString &folder = QString(),
                   const QStringList &environment = {});
    void write(const QString &name, const QByteArray &contents);
    ProcessRun outline(const QStringList &args, const QString &folder = QString(),
                       const QStringList &environment = {});
    // The files --git-diff compares (their new paths, a deleted one's old path), sorted.
    QStringList comparedFiles(const QStringList &args, const QString &folder,
                              const QStringList &environment);
    // The Python files `git diff --name-only` lists for the same arguments, sorted.
    QStringList gitsFiles(const QStringList &args, const QString &folder,
                          const QStringList &environment);

    // Holds every repository and scratch folder of the tests and serves as HOME for the processes;
    // it is deleted with the test object.
    QTemporaryDir dir;
    QString repo;
    QString specs;  // a repository of names for pathspecs: base, and next changing each file
    QString outside;  // an empty folder outside any repository
    QProcessEnvironment env;
};

namespace {

// env comes by value, so the additions last for one process. The name ends at the first '=' and
// the value is all that follows it: "A=b=c" sets A to "b=c". A variable already there is replaced.
QProcessEnvironment withVariables(QProcessEnvironment env, const QStringList &variables)
{
    for (const QString &variable : variables)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    return env;
}

}  // namespace

// qFail only records the failure; it does not leave the calling test, which goes on with whatever
// git printed. waitForFinished is false both when git cannot be started and when it is still
// running after 30 seconds, and a process still running then is killed as the QProcess is
// destroyed.
QByteArray TestGitDiffCli::git(const QStringList &args, const QString &folder,
                               const QStringList &environment)
{
    QProcess process;
    process.setProcessEnvironment(withVariables(env, environment));
    process.setWorkingDirectory(folder.isEmpty() ? repo : folder);
    process.start("git", args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        QTest::qFail(qPrintable("git " + args.join(' ') + " failed: " + process.errorString()
                                + process.readAllStandardError()),
                     __FILE__, __LINE__);
    }
    return process.readAllStandardOutput();
}

// Takes an absolute path or one from the top of repo and makes the folders it needs. Without
// QIODevice::Text the bytes go out as given, which lines.py relies on for its \r\n. The file is
// closed on return, so the next git command reads the full contents. A failed check here ends
// write alone, not its caller.
void TestGitDiffCli::write(const QString &name, const QByteArray &contents)
{
    const QString path = QDir::isAbsolutePath(name) ? name : repo + '/' + name;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

ProcessRun TestGitDiffCli::outline(const QStringList &args, const QString &folder,
                                   const QStringList &environment)
{
    QProcess process;
    process.setProcessEnvironment(withVariables(env, environment));
    process.setWorkingDirectory(folder.isEmpty() ? repo : folder);
    process.start(NUVREL_BIN_DIR "/nuvrel-outline", args);
    ProcessRun run;
    if (!process.waitForFinished(30000))
        return run;
    // A crash becomes -1, which cannot be confused with the statuses the tests expect: 0 for no
    // change, 1 for changes, 2 for trouble.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Three commits tagged `base`, `change` and `broken`, and an edit in the work tree:
//   base:   pkg/a.py, gone.py, moved.py, same.py, mode.py, notes.txt
//   change: pkg/a.py changed; gone.py deleted; added.py added; moved.py renamed to
//           pkg/moved_to.py with one method changed; notes.txt changed; mode.py made
//           executable (its text as it was); lines.py's line ends only
//   broken: bad.py that does not parse; added.py changed again
//   work tree: pkg/a.py with one more method
void TestGitDiffCli::initTestCase()
{
    QVERIFY(dir.isValid());
    repo = dir.filePath("repo");
    QVERIFY(QDir().mkpath(repo));
    // The system's variables are kept because PATH is needed to find git. With HOME set to the
    // temporary folder, `git config --global` in otherUsersRepository writes to a .gitconfig
    // there.
    env = QProcessEnvironment::systemEnvironment();
    // No configuration of this machine's users reaches git, and the search for a
    // repository stops above the temporary folder.
    env.insert("HOME", dir.path());
    env.insert("GIT_CONFIG_NOSYSTEM", "1");
    env.insert("GIT_CEILING_DIRECTORIES", dir.path());
    // git may refuse to commit without an identity, and no configuration gives one here. The loop
    // sets GIT_AUTHOR_NAME, GIT_AUTHOR_EMAIL and the same pair for COMMITTER.
    for (const char *who : {"AUTHOR", "COMMITTER"}) {
        env.insert(QString("GIT_%1_NAME").arg(who), "Test");
        env.insert(QString("GIT_%1_EMAIL").arg(who), "test@example.org");
    }
    git({"init", "-q", "."});

    write("pkg/a.py", kClassA);
    write("gone.py", kGone);
    write("moved.py", methods(1));
    write("same.py", "def same():\n    pass\n");
    write("mode.py", "def mode():\n    pass\n");
    write("lines.py", "def lines():\n    pass\n");
    write("notes.txt", "notes\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "base"});
    git({"tag", "base"});

    write("pkg/a.py", kClassAChanged);
    QVERIFY(QFile::remove(repo + "/gone.py"));
    write("added.py", kAdded);
    // git records no renames: it finds them by comparing the deleted moved.py with the new
    // pkg/moved_to.py, so the rewrite below has to stay small. The rename needs the folder pkg,
    // which the first write made.
    QVERIFY(QFile::rename(repo + "/moved.py", repo + "/pkg/moved_to.py"));
    write("pkg/moved_to.py", methods(2));
    write("notes.txt", "more notes\n");
    // The same two lines with \r\n ends: git sees a changed file, while the outline has nothing to
    // list.
    write("lines.py", "def lines():\r\n    pass\r\n");
    // The owner's execute bit is the one permission git records, so the commit holds a change of
    // mode.py with no change of its contents.
    QVERIFY(QFile::setPermissions(repo + "/mode.py",
                                  QFile::permissions(repo + "/mode.py") | QFile::ExeOwner));
    git({"add", "-A"});
    git({"commit", "-q", "-m", "change"});
    git({"tag", "change"});

    write("bad.py", "def broken(:\n    pass\n");
    write("added.py", kAdded + "\ndef more():\n    pass\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "broken"});
    git({"tag", "broken"});

    // It lies inside the temporary folder but below no repository, and stays empty, so a run that
    // takes it as the work tree sees every tracked file as deleted.
    outside = dir.filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    // An index of another tree, as a hook's GIT_INDEX_FILE names one.
    git({"read-tree", "base"}, repo, {"GIT_INDEX_FILE=" + dir.filePath("base-index")});

    specs = dir.filePath("specs");
    QVERIFY(QDir().mkpath(specs));
    git({"init", "-q", "."}, specs);
    // Eight Python files and one text file. B.py is for matching without case, src/[x].py can be
    // read as a name or as a set that matches src/x.py, and !bang.py has a sign that is magic only
    // after a colon. The counts in pathspecsAsGit_data follow from this list, so a new name
    // changes them.
    const QStringList names = {"a.py",       "B.py",      "pkg/a.py", "pkg/sub/deep.py",
                               "src/x.py",   "src/[x].py", "!bang.py", "docs/conf.py",
                               "notes.txt"};
    for (const QString &name : names)
        write(specs + '/' + name, "def f():\n    return '" + name.toUtf8() + "'\n");
    git({"add", "-A"}, specs);
    git({"commit", "-q", "-m", "base"}, specs);
    git({"tag", "base"}, specs);
    // Each file gets one more function, so between base and next a pathspec selects a file exactly
    // when it matches its name. The QFile closes at the end of each pass, before the commit reads
    // the file.
    for (const QString &name : names) {
        QFile file(specs + '/' + name);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("\ndef added():\n    pass\n") > 0);
    }
    git({"commit", "-q", "-a", "-m", "next"}, specs);
    git({"tag", "next"}, specs);

    // An async method only real nesting lists (--scopes).
    write("pkg/a.py", kClassAChanged
                          + "\n    def h(self):\n        pass\n"
                            "\n    async def k(self):\n        pass\n");
}

void TestGitDiffCli::text_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("folder");  // where it runs, from the top of the work tree
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    // Sorted by new path, with a deleted file under its old one. Rows below cut pieces out by
    // index: 1 is gone.py, 2 to 4 are pkg/a.py, 5 is the renamed file; a line added here shifts
    // them. same.py, mode.py, lines.py and notes.txt have no line.
    const QStringList baseToChange = {
        "added.py: added Function fresh (new line 1)",
        "gone.py: removed Function gone (old line 3)",
        "pkg/a.py: changed Method A.f (old line 2, new line 2)",
        "pkg/a.py: changed Variable A.f.x (old line 3, new line 3)",
        "pkg/a.py: added Method A.g (new line 6)",
        "pkg/moved_to.py: changed Method R.last (old line 12, new line 12)",
    };
    QTest::newRow("two revisions") << QStringList{"--git-diff", "base", "change"} << ""
                                   << baseToChange << 1;
    // HEAD is `broken`, so HEAD~2 is base and broken^ is change: the same pair under other names.
    QTest::newRow("revisions in git's syntax")
        << QStringList{"--git-diff", "HEAD~2", "broken^"} << "" << baseToChange << 1;
    QTest::newRow("one job") << QStringList{"--git-diff", "--jobs", "1", "base", "change"}
                             << "" << baseToChange << 1;
    QTest::newRow("work tree") << QStringList{"--git-diff", "HEAD"} << ""
                               << QStringList{"pkg/a.py: added Method A.h (new line 9)"} << 1;
    QTest::newRow("work tree, real nesting")
        << QStringList{"--git-diff", "--scopes", "HEAD"} << ""
        << QStringList{"pkg/a.py: added Method A.h (new line 9)",
                       "pkg/a.py: added Async Method A.k (new line 12)"}
        << 1;
    // One file in trouble does not stop the others: added.py is still compared. The syntax error
    // is a line of standard output, since text() wants standard error empty, and status 2 wins
    // over the 1 that changes alone would give.
    QTest::newRow("a side that does not parse")
        << QStringList{"--git-diff", "change", "broken"} << ""
        << QStringList{"added.py: added Function more (new line 7)",
                       "bad.py: broken:bad.py:1:12: syntax error: invalid syntax"}
        << 2;
    // As in git, the limit comes before renames are looked for: moved.py lies outside it,
    // and its new name is a new file.
    QTest::newRow("a folder as PATH")
        << QStringList{"--git-diff", "base", "change", "--", "pkg"} << ""
        << QStringList(baseToChange.mid(2, 3))
                + QStringList{"pkg/moved_to.py: added Class R (new line 1)",
                              "pkg/moved_to.py: added Method R.m (new line 2)",
                              "pkg/moved_to.py: added Method R.n (new line 4)",
                              "pkg/moved_to.py: added Method R.o (new line 6)",
                              "pkg/moved_to.py: added Method R.p (new line 8)",
                              "pkg/moved_to.py: added Method R.q (new line 10)",
                              "pkg/moved_to.py: added Method R.last (new line 12)"}
        << 1;
    // The arguments are read from pkg, so a.py is pkg/a.py, while the printed paths still start at
    // the top of the work tree.
    QTest::newRow("PATHs from the current folder")
        << QStringList{"--git-diff", "base", "change", "--", "a.py", "../gone.py"} << "pkg"
        << QStringList(baseToChange.mid(1, 4)) << 1;
    // No shell is in between, so the program expands the star itself, and it has to match names in
    // the commits: gone.py is no longer on disk.
    QTest::newRow("a glob as PATH")
        << QStringList{"--git-diff", "base", "change", "--", "*one.py"} << ""
        << QStringList(baseToChange.mid(1, 1)) << 1;
    // Four ways to have nothing to say: not Python, only the mode, only the line ends, no change
    // at all.
    QTest::newRow("no Python file changed")
        << QStringList{"--git-diff", "base", "change", "--", "notes.txt", "mode.py",
                       "lines.py", "same.py"}
        << "" << QStringList() << 0;
}

void TestGitDiffCli::text()
{
    QFETCH(QStringList, args);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);
    const ProcessRun run = outline(args, repo + '/' + folder);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(run.outLines(), expected);
    QCOMPARE(run.exitCode, exitCode);
}

void TestGitDiffCli::json_data()
{
    QTest::addColumn<QStringList>("args");
    // Each file's "old", "new", and its "changes" count or its "side" in trouble.
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    // An added file still has an old name and a deleted one a new name, each with its revision in
    // front, although that revision has no such file. The order is by new path, which puts
    // moved.py last.
    QTest::newRow("two revisions")
        << QStringList{"--git-diff", "--json", "base", "change"}
        << QStringList{"base:added.py change:added.py 1", "base:gone.py change:gone.py 1",
                       "base:pkg/a.py change:pkg/a.py 3",
                       "base:moved.py change:pkg/moved_to.py 1"}
        << 1;
    // A file of the work tree has no revision in front of its name.
    QTest::newRow("work tree") << QStringList{"--git-diff", "--json", "HEAD", "--", "pkg"}
                               << QStringList{"HEAD:pkg/a.py pkg/a.py 1"} << 1;
    QTest::newRow("a side that does not parse")
        << QStringList{"--git-diff", "--json", "change", "broken"}
        << QStringList{"change:added.py broken:added.py 1",
                       "change:bad.py broken:bad.py new"}
        << 2;
}

void TestGitDiffCli::json()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);
    const ProcessRun run = outline(args);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QStringList got;
    for (const QString &line : run.outLines()) {
        QJsonParseError error;
        // Text that is not JSON gives an empty object too, so the one check below catches it and
        // prints the parser's message.
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8(), &error).object();
        QVERIFY2(!object.isEmpty(), qPrintable(error.errorString() + ": " + line));
        // Each is --diff --json's object, its keys in the same order.
        QVERIFY2(line.startsWith("{\"old\": "), qPrintable(line));
        // The two kinds of object, told apart by "ok": a comparison is shortened to its number of
        // changes, a failure to the side that failed. So pkg/a.py with three changes becomes
        // "base:pkg/a.py change:pkg/a.py 3".
        const QString outcome = object["ok"].toBool()
                                    ? QString::number(object["changes"].toArray().size())
                                    : object["side"].toString();
        got << object["old"].toString() + ' ' + object["new"].toString() + ' ' + outcome;
    }
    QCOMPARE(got, expected);
    QCOMPARE(run.exitCode, exitCode);
}

void TestGitDiffCli::sameFilesAsGit_data()
{
    QTest::addColumn<QStringList>("revisions");
    QTest::newRow("base to change") << QStringList{"base", "change"};
    QTest::newRow("change to broken") << QStringList{"change", "broken"};
    QTest::newRow("base to broken") << QStringList{"base", "broken"};
    QTest::newRow("base to the work tree") << QStringList{"base"};
}

// The files compared are those `git diff` names, its Python files whose text changed.
void TestGitDiffCli::sameFilesAsGit()
{
    QFETCH(QStringList, revisions);
    QStringList ours;
    const ProcessRun run = outline(QStringList{"--git-diff", "--json"} + revisions);
    for (const QString &line : run.outLines()) {
        const QString name = QJsonDocument::fromJson(line.toUtf8()).object()["new"].toString();
        // Cuts off the revision: in "change:pkg/a.py" the colon is at 6 and the name starts at 7.
        // A work tree name has no colon, so indexOf gives -1 and mid(0) keeps all of it.
        ours << name.mid(name.indexOf(':') + 1);
    }
    QStringList theirs;
    // -M makes git pair moved.py with pkg/moved_to.py whatever its configuration, so the list has
    // the new name alone.
    const QByteArray names = git(QStringList{"diff", "--name-only", "-M"} + revisions
                                 + QStringList{"--", "*.py"});
    for (const QByteArray &name : names.split('\n')) {
        // Only the line ends of lines.py changed, its text is the same; only mode.py's mode
        // changed.
        if (!name.isEmpty() && name != "lines.py" && name != "mode.py")
            theirs << QString::fromUtf8(name);
    }
    theirs.sort();
    // Only git's list was sorted, so this checks the outline's own order as well.
    QCOMPARE(ours, theirs);
}

// Trouble comes back as a one-entry list holding the message, which matches no list of files, so
// the caller's comparison fails and shows why. Unlike in sameFilesAsGit the names are sorted here,
// and their order goes untested.
QStringList TestGitDiffCli::comparedFiles(const QStringList &args, const QString &folder,
                                          const QStringList &environment)
{
    const ProcessRun run =
        outline(QStringList{"--git-diff", "--json"} + args, folder, environment);
    // A side that does not parse is an object of its own, and status 2.
    if (!run.err.isEmpty() || run.exitCode < 0)
        return {"trouble: " + run.err};
    QStringList files;
    for (const QString &line : run.outLines()) {
        const QString name = QJsonDocument::fromJson(line.toUtf8()).object()["new"].toString();
        files << name.mid(name.indexOf(':') + 1);
    }
    files.sort();
    return files;
}

QStringList TestGitDiffCli::gitsFiles(const QStringList &args, const QString &folder,
                                      const QStringList &environment)
{
    QStringList files;
    // --relative=no: paths from the top of the work tree whatever the configuration.
    const QByteArray names =
        git(QStringList{"diff", "--name-only", "--no-relative", "-M"} + args, folder,
            environment);
    for (const QByteArray &name : names.split('\n')) {
        // Drops the text file and the empty piece after the last newline. Files with only a new
        // mode or new line ends stay in, so a row must not select mode.py or lines.py where that
        // is their whole change.
        if (name.endsWith(".py"))
            files << QString::fromUtf8(name);
    }
    files.sort();
    return files;
}

// A count is worked out from the eight Python files of specs. Two of them are under pkg, so
// ":!pkg" leaves 6; from inside pkg, ":^sub" excludes pkg/sub/deep.py alone and leaves 7 of the
// whole tree. An exclusion with no pattern beside it starts from everything.
void TestGitDiffCli::pathspecsAsGit_data()
{
    QTest::addColumn<QString>("folder");  // where both run, from the top of the work tree
    QTest::addColumn<QStringList>("pathspecs");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("count");  // how many files git selects, so a row selects some

    const QStringList none;
    QTest::newRow("exclusion alone") << "" << QStringList{":!pkg"} << none << 6;
    QTest::newRow("exclusion, long form, beside a pattern")
        << "" << QStringList{":(exclude)pkg", "*.py"} << none << 6;
    QTest::newRow("exclusion alone, from a folder: the rest of the tree")
        << "pkg" << QStringList{":^sub"} << none << 7;
    QTest::newRow("exclusion of a pattern") << "" << QStringList{"pkg", ":!pkg/sub/*"} << none
                                            << 1;
    QTest::newRow("exclusion of everything") << "" << QStringList{":(exclude)*.py", "pkg"}
                                             << none << 0;
    QTest::newRow("top, short form, from a folder") << "pkg" << QStringList{":/"} << none << 8;
    QTest::newRow("top, long form, from a folder")
        << "pkg" << QStringList{":(top)src"} << none << 2;
    QTest::newRow("top and exclusion, from a folder")
        << "pkg/sub" << QStringList{":/!pkg"} << none << 6;
    QTest::newRow("glob, any folder") << "" << QStringList{":(glob)**/*.py"} << none << 8;
    QTest::newRow("glob, from a folder") << "pkg" << QStringList{":(glob)**/*.py"} << none << 2;
    // Under glob a star stays within one folder: a.py, B.py and !bang.py. Without glob it crosses
    // slashes, as in the p*.py row, which reaches pkg/sub/deep.py.
    QTest::newRow("glob, a star stops at a slash") << "" << QStringList{":(glob)*.py"} << none
                                                   << 3;
    QTest::newRow("glob, folders between")
        << "" << QStringList{":(glob)pkg/**/deep.py", ":(glob)**/conf.py"} << none << 2;
    QTest::newRow("glob, a set and a range")
        << "" << QStringList{":(glob)[!p]*/[a-z].py", ":(glob)[[:upper:]].py"} << none << 2;
    QTest::newRow("icase") << "" << QStringList{":(icase)b.py", ":(icase)PKG/SUB"} << none
                           << 2;
    QTest::newRow("icase pattern") << "" << QStringList{":(icase)*A.PY"} << none << 2;
    QTest::newRow("literal") << "" << QStringList{":(literal)src/[x].py"} << none << 1;
    // src/x.py matches by the set [x] and src/[x].py by its very name, hence 2; literal, one row
    // up, leaves the second only.
    QTest::newRow("a set, or the name itself") << "" << QStringList{"src/[x].py"} << none << 2;
    QTest::newRow("a leading '!' is part of a name") << "" << QStringList{"!bang.py"} << none
                                                     << 1;
    QTest::newRow("a star crosses folders without glob") << "" << QStringList{"p*.py"} << none
                                                         << 2;
    QTest::newRow("paths above the current folder")
        << "pkg/sub" << QStringList{"../../*.py", ":!../../src"} << none << 6;
    QTest::newRow("GIT_ICASE_PATHSPECS") << "" << QStringList{"PKG"}
                                         << QStringList{"GIT_ICASE_PATHSPECS=1"} << 2;
    QTest::newRow("GIT_GLOB_PATHSPECS") << "" << QStringList{"*.py"}
                                        << QStringList{"GIT_GLOB_PATHSPECS=1"} << 3;
    QTest::newRow("GIT_NOGLOB_PATHSPECS") << "" << QStringList{"src/[x].py"}
                                          << QStringList{"GIT_NOGLOB_PATHSPECS=1"} << 1;
    // Here ':' and '!' are ordinary characters, and no file has such a name: 0 for both programs.
    QTest::newRow("GIT_LITERAL_PATHSPECS: magic is a name")
        << "" << QStringList{":!pkg"} << QStringList{"GIT_LITERAL_PATHSPECS=true"} << 0;
}

// The files compared under git's pathspecs, their magic and the environment's settings are
// those git itself lists.
void TestGitDiffCli::pathspecsAsGit()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, pathspecs);
    QFETCH(QStringList, environment);
    QFETCH(int, count);
    const QString where = specs + '/' + folder;
    const QStringList args = QStringList{"base", "next", "--"} + pathspecs;
    const QStringList theirs = gitsFiles(args, where, environment);
    // git's count is checked before the two lists are compared. Without it, a pathspec that
    // selects nothing by mistake would pass, two empty lists being equal.
    QCOMPARE(theirs.size(), count);
    QCOMPARE(comparedFiles(args, where, environment), theirs);
}

void TestGitDiffCli::environmentAsGit_data()
{
    QTest::addColumn<QString>("folder");  // where both run, from the temporary folder
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("environment");  // {} stands for the temporary folder

    // The folder outside is empty, so each file of HEAD counts as deleted, by git and by the
    // outline.
    QTest::newRow("GIT_DIR alone: the current folder is the work tree")
        << "outside" << QStringList{"HEAD"} << QStringList{"GIT_DIR={}/repo/.git"};
    QTest::newRow("GIT_DIR and GIT_WORK_TREE from outside the tree")
        << "outside" << QStringList{"HEAD"}
        << QStringList{"GIT_DIR={}/repo/.git", "GIT_WORK_TREE={}/repo"};
    QTest::newRow("from outside the tree, PATHs are from its top")
        << "outside" << QStringList{"base", "change", "--", "pkg", "gone.py"}
        << QStringList{"GIT_DIR={}/repo/.git", "GIT_WORK_TREE={}/repo"};
    QTest::newRow("relative to the current folder, PATHs from it")
        << "repo/pkg" << QStringList{"base", "change", "--", "a.py"}
        << QStringList{"GIT_DIR=../.git", "GIT_WORK_TREE=.."};
    QTest::newRow("GIT_WORK_TREE alone, the repository searched for")
        << "repo/pkg" << QStringList{"HEAD"} << QStringList{"GIT_WORK_TREE={}/outside"};
    // That index tracks the files of base. added.py, bad.py and pkg/moved_to.py are in HEAD but
    // not in it, so git lists them as deleted although they are on disk.
    QTest::newRow("GIT_INDEX_FILE: the files another index tracks")
        << "repo" << QStringList{"HEAD"} << QStringList{"GIT_INDEX_FILE={}/base-index"};
}

// Git's environment picks the repository, its work tree and its index as git picks them.
void TestGitDiffCli::environmentAsGit()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, args);
    QFETCH(QStringList, environment);
    environment.replaceInStrings("{}", dir.path());
    const QString where = dir.filePath(folder);
    const QStringList theirs = gitsFiles(args, where, environment);
    QVERIFY(!theirs.isEmpty());
    QCOMPARE(comparedFiles(args, where, environment), theirs);
}

// A hook receiving a push sees the new objects in a folder of their own, named by
// GIT_OBJECT_DIRECTORY, with the repository's as GIT_ALTERNATE_OBJECT_DIRECTORIES.
void TestGitDiffCli::objectsElsewhere()
{
    const QString quarantine = dir.filePath("quarantine");
    QVERIFY(QDir().mkpath(quarantine));
    const QStringList environment = {"GIT_OBJECT_DIRECTORY=" + quarantine,
                                     "GIT_ALTERNATE_OBJECT_DIRECTORIES=" + repo
                                         + "/.git/objects"};
    // commit-tree makes a commit from the tree of `change` without touching a branch, and prints
    // its id; the object goes into quarantine while the tree is read through the alternate.
    // trimmed takes off the newline, which would otherwise be part of the revision argument.
    const QString pushed =
        QString::fromLatin1(git({"commit-tree", "change^{tree}", "-p", "base", "-m", "pushed"},
                                repo, environment))
            .trimmed();
    QVERIFY(!pushed.isEmpty());
    const QStringList args = {"base", pushed};
    // The commit holds the tree of `change`.
    const QStringList expected = comparedFiles({"base", "change"}, repo, {});
    QVERIFY(!expected.isEmpty());
    QCOMPARE(comparedFiles(args, repo, environment), expected);
    // Without them the commit is nowhere.
    QCOMPARE(outline(QStringList{"--git-diff"} + args).exitCode, 2);
}

// A repository of another user is refused as git refuses it, with git's words and how to
// allow it; allowed, it is compared.
void TestGitDiffCli::otherUsersRepository()
{
    if (::geteuid() != 0)
        QSKIP("only root can give a repository to another user");
    QTemporaryDir theirs(dir.filePath("theirs-XXXXXX"));
    git({"init", "-q", "."}, theirs.path());
    write(theirs.filePath("pkg/a.py"), kClassA);
    git({"add", "-A"}, theirs.path());
    git({"commit", "-q", "-m", "one"}, theirs.path());
    write(theirs.filePath("pkg/a.py"), kClassAChanged);
    // The owner changes last, after the git commands that build the repository: git itself would
    // refuse them from then on. The edit of pkg/a.py is left uncommitted, so a comparison with
    // HEAD ends with status 1 once it is allowed.
    QProcess chown;
    chown.start("chown", {"-R", "65534:65534", theirs.path()});
    QVERIFY(chown.waitForFinished(30000) && chown.exitCode() == 0);

    const ProcessRun refused = outline({"--git-diff", "HEAD"}, theirs.filePath("pkg"));
    QCOMPARE(refused.err, "nuvrel-outline: detected dubious ownership in repository at '"
                              + theirs.path()
                              + "'\nTo add an exception for this directory, call:\n\n"
                                "\tgit config --global --add safe.directory "
                              + theirs.path() + '\n');
    QCOMPARE(refused.exitCode, 2);
    // Named by GIT_DIR rather than found, it is trusted, as git trusts it.
    const ProcessRun named =
        outline({"--git-diff", "HEAD"}, outside,
                {"GIT_DIR=" + theirs.filePath(".git"), "GIT_WORK_TREE=" + theirs.path()});
    QVERIFY2(named.err.isEmpty(), qPrintable(named.err));
    QCOMPARE(named.exitCode, 1);

    // The exception goes into .gitconfig in the temporary HOME. That file is removed before the
    // checks on the result, so a failed check there cannot leave the exception to later tests.
    git({"config", "--global", "--add", "safe.directory", theirs.path()});
    const ProcessRun allowed = outline({"--git-diff", "HEAD"}, theirs.filePath("pkg"));
    QVERIFY(QFile::remove(dir.filePath(".gitconfig")));
    QVERIFY2(allowed.err.isEmpty(), qPrintable(allowed.err));
    QCOMPARE(allowed.exitCode, 1);
}

// Each row gives the whole of standard error. trouble() then wants standard output empty and
// status 2, so with --json too the message is plain text and not an object.
void TestGitDiffCli::trouble_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("outsideRepository");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("environment");

    QTest::newRow("unknown revision") << QStringList{"--git-diff", "nosuch"} << false
                                      << "nuvrel-outline: unknown revision 'nosuch'\n" << QStringList();
    QTest::newRow("unknown second revision")
        << QStringList{"--git-diff", "--json", "HEAD", "nosuch~3"} << false
        << "nuvrel-outline: unknown revision 'nosuch~3'\n" << QStringList();
    QTest::newRow("PATH outside the work tree")
        << QStringList{"--git-diff", "HEAD", "--", "../elsewhere"} << false
        << "nuvrel-outline: ../elsewhere: outside the repository's work tree\n" << QStringList();
    QTest::newRow("GIT_DIR names no repository")
        << QStringList{"--git-diff", "HEAD"} << true
        << "nuvrel-outline: not a git repository: '/nonexistent'\n"
        << QStringList{"GIT_DIR=/nonexistent"};
    // This row rests on GIT_CEILING_DIRECTORIES: the search ends at the temporary folder even if
    // that folder happens to lie in some repository.
    QTest::newRow("not in a repository")
        << QStringList{"--git-diff", "HEAD"} << true
        << "nuvrel-outline: not in a Git repository (nor in a folder above it)\n" << QStringList();
    // git's own words for pathspecs it refuses.
    QTest::newRow("empty pathspec")
        << QStringList{"--git-diff", "HEAD", "--", "pkg", ""} << false
        << "nuvrel-outline: empty string is not a valid pathspec. please use . instead if you "
           "meant to match all paths\n" << QStringList();
    QTest::newRow("unknown short magic")
        << QStringList{"--git-diff", "HEAD", "--", ":#x"} << false
        << "nuvrel-outline: Unimplemented pathspec magic '#' in ':#x'\n" << QStringList();
    QTest::newRow("unknown magic") << QStringList{"--git-diff", "HEAD", "--", ":(top,bogus)x"}
                                   << false
                                   << "nuvrel-outline: Invalid pathspec magic 'bogus' in "
                                      "':(top,bogus)x'\n" << QStringList();
    QTest::newRow("magic not closed") << QStringList{"--git-diff", "HEAD", "--", ":(top"}
                                      << false
                                      << "nuvrel-outline: Missing ')' at the end of pathspec "
                                         "magic in ':(top'\n" << QStringList();
    QTest::newRow("literal and glob")
        << QStringList{"--git-diff", "HEAD", "--", ":(literal,glob)x"} << false
        << "nuvrel-outline: :(literal,glob)x: 'literal' and 'glob' are incompatible\n" << QStringList();
    QTest::newRow("attributes") << QStringList{"--git-diff", "HEAD", "--", ":(attr:x)y"}
                                << false
                                << "nuvrel-outline: :(attr:x)y: the pathspec magic 'attr' is "
                                   "not supported\n" << QStringList();
    QTest::newRow("no revision") << QStringList{"--git-diff"} << false
                                 << "nuvrel-outline: --git-diff compares one or two "
                                    "revisions\nusage: nuvrel-outline --git-diff [--json] "
                                    "[--scopes] [--jobs N] REV [REV2] [-- PATH...]\n" << QStringList();
    QTest::newRow("with --check") << QStringList{"--git-diff", "--check", "HEAD"} << false
                                  << "nuvrel-outline: --check does not go with --git-diff\n"
                                     "usage: nuvrel-outline --git-diff [--json] [--scopes] "
                                     "[--jobs N] REV [REV2] [-- PATH...]\n" << QStringList();
}

void TestGitDiffCli::trouble()
{
    QFETCH(QStringList, args);
    QFETCH(bool, outsideRepository);
    QFETCH(QString, message);
    QFETCH(QStringList, environment);
    QTemporaryDir elsewhere(dir.filePath("elsewhere-XXXXXX"));
    const ProcessRun run =
        outline(args, outsideRepository ? elsewhere.path() : QString(), environment);
    QCOMPARE(run.err, message);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.exitCode, 2);
}

// A failed write is reported once, as in every mode, and is trouble.
void TestGitDiffCli::writeError()
{
    // Not outline(), which reads standard output itself: here it goes to /dev/full, where every
    // write fails with "No space left on device". The exact comparison of standard error shows the
    // message comes once, and status 2 replaces the 1 this pair of revisions has otherwise.
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(repo);
    process.setStandardOutputFile("/dev/full");
    process.start(NUVREL_BIN_DIR "/nuvrel-outline", {"--git-diff", "base", "change"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardError(),
             QByteArray("nuvrel-outline: write error: No space left on device\n"));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
}

// A method moved from one file to another in one commit is one "moved" line in the new
// file's list, naming the old file; the old file lists nothing for it.
void TestGitDiffCli::movedAcrossFiles()
{
    const QString moves = dir.filePath("moves");
    QVERIFY(QDir().mkpath(moves));
    git({"init", "-q", "."}, moves);
    write(moves + "/a.py", "class A:\n    def run(self):\n        n = 1\n        return n\n\n"
                           "def load(p):\n    return p\n");
    write(moves + "/b.py", "class B:\n    pass\n");
    git({"add", "-A"}, moves);
    git({"commit", "-q", "-m", "one"}, moves);
    write(moves + "/a.py", "class A:\n    pass\n\ndef read_file(p):\n    return p\n");
    write(moves + "/b.py", "class B:\n    pass\n\n    def run(self):\n        n = 1\n"
                           "        return n\n");
    git({"commit", "-q", "-a", "-m", "two"}, moves);

    const ProcessRun text = outline({"--git-diff", "HEAD~1", "HEAD"}, moves);
    QVERIFY2(text.err.isEmpty(), qPrintable(text.err));
    QCOMPARE(text.outLines(),
             QStringList({"a.py: renamed Function load -> read_file (old line 6, new line 4)",
                          "b.py: moved Method A.run -> B.run (old file a.py, old line 2, new "
                          "line 4)",
                          "b.py: moved Variable A.run.n -> B.run.n (old file a.py, old line 3, "
                          "new line 5)"}));
    QCOMPARE(text.exitCode, 1);

    const ProcessRun json = outline({"--git-diff", "--json", "HEAD~1", "HEAD"}, moves);
    QVERIFY2(json.err.isEmpty(), qPrintable(json.err));
    const QStringList lines = json.outLines();
    QCOMPARE(lines.size(), 2);
    const QJsonArray renamed =
        QJsonDocument::fromJson(lines[0].toUtf8()).object()["changes"].toArray();
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(renamed[0].toObject()["change"].toString(), QString("renamed"));
    QCOMPARE(renamed[0].toObject()["old_identity"].toArray(), QJsonArray({"load"}));
    // A rename stays within its file, so "old_file" is absent; the moved entry below has it.
    QVERIFY(!renamed[0].toObject().contains("old_file"));
    const QJsonArray moved =
        QJsonDocument::fromJson(lines[1].toUtf8()).object()["changes"].toArray();
    QCOMPARE(moved.size(), 2);
    const QJsonObject method = moved[0].toObject();
    QCOMPARE(method["change"].toString(), QString("moved"));
    // "path" is the name now, "old_identity" the one before, both as lists from the class inwards.
    QCOMPARE(method["path"].toArray(), QJsonArray({"B", "run"}));
    QCOMPARE(method["old_identity"].toArray(), QJsonArray({"A", "run"}));
    QCOMPARE(method["old_file"].toString(), QString("a.py"));
    QCOMPARE(method["old_line"].toInt(), 2);
    QCOMPARE(method["new_line"].toInt(), 4);
}

QTEST_MAIN(TestGitDiffCli)
#include "test_git_diff_cli.moc"
