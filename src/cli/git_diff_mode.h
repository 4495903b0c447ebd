#pragma once
// `nuvrel-outline --git-diff [--json] REV [REV2] [-- PATH...]`: the structural difference of
// every Python file that differs between two revisions of the Git repository around the
// current folder, or between a revision and the work tree.

#include <cstdio>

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
// compared with the empty text, a renamed one between its two names.
int runGitDiff(int argc, char *argv[], std::FILE *stream);

}  // namespace cli
