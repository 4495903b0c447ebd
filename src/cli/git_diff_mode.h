#pragma once
// `nuvrel-outline --git-diff [--json] REV [REV2] [-- PATH...]`: the structural difference of
// every Python file that differs between two revisions of the Git repository around the
// current folder, or between a revision and the work tree.

#include "report.h"

#include "analysis/python_code_analyzer.h"
#include "compare/git_versions.h"
#include "compare/structure_diff.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

// Whether the command line asks for it (`--git-diff` before any `--`).
bool wantsGitDiff(int argc, char *argv[]);

// Runs it for the whole command line and returns the exit status, as --diff's: ExitNoChange,
// ExitChanges, or ExitFailure when there is no repository, a revision names nothing, a PATH
// lies outside the work tree, a file's side cannot be read or does not parse (the other files
// are still compared), bad usage, or the output could not be written.
//   text:   --diff's lines of each file, each prefixed with the file's path and ": "
//   --json: one --diff --json object per file, "old" being "REV:PATH" and "new" "REV2:PATH"
//           (the work tree's side: PATH alone)
// Files in path order (paths from the top of the work tree); a file added or deleted is
// compared with the empty text, a renamed one between its two names. A definition removed
// from one file and added to another pairs as within a file and is "moved" in the new
// file's list, naming the old file.
int runGitDiff(int argc, char *argv[], std::FILE *stream);

// The outlines of stored versions of files, kept by blob id, so that walking a history a
// version is analysed once (a commit's old side is the next one's new side). A version not
// kept is analysed from the pieces kept of the same path's last version
// (PiecewiseOutliner): a commit that changed one class analyses that class. Any thread;
// the files of one path are analysed one at a time.
class VersionOutlines {
public:
    VersionOutlines();
    ~VersionOutlines();
    // The outline kept for a stored version, or null.
    std::shared_ptr<const analysis::StructureOutline> kept(const analysis::GitFileSide &side,
                                                           analysis::Filing filing);
    std::shared_ptr<const analysis::StructureOutline> of(const analysis::GitFileSide &side,
                                                         const analysis::TextReadResult &read,
                                                         analysis::Filing filing);

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// One file of a comparison of revisions: its difference, or nothing when its texts turned
// out equal (the bytes differed only in line ends or a byte-order mark).
struct ComparedFile {
    bool sameText = false;
    analysis::StructureDiff diff;
};

// Compares `files` (`jobs` at a time, 0 for the cores) and pairs definitions moved between
// them; in the order of `files`.
// With `versions`, stored versions' outlines are taken from it and kept there.
std::vector<ComparedFile> compareChangedFiles(analysis::GitRepository &repository,
                                              const std::vector<analysis::GitChangedFile> &files,
                                              analysis::Filing filing, int jobs,
                                              VersionOutlines *versions = nullptr);

// The PATHs of a command line as git reads them in `here` (the current folder).
std::optional<analysis::GitPathspec> pathspecOf(analysis::GitRepository &repository,
                                                const QByteArray &here,
                                                const QList<QByteArray> &paths,
                                                QString *error);

// The current folder, as the system names it.
QByteArray currentFolder();

// Compares `files` (`jobs` at a time, 0 for the cores), pairs definitions moved between them,
// and writes each file's difference as --git-diff does, its sides named REV:PATH (PATH alone
// for a revision that is none: the work tree). Returns the worst status.
int writeFileDiffs(analysis::GitRepository &repository,
                   const std::vector<analysis::GitChangedFile> &files,
                   const std::optional<QByteArray> &oldRevision,
                   const std::optional<QByteArray> &newRevision, analysis::Filing filing,
                   bool json, bool scopes, int jobs, Output &out,
                   VersionOutlines *versions = nullptr);

}  // namespace cli
