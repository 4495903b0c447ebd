#pragma once
// A file's symbols for the tests that name it by its path: read as the command line reads
// its arguments, whose bytes the path's are.

#include "index/symbol_index.h"

#include <QFile>
#include <QString>

inline analysis::FileSymbolsResult readFileSymbols(const QString &path,
                                                   analysis::Filing filing =
                                                       analysis::Filing::ByDepth,
                                                   bool recover = false)
{
    return analysis::readNativeFileSymbols(QFile::encodeName(path), filing, recover);
}
