/*
 * Walks the commits of a Git repository and reports how the structure of its Python files changed,
 * either for each commit of a range or for one definition traced back in time. Both runs parse
 * their own arguments, open the repository around the current folder, fetch a list of commits and
 * go through it with a single VersionOutlines, so that an outline built for one commit can serve
 * the next. The range report leaves comparing and printing to writeFileDiffs. The trace compares
 * outlines itself and updates the path and name it looks for on the way, so it depends on newer
 * commits coming before older ones.
 */
#include "git_log_mode.h"

#include "diff_mode.h"
#include "git_diff_mode.h"
#include "json_lines.h"
#include "report.h"

#include "compare/git_versions.h"
#include "compare/structure_diff.h"

#include <QDateTime>
#include <QHash>

#include <cstring>
#include <memory>

namespace cli {

namespace {

const char kGitLogUsage[] = "usage: nuvrel-outline --git-log [--json] [--scopes] [--max-count N] "
                            "[REV-RANGE...] [-- PATH...]\n";
const char kHistoryUsage[] =
    "usage: nuvrel-outline --history [--json] [--scopes] [REV] FILE ENTRY\n";

// `argument` is printed straight after `problem` with nothing between them, so either may hold the
// fixed text: an unknown `--foo` is passed as the problem, followed by " does not go with
// --git-log".
int usageError(const char *usage, const char *problem, const char *argument = "")
{
    std::fprintf(stderr, "nuvrel-outline: %s%s\n%s", problem, argument, usage);
    return ExitFailure;
}

int failure(const QString &problem)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n", problem.toLocal8Bit().constData());
    return ExitFailure;
}

// The search ends at `--`, so in `-- --git-log` the second word is a path and does not select the
// mode.
bool wants(int argc, char *argv[], const char *option)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], option) == 0)
            return true;
    }
    return false;
}

// The file objects --git-diff --json writes, one per line, as a JSON array.
QByteArray asArray(const QByteArray &lines)
{
    QByteArray array = "[";
    // A raw line break can only end an object, because JsonWriter::string escapes those inside
    // text. The final line break leaves an empty last piece, which is skipped: "{a}\n{b}\n"
    // becomes "[{a}, {b}]", and no objects at all give "[]".
    for (const QByteArray &line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        if (array.size() > 1)
            array += ", ";
        array += line;
    }
    return array + ']';
}

}  // namespace

bool wantsGitLog(int argc, char *argv[])
{
    return wants(argc, argv, "--git-log");
}

bool wantsHistory(int argc, char *argv[])
{
    return wants(argc, argv, "--history");
}

int runGitLog(int argc, char *argv[], std::FILE *stream)
{
    bool json = false;
    bool scopes = false;
    // -1 stands for no limit. A given 0 is a real limit and shows no commit.
    int maxCount = -1;
    QList<QByteArray> revisions;
    QList<QByteArray> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded) {
            paths << QByteArray(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (arg[0] != '-' || arg[1] == '\0') {
            // A lone "-" lands here too, since only a dash with something after it is taken as an
            // option.
            revisions << QByteArray(arg);
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--scopes") == 0) {
            scopes = true;
        } else if (std::strcmp(arg, "--max-count") == 0) {
            bool ok = false;
            // With no word left after the option, `ok` stays false and the usage error follows. A
            // negative number is refused as well, which keeps -1 free to mean that no limit was
            // given.
            maxCount = i + 1 < argc ? QByteArray(argv[++i]).toInt(&ok) : 0;
            if (!ok || maxCount < 0)
                return usageError(kGitLogUsage, "--max-count needs a number");
        } else if (std::strcmp(arg, "--git-log") != 0) {
            return usageError(kGitLogUsage, arg, " does not go with --git-log");
        }
    }

    const QByteArray here = currentFolder();
    QString error;
    const std::unique_ptr<analysis::GitRepository> repository =
        analysis::GitRepository::open(here, &error);
    if (!repository)
        return failure(error);
    const std::optional<analysis::GitPathspec> pathspec =
        pathspecOf(*repository, here, paths, &error);
    if (!pathspec)
        return failure(error);
    // --max-count counts the commits shown: with PATHs some are passed over.
    const std::optional<std::vector<analysis::GitCommit>> commits =
        repository->commits(revisions, paths.isEmpty() ? maxCount : -1, false, &error);
    if (!commits)
        return failure(error);

    const analysis::Filing filing =
        scopes ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    // Lives as long as the loop: the old side of one commit is often the new side of the next one
    // visited, and its outline is then found here.
    VersionOutlines versions;
    Output out(stream);
    int status = ExitNoChange;
    int shown = 0;
    for (const analysis::GitCommit &commit : *commits) {
        if (out.failed() || (maxCount >= 0 && shown >= maxCount))
            break;
        const std::optional<std::vector<analysis::GitChangedFile>> files =
            repository->changedPythonFiles(commit, *pathspec, &error);
        if (!files)
            return failure(error);
        // Without PATHs a commit that touches no Python file is still shown, with an empty list of
        // differences. With PATHs it is passed over before being counted, so it does not use up
        // --max-count.
        if (!paths.isEmpty() && files->empty())
            continue;
        ++shown;
        // A root commit's old side is git's empty tree.
        const std::optional<QByteArray> older(
            commit.parents.isEmpty() ? QByteArray("4b825dc642cb6eb9a060e54bf8d69288fbee4904")
                                     : commit.parents.first());
        if (!json) {
            out.write("commit " + commit.id + '\n');
            // The status only ever gets worse: one commit with changes or a failure decides the
            // exit status, however many unchanged ones follow.
            status = worseStatus(status, writeFileDiffs(*repository, *files, older, commit.id,
                                                        filing, false, scopes, 0, out,
                                                        &versions));
            out.endFile();
            continue;
        }
        // The file objects belong inside the commit's object, so they are collected in memory
        // first and put in under "files" once the members before it are written.
        QByteArray objects;
        Output buffer(&objects);
        status = worseStatus(status, writeFileDiffs(*repository, *files, older, commit.id,
                                                    filing, true, scopes, 0, buffer,
                                                    &versions));
        JsonWriter w(out);
        w.raw('{');
        w.key("commit", true);
        w.string(QString::fromLatin1(commit.id));
        w.key("parents");
        w.array(commit.parents, [&w](const QByteArray &id) { w.string(QString::fromLatin1(id)); });
        w.key("author");
        w.string(commit.author);
        w.key("time");
        // JsonWriter::number takes an int, so the seconds since the epoch are formatted here and
        // written raw.
        w.raw(QByteArray::number(commit.time).constData());
        w.key("summary");
        w.string(commit.summary);
        w.key("files");
        // This is finished JSON, so it goes out raw; string() would quote and escape it a second
        // time.
        w.raw(asArray(objects).constData());
        w.raw("}\n");
        // Hands the whole object to `out` before endFile is called. Left to the writer's
        // destructor, the text would arrive after it.
        w.flush();
        out.endFile();
    }
    return finishRun(out, status);
}

namespace {

// A version's outline, through `versions`.
std::shared_ptr<const analysis::StructureOutline> outlineOf(analysis::GitRepository &repository,
                                                            VersionOutlines &versions,
                                                            const analysis::GitFileSide &side,
                                                            analysis::Filing filing)
{
    if (auto kept = versions.kept(side, filing))
        return kept;  // not even read again
    return versions.of(side, repository.readSide(side), filing);
}

bool hasEntry(const analysis::StructureOutline &outline, const QStringList &entry)
{
    // Each definition's identity is built from its parent's; matching name by name down
    // from the top costs the outline once.
    int parent = analysis::kNoDefinition;
    // For {"Loader", "load"} the first round looks for Loader among the top-level definitions and
    // the second for load among Loader's children. Among siblings of one name the first is taken.
    // An empty `entry` skips the loop and counts as not found.
    int first = outline.firstTopLevel;
    for (int depth = 0; depth < entry.size(); ++depth) {
        int found = analysis::kNoDefinition;
        for (int i = first; i != analysis::kNoDefinition;
             i = outline.definitions[size_t(i)].nextSibling) {
            if (outline.definitions[size_t(i)].name == entry[depth]) {
                found = i;
                break;
            }
        }
        if (found == analysis::kNoDefinition)
            return false;
        parent = found;
        first = outline.definitions[size_t(found)].firstChild;
    }
    return parent != analysis::kNoDefinition;
}

// One path can be in the list twice, as removed and as the place of another definition, so
// `removed` chooses which of the two is wanted. The pointer returned points into `diff` and is
// valid only until that is changed or replaced.
const analysis::StructuralChange *changeOf(const analysis::StructureDiff &diff,
                                           const QStringList &entry, bool removed)
{
    for (const analysis::StructuralChange &change : diff.changes) {
        const bool isRemoved = change.change == analysis::ChangeKind::Removed;
        if (isRemoved == removed && change.path.parts() == entry)
            return &change;
    }
    return nullptr;
}

// The time is given in the commit's own offset, not the reader's: an offsetMinutes of 120 becomes
// 7200 seconds and the date ends in "+02:00".
QString isoDate(const analysis::GitCommit &commit)
{
    return QDateTime::fromSecsSinceEpoch(commit.time, Qt::OffsetFromUTC,
                                         commit.offsetMinutes * 60)
        .toString(Qt::ISODate);
}

}  // namespace

int runHistory(int argc, char *argv[], std::FILE *stream)
{
    bool json = false;
    bool scopes = false;
    QList<QByteArray> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            arguments << QByteArray(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--scopes") == 0) {
            scopes = true;
        } else if (std::strcmp(arg, "--history") != 0) {
            return usageError(kHistoryUsage, arg, " does not go with --history");
        }
    }
    // Two arguments are FILE and ENTRY, with HEAD as the revision; a third comes in front of them.
    // FILE and ENTRY are therefore taken from the end of the list.
    if (arguments.size() < 2 || arguments.size() > 3)
        return usageError(kHistoryUsage, "--history takes [REV] FILE ENTRY");
    const QByteArray revision = arguments.size() == 3 ? arguments[0] : QByteArray("HEAD");
    const QByteArray file = arguments[arguments.size() - 2];
    QStringList entry = QString::fromUtf8(arguments.last()).split(QLatin1Char('.'));

    const QByteArray here = currentFolder();
    QString error;
    const std::unique_ptr<analysis::GitRepository> repository =
        analysis::GitRepository::open(here, &error);
    if (!repository)
        return failure(error);
    // Not const, because the walk replaces it with the file's earlier name when it passes a
    // rename.
    std::optional<QByteArray> path = repository->pathInWorkTree(file, here);
    if (!path || path->isEmpty())
        return failure(QStringLiteral("'%1' is outside the repository")
                           .arg(QString::fromLocal8Bit(file)));
    const std::optional<std::vector<analysis::GitCommit>> commits =
        repository->commits({revision}, -1, true, &error);
    if (!commits)
        return failure(error);
    const std::optional<analysis::GitFileSide> atRevision =
        repository->fileAt(revision, *path, &error);
    if (!atRevision)
        return failure(error);

    const analysis::Filing filing =
        scopes ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    VersionOutlines versions;
    const std::shared_ptr<const analysis::StructureOutline> current =
        outlineOf(*repository, versions, *atRevision, filing);
    // Only a failed read ends the run. With any other error the entry counts as absent at this
    // revision, and the walk starts by looking for the commit that removed it.
    if (current->error) {
        if (current->error->kind == analysis::SideErrorKind::Read)
            return failure(QStringLiteral("cannot read %1 at %2: %3")
                               .arg(QString::fromUtf8(*path), QString::fromUtf8(revision),
                                    current->error->message));
    }
    // Walking back: while the entry exists (in the newer version) its changes are looked
    // for; before that, the commit that removed it.
    bool exists = !current->error && hasEntry(*current, entry);
    // Decides the exit status at the end. An entry present at the start is enough, even if no
    // commit yields a row; otherwise the first row sets it.
    bool found = exists;

    Output out(stream);
    auto row = [&](const analysis::GitCommit &commit, const QString &kind) {
        found = true;
        if (json) {
            JsonWriter w(out);
            w.raw('{');
            w.key("commit", true);
            w.string(QString::fromLatin1(commit.id));
            w.key("date");
            w.string(isoDate(commit));
            w.key("author");
            w.string(commit.author);
            w.key("kind");
            w.string(kind);
            w.key("summary");
            w.string(commit.summary);
            w.raw("}\n");
            w.flush();
        } else {
            out.write((QString::fromLatin1(commit.id) + QLatin1Char('\t') + isoDate(commit)
                       + QLatin1Char('\t') + commit.author + QLatin1Char('\t') + kind
                       + QLatin1Char('\t') + commit.summary + QLatin1Char('\n'))
                          .toUtf8());
        }
        out.endFile();
    };

    // Selects no particular path, for the second look at a whole commit. The callback returns
    // paths unchanged because there is no current folder to resolve them against.
    const std::optional<analysis::GitPathspec> everything =
        analysis::GitPathspec::parse({}, QByteArray(), [](const QByteArray &p) {
            return std::optional<QByteArray>(p);
        }, &error);
    // At the start of each round `*path`, `entry` and `exists` describe the newer side of the
    // commit, and the round must leave them describing its older side. The pathspec is rebuilt
    // each time because `*path` may have changed; `literal` keeps a `*` or `[` in a file name from
    // acting as a pattern.
    for (const analysis::GitCommit &commit : *commits) {
        if (out.failed())
            break;
        // Only this file's change is read first; a file added is looked at again with the
        // whole commit, for the name it had (a rename) or a definition moved from elsewhere.
        const std::optional<analysis::GitPathspec> only = analysis::GitPathspec::parse(
            {":(top,literal)" + *path}, QByteArray(),
            [](const QByteArray &p) { return std::optional<QByteArray>(p); }, &error);
        if (!only)
            return failure(error);
        std::optional<std::vector<analysis::GitChangedFile>> files =
            repository->changedPythonFiles(commit, *only, &error);
        if (!files)
            return failure(error);
        if (files->empty())
            continue;
        // A root commit is left out: it has no parent from which the file or the entry could have
        // come, so the narrow reading is enough.
        const bool addedHere = !files->front().older.exists() && !commit.parents.isEmpty();
        size_t at = 0;
        if (addedHere) {
            files = repository->changedPythonFiles(commit, *everything, &error);
            if (!files)
                return failure(error);
            // The list now covers the whole commit, so the file is no longer sure to be first.
            // `at` is its index here and later in the results of compareChangedFiles.
            while (at < files->size() && (*files)[at].path() != *path)
                ++at;
            if (at == files->size())
                continue;
        }
        const analysis::GitChangedFile &changed = (*files)[at];
        const auto older = outlineOf(*repository, versions, changed.older, filing);
        const auto newer = outlineOf(*repository, versions, changed.newer, filing);
        analysis::StructureDiff diff = analysis::diffStructure(*older, *newer);
        // While the entry is absent only its removal matters. Once that is found the entry exists
        // on the older side, and the commits after this one are searched for its changes. A rename
        // of the file is followed in either case.
        if (!exists) {
            if (changeOf(diff, entry, true)) {
                row(commit, QStringLiteral("removed"));
                exists = true;
            }
            if (changed.older.exists())
                *path = changed.older.path;
            continue;
        }
        const analysis::StructuralChange *change = changeOf(diff, entry, false);
        if (change && change->change == analysis::ChangeKind::Added && addedHere) {
            // Moved here from another file of the commit?
            std::vector<ComparedFile> all =
                compareChangedFiles(*repository, *files, filing, 0, &versions);
            // compareChangedFiles keeps the order of `files`, so `at` still fits. Replacing `diff`
            // leaves `change` dangling, so it must be looked up again; what was "added" may now be
            // "moved", with oldFile naming its source.
            diff = std::move(all[at].diff);
            change = changeOf(diff, entry, false);
        }
        if (!change) {
            if (changed.older.exists())
                *path = changed.older.path;  // renamed, the entry as it was
            continue;
        }
        switch (change->change) {
        case analysis::ChangeKind::Added:
            row(commit, QStringLiteral("added"));
            // The entry begins here, so the walk ends. An older definition that happened to have
            // the same name is not followed.
            return finishRun(out, ExitOk);
        case analysis::ChangeKind::Changed:
            row(commit, QStringLiteral("changed"));
            if (changed.older.exists())
                *path = changed.older.path;
            break;
        case analysis::ChangeKind::Moved:
        case analysis::ChangeKind::Renamed:
            row(commit, analysis::changeKindName(change->change));
            // Older commits know the entry by its former name and place. If `Loader.load` in b.py
            // was moved from `Reader.load` in a.py, the walk goes on with `Reader.load` in a.py.
            // Without an oldFile the file's own earlier path is used, and failing that the present
            // one.
            entry = change->oldPath.parts();
            *path = !change->oldFile.isEmpty() ? change->oldFile
                    : changed.older.exists()   ? changed.older.path
                                               : *path;
            break;
        // Not reached, since changeOf was asked for changes other than removals; the case
        // completes the switch.
        case analysis::ChangeKind::Removed:
            break;
        }
    }
    return finishRun(out, found ? ExitOk : ExitChanges);
}

}  // namespace cli
