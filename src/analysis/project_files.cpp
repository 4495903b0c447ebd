#include "project_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace analysis {

bool isSkippedProjectFolder(const QString &path, const QString &name)
{
    if (name == QLatin1String("__pycache__"))
        return true;
    return QFileInfo::exists(path + QLatin1String("/pyvenv.cfg"));
}

bool isPythonFileName(const QString &name)
{
    return name.endsWith(QLatin1String(".py"), Qt::CaseInsensitive);
}

namespace {

// The filters of the panel's model: no hidden entries, no broken links.
constexpr QDir::Filters kListing = QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot;

void collect(const QString &folder, QSet<QString> *visited, QStringList *files,
             QStringList *folders)
{
    if (folders)
        folders->append(folder);
    // Sorted, so the first of two ways into one folder is the same on every run.
    QFileInfoList entries = QDir(folder).entryInfoList(kListing, QDir::Unsorted);
    std::sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.fileName() < b.fileName();
    });
    // A folder given as "dir/" or "/" already ends in the separator.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QFileInfo &info : entries) {
        const QString path = prefix + info.fileName();
        if (!info.isDir()) {
            if (isPythonFileName(info.fileName()))
                files->append(path);
            continue;
        }
        if (isSkippedProjectFolder(path, info.fileName()))
            continue;
        // The real folder decides whether it was seen; a link is entered only once.
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || visited->contains(real))
            continue;
        visited->insert(real);
        collect(path, visited, files, folders);
    }
}

}  // namespace

QStringList projectPythonFiles(const QString &root, QStringList *folders)
{
    QStringList files;
    const QFileInfo info(root);
    if (!info.isDir())
        return files;
    QSet<QString> visited{info.canonicalFilePath()};
    collect(root, &visited, &files, folders);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace analysis
