#pragma once
// The `--symbols` modes of nuvrel-outline, and what every mode shares for whole folders:
// folder arguments made into their Python files and files worked on in parallel.

#include <QByteArray>
#include <QStringList>

#include <cstdio>

namespace cli {

// `--symbols FILE...`: one line per symbol of each file, `FILE:LINE: KIND PATH` (PATH the
// names joined by dots), in the order the result tree lists them with the module functions
// among the classes. A file that cannot be read or parsed gets its `--check` line on `err`.
// Returns the worst exit status of the files.
int symbolFiles(const QStringList &files, std::FILE *out, std::FILE *err);

// `--symbols --json FILE...`: one JSON object per symbol,
//   {"file": F, "line": L, "kind": K, "path": [names]}
// and for a file that cannot be read or parsed its `--json` error object on `err`.
int symbolFilesJson(const QStringList &files, std::FILE *out, std::FILE *err);

// The arguments with each folder replaced by its Python files in sorted path order (the
// project panel's rules); other arguments stay as they are, in their places.
QStringList expandFolders(const QStringList &arguments);

// A mode: the files to an exit status, writing to `out` and `err`.
using FileMode = int (*)(const QStringList &files, std::FILE *out, std::FILE *err);

// Runs `mode` on each file on its own, `jobs` files at a time, and writes what each wrote
// to `out` and `err` in the files' order, so the output is the same for any number of jobs.
// Returns the worst status.
int runPerFile(FileMode mode, const QStringList &files, int jobs, std::FILE *out,
               std::FILE *err);

}  // namespace cli
