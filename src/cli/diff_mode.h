#pragma once
// `nuvrel-outline --diff [--json] OLD NEW`: the structural difference of two files.

#include <cstdio>

namespace cli {

// Whether the command line asks for the difference (`--diff` before any `--`).
bool wantsDiff(int argc, char *argv[]);

// Runs the difference for the whole command line and returns the exit status, as diff(1):
// 0 no structural change, 1 changes, 2 trouble (a side unreadable or not parsing, or bad
// usage, explained on stderr).
//   text:   one line per change, `changed Method A.f (old line 3, new line 4)`; a side
//           without structure gets the line `--check` would print for it
//   --json: one object, {"old", "new", "ok": true, "changes": [{"change", "type", "path",
//           "old_line", "new_line"}]} or {"old", "new", "ok": false, "side", "error",
//           "message"[, "line", "column"]} for the first side in trouble
int runDiff(int argc, char *argv[], std::FILE *out);

}  // namespace cli
