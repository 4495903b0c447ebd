#include "git_diff_mode.h"

#include "diff_mode.h"
#include "report.h"

#include "compare/git_versions.h"
#include "compare/structure_diff.h"
#include "index/ordered_parallel.h"

#include <atomic>
#include <cstdlib>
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
// differed only in line ends or a byte-order mark).
struct FileResult {
    bool sameText = false;
    analysis::StructureDiff diff;
};

FileResult compareFile(analysis::GitRepository &repository, const analysis::GitChangedFile &file,
                       analysis::Filing filing)
{
    FileResult result;
    const analysis::TextReadResult older = repository.readSide(file.older);
    const analysis::TextReadResult newer = repository.readSide(file.newer);
    if (older.text && newer.text && *older.text == *newer.text) {
        result.sameText = true;
        return result;
    }
    result.diff =
        analysis::diffStructure(outlineOfRead(older, filing), outlineOfRead(newer, filing));
    return result;
}

// A side's name as the JSON object and the trouble lines give it: "REV:PATH", or PATH
// alone for the work tree. A file that does not exist on a side is named by its other path.
QByteArray sideName(const std::optional<QByteArray> &revision, const analysis::GitFileSide &side,
                    const analysis::GitFileSide &other)
{
    const QByteArray &path = side.exists() ? side.path : other.path;
    return revision ? *revision + ':' + path : path;
}

QByteArray currentFolder()
{
    char *folder = ::getcwd(nullptr, 0);
    const QByteArray bytes(folder ? folder : ".");
    std::free(folder);
    return bytes;
}

}  // namespace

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
    const std::optional<QByteArray> newRevision =
        revisions.size() == 2 ? std::optional<QByteArray>(revisions[1]) : std::nullopt;

    const QByteArray here = currentFolder();
    QString error;
    const std::unique_ptr<analysis::GitRepository> repository =
        analysis::GitRepository::open(here, &error);
    if (!repository)
        return failure(error);

    // PATHs name files from the current folder, as git's do, unless their magic says
    // otherwise. A bare repository has no folder to be in: its paths are from the top.
    const QByteArray top = repository->workTree();
    const std::optional<QByteArray> prefix =
        top.isEmpty() ? std::optional<QByteArray>(QByteArray())
                      : repository->pathInWorkTree(QByteArray(), here);
    const std::optional<analysis::GitPathspec> pathspec = analysis::GitPathspec::parse(
        paths, prefix.value_or(QByteArray()),
        [&](const QByteArray &path) -> std::optional<QByteArray> {
            if (top.isEmpty())
                return path;
            // From a folder outside the work tree, paths are from its top, as in git.
            return repository->pathInWorkTree(path, prefix ? here : top);
        },
        &error);
    if (!pathspec)
        return failure(error);

    const std::optional<std::vector<analysis::GitChangedFile>> files =
        repository->changedPythonFiles(oldRevision, newRevision, *pathspec, &error);
    if (!files)
        return failure(error);

    const analysis::Filing filing =
        scopes ? analysis::Filing::ByNesting : analysis::Filing::ByDepth;
    Output out(stream);
    int status = ExitNoChange;
    std::atomic<bool> stopped{false};  // a write failed: the files still to come are skipped
    analysis::orderedParallel<FileResult>(
        int(files->size()), analysis::jobCount(jobs),
        [&](int i) {
            return stopped.load() ? FileResult()
                                  : compareFile(*repository, (*files)[size_t(i)], filing);
        },
        [&](int i, FileResult result) {
            const analysis::GitChangedFile &file = (*files)[size_t(i)];
            if (out.failed() || result.sameText)
                return;
            const int fileStatus =
                writeDiff(sideName(oldRevision, file.older, file.newer),
                          sideName(newRevision, file.newer, file.older), result.diff, json,
                          out, shownName(file.path()) + ": ", scopes);
            status = worseStatus(status, fileStatus);
            out.endFile();
            if (out.failed())
                stopped = true;
        });
    return finishRun(out, status);
}

}  // namespace cli
