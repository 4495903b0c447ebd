#pragma once
// The `--check` mode of nuvrel-outline: parse each file, one line per file.

#include "report.h"

namespace cli {

// `--check FILE...`: parses each file and writes its line (see TextLines) to `out`, in
// argument order, each as soon as the file is done. Stops after a failed write. Returns
// the worst ExitStatus of the files.
int checkFiles(const FileNames &files, Output &out);

}  // namespace cli
