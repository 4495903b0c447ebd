#include "variable_locator.h"

#include <algorithm>

namespace analysis {

namespace {

// Python's str.isspace(), which is what `re`'s \s means for text; PCRE's own \s differs
// (it takes U+180E and leaves out 0x1C..0x1F).
const char kSpace[] =
    "[\\t\\n\\x{0b}\\f\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}"
    "\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}]";

QRegularExpression unicodePattern(const QString &pattern)
{
    QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

// Every maximal run of word characters followed by white space* and '='. The runs are
// possessive: a shorter run would be followed by a word character, never by '='.
const QRegularExpression &assignedWordPattern()
{
    static const QRegularExpression re = unicodePattern(
        QStringLiteral("\\b(\\w++)") + QLatin1String(kSpace) + QStringLiteral("*+="));
    return re;
}

const QRegularExpression &oneWordPattern()
{
    static const QRegularExpression re = unicodePattern(QStringLiteral("\\A\\w+\\z"));
    return re;
}

}  // namespace

LocatedLine locateAssignment(const QString &segment, int firstLine, const QString &name)
{
    const QRegularExpression re = unicodePattern(
        QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b")
        + QLatin1String(kSpace) + QStringLiteral("*="));
    const QRegularExpressionMatch match = re.match(segment);
    if (!match.hasMatch())
        return {};
    const int position = match.capturedStart();
    const int lineStart =
        position == 0 ? 0 : segment.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
    const int lineFeeds = segment.leftRef(lineStart).count(QLatin1Char('\n'));
    int lineEnd = segment.indexOf(QLatin1Char('\n'), lineStart);
    if (lineEnd < 0)
        lineEnd = segment.size();
    return {firstLine + lineFeeds, segment.mid(lineStart, lineEnd - lineStart)};
}

VariableLineLocator::VariableLineLocator(const PythonCodeAnalyzer &analyzer)
    : analyzer_(analyzer)
{
}

void VariableLineLocator::scan(const FunctionRecord &parent)
{
    // The result depends only on the method's lines, so they are the memo's key.
    if (scanned_ && parent.start_line == startLine_ && parent.end_line == endLine_)
        return;
    scanned_ = true;
    startLine_ = parent.start_line;
    endLine_ = parent.end_line;
    segment_ = analyzer_.get_code_segment(startLine_, endLine_);
    lineFeeds_.clear();
    firstAssignment_.clear();
    otherNames_.clear();
    for (int i = 0; i < segment_.size(); ++i) {
        if (segment_[i] == QLatin1Char('\n'))
            lineFeeds_.push_back(i);
    }
    QRegularExpressionMatchIterator it = assignedWordPattern().globalMatch(segment_);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString word = match.captured(1);
        if (!firstAssignment_.contains(word))
            firstAssignment_.insert(word, match.capturedStart(1));
    }
}

const QString &VariableLineLocator::segment(const FunctionRecord &parent)
{
    scan(parent);
    return segment_;
}

LocatedLine VariableLineLocator::lineAt(int position) const
{
    const auto before = std::lower_bound(lineFeeds_.begin(), lineFeeds_.end(), position);
    const int lineFeeds = static_cast<int>(before - lineFeeds_.begin());
    const int lineStart = lineFeeds == 0 ? 0 : *(before - 1) + 1;
    const int lineEnd = before == lineFeeds_.end() ? segment_.size() : *before;
    return {startLine_ + lineFeeds, segment_.mid(lineStart, lineEnd - lineStart)};
}

LocatedLine VariableLineLocator::locate(const QString &name, const FunctionRecord &parent)
{
    scan(parent);
    if (oneWordPattern().match(name).hasMatch()) {
        // A name of word characters only matches exactly where it is a whole word.
        const auto found = firstAssignment_.constFind(name);
        if (found == firstAssignment_.constEnd())
            return {};
        return lineAt(found.value());
    }
    // Identifiers may hold characters that are not word characters (combining marks,
    // U+00B7, connector punctuation); those are rare enough to search for one by one.
    auto known = otherNames_.constFind(name);
    if (known == otherNames_.constEnd())
        known = otherNames_.insert(name, locateAssignment(segment_, startLine_, name));
    return known.value();
}

}  // namespace analysis
