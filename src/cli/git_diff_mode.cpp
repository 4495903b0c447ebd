/*
 * Compares the Python files that differ between two git revisions, or between a revision and the
 * work tree, and writes their structural changes. runGitDiff parses the arguments, opens the
 * repository, resolves the paths and gets the changed files; writeFileDiffs then has
 * compareChangedFiles diff them in parallel and match definitions across files before the first
 * line is written. VersionOutlines is an optional cache of outlines shared by the worker threads,
 * which runGitDiff does without. Output follows the order of the changed files, and the status
 * returned is the worst one met.
 */
#include "git_diff_mode.h"

#include "diff_mode.h"
#include "report.h"

#include "compare/git_versions.h"
#include "compare/outline_pieces.h"
#include "compare/structure_diff.h"
#include "index/ordered_parallel.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <cstring>
#include <unistd.h>

namespace cli {

namespace {

const char kGitDiffUsage[] =
    "usage: nuvrel-outline --git-diff [--json] [--scopes] [--jobs N] REV [REV2] [-- PATH...]\n";

int usageError(const char *problem, const char *argument = "")
{
    std::fprintf(stderr, "nuvrel-outline: %s%s\n%s", problem, argument, kGitDiffUsage);
    return ExitFailure;
}

int failure(const QString &problem)
{
    std::fprintf(stderr, "nuvrel-outline: %s\n", problem.toLocal8Bit().constData());
    return ExitFailure;
}

// One file compared: its difference, or nothing when its texts turned out equal (the bytes
// differed only in line ends or a byte-order mark). The outlines stay while the difference
// has removed or added definitions that may pair with another file's.
struct FileResult {
    // When set, diff stays empty and the file is left out of the output altogether.
    bool sameText = false;
    analysis::StructureDiff diff;
    // Set together with newer or not at all; compareChangedFiles tests this one pointer to decide
    // whether the file takes part in pairing.
    std::shared_ptr<const analysis::StructureOutline> older;
    std::shared_ptr<const analysis::StructureOutline> newer;
};

// One side is enough: if a.py only loses f and b.py only gains it, neither diff has both a removal
// and an addition, yet the two belong together. Kinds that do not pair on their own are passed
// over.
bool mayPairAcross(const analysis::StructureDiff &diff)
{
    bool removed = false;
    bool added = false;
    for (const analysis::StructuralChange &change : diff.changes) {
        if (!analysis::pairsOnItsOwn(change.kind))
            continue;
        removed = removed || change.change == analysis::ChangeKind::Removed;
        added = added || change.change == analysis::ChangeKind::Added;
    }
    return removed || added;
}

FileResult compareFile(analysis::GitRepository &repository, const analysis::GitChangedFile &file,
                       analysis::Filing filing, VersionOutlines *versions)
{
    FileResult result;
    const analysis::TextReadResult older = repository.readSide(file.older);
    const analysis::TextReadResult newer = repository.readSide(file.newer);
    // Equal texts end the work before any outline is made. Two unreadable sides do not count as
    // equal, so their errors still reach the diff.
    if (older.text && newer.text && *older.text == *newer.text) {
        result.sameText = true;
        return result;
    }
    auto outlineOf = [&](const analysis::GitFileSide &side, const analysis::TextReadResult &read) {
        // With a cache the outline may be shared with other comparisons, so it is held as pointer
        // to const; without one it belongs to this comparison alone.
        return versions ? versions->of(side, read, filing)
                        : std::make_shared<const analysis::StructureOutline>(
                              outlineOfRead(read, filing));
    };
    std::shared_ptr<const analysis::StructureOutline> oldOutline = outlineOf(file.older, older);
    std::shared_ptr<const analysis::StructureOutline> newOutline = outlineOf(file.newer, newer);
    result.diff = analysis::diffStructure(*oldOutline, *newOutline);
    if (result.diff.ok() && mayPairAcross(result.diff)) {
        result.older = std::move(oldOutline);
        result.newer = std::move(newOutline);
    }
    return result;
}

// A side's name as the JSON object and the trouble lines give it: "REV:PATH", or PATH
// alone for the work tree. A file that does not exist on a side is named by its other path.
QByteArray sideName(const std::optional<QByteArray> &revision, const analysis::GitFileSide &side,
                    const analysis::GitFileSide &other)
{
    // For a file added since HEAD the old side does not exist, so it is named by the new path, as
    // in "HEAD:new.py".
    const QByteArray &path = side.exists() ? side.path : other.path;
    return revision ? *revision + ':' + path : path;
}

}  // namespace

// The outer mutex guards both maps, and a Path's mutex guards that path's outliner. They are taken
// one after the other, not nested, so outlining one file does not block lookups for others.
// Entries are shared pointers so that a thread can go on using one after the map has been cleared.
struct VersionOutlines::Data {
    struct Path {
        std::mutex mutex;
        analysis::PiecewiseOutliner pieces;
    };
    std::mutex mutex;
    QHash<QByteArray, std::shared_ptr<const analysis::StructureOutline>> byBlob;
    QHash<QByteArray, std::shared_ptr<Path>> byPath;
};

VersionOutlines::VersionOutlines() : data_(std::make_unique<Data>()) {}

// Defined after Data because destroying data_ needs the complete type.
VersionOutlines::~VersionOutlines() = default;

// Looks up an outline without making one. The result is null when the side has no blob id or its
// outline is not in the cache, so a caller must be ready to compute it.
std::shared_ptr<const analysis::StructureOutline>
VersionOutlines::kept(const analysis::GitFileSide &side, analysis::Filing filing)
{
    if (side.blobId.isEmpty())
        return nullptr;
    // One blob has a different outline for each filing, so the filing is part of the key: blob
    // "12ab" is kept as "12abn" by nesting and "12abd" by depth. The key in of() must be built the
    // same way.
    const QByteArray key = side.blobId + (filing == analysis::Filing::ByNesting ? "n" : "d");
    std::lock_guard<std::mutex> lock(data_->mutex);
    return data_->byBlob.value(key);
}

// Returns the kept outline of the blob or makes and keeps a new one. The outline is made outside
// the outer lock, so two threads may both miss and outline the same blob; the later insert then
// replaces the earlier, and both callers hold a valid result.
std::shared_ptr<const analysis::StructureOutline>
VersionOutlines::of(const analysis::GitFileSide &side, const analysis::TextReadResult &read,
                    analysis::Filing filing)
{
    // The versions of a walk are mostly wanted again by the next commit: a few hundred
    // kept are plenty, and dropping them all now and then keeps the memory bounded.
    constexpr int kKept = 256;
    const QByteArray key = side.blobId + (filing == analysis::Filing::ByNesting ? "n" : "d");
    std::shared_ptr<Data::Path> path;
    {
        std::lock_guard<std::mutex> lock(data_->mutex);
        if (!side.blobId.isEmpty()) {
            const auto found = data_->byBlob.constFind(key);
            if (found != data_->byBlob.constEnd())
                return *found;
        }
        // Without text or an existing file there is nothing to outline piece by piece;
        // outlineOfRead handles these below and turns a failed read into a Read error.
        if (!read.text || !side.exists())
            path = nullptr;
        else {
            std::shared_ptr<Data::Path> &kept = data_->byPath[side.path];
            if (!kept)
                kept = std::make_shared<Data::Path>();
            // The pointer is copied before the map may be cleared, because kept refers into the
            // map and clear() would leave it dangling. The 257th path empties the map, itself
            // included, but this call goes on with its copy.
            path = kept;
            if (data_->byPath.size() > kKept)
                data_->byPath.clear();
        }
    }
    std::shared_ptr<const analysis::StructureOutline> outline;
    if (path) {
        // Threads outlining versions of the same path take turns here, since they share one
        // outliner; different paths run side by side.
        std::lock_guard<std::mutex> lock(path->mutex);
        outline = std::make_shared<const analysis::StructureOutline>(
            path->pieces.outline(*read.text, filing));
    } else {
        outline = std::make_shared<const analysis::StructureOutline>(outlineOfRead(read, filing));
    }
    if (!side.blobId.isEmpty()) {
        std::lock_guard<std::mutex> lock(data_->mutex);
        // Cleared before the insert, unlike the path map, so the new outline stays: with 256 kept,
        // the next one leaves the map holding just itself.
        if (data_->byBlob.size() >= kKept)
            data_->byBlob.clear();
        data_->byBlob.insert(key, outline);
    }
    return outline;
}

std::vector<ComparedFile> compareChangedFiles(analysis::GitRepository &repository,
                                              const std::vector<analysis::GitChangedFile> &files,
                                              analysis::Filing filing, int jobs,
                                              VersionOutlines *versions)
{
    // A definition can move from one file to a later or an earlier one: every file is
    // compared before any is written.
    std::vector<FileResult> results(files.size());
    analysis::orderedParallel<FileResult>(
        int(files.size()), analysis::jobCount(jobs),
        [&](int i) { return compareFile(repository, files[size_t(i)], filing, versions); },
        [&](int i, FileResult result) { results[size_t(i)] = std::move(result); });

    std::vector<analysis::FileStructureDiff> pairing;
    for (size_t i = 0; i < files.size(); ++i) {
        FileResult &result = results[i];
        // No outline was held back: the texts were equal, a side was in trouble, or nothing was
        // removed or added that could pair.
        if (!result.older)
            continue;
        const analysis::GitChangedFile &file = files[i];
        // These are plain pointers into results, which must not be resized or reset until pairing
        // is over. The diff is passed by non-const pointer so that pairing can rewrite its changes
        // in place.
        pairing.push_back({file.older.exists() ? file.older.path : file.path(),
                           result.older.get(), result.newer.get(), &result.diff});
    }
    // A single file has no other file to exchange definitions with.
    if (pairing.size() > 1)
        analysis::pairAcrossFiles(pairing);

    std::vector<ComparedFile> compared(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        compared[i].sameText = results[i].sameText;
        compared[i].diff = std::move(results[i].diff);
        // Lets go of the outlines, which are no longer needed once the pairing is done; any also
        // held by the cache live on there.
        results[i] = FileResult();
    }
    return compared;
}

int writeFileDiffs(analysis::GitRepository &repository,
                   const std::vector<analysis::GitChangedFile> &files,
                   const std::optional<QByteArray> &oldRevision,
                   const std::optional<QByteArray> &newRevision, analysis::Filing filing,
                   bool json, bool scopes, int jobs, Output &out, VersionOutlines *versions)
{
    std::vector<ComparedFile> compared =
        compareChangedFiles(repository, files, filing, jobs, versions);
    int status = ExitNoChange;
    // A failed write ends the loop, as later output could not arrive either.
    for (size_t i = 0; i < files.size() && !out.failed(); ++i) {
        if (compared[i].sameText)
            continue;
        const analysis::GitChangedFile &file = files[i];
        // Each side is passed with its opposite as the fallback for a missing path. The names
        // serve the JSON object and trouble lines, while the prefix marks text lines with the file
        // they belong to.
        const int fileStatus =
            writeDiff(sideName(oldRevision, file.older, file.newer),
                      sideName(newRevision, file.newer, file.older), compared[i].diff, json,
                      out, shownName(file.path()) + ": ", scopes);
        status = worseStatus(status, fileStatus);
        out.endFile();
        // The diff has been written, so its memory is released before the next file.
        compared[i].diff = analysis::StructureDiff();
    }
    return status;
}

std::optional<analysis::GitPathspec> pathspecOf(analysis::GitRepository &repository,
                                                const QByteArray &here,
                                                const QList<QByteArray> &paths,
                                                QString *error)
{
    // PATHs name files from the current folder, as git's do, unless their magic says
    // otherwise. A bare repository has no folder to be in: its paths are from the top.
    const QByteArray top = repository.workTree();
    // Three cases: empty for a bare repository, the current folder's path within the work tree, or
    // no value when the folder lies outside it. The lambda tests the last case to resolve paths
    // from the top instead.
    const std::optional<QByteArray> prefix =
        top.isEmpty() ? std::optional<QByteArray>(QByteArray())
                      : repository.pathInWorkTree(QByteArray(), here);
    return analysis::GitPathspec::parse(
        paths, prefix.value_or(QByteArray()),
        [&](const QByteArray &path) -> std::optional<QByteArray> {
            if (top.isEmpty())
                return path;
            // From a folder outside the work tree, paths are from its top, as in git.
            return repository.pathInWorkTree(path, prefix ? here : top);
        },
        error);
}

QByteArray currentFolder()
{
    // With a null buffer getcwd allocates one of the needed size, which has to be freed here. On
    // failure it returns null, "." stands in, and free(nullptr) does nothing.
    char *folder = ::getcwd(nullptr, 0);
    const QByteArray bytes(folder ? folder : ".");
    std::free(folder);
    return bytes;
}

bool wantsGitDiff(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--git-diff") == 0)
            return true;
    }
    return false;
}

int runGitDiff(int argc, char *argv[], std::FILE *stream)
{
    bool json = false;
    bool scopes = false;
    int jobs = 0;  // the cores
    QList<QByteArray> revisions;
    QList<QByteArray> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // What comes before "--" is a revision and what follows is a path, so in "HEAD a.py" the
        // file name is taken for a second revision.
        if (optionsEnded) {
            paths << QByteArray(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (arg[0] != '-' || arg[1] == '\0') {
            revisions << QByteArray(arg);
        } else if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--scopes") == 0) {
            scopes = true;
        } else if (std::strcmp(arg, "--jobs") == 0) {
            // Steps over the value so that the loop does not read it as a revision. When "--jobs"
            // is the last argument, parseJobs gets an empty string.
            const QByteArray problem = parseJobs(i + 1 < argc ? argv[++i] : "", &jobs);
            if (!problem.isEmpty())
                return usageError(problem.constData());
        } else if (std::strcmp(arg, "--git-diff") != 0) {
            return usageError(arg, " does not go with --git-diff");
        }
    }
    if (revisions.isEmpty() || revisions.size() > 2)
        return usageError("--git-diff compares one or two revisions");
    const QByteArray &oldRevision = revisions[0];
    // No value stands for the work tree, which is what a single revision is compared with.
    const std::optional<QByteArray> newRevision =
        revisions.size() == 2 ? std::optional<QByteArray>(revisions[1]) : std::nullopt;

    const QByteArray here = currentFolder();
    QString error;
    const std::unique_ptr<analysis::GitRepository> repository =
        analysis::GitRepository::open(here, &error);
    if (!repository)
        return failure(error);

    const std::optional<analysis::GitPathspec> pathspec =
        pathspecOf(*repository, here, paths, &error);
    if (!pathspec)
        return failure(error);

    const std::optional<std::vector<analysis::GitChangedFile>> files =
        repository->changedPythonFiles(oldRevision, newRevision, *pathspec, &error);
    // No value means git could not answer. An empty list is a valid answer: nothing is written and
    // the status starts and stays at ExitNoChange.
    if (!files)
        return failure(error);

    const analysis::Filing filing =
        scopes ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    Output out(stream);
    const int status = writeFileDiffs(*repository, *files, std::optional<QByteArray>(oldRevision),
                                      newRevision, filing, json, scopes, jobs, out);
    return finishRun(out, status);
}

}  // namespace cli
