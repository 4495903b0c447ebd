#include "line_diff.h"

#include <git2.h>

#include <mutex>

namespace analysis {

bool LineHunk::operator==(const LineHunk &other) const
{
    return kind == other.kind && oldStart == other.oldStart && oldCount == other.oldCount
           && newStart == other.newStart && newCount == other.newCount;
}

namespace {

// libgit2 is set up once for the process and left set up: every diff needs it, and
// shutting it down only to set it up again on the next keystroke would be waste.
void initLibgit2()
{
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

int collectHunk(const git_diff_delta *, const git_diff_hunk *hunk, void *payload)
{
    auto *hunks = static_cast<std::vector<LineHunk> *>(payload);
    LineHunk h;
    h.oldCount = hunk->old_lines;
    h.newCount = hunk->new_lines;
    // An empty side's start names the line the run comes after; ours the one it stands
    // before.
    h.oldStart = hunk->old_start + (h.oldCount == 0 ? 1 : 0);
    h.newStart = hunk->new_start + (h.newCount == 0 ? 1 : 0);
    h.kind = h.oldCount == 0   ? LineChangeKind::Added
             : h.newCount == 0 ? LineChangeKind::Removed
                               : LineChangeKind::Changed;
    hunks->push_back(h);
    return 0;
}

}  // namespace

LineDiff diffLines(QByteArray oldUtf8, QByteArray newUtf8)
{
    initLibgit2();
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 0;
    options.interhunk_lines = 0;
    // A text is never taken for binary (a NUL in it is still a line to compare).
    options.flags |= GIT_DIFF_PATIENCE | GIT_DIFF_FORCE_TEXT;

    // With an LF after each text, every line (the one after the last LF too) ends in LF,
    // so a missing final LF shows as an empty line rather than a changed last line.
    oldUtf8.append('\n');
    newUtf8.append('\n');

    LineDiff diff;
    const int status = git_diff_buffers(oldUtf8.constData(), static_cast<size_t>(oldUtf8.size()),
                                        nullptr, newUtf8.constData(),
                                        static_cast<size_t>(newUtf8.size()), nullptr, &options,
                                        nullptr, nullptr, collectHunk, nullptr, &diff.hunks);
    if (status < 0) {
        const git_error *error = git_error_last();
        diff.hunks.clear();
        diff.error = error && error->message ? QString::fromUtf8(error->message)
                                             : QStringLiteral("line difference failed");
    }
    return diff;
}

LineDiff diffLines(const QString &oldText, const QString &newText)
{
    return diffLines(oldText.toUtf8(), newText.toUtf8());
}

}  // namespace analysis
