#pragma once
// `nuvrel-outline --diff [--json] OLD NEW`: the structural difference of two files.

#include "report.h"

#include "analysis/text_file.h"
#include "compare/structure_diff.h"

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
//           ["old_identity", ["old_file",]] "old_line", "new_line"}]} or
//           {"old", "new", "ok": false, "side", "error", "message"[, "line", "column"]}
//           for the first side in trouble
// File names are shown as every mode shows them (shownName, jsonName).
int runDiff(int argc, char *argv[], std::FILE *stream);

// A side's structure: the outline of the text read, or the read's error as a Read error.
analysis::StructureOutline outlineOfRead(const analysis::TextReadResult &read,
                                         analysis::Filing filing = analysis::Filing::ByDepth);

// Writes one difference as --diff does, its sides named `oldName` and `newName`; in text
// each line starts with `linePrefix`. Returns --diff's status for it. With `scopes` (the
// changes by real nesting) each JSON change gains "async".
int writeDiff(const QByteArray &oldName, const QByteArray &newName,
              const analysis::StructureDiff &diff, bool json, Output &out,
              const QByteArray &linePrefix = QByteArray(), bool scopes = false);

}  // namespace cli
