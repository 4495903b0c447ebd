#pragma once
// Locating variables' assignment lines in the code of their methods.

#include "analysis_run.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// The first match of: word boundary, `name` literally, word boundary, white space*, '='
// in `segment`, reported as the line number (counted from `firstLine`) and text of the
// line it starts on. Word characters are Unicode letters and digits and '_'; white space
// is what Python's str.isspace() accepts (the `re` module's \s).
LocatedLine locateAssignment(const QString &segment, int firstLine, const QString &name);

// Locates many variables of the same methods at about the cost of the methods' code:
// the code of the method asked about last is scanned once, on its first variable,
// recording for every word followed by white space* and '=' its first such position, and
// names are looked up there.
// Equivalent to locateAssignment over get_code_segment of the method.
class VariableLineLocator {
public:
    explicit VariableLineLocator(const PythonCodeAnalyzer &analyzer);

    LocatedLine locate(const QString &name, const FunctionRecord &parent);

    // The method's code segment (get_code_segment of its lines), from the same scan.
    const QString &segment(const FunctionRecord &parent);

private:
    void select(const FunctionRecord &parent);  // makes `parent` the current method
    void scan();                                 // fills lineFeeds_ and firstAssignment_
    LocatedLine lineAt(int position) const;

    const PythonCodeAnalyzer &analyzer_;
    bool selected_ = false;
    bool scanned_ = false;
    int startLine_ = 0;
    int endLine_ = 0;
    QString segment_;
    std::vector<int> lineFeeds_;  // offsets of the LFs in segment_
    // word (viewed in segment_) -> offset of its first "word\s*="
    QHash<QStringView, int> firstAssignment_;
    QHash<QString, LocatedLine> otherNames_;  // names that are not one word, searched alone
};

// The same lines as VariableLineLocator over the same text, for a text held as the UTF-8
// bytes the parser read (valid UTF-8, LF line ends) and for callers that want the lines
// alone, as the symbol index does. No method's code is copied: each method is scanned in
// place for all of its variables at once, and only as far as the last one's first
// assignment.
class Utf8VariableLineLocator {
public:
    explicit Utf8VariableLineLocator(std::string_view source);

    // The located line of each of `parent`'s variables, in their order; none where
    // VariableLineLocator::locate gives none. Valid until the next call.
    const std::vector<std::optional<int>> &lines(const FunctionRecord &parent);

private:
    // A one-word variable looked for: its name in names_, and the offset of its first
    // "name\s*=" once found.
    struct Wanted {
        std::uint32_t offset;
        std::uint32_t length;
        std::uint32_t variable;  // index in the method's variables
        qsizetype position;
    };

    void splitLines(size_t count);  // until there are `count` lines or no more
    std::string_view nameOf(const Wanted &wanted) const;
    // Fills in the positions of wanted_ (sorted by name) from the current method's code.
    void scan();
    size_t lineIndexAt(qsizetype offset) const;  // the line of lineStarts_ holding it
    QString segment() const;  // the method's code as get_code_segment gives it

    std::string_view source_;
    std::vector<qsizetype> lineStarts_;  // str.splitlines() lines of source_ so far
    size_t splitAt_ = 0;    // where splitting goes on
    size_t lineStart_ = 0;  // the start of the line it is in
    bool allSplit_ = false;
    std::vector<qsizetype> lineEnds_;
    size_t firstLine_ = 0;  // the method's lines, [firstLine_, lastLine_) of lineStarts_
    size_t lastLine_ = 0;
    std::string names_;  // the one-word variables' names in UTF-8, back to back
    std::vector<Wanted> wanted_;
    std::vector<std::optional<int>> lines_;
};

}  // namespace analysis
