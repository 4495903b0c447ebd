#pragma once
// Which files of a project folder are its Python source: the rules the project panel shows
// and the symbol index and the outline tool walk.

#include <QString>
#include <QStringList>

#include <functional>

namespace analysis {

// Whether a folder below a project folder holds no source of the project: a byte-code
// cache (`__pycache__`) or a virtual environment (marked by its pyvenv.cfg). Hidden
// folders are left out by the listing's own filters, as the panel's model does.
bool isSkippedProjectFolder(const QString &path, const QString &name);

// Every Python file (*.py, any case) under `root`, hidden files and folders, caches and
// virtual environments left out, in sorted path order. Only regular files count (links
// followed): FIFOs, devices and sockets are left out. A symbolic link is followed only when
// its target lies inside `root`, never into /proc, /sys or /dev; a folder reached twice (a
// link back to an ancestor, two links to one place) only the first time, so a loop ends.
// Paths start with `root` as given (no trailing separator added); folders that cannot be
// read are passed over. `folders`, when given, receives the folders walked, `root` first.
// `stopped`, when given, is asked before each folder: once it says so, the walk ends with
// what it found so far.
QStringList projectPythonFiles(const QString &root, QStringList *folders = nullptr,
                               const std::function<bool()> &stopped = {});

// True for a name the project panel shows as a Python file.
bool isPythonFileName(const QString &name);

}  // namespace analysis
