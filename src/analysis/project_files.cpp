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

// `real` is the folder's canonical path.
void collect(const QString &folder, const QString &real, QSet<QString> *visited,
             QStringList *files, QStringList *folders)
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
    const QString realPrefix = real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/');
    for (const QFileInfo &info : entries) {
        const QString path = prefix + info.fileName();
        if (!info.isDir()) {
            if (isPythonFileName(info.fileName()))
                files->append(path);
            continue;
        }
        if (isSkippedProjectFolder(path, info.fileName()))
            continue;
        // The real folder decides whether it was seen; a link is entered only once. A folder
        // that is no link is where its parent really is: no need to resolve its path.
        const QString childReal = info.isSymLink() || real.isEmpty()
                                      ? info.canonicalFilePath()
                                      : realPrefix + info.fileName();
        if (childReal.isEmpty() || visited->contains(childReal))
            continue;
        visited->insert(childReal);
        collect(path, childReal, visited, files, folders);
    }
}

}  // namespace

QStringList projectPythonFiles(const QString &root, QStringList *folders)
{
    QStringList files;
    const QFileInfo info(root);
    if (!info.isDir())
        return files;
    const QString real = info.canonicalFilePath();
    QSet<QString> visited{real};
    collect(root, real, &visited, &files, folders);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace analysis
