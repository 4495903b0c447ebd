#pragma once
// The outline modes of nuvrel-outline: what the result tree would show, without a window.

#include "report.h"

#include "analysis/analysis_run.h"

namespace cli {

// `FILE...`: for each file a header line, then one line per result-tree entry, indented
// by depth, with the Name, Type, Line and Parent columns. Files that cannot be read or
// parsed get the same line as in `--check`. Each file's output is pushed out when the file
// is done; a failed write stops the run. Returns the worst exit status of the files.
// With `recover` (`--recover`), a file that does not parse gets its line and then the
// outline of its recovered parse; its status stays that of a syntax error.
int outlineFiles(const FileNames &files, Output &out, bool recover = false,
                 analysis::Filing filing = analysis::Filing::ByDepth);

// `--json FILE...`: one JSON object per file and line (JSON Lines):
//   {"file", "ok": true, "classes", "functions", "variables", "tree"}
//   {"file", "ok": false, "error": "syntax", "message", "line", "column"}
//   {"file", "ok": false, "error": "read", "message"}
//   with `recover`, for a file that does not parse:
//   {"file", "ok": false, "error": "syntax", "message", "line", "column", "recovered": true,
//    "classes", "functions", "variables", "tree"}
// The record lists are the analyser's as the walk left them (before the tree locates
// variables); "tree" holds the entries {"name", "type", "line", "parent", "code",
// "children"}, "code" being the text of the entry's "View Code" window. Entries are
// written as they are made, so no more than one "View Code" text is held at a time.
int outlineFilesJson(const FileNames &files, Output &out, bool recover = false,
                     analysis::Filing filing = analysis::Filing::ByDepth);

// With `filing` by real nesting (`--scopes`): the entries by real nesting to any depth (async definitions, nested
// ones and class attributes too). In JSON the record lists give way to
//   "nested": [{"name", "kind", "async", "docstring", "start_line", "end_line", "parent"}]
// ("kind" one of "Class", "Method", "Function", "Attribute", "Variable"; "parent" the index
// of the enclosing record or null), and each tree entry gains "async".

}  // namespace cli
