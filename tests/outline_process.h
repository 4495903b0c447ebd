#pragma once
// Runs the built nuvrel-outline as a process, as a user or a script would.

#include "process_run.h"

using OutlineRun = ProcessRun;

inline OutlineRun runOutline(const QStringList &args)
{
    return runProcess(QStringLiteral(NUVREL_BIN_DIR "/nuvrel-outline"), args);
}
