#pragma once
// The outline modes of nuvrel-outline: what the result tree would show, without a window.

#include "report.h"

namespace cli {

// `FILE...`: for each file a header line, then one line per result-tree entry, indented
// by depth, with the Name, Type, Line and Parent columns. Files that cannot be read or
// parsed get the same line as in `--check`. Each file's output is pushed out when the file
// is done; a failed write stops the run. Returns the worst exit status of the files.
int outlineFiles(const FileNames &files, Output &out);

// `--json FILE...`: one JSON object per file and line (JSON Lines):
//   {"file", "ok": true, "classes", "functions", "variables", "tree"}
//   {"file", "ok": false, "error": "syntax", "message", "line", "column"}
//   {"file", "ok": false, "error": "read", "message"}
// The record lists are the analyser's as the walk left them (before the tree locates
// variables); "tree" holds the entries {"name", "type", "line", "parent", "code",
// "children"}, "code" being the text of the entry's "View Code" window. Entries are
// written as they are made, so no more than one "View Code" text is held at a time.
int outlineFilesJson(const FileNames &files, Output &out);

// `--scopes`: the same, the entries by real nesting to any depth (async definitions, nested
// ones and class attributes too). In JSON the record lists give way to
//   "nested": [{"name", "kind", "async", "docstring", "start_line", "end_line", "parent"}]
// ("kind" one of "Class", "Method", "Function", "Attribute", "Variable"; "parent" the index
// of the enclosing record or null), and each tree entry gains "async".
int outlineFilesScoped(const FileNames &files, Output &out);
int outlineFilesJsonScoped(const FileNames &files, Output &out);

}  // namespace cli
