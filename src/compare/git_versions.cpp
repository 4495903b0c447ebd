#include "git_versions.h"

#include "git_library.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace analysis {

namespace {

// The library, past the entry points (opening a repository), which load it or say why not.
const GitLibrary &git()
{
    return loadedGitLibrary();
}

// libgit2's objects, each freed by its own function.
template <typename T, void (*GitLibrary::*free)(T *)>
struct GitFree {
    void operator()(T *object) const { (git().*free)(object); }
};
template <typename T, void (*GitLibrary::*free)(T *)>
using GitPtr = std::unique_ptr<T, GitFree<T, free>>;

using RepositoryPtr = GitPtr<git_repository, &GitLibrary::repository_free>;
using ObjectPtr = GitPtr<git_object, &GitLibrary::object_free>;
using TreePtr = GitPtr<git_tree, &GitLibrary::tree_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, &GitLibrary::tree_entry_free>;
using BlobPtr = GitPtr<git_blob, &GitLibrary::blob_free>;
using DiffPtr = GitPtr<git_diff, &GitLibrary::diff_free>;
using CommitPtr = GitPtr<git_commit, &GitLibrary::commit_free>;
using RevwalkPtr = GitPtr<git_revwalk, &GitLibrary::revwalk_free>;
using OdbPtr = GitPtr<git_odb, &GitLibrary::odb_free>;
using ConfigPtr = GitPtr<git_config, &GitLibrary::config_free>;
using IndexPtr = GitPtr<git_index, &GitLibrary::index_free>;

// The message of the last libgit2 call that failed on this thread.
QString lastGitError()
{
    // Before 1.8 there may be no error to give; from 1.8 on there always is one.
    const git_error *error = git().error_last();
    if (!error || !error->message || !*error->message)
        return QStringLiteral("unknown error");
    return QString::fromUtf8(error->message);
}

// Git's reading of a boolean environment variable, unset being false.
bool environmentFlag(const char *name)
{
    const QByteArray value = qgetenv(name).toLower();
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

// `path` from the folder `base` unless it is absolute.
QByteArray fromFolder(const QByteArray &path, const QByteArray &base)
{
    return path.startsWith('/') ? path : base + '/' + path;
}

// The repository at `path` (with `flags`, searched upwards unless they say not to, stopping
// at $GIT_CEILING_DIRECTORIES). On failure `code` is libgit2's, or GIT_EOWNER with `owned`
// set to the repository's folder when only its owner was in the way: libgit2 1.5 gives
// GIT_ENOTFOUND then, as if there were no repository. `anyOwner`: the repository is opened
// whoever owns it, as git opens one that $GIT_DIR names. The library must have been loaded.
RepositoryPtr openRepository(const QByteArray &path, unsigned flags, int *code,
                             QByteArray *owned = nullptr, bool anyOwner = false)
{
    // Whether owners are checked is one setting for the whole process: every repository
    // of this program is opened here, one at a time.
    static std::mutex opening;
    std::lock_guard<std::mutex> lock(opening);
    const char *ceilings = std::getenv("GIT_CEILING_DIRECTORIES");
    git_repository *repository = nullptr;
    *code = git().repository_open_ext(&repository, path.constData(), flags, ceilings);
    if (*code == 0)
        return RepositoryPtr(repository);
    int checking = 0;
    if ((*code != GIT_ENOTFOUND && *code != GIT_EOWNER)
        || git().libgit2_opts(GIT_OPT_GET_OWNER_VALIDATION, &checking) != 0 || !checking)
        return nullptr;
    // Found without the check: the owner alone was in the way.
    git().libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    const int unchecked =
        git().repository_open_ext(&repository, path.constData(), flags, ceilings);
    git().libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 1);
    if (unchecked != 0)
        return nullptr;
    RepositoryPtr found(repository);
    if (anyOwner) {
        *code = 0;
        return found;
    }
    *code = GIT_EOWNER;
    if (owned) {
        // Git names the top of the work tree, or a bare repository's own folder.
        const char *workdir = git().repository_workdir(found.get());
        *owned = workdir ? workdir : git().repository_path(found.get());
        if (owned->size() > 1 && owned->endsWith('/'))
            owned->chop(1);
    }
    return nullptr;
}

// Git's words for a repository that belongs to another user, and how to allow it.
QString dubiousOwnership(const QByteArray &folder)
{
    const QString shown = QFile::decodeName(folder);
    return QStringLiteral("detected dubious ownership in repository at '%1'\n"
                          "To add an exception for this directory, call:\n\n"
                          "\tgit config --global --add safe.directory %1")
        .arg(shown);
}

// The setting `name` of the repository's configuration; nothing when it is not set.
std::optional<QByteArray> configValue(git_repository *repository, const char *name)
{
    git_config *made = nullptr;
    if (git().repository_config_snapshot(&made, repository) != 0)
        return std::nullopt;
    const ConfigPtr config(made);
    const char *value = nullptr;
    if (git().config_get_string(&value, config.get(), name) != 0 || !value)
        return std::nullopt;
    return QByteArray(value);
}

// The repository as git finds it for a command run in `folder`, with git's environment:
// $GIT_DIR names it (no search), $GIT_WORK_TREE its work tree (without it, under $GIT_DIR,
// core.worktree or else the current folder, as in git), $GIT_INDEX_FILE its index,
// $GIT_OBJECT_DIRECTORY and $GIT_ALTERNATE_OBJECT_DIRECTORIES where its objects are (a hook
// receiving a push sees the new ones there), $GIT_DISCOVERY_ACROSS_FILESYSTEM whether the
// search crosses file systems. Null with `error` set when there is none or it is refused.
RepositoryPtr openAsGitDoes(const QByteArray &folder, QString *error)
{
    const QByteArray gitDir = qgetenv("GIT_DIR");
    const QByteArray workTree = qgetenv("GIT_WORK_TREE");
    int code = 0;
    QByteArray owned;
    RepositoryPtr repository;
    if (!gitDir.isEmpty()) {
        // Named, not found: git trusts it whoever owns it.
        repository = openRepository(
            fromFolder(gitDir, folder),
            GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_NO_DOTGIT, &code, &owned, true);
    } else {
        repository = openRepository(folder,
                                    environmentFlag("GIT_DISCOVERY_ACROSS_FILESYSTEM")
                                        ? GIT_REPOSITORY_OPEN_CROSS_FS
                                        : 0,
                                    &code, &owned);
    }
    if (!repository) {
        if (code == GIT_EOWNER && !owned.isEmpty())
            *error = dubiousOwnership(owned);
        else if (!gitDir.isEmpty() && code == GIT_ENOTFOUND)
            *error = QStringLiteral("not a git repository: '%1'").arg(QFile::decodeName(gitDir));
        else if (code == GIT_ENOTFOUND)
            *error = QStringLiteral("not in a Git repository (nor in a folder above it)");
        else
            *error = QStringLiteral("cannot open the Git repository: ") + lastGitError();
        return nullptr;
    }
    git_repository *opened = repository.get();
    std::optional<QByteArray> top;
    if (!workTree.isEmpty())
        top = fromFolder(workTree, folder);
    else if (!gitDir.isEmpty() && !git().repository_is_bare(opened)
             && !configValue(opened, "core.worktree"))
        top = folder;
    if (top && git().repository_set_workdir(opened, top->constData(), 0) != 0) {
        *error = QStringLiteral("cannot use %1 as the work tree: %2")
                     .arg(QFile::decodeName(*top), lastGitError());
        return nullptr;
    }
    const QByteArray indexFile = qgetenv("GIT_INDEX_FILE");
    if (!indexFile.isEmpty()) {
        git_index *made = nullptr;
        const QByteArray path = fromFolder(indexFile, folder);
        if (git().index_open(&made, path.constData()) != 0) {
            *error = QStringLiteral("cannot read the index %1: %2")
                         .arg(QFile::decodeName(path), lastGitError());
            return nullptr;
        }
        const IndexPtr index(made);
        git().repository_set_index(opened, index.get());
    }
    const QByteArray objects = qgetenv("GIT_OBJECT_DIRECTORY");
    if (!objects.isEmpty()) {
        git_odb *made = nullptr;
        const QByteArray path = fromFolder(objects, folder);
        if (git().odb_open(&made, path.constData()) != 0) {
            *error = QStringLiteral("cannot read the objects in %1: %2")
                         .arg(QFile::decodeName(path), lastGitError());
            return nullptr;
        }
        const OdbPtr database(made);
        git().repository_set_odb(opened, database.get());
    }
    const QByteArray alternates = qgetenv("GIT_ALTERNATE_OBJECT_DIRECTORIES");
    if (!alternates.isEmpty()) {
        git_odb *made = nullptr;
        if (git().repository_odb(&made, opened) != 0) {
            *error = QStringLiteral("cannot read the objects: ") + lastGitError();
            return nullptr;
        }
        const OdbPtr database(made);
        for (const QByteArray &alternate : alternates.split(':')) {
            if (!alternate.isEmpty()
                && git().odb_add_disk_alternate(database.get(),
                                                fromFolder(alternate, folder).constData())
                       != 0) {
                *error = QStringLiteral("cannot read the objects in %1: %2")
                             .arg(QFile::decodeName(alternate), lastGitError());
                return nullptr;
            }
        }
    }
    return repository;
}

// The tree a revision names (a commit's or a tag's tree, or a tree itself).
TreePtr treeOf(git_repository *repository, const QByteArray &revision, QString *error)
{
    git_object *named = nullptr;
    if (revision.contains('\0') || git().revparse_single(&named, repository, revision) != 0) {
        *error = QStringLiteral("unknown revision '%1'").arg(QString::fromUtf8(revision));
        return nullptr;
    }
    ObjectPtr object(named);
    git_object *peeled = nullptr;
    if (git().object_peel(&peeled, object.get(), GIT_OBJECT_TREE) != 0) {
        *error = QStringLiteral("revision '%1' names no tree: %2")
                     .arg(QString::fromUtf8(revision), lastGitError());
        return nullptr;
    }
    return TreePtr(reinterpret_cast<git_tree *>(peeled));
}

// The size in bytes of the stored object `id`, from its header alone (a loose object's
// first bytes, a packed one's entry): reading the object would bring it whole into memory,
// hundreds of megabytes for some. -1 when it cannot be told.
qint64 storedSize(git_repository *repository, const git_oid *id)
{
    git_odb *found = nullptr;
    if (git().repository_odb(&found, repository) != 0)
        return -1;
    const OdbPtr database(found);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git().odb_read_header(&size, &type, database.get(), id) != 0)
        return -1;
    return qint64(size);
}

bool isPythonFile(const git_diff_file &file)
{
    const bool regular = file.mode == GIT_FILEMODE_BLOB
                         || file.mode == GIT_FILEMODE_BLOB_EXECUTABLE;
    return regular && file.path && QByteArray(file.path).endsWith(".py");
}

QByteArray hexId(const git_oid &id)
{
    char hex[80];  // room for any id's hex, SHA-1 or SHA-256
    git().oid_tostr(hex, sizeof hex, &id);
    return QByteArray(hex);
}

// `path` split into its names, "." and empty names dropped and ".." taking the name before
// it away. False when ".." would climb above the start.
bool normalizedNames(const QByteArray &path, QList<QByteArray> *names)
{
    for (const QByteArray &name : path.split('/')) {
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (names->isEmpty())
                return false;
            names->removeLast();
            continue;
        }
        names->append(name);
    }
    return true;
}

}  // namespace

struct GitRepository::Handle {
    RepositoryPtr repository;
};

GitRepository::GitRepository(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

GitRepository::~GitRepository() = default;

std::unique_ptr<GitRepository> GitRepository::open(const QByteArray &folder, QString *error)
{
    if (!gitLibrary(error))
        return nullptr;
    RepositoryPtr repository = openAsGitDoes(folder, error);
    if (!repository)
        return nullptr;
    auto handle = std::make_unique<Handle>();
    handle->repository = std::move(repository);
    return std::unique_ptr<GitRepository>(new GitRepository(std::move(handle)));
}

QByteArray GitRepository::workTree() const
{
    const char *workdir = git().repository_workdir(handle_->repository.get());
    return workdir ? QByteArray(workdir) : QByteArray();
}

namespace {

// The Python files that differ from `oldTree` (none: the empty tree) to `newTree` (none:
// the work tree through the index).
std::optional<std::vector<GitChangedFile>> changedFiles(git_repository *repository,
                                                        git_tree *oldTree, git_tree *newTree,
                                                        const GitPathspec &pathspec,
                                                        QString *error);

}  // namespace

std::optional<std::vector<GitChangedFile>>
GitRepository::changedPythonFiles(const QByteArray &oldRevision,
                                  const std::optional<QByteArray> &newRevision,
                                  const GitPathspec &pathspec, QString *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    git_repository *repository = handle_->repository.get();
    const TreePtr oldTree = treeOf(repository, oldRevision, error);
    if (!oldTree)
        return std::nullopt;
    TreePtr newTree;
    if (newRevision) {
        newTree = treeOf(repository, *newRevision, error);
        if (!newTree)
            return std::nullopt;
    } else if (git().repository_is_bare(repository)) {
        *error = QStringLiteral("a bare repository has no work tree to compare with");
        return std::nullopt;
    }
    return changedFiles(repository, oldTree.get(), newTree.get(), pathspec, error);
}

namespace {

std::optional<std::vector<GitChangedFile>> changedFiles(git_repository *repository,
                                                        git_tree *oldTree, git_tree *newTree,
                                                        const GitPathspec &pathspec,
                                                        QString *error)
{
    git_diff_options options;
    git().diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    // Only which files differ is wanted, not their lines.
    options.flags |= GIT_DIFF_SKIP_BINARY_CHECK;
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
    // libgit2 walks only the folder every selected file lies in (a plain name, which its
    // own pathspec takes as git does), and each file it finds there is kept or left out by
    // git's rules before renames are looked for.
    QByteArray folder = pathspec.commonFolder();
    char *folderSpec[] = {folder.data()};
    if (!folder.isEmpty()) {
        options.pathspec.strings = folderSpec;
        options.pathspec.count = 1;
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    }
    if (!pathspec.selectsEverything()) {
        options.notify_cb = [](const git_diff *, const git_diff_delta *delta, const char *,
                               void *payload) {
            const char *path = delta->new_file.path ? delta->new_file.path
                                                    : delta->old_file.path;
            return static_cast<const GitPathspec *>(payload)->matches(path, std::strlen(path))
                       ? 0
                       : 1;
        };
        options.payload = const_cast<GitPathspec *>(&pathspec);
    }

    git_diff *made = nullptr;
    // The work tree through the index, as `git diff REV` sees it: a deletion staged and the
    // file put back is still a deletion.
    const int code = newTree ? git().diff_tree_to_tree(&made, repository, oldTree, newTree,
                                                     &options)
                             : git().diff_tree_to_workdir_with_index(&made, repository, oldTree,
                                                                   &options);
    DiffPtr diff(made);
    if (code != 0) {
        *error = QStringLiteral("cannot compare: ") + lastGitError();
        return std::nullopt;
    }
    git_diff_find_options similar;
    git().diff_find_options_init(&similar, GIT_DIFF_FIND_OPTIONS_VERSION);
    similar.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_DONT_IGNORE_WHITESPACE;
    similar.rename_limit = 1000;  // git's diff.renameLimit
    if (git().diff_find_similar(diff.get(), &similar) != 0) {
        *error = QStringLiteral("cannot find renamed files: ") + lastGitError();
        return std::nullopt;
    }

    std::vector<GitChangedFile> files;
    const size_t count = git().diff_num_deltas(diff.get());
    for (size_t i = 0; i < count; ++i) {
        const git_diff_delta *delta = git().diff_get_delta(diff.get(), i);
        GitChangedFile file;
        if (isPythonFile(delta->old_file)) {
            file.older.path = delta->old_file.path;
            file.older.blobId = hexId(delta->old_file.id);
        }
        if (isPythonFile(delta->new_file)) {
            file.newer.path = delta->new_file.path;
            if (newTree)
                file.newer.blobId = hexId(delta->new_file.id);
        }
        if (!file.older.exists() && !file.newer.exists())
            continue;
        // A change of the file's mode alone leaves its content as it was.
        if (newTree && file.older.path == file.newer.path
            && file.older.blobId == file.newer.blobId)
            continue;
        files.push_back(std::move(file));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const GitChangedFile &a, const GitChangedFile &b) {
                         return a.path() < b.path();
                     });
    return files;
}

std::optional<git_oid> oidOf(const QByteArray &hex)
{
    git_oid id;
    if (git().oid_fromstrn(&id, hex.constData(), size_t(hex.size())) != 0)
        return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::vector<GitCommit>>
GitRepository::commits(const QList<QByteArray> &revisions, int maxCount, bool firstParent,
                       QString *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    git_repository *repository = handle_->repository.get();
    git_revwalk *made = nullptr;
    if (git().revwalk_new(&made, repository) != 0) {
        *error = QStringLiteral("cannot walk the history: ") + lastGitError();
        return std::nullopt;
    }
    const RevwalkPtr walk(made);
    git().revwalk_sorting(walk.get(), GIT_SORT_TIME);
    if (firstParent)
        git().revwalk_simplify_first_parent(walk.get());

    auto unknown = [error](const QByteArray &revision) {
        *error = QStringLiteral("unknown revision '%1'").arg(QString::fromUtf8(revision));
        return std::nullopt;
    };
    // A revision peeled to its commit (a tag names one).
    auto commitOf = [&](git_object *object, git_oid *id) {
        git_object *peeled = nullptr;
        if (git().object_peel(&peeled, object, GIT_OBJECT_COMMIT) != 0)
            return false;
        *id = *git().object_id(peeled);
        git().object_free(peeled);
        return true;
    };
    QList<QByteArray> given = revisions;
    if (given.isEmpty())
        given << QByteArrayLiteral("HEAD");
    bool pushed = false;
    for (const QByteArray &revision : given) {
        if (revision.contains('\0'))
            return unknown(revision);
        const bool hidden = revision.startsWith('^');
        git_revspec spec;
        if (git().revparse(&spec, repository, (hidden ? revision.mid(1) : revision).constData())
            != 0)
            return unknown(revision);
        const ObjectPtr from(spec.from);
        const ObjectPtr to(spec.to);
        git_oid fromId;
        git_oid toId;
        if (!commitOf(from.get(), &fromId) || (to && !commitOf(to.get(), &toId)))
            return unknown(revision);
        if (!(spec.flags & GIT_REVSPEC_RANGE)) {
            if (hidden)
                git().revwalk_hide(walk.get(), &fromId);
            else
                pushed = git().revwalk_push(walk.get(), &fromId) == 0 || pushed;
            continue;
        }
        git().revwalk_push(walk.get(), &toId);
        pushed = true;
        if (spec.flags & GIT_REVSPEC_MERGE_BASE) {
            git().revwalk_push(walk.get(), &fromId);
            git_oid base;
            if (git().merge_base(&base, repository, &fromId, &toId) == 0)
                git().revwalk_hide(walk.get(), &base);
        } else {
            git().revwalk_hide(walk.get(), &fromId);
        }
    }
    std::vector<GitCommit> list;
    if (!pushed)
        return list;
    git_oid id;
    while ((maxCount < 0 || int(list.size()) < maxCount)
           && git().revwalk_next(&id, walk.get()) == 0) {
        git_commit *found = nullptr;
        if (git().commit_lookup(&found, repository, &id) != 0) {
            *error = QStringLiteral("cannot read commit %1: %2")
                         .arg(QString::fromLatin1(hexId(id)), lastGitError());
            return std::nullopt;
        }
        const CommitPtr commit(found);
        GitCommit entry;
        entry.id = hexId(id);
        const unsigned parents = git().commit_parentcount(commit.get());
        for (unsigned k = 0; k < parents; ++k)
            entry.parents << hexId(*git().commit_parent_id(commit.get(), k));
        const git_signature *author = git().commit_author(commit.get());
        entry.author = QString::fromUtf8(author->name);
        entry.time = qint64(author->when.time);
        entry.offsetMinutes = author->when.offset;
        const char *summary = git().commit_summary(commit.get());
        entry.summary = summary ? QString::fromUtf8(summary) : QString();
        list.push_back(std::move(entry));
    }
    return list;
}

std::optional<std::vector<GitChangedFile>>
GitRepository::changedPythonFiles(const GitCommit &commit, const GitPathspec &pathspec,
                                  QString *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    git_repository *repository = handle_->repository.get();
    auto treeOfCommit = [&](const QByteArray &hex) -> TreePtr {
        const std::optional<git_oid> id = oidOf(hex);
        git_commit *found = nullptr;
        if (!id || git().commit_lookup(&found, repository, &*id) != 0) {
            *error = QStringLiteral("cannot read commit %1: %2")
                         .arg(QString::fromLatin1(hex), lastGitError());
            return nullptr;
        }
        const CommitPtr owned(found);
        git_tree *tree = nullptr;
        if (git().commit_tree(&tree, owned.get()) != 0) {
            *error = QStringLiteral("cannot read the tree of %1: %2")
                         .arg(QString::fromLatin1(hex), lastGitError());
            return nullptr;
        }
        return TreePtr(tree);
    };
    const TreePtr newTree = treeOfCommit(commit.id);
    if (!newTree)
        return std::nullopt;
    TreePtr oldTree;
    if (!commit.parents.isEmpty()) {
        oldTree = treeOfCommit(commit.parents.first());
        if (!oldTree)
            return std::nullopt;
    }
    // A root commit against the empty tree: libgit2 takes no tree as that.
    return changedFiles(repository, oldTree.get(), newTree.get(), pathspec, error);
}

std::optional<GitFileSide> GitRepository::fileAt(const QByteArray &revision,
                                                 const QByteArray &path, QString *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const TreePtr tree = treeOf(handle_->repository.get(), revision, error);
    if (!tree)
        return std::nullopt;
    GitFileSide side;
    git_tree_entry *found = nullptr;
    if (git().tree_entry_bypath(&found, tree.get(), path.constData()) != 0)
        return side;
    const TreeEntryPtr entry(found);
    if (git().tree_entry_type(entry.get()) != GIT_OBJECT_BLOB)
        return side;
    side.path = path;
    side.blobId = hexId(*git().tree_entry_id(entry.get()));
    return side;
}

TextReadResult GitRepository::readSide(const GitFileSide &side)
{
    if (!side.exists()) {
        TextReadResult empty;
        empty.text.emplace();
        return empty;
    }
    if (side.blobId.isEmpty())
        return readNativeTextFile(workTree() + side.path);

    TextReadResult result;
    std::lock_guard<std::mutex> lock(mutex_);
    git_oid id;
    if (git().oid_fromstrn(&id, side.blobId.constData(), size_t(side.blobId.size())) != 0) {
        result.error = QStringLiteral("cannot read the stored version: ") + lastGitError();
        return result;
    }
    // A version above the limit is refused by its size, as a file is, before it is read.
    const qint64 size = storedSize(handle_->repository.get(), &id);
    if (size > kTextFileLimit)
        return textOf(nullptr, size);
    git_blob *found = nullptr;
    if (git().blob_lookup(&found, handle_->repository.get(), &id) != 0) {
        result.error = QStringLiteral("cannot read the stored version: ") + lastGitError();
        return result;
    }
    const BlobPtr blob(found);
    return textOf(static_cast<const char *>(git().blob_rawcontent(blob.get())),
                  qint64(git().blob_rawsize(blob.get())));
}

std::optional<QByteArray> GitRepository::pathInWorkTree(const QByteArray &path,
                                                        const QByteArray &base) const
{
    QList<QByteArray> top;
    QList<QByteArray> names;
    if (workTree().isEmpty() || !normalizedNames(workTree(), &top)
        || !normalizedNames(path.startsWith('/') ? path : base + '/' + path, &names)
        || names.size() < top.size() || !std::equal(top.begin(), top.end(), names.begin()))
        return std::nullopt;
    QByteArray inside;
    for (int i = top.size(); i < names.size(); ++i) {
        if (!inside.isEmpty())
            inside += '/';
        inside += names[i];
    }
    return inside;
}

// ---- The last commit's version of one file ---------------------------------------------

namespace {

// The blob HEAD holds at `path`, or why there is none.
struct HeadEntry {
    RepositoryPtr repository;
    TreeEntryPtr entry;
    QString problem;
};

// `folder` made absolute with its links resolved, as libgit2 gives the work tree; empty
// when it does not exist.
QByteArray resolvedFolder(const QByteArray &folder)
{
    char *resolved = ::realpath(folder.constData(), nullptr);
    const QByteArray bytes(resolved ? resolved : "");
    std::free(resolved);
    return bytes;
}

HeadEntry headEntryOf(const QByteArray &nativePath)
{
    HeadEntry head;
    const QString path = QFile::decodeName(nativePath);
    if (!gitLibrary(&head.problem))
        return head;
    // The folder with its links resolved; the file keeps its own name, which may be a link
    // that the repository tracks. All by bytes: a name that is not valid in the locale's
    // encoding does not survive a trip through QString.
    const int slash = nativePath.lastIndexOf('/');
    const QByteArray folder = resolvedFolder(
        slash < 0 ? QByteArray(".") : nativePath.left(std::max(slash, 1)));
    int code = 0;
    QByteArray owned;
    if (!folder.isEmpty())
        head.repository = openRepository(folder, 0, &code, &owned);
    const char *workdir =
        head.repository ? git().repository_workdir(head.repository.get()) : nullptr;
    if (!workdir) {
        if (code == GIT_EOWNER && !owned.isEmpty()) {
            head.problem = QStringLiteral("The Git repository of %1 belongs to another user: ")
                               .arg(path)
                           + dubiousOwnership(owned).replace(QStringLiteral("\n\n\t"),
                                                             QStringLiteral(" "))
                                 .replace(QLatin1Char('\n'), QStringLiteral(". "));
        } else {
            head.problem = code == 0 || code == GIT_ENOTFOUND
                               ? QStringLiteral("%1 does not lie in a Git work tree").arg(path)
                               : QStringLiteral("Cannot open the Git repository of %1: %2")
                                     .arg(path, lastGitError());
        }
        return head;
    }
    const QByteArray top(workdir);
    const QByteArray full =
        (folder.endsWith('/') ? folder : folder + '/') + nativePath.mid(slash + 1);
    if (!full.startsWith(top)) {
        head.problem = QStringLiteral("%1 does not lie in a Git work tree").arg(path);
        return head;
    }
    if (git().repository_head_unborn(head.repository.get()) == 1) {
        head.problem = QStringLiteral("The Git repository of %1 has no commit yet").arg(path);
        return head;
    }
    QString error;
    const TreePtr tree = treeOf(head.repository.get(), "HEAD", &error);
    git_tree_entry *entry = nullptr;
    if (!tree) {
        head.problem = QStringLiteral("Cannot read the last commit of %1: %2").arg(path, error);
    } else if (git().tree_entry_bypath(&entry, tree.get(), full.mid(top.size())) != 0) {
        head.problem = QStringLiteral("The last commit has no version of %1").arg(path);
    } else {
        head.entry.reset(entry);
        if (git().tree_entry_type(entry) != GIT_OBJECT_BLOB)
            head.problem = QStringLiteral("The last commit has no version of %1").arg(path);
    }
    return head;
}

}  // namespace

QString lastCommitProblem(const QByteArray &nativePath)
{
    return headEntryOf(nativePath).problem;
}

LastCommitVersion lastCommitVersion(const QByteArray &nativePath, qint64 maxBytes)
{
    LastCommitVersion version;
    const QString path = QFile::decodeName(nativePath);
    const HeadEntry head = headEntryOf(nativePath);
    if (!head.problem.isEmpty()) {
        version.problem = head.problem;
        return version;
    }
    const git_oid *id = git().tree_entry_id(head.entry.get());
    version.storedSize = storedSize(head.repository.get(), id);
    if (version.storedSize > maxBytes) {
        version.problem = QStringLiteral("The last commit's version of %1 is too large: %2 "
                                         "bytes")
                              .arg(path)
                              .arg(version.storedSize);
        return version;
    }
    git_blob *found = nullptr;
    if (git().blob_lookup(&found, head.repository.get(), id) != 0) {
        version.problem =
            QStringLiteral("Cannot read the last commit's version of %1: %2")
                .arg(path, lastGitError());
        return version;
    }
    const BlobPtr blob(found);
    TextReadResult read = textOf(static_cast<const char *>(git().blob_rawcontent(blob.get())),
                                 qint64(git().blob_rawsize(blob.get())));
    if (!read.text) {
        version.problem = QStringLiteral("Cannot read the last commit's version of %1: %2")
                              .arg(path, read.error);
        return version;
    }
    version.text = std::move(read.text);
    return version;
}

}  // namespace analysis
