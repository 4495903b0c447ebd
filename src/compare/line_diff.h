#pragma once
// Line differences between two texts, from libgit2's buffer diff with the patience
// algorithm (the algorithm git offers for reviewing code: unique lines anchor the match,
// so moved blocks and repeated braces or blank lines do not pair up by accident).

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace analysis {

enum class LineChangeKind {
    Added,    // lines only in the new text
    Removed,  // lines only in the old text
    Changed,  // old lines replaced by new ones
};

// One run of differing lines. Lines count from 1, as the editor's blocks do: the text is
// split at each LF and the text after the last LF is a line of its own (empty when the
// text ends with LF), so "a\n" has the lines "a" and "".
struct LineHunk {
    LineChangeKind kind = LineChangeKind::Changed;
    // Old lines [oldStart, oldStart + oldCount). For an added run (oldCount 0), oldStart
    // is the old line the new lines stand before (one past the last line at the end).
    int oldStart = 0;
    int oldCount = 0;
    // New lines [newStart, newStart + newCount); for a removed run (newCount 0) newStart
    // is the new line the old lines stood before.
    int newStart = 0;
    int newCount = 0;

    bool operator==(const LineHunk &other) const;
};

struct LineDiff {
    std::vector<LineHunk> hunks;   // in order of the lines, none overlapping
    std::optional<QString> error;  // set when the library failed; hunks are then empty
};

// The differing runs of lines between two UTF-8 texts.
LineDiff diffLines(QByteArray oldUtf8, QByteArray newUtf8);
LineDiff diffLines(const QString &oldText, const QString &newText);

}  // namespace analysis
