#include "variable_locator.h"

#include "unit_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

// Word characters as the regular-expression engine sees them (\w with Unicode properties:
// letters, digits, '_'), so that the scan below and a regular-expression search agree.
// ASCII is known; any other code point is asked of the engine once and remembered.
class WordCharacters {
public:
    WordCharacters()
    {
        for (char32_t c = 0; c < 0x80; ++c) {
            const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                              || (c >= '0' && c <= '9') || c == '_';
            bmp_[c] = word ? Word : Other;
        }
        for (char32_t c = 0xD800; c < 0xE000; ++c)
            bmp_[c] = Other;  // a lone surrogate is no letter
    }

    bool isWord(char32_t c)
    {
        if (c < 0x10000) {
            if (bmp_[c] == Unknown)
                bmp_[c] = ask(c) ? Word : Other;
            return bmp_[c] == Word;
        }
        auto found = astral_.constFind(c);
        if (found == astral_.constEnd())
            found = astral_.insert(c, ask(c));
        return found.value();
    }

private:
    enum : std::uint8_t { Unknown, Word, Other };

    static bool ask(char32_t c)
    {
        static const QRegularExpression re = unicodePattern(QStringLiteral("\\A\\w\\z"));
        return re.match(QString::fromUcs4(&c, 1)).hasMatch();
    }

    std::array<std::uint8_t, 0x10000> bmp_{};
    QHash<char32_t, bool> astral_;
};

WordCharacters &wordCharacters()
{
    static thread_local WordCharacters table;
    return table;
}

bool isAsciiWord(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_';
}

// isAsciiWord as a table, for the scan's inner loop.
const struct AsciiWordTable {
    std::uint8_t entries[0x80];
    AsciiWordTable() : entries()
    {
        for (char16_t c = 0; c < 0x80; ++c)
            entries[c] = isAsciiWord(c) ? 1 : 0;
    }
    int operator[](char16_t c) const { return entries[c]; }
} kAsciiWord;

bool isOneWord(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QChar *begin = name.constData();
    const QChar *end = begin + name.size();
    if (std::all_of(begin, end, [](QChar c) { return isAsciiWord(c.unicode()); }))
        return true;
    WordCharacters &words = wordCharacters();
    const QVector<uint> codePoints = name.toUcs4();
    return std::all_of(codePoints.begin(), codePoints.end(),
                       [&words](uint c) { return words.isWord(c); });
}

}  // namespace

LocatedLine locateAssignment(const QString &segment, int firstLine, const QString &name)
{
    const QRegularExpression re = unicodePattern(
        QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b")
        + QLatin1String(kSpace) + QStringLiteral("*="));
    // The engine refuses text with lone surrogates; as non-word, non-space characters they
    // stand for any other such character, and the positions stay the same.
    QString subject = segment;
    const QChar *text = segment.constData();
    for (int i = 0; i < segment.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < segment.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            subject[i] = QChar(QChar::ReplacementCharacter);
    }
    const QRegularExpressionMatch match = re.match(subject);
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

void VariableLineLocator::select(const FunctionRecord &parent)
{
    // The results depend only on the method's lines, so they are the memo's key.
    if (selected_ && parent.start_line == startLine_ && parent.end_line == endLine_)
        return;
    selected_ = true;
    scanned_ = false;
    startLine_ = parent.start_line;
    endLine_ = parent.end_line;
    lineFeeds_.clear();
    firstAssignment_.clear();  // its keys point into the old segment
    otherNames_.clear();
    segment_ = analyzer_.get_code_segment(startLine_, endLine_);
}

void VariableLineLocator::scan()
{
    if (scanned_)
        return;
    scanned_ = true;
    // Every maximal run of word characters followed by white space* and '=' is exactly where
    // a name made of word characters matches "\bNAME\b\s*=". Such runs are found from the
    // '=' signs: back over white space, then back over the run. Each step back stops at
    // the latest at the previous '=', so the whole scan stays one pass.
    WordCharacters &words = wordCharacters();
    const char16_t *text = reinterpret_cast<const char16_t *>(segment_.constData());
    const int n = segment_.size();
    // The width in units of the word character that ends just before `end`, or 0.
    auto wordBefore = [text, &words](int end) -> int {
        const char16_t c = text[end - 1];
        if (c < 0x80)
            return kAsciiWord[c];
        if (QChar::isLowSurrogate(c) && end >= 2 && QChar::isHighSurrogate(text[end - 2]))
            return words.isWord(QChar::surrogateToUcs4(text[end - 2], c)) ? 2 : 0;
        return words.isWord(c) ? 1 : 0;
    };
    for (int i = 0; i < n; ++i) {
        i = findEitherUnit(text, i, n, u'\n', u'=');
        if (i >= n)
            break;
        const char16_t c = text[i];
        if (c == u'\n') {
            lineFeeds_.push_back(i);
            continue;
        }
        if (c != u'=')
            continue;
        int end = i;
        while (end > 0 && isPythonSpace(text[end - 1]))
            --end;
        int start = end;
        int width;
        while (start > 0 && (width = wordBefore(start)) != 0)
            start -= width;
        if (start == end)
            continue;
        const QStringView word(segment_.constData() + start, end - start);
        if (!firstAssignment_.contains(word))
            firstAssignment_.insert(word, start);
    }
}

const QString &VariableLineLocator::segment(const FunctionRecord &parent)
{
    select(parent);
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
    select(parent);
    if (isOneWord(name)) {
        scan();
        // A name of word characters only matches exactly where it is a whole word.
        const auto found = firstAssignment_.constFind(QStringView(name));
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
