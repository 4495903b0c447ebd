#pragma once
// Locating variables' assignment lines in the code of their methods.

#include "analysis_run.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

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

}  // namespace analysis
