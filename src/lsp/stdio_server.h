#pragma once
// `nuvrel-outline --lsp`: the language server on standard input and output. Logs go to
// standard error only.

#include <QString>

namespace lsp {

// Runs the server until `exit` (status 0 after shutdown, 1 without), the end of the input
// (likewise) or a broken header (1). Makes the process's QCoreApplication.
int runStdioServer(const QString &version);

}  // namespace lsp
