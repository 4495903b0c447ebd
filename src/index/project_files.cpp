#include "project_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <vector>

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

enum class EntryType { Other, File, Folder };

// What a folder entry is once links are followed: a folder or a regular file. FIFOs,
// sockets, devices, links to them and broken links are left out: nothing that could hold
// a reader back is ever opened.
EntryType entryType(int dirFd, const dirent &entry, bool *isLink)
{
    auto typeOf = [](mode_t mode, bool) {
        if (S_ISDIR(mode))
            return EntryType::Folder;
        return S_ISREG(mode) ? EntryType::File : EntryType::Other;
    };
    *isLink = entry.d_type == DT_LNK;
    if (entry.d_type == DT_DIR)
        return EntryType::Folder;
    if (entry.d_type == DT_REG)
        return EntryType::File;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return EntryType::Other;
    struct stat info;
    if (entry.d_type == DT_UNKNOWN) {
        if (fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryType::Other;
        *isLink = S_ISLNK(info.st_mode);
        if (!*isLink)
            return typeOf(info.st_mode, false);
    }
    if (fstatat(dirFd, entry.d_name, &info, 0) != 0)
        return EntryType::Other;
    return typeOf(info.st_mode, true);
}

// Opens a folder for listing. A path longer than the system takes whole (PATH_MAX) is
// opened a part at a time, each part relative to the one before, so that a project nested
// that deep is still walked: its files are listed, and reading them by their path then
// fails with the reason ("File name too long"), which counts them as unreadable rather
// than passing them over without a word.
DIR *openFolder(const QByteArray &path)
{
    if (DIR *dir = opendir(path.constData()))
        return dir;
    if (errno != ENAMETOOLONG)
        return nullptr;
    int fd = AT_FDCWD;
    int from = 0;
    while (from < path.size()) {
        // As much as fits at once, cut after a separator.
        int to = path.size();
        if (to - from >= PATH_MAX) {
            to = path.lastIndexOf('/', from + PATH_MAX - 2) + 1;
            if (to <= from)
                break;
        }
        const QByteArray part = path.mid(from, to - from);
        const int next = openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd != AT_FDCWD)
            close(fd);
        fd = next;
        if (fd < 0)
            return nullptr;
        from = to;
    }
    if (fd == AT_FDCWD)
        return nullptr;
    DIR *dir = fdopendir(fd);
    if (!dir)
        close(fd);
    return dir;
}

struct Entry {
    QString name;
    EntryType type;
    bool isLink;
};

// The visible entries of a folder: no hidden ones, none whose name does not survive the
// round trip through the file name encoding (Qt's listing passes those over too: such a
// file could not be opened by the name it would get). Read straight from the directory,
// the types from the listing itself: a stat only for links, a QFileInfo per entry costs
// three times the whole walk.
std::vector<Entry> listFolder(const QString &folder)
{
    std::vector<Entry> entries;
    DIR *dir = openFolder(QFile::encodeName(folder));
    if (!dir)
        return entries;
    const int dirFd = dirfd(dir);
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;  // hidden, and "." and ".."
        bool isLink = false;
        const EntryType type = entryType(dirFd, *entry, &isLink);
        if (type == EntryType::Other)
            continue;
        const QByteArray raw(entry->d_name);
        QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            continue;
        entries.push_back({std::move(name), type, isLink});
    }
    closedir(dir);
    return entries;
}

// Whether `real`, a canonical path, is the project folder `root` or lies below it.
bool isInside(const QString &real, const QString &root)
{
    if (!real.startsWith(root))
        return false;
    return real.size() == root.size() || root.endsWith(QLatin1Char('/'))
           || real.at(root.size()) == QLatin1Char('/');
}

// The system's own trees: processes (each with a link to the whole file system), kernel
// objects and devices hold no project, and walking them never ends well.
bool isSystemFolder(const QString &real)
{
    for (const QLatin1String top : {QLatin1String("/proc"), QLatin1String("/sys"),
                                    QLatin1String("/dev")}) {
        if (isInside(real, top))
            return true;
    }
    return false;
}

struct Walk {
    QString root;  // the project folder's canonical path
    QSet<QString> visited;
    QStringList *files;
    QStringList *folders;
    const std::function<bool()> &stopped;
};

// `real` is the folder's canonical path.
void collect(const QString &folder, const QString &real, Walk *walk)
{
    if (walk->stopped && walk->stopped())
        return;
    if (walk->folders)
        walk->folders->append(folder);
    // Sorted, so the first of two ways into one folder is the same on every run.
    std::vector<Entry> entries = listFolder(folder);
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    // A folder given as "dir/" or "/" already ends in the separator.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QString realPrefix = real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/');
    for (const Entry &entry : entries) {
        const QString path = prefix + entry.name;
        // A link is followed only to a place inside the project: one to "/" or to another
        // project would bring in files the user never loaded.
        const QString linkReal = entry.isLink ? QFileInfo(path).canonicalFilePath() : QString();
        if (entry.isLink && (linkReal.isEmpty() || !isInside(linkReal, walk->root)))
            continue;
        if (entry.type == EntryType::File) {
            if (isPythonFileName(entry.name))
                walk->files->append(path);
            continue;
        }
        if (isSkippedProjectFolder(path, entry.name))
            continue;
        // The real folder decides whether it was seen; a link is entered only once. A folder
        // that is no link is where its parent really is: no need to resolve its path.
        const QString childReal = entry.isLink ? linkReal
                                  : real.isEmpty() ? QFileInfo(path).canonicalFilePath()
                                                   : realPrefix + entry.name;
        if (childReal.isEmpty() || isSystemFolder(childReal) || walk->visited.contains(childReal))
            continue;
        walk->visited.insert(childReal);
        collect(path, childReal, walk);
    }
}

}  // namespace

QStringList projectPythonFiles(const QString &root, QStringList *folders,
                               const std::function<bool()> &stopped)
{
    QStringList files;
    const QFileInfo info(root);
    if (!info.isDir())
        return files;
    const QString real = info.canonicalFilePath();
    Walk walk{real, {real}, &files, folders, stopped};
    collect(root, real, &walk);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace analysis
