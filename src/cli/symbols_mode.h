#pragma once
// The `--symbols` modes of nuvrel-outline: every class, method, module function and
// variable of the files, one per line.

#include "report.h"

#include "analysis/analysis_run.h"

namespace cli {

// `--symbols FILE...`: one line per symbol of each file, `FILE:LINE: KIND PATH` (PATH the
// names joined by dots), in the order the result tree lists them with the module functions
// among the classes. A file that cannot be read or parsed gets its `--check` line on `err`.
// With `recover` (`--recover`), one that does not parse gets its line on `err` and its
// recovered symbols on `out`, its status still that of a syntax error. Returns the worst
// exit status of the files.
int symbolFiles(const FileNames &files, Output &out, Output &err, bool recover = false,
                analysis::Filing filing = analysis::Filing::ByDepth);

// `--symbols --json FILE...`: one JSON object per symbol,
//   {"file": F, "line": L, "kind": K, "path": [names]}
// and for a file that cannot be read or parsed its `--json` error object on `err`.
int symbolFilesJson(const FileNames &files, Output &out, Output &err, bool recover = false,
                    analysis::Filing filing = analysis::Filing::ByDepth);

// With `filing` by real nesting (`--scopes`): the symbols by real nesting (async definitions, nested ones and class
// attributes too), each path the names of its enclosing classes and definitions. KIND is
// "Class", "Method", "Function", "Attribute" or "Variable"; each JSON object gains
// "async": true for an `async def`, false otherwise.

}  // namespace cli
