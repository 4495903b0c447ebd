#pragma once
// Versions of files in a Git repository, read through libgit2 (no git process runs): the
// files that differ between two revisions, or between a revision and the work tree, and
// the last commit's version of one file.
//
// Paths inside the repository are bytes, '/'-separated, from the top of the work tree, as
// git stores them: a name need not be UTF-8.

#include "analysis/text_file.h"
#include "git_pathspec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace analysis {

// One side of a changed file.
struct GitFileSide {
    // Empty when the file does not exist on this side (added or deleted).
    QByteArray path;
    // The version's object id in hex; empty for a file of the work tree.
    QByteArray blobId;

    bool exists() const { return !path.isEmpty(); }
};

// A file whose content differs between the two sides. A rename keeps both paths.
struct GitChangedFile {
    GitFileSide older;
    GitFileSide newer;

    // The path the file goes by: the new one, or the old one when it was deleted.
    const QByteArray &path() const { return newer.exists() ? newer.path : older.path; }
};

// One commit as a log lists it.
struct GitCommit {
    QByteArray id;             // in hex
    QList<QByteArray> parents; // in hex, the first parent first
    QString author;            // the author's name
    qint64 time = 0;           // the author time, seconds since the epoch
    int offsetMinutes = 0;     // the author's time zone
    QString summary;           // the message's first paragraph on one line
};

class GitRepository {
public:
    ~GitRepository();
    GitRepository(const GitRepository &) = delete;
    GitRepository &operator=(const GitRepository &) = delete;

    // The repository of a git command run in `folder`: found from it upwards as git finds
    // it (stopping at $GIT_CEILING_DIRECTORIES), or as git's environment names it
    // ($GIT_DIR, $GIT_WORK_TREE, $GIT_INDEX_FILE, $GIT_OBJECT_DIRECTORY,
    // $GIT_ALTERNATE_OBJECT_DIRECTORIES, $GIT_DISCOVERY_ACROSS_FILESYSTEM). Null, with
    // `error` set, when there is none, it belongs to another user (git's "detected dubious
    // ownership" and how to allow it) or it cannot be opened.
    static std::unique_ptr<GitRepository> open(const QByteArray &folder, QString *error);

    // The top folder of the work tree, ending with '/'; empty for a bare repository.
    QByteArray workTree() const;

    // The Python files (.py) that differ from the tree of `oldRevision` to that of
    // `newRevision`, or to the work tree when there is none (what `git diff REV` compares:
    // the work tree's files as the index tracks them, untracked ones left out). Revisions
    // in git's syntax (HEAD~1, a branch, a tag, a full or short id). `pathspec` limits the
    // files as git's pathspecs do, before renames are looked for. Renames
    // are found as git diff finds them (similar content), and keep both sides; a side that
    // is not a Python file or not a regular file counts as no file. Sorted by path().
    // Nothing, with `error` set, when a revision names no tree or the library failed.
    std::optional<std::vector<GitChangedFile>>
    changedPythonFiles(const QByteArray &oldRevision,
                       const std::optional<QByteArray> &newRevision,
                       const GitPathspec &pathspec, QString *error);

    // The commits `revisions` select as `git log` takes them (HEAD when none): each a
    // revision whose ancestors are walked, `^REV` or `A..B` leaving out REV's or A's,
    // `A...B` those of both but not of their merge base; newest first by commit time, as
    // git log orders them by default, at most `maxCount` (none: -1). With `firstParent` only
    // first parents are followed. Nothing, with `error` set, for an unknown revision.
    std::optional<std::vector<GitCommit>> commits(const QList<QByteArray> &revisions,
                                                  int maxCount, bool firstParent,
                                                  QString *error);

    // The Python files `commit` changed against its first parent (a root commit: against
    // the empty tree), as changedPythonFiles finds them.
    std::optional<std::vector<GitChangedFile>> changedPythonFiles(const GitCommit &commit,
                                                                  const GitPathspec &pathspec,
                                                                  QString *error);

    // The version of `path` (from the top) in `revision`'s tree: its side, or one that does
    // not exist when the tree holds no such regular file. Nothing, with `error` set, for an
    // unknown revision.
    std::optional<GitFileSide> fileAt(const QByteArray &revision, const QByteArray &path,
                                      QString *error);

    // A side's text, read and checked as readTextFile reads files: the stored version, or
    // the work tree's file. A side that does not exist reads as the empty text. Any thread.
    TextReadResult readSide(const GitFileSide &side);

    // `path` (a file or folder name, absolute or relative to `base`) as a path from the top
    // of the work tree, with "." and ".." resolved; an empty path stands for the whole
    // tree. Nothing when it lies outside the work tree.
    std::optional<QByteArray> pathInWorkTree(const QByteArray &path,
                                             const QByteArray &base) const;

private:
    struct Handle;
    explicit GitRepository(std::unique_ptr<Handle> handle);

    std::unique_ptr<Handle> handle_;
    std::mutex mutex_;  // libgit2's objects are for one thread at a time
};

// The last commit's version of a file, for comparing the file with it.
struct LastCommitVersion {
    std::optional<QString> text;  // HEAD's version, read as readTextFile reads files
    QString problem;              // why there is none, a sentence naming the file
    qint64 storedSize = -1;       // the version's size in bytes, when HEAD has one
};

// The file is named by its bytes (QFile::encodeName of a path, or the bytes the system gave
// for a command-line argument): a name need not be valid in any encoding, and git finds the
// file by those bytes. Messages name it as QFile::decodeName gives it.

// Whether HEAD has a version of the file: an empty text when it has, otherwise why not (the
// file lies in no Git work tree, the repository has no commit yet or belongs to another
// user, the last commit holds no such file). Reads no file content.
QString lastCommitProblem(const QByteArray &nativePath);

// HEAD's version of the file. A version larger than `maxBytes` is not read: only its
// storedSize is given, with a problem that says it is too large.
LastCommitVersion lastCommitVersion(const QByteArray &nativePath,
                                    qint64 maxBytes = kTextFileLimit);

}  // namespace analysis
