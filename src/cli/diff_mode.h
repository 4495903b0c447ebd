#pragma once
// `nuvrel-outline --diff [--json] OLD NEW`: the structural difference of two files.

#include <cstdio>

namespace cli {

// Whether the command line asks for the difference (`--diff` before any `--`).
bool wantsDiff(int argc, char *argv[]);

// Runs the difference for the whole command line and returns the exit status, as diff(1)
// (ExitNoChange, ExitChanges or ExitFailure: a side unreadable or not parsing, bad usage
// explained on stderr, or the output could not be written).
//   text:   one line per change, `changed Method A.f (old line 3, new line 4)`; a side
//           without structure gets the line `--check` would print for it
//   --json: one object, {"old", "new", "ok": true, "changes": [{"change", "type", "path",
//           "old_line", "new_line"}]} or {"old", "new", "ok": false, "side", "error",
//           "message"[, "line", "column"]} for the first side in trouble
// File names are shown as every mode shows them (shownName, jsonName).
int runDiff(int argc, char *argv[], std::FILE *stream);

}  // namespace cli
