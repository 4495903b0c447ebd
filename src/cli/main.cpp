// nuvrel-outline: the command-line face of the parser and the analyser.

#include "outline.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    bool json = false;
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else
            files << QFile::decodeName(argv[i]);
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: nuvrel-outline [--json] FILE...\n");
        return 2;
    }
    const int status = json ? cli::outlineFilesJson(files, stdout) : cli::outlineFiles(files, stdout);
    std::fflush(stdout);
    return status;
}
