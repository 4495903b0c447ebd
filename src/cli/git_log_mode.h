#pragma once
// `nuvrel-outline --git-log` (the structural changes of each commit of a range) and
// `nuvrel-outline --history` (the commits that changed one entry of a file), over the Git
// repository around the current folder.

#include <cstdio>

namespace cli {

// Whether the command line asks for it (`--git-log` / `--history` before any `--`).
bool wantsGitLog(int argc, char *argv[]);
bool wantsHistory(int argc, char *argv[]);

// `--git-log [--json] [--scopes] [--max-count N] [REV-RANGE...] [-- PATH...]`: for each
// commit of the range (git log's; HEAD when none), newest first, `commit ID` and then
// --git-diff's lines of the Python files it changed against its first parent (a root commit
// against the empty tree). --json: one object per commit, {"commit", "parents", "author",
// "time", "summary", "files": [--git-diff --json's objects]}. With PATHs, commits that change
// no Python file under them are left out. Exit status as --git-diff's.
int runGitLog(int argc, char *argv[], std::FILE *stream);

// `--history [--json] [--scopes] [REV] FILE ENTRY`: the commits along REV's first parents
// (HEAD when none) in which ENTRY (`Loader.load`, a repeated name as `prop#2`) of FILE was
// added, changed, moved, renamed or removed, newest first, following renames of the file
// and of the entry and moves from other files. One line each,
// `ID<TAB>DATE<TAB>AUTHOR<TAB>KIND<TAB>SUMMARY`; --json: one object per commit,
// {"commit", "date", "author", "kind", "summary"}. Exit status 0 when the entry was found,
// 1 when it never existed at REV or before, 2 for no repository, an unknown revision, a
// file outside the work tree or one that cannot be read.
int runHistory(int argc, char *argv[], std::FILE *stream);

}  // namespace cli
