#pragma once
// Git's pathspecs, read and matched as git reads and matches them (gitglossary(7),
// "pathspec"), for --git-diff's PATHs: plain paths and patterns, and the magic that scripts
// use, `:(top)` and `:/`, `:(exclude)`, `:!` and `:^`, `:(icase)`, `:(glob)`, `:(literal)`,
// with the environment's GIT_LITERAL_PATHSPECS, GIT_GLOB_PATHSPECS, GIT_NOGLOB_PATHSPECS
// and GIT_ICASE_PATHSPECS. libgit2's own pathspecs know none of the magic (and take a
// leading `!` as a negation where git takes a name), so the diff asks this for each file.
//
// Paths are bytes, '/'-separated, from the top of the work tree, as git stores them.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace analysis {

struct GitPattern;  // a wildmatch pattern, compiled

// One pathspec, its magic read and its path made relative to the top of the work tree.
struct GitPathspecItem {
    QByteArray match;       // the pattern from the top; empty: every path
    int literalLength = 0;  // its first bytes are compared as they are, never as a pattern
    bool exclude = false;
    bool icase = false;
    bool glob = false;  // `*` stops at '/', `**` spans folders (wildmatch's WM_PATHNAME)
    // The match past literalLength, compiled once; null when there is none.
    std::shared_ptr<const GitPattern> pattern;
};

class GitPathspec {
public:
    // Turns a path given from the current folder into one from the top of the work tree,
    // "." and ".." resolved; nothing when it lies outside.
    using ToTop = std::function<std::optional<QByteArray>(const QByteArray &path)>;

    // Reads the command line's pathspecs as git does in the current folder `prefix` (its
    // path from the top, "" at the top). Nothing, with `error` set in git's words where git
    // has them, for an empty pathspec, magic git does not know, a path outside the work
    // tree, or settings that contradict each other.
    static std::optional<GitPathspec> parse(const QList<QByteArray> &arguments,
                                            const QByteArray &prefix, const ToTop &toTop,
                                            QString *error);

    // Whether the file at `path` (from the top) is selected: it matches one of the
    // pathspecs that are not exclusions (any file, when there are none) and none of the
    // exclusions.
    bool matches(const char *path, size_t length) const;

    // A folder (from the top, no trailing '/') under which every selected file lies, for
    // limiting what is walked at all; empty when files anywhere may be selected. Its name
    // holds nothing libgit2's pathspecs would read as a pattern or a negation.
    QByteArray commonFolder() const;

    bool selectsEverything() const { return items_.empty(); }

private:
    std::vector<GitPathspecItem> items_;
};

// Git's wildmatch: whether `text` matches the shell pattern `pattern` (`*`, `?`, `[...]`
// with ranges, `!`/`^` and `[:class:]`, `\` escaping). With `pathname`, `*`, `?` and `[...]`
// never match '/', and `**` between slashes matches any number of folders; without it `*`
// matches '/' too. `icase` folds ASCII case. Linear in the pattern times the text.
bool gitWildmatch(const QByteArray &pattern, const char *text, size_t length, bool pathname,
                  bool icase);

}  // namespace analysis
