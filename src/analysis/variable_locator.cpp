#include "variable_locator.h"

#include "unit_scan.h"

#include "python/unicode.h"

#include <QTextCodec>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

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
        // One per thread, like the table: a QRegularExpression is reentrant, not thread-safe,
        // and the two sides of a comparison are analysed on threads of their own.
        static thread_local const QRegularExpression re =
            unicodePattern(QStringLiteral("\\A\\w\\z"));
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

// The rule of a variable's line, for a name of word characters only: where the name is a
// maximal run of word characters followed by white space* and '=' (exactly where it matches
// "\bNAME\b\s*="). Such runs are found from the '=' signs: back over white space, then
// back over the run. Each step back stops at the latest at the previous '=', so the whole
// scan is one pass. Calls found(start, end) for each run in [begin, end) in order, until it
// returns false. `Text` gives the next '=' from a place, and the width of the white space or
// word character that ends just before a place, or 0 (its units: UTF-16 or UTF-8).
template <typename Text, typename Found>
void forEachAssignedWord(Text &text, size_t begin, size_t end, Found found)
{
    for (size_t i = text.nextEquals(begin, end); i < end; i = text.nextEquals(i + 1, end)) {
        size_t wordEnd = i;
        size_t width;
        while (wordEnd > begin && (width = text.spaceBefore(wordEnd)) != 0)
            wordEnd -= width;
        size_t wordStart = wordEnd;
        while (wordStart > begin && (width = text.wordBefore(wordStart)) != 0)
            wordStart -= width;
        if (wordStart != wordEnd && !found(wordStart, wordEnd))
            return;
    }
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
    // The segment's units; the line feeds are noted on the way to each '='.
    struct Units {
        const char16_t *text;
        size_t size;
        std::vector<int> &lineFeeds;
        WordCharacters &words;

        size_t nextEquals(size_t i, size_t n)
        {
            for (;; ++i) {
                i = size_t(findEitherUnit(text, int(i), int(n), u'\n', u'='));
                if (i >= n || text[i] == u'=')
                    return i;
                lineFeeds.push_back(int(i));
            }
        }
        size_t spaceBefore(size_t at) const { return isPythonSpace(text[at - 1]) ? 1 : 0; }
        size_t wordBefore(size_t at) const
        {
            const char16_t c = text[at - 1];
            if (c < 0x80)
                return size_t(kAsciiWord[c]);
            if (QChar::isLowSurrogate(c) && at >= 2 && QChar::isHighSurrogate(text[at - 2]))
                return words.isWord(QChar::surrogateToUcs4(text[at - 2], c)) ? 2 : 0;
            return words.isWord(c) ? 1 : 0;
        }
    } units{reinterpret_cast<const char16_t *>(segment_.constData()), size_t(segment_.size()),
            lineFeeds_, wordCharacters()};
    forEachAssignedWord(units, 0, units.size, [this](size_t start, size_t end) {
        const QStringView word(segment_.constData() + start, qsizetype(end - start));
        if (!firstAssignment_.contains(word))
            firstAssignment_.insert(word, int(start));
        return true;
    });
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

namespace analysis {

namespace {

// Appends `name` in UTF-8; most names are ASCII and need no copy of their own.
void appendUtf8(std::string *out, const QString &name)
{
    const QChar *chars = name.constData();
    const int n = name.size();
    if (std::all_of(chars, chars + n, [](QChar c) { return c.unicode() < 0x80; })) {
        const size_t at = out->size();
        out->resize(at + size_t(n));
        for (int i = 0; i < n; ++i)
            (*out)[at + size_t(i)] = char(chars[i].unicode());
        return;
    }
    const QByteArray utf8 = name.toUtf8();
    out->append(utf8.constData(), size_t(utf8.size()));
}

// The code point of valid UTF-8 that ends just before `end`, no earlier than `begin` (a
// code point boundary), and the bytes it takes; a malformed tail reads as U+FFFD, one byte.
char32_t codePointBefore(std::string_view text, size_t begin, size_t end, int *width)
{
    size_t lead = end - 1;
    while (lead > begin && end - lead < 4
           && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        --lead;
    std::uint32_t next = static_cast<std::uint32_t>(lead);
    const char32_t cp = py::unicode::decodeUtf8(text, next);
    if (cp == py::unicode::kBadUtf8 || next != end) {
        *width = 1;
        return 0xFFFD;
    }
    *width = static_cast<int>(end - lead);
    return cp;
}

// A stretch of UTF-8 as a QString, a byte-order mark in it kept as the character it is.
QString decodeKeepingMarks(const char *text, qsizetype size)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(text, int(size), &state);
}

}  // namespace

Utf8VariableLineLocator::Utf8VariableLineLocator(std::string_view source) : source_(source) {}

void Utf8VariableLineLocator::splitLines(size_t count)
{
    // The lines of str.splitlines(), as PythonCodeAnalyzer splits its text, as far as asked:
    // the text after the last method is not looked at.
    const char *text = source_.data();
    const size_t n = source_.size();
    if (lineStarts_.empty()) {
        lineStarts_.reserve(n / 32 + 1);
        lineEnds_.reserve(n / 32 + 1);
    }
    // The width of the line boundary at i, or 0.
    auto boundaryAt = [text, n](size_t i) -> size_t {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E))
            return c == 0x0D && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85)
            return 2;  // U+0085
        if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8)
            return 3;  // U+2028, U+2029
        return 0;
    };
    // The line being split starts at `start`, kept in a local: the stores of the lists
    // could otherwise change it, as far as the compiler can tell.
    size_t start = lineStart_;
    size_t i = splitAt_;
    while (i < n && lineStarts_.size() < count) {
        // Sixteen bytes at a time where they fit: each byte that may begin a boundary
        // (below 0x1F, or not ASCII) in turn, without scanning the block again.
        size_t block = i;
        std::uint32_t candidates = 0;
        if (i + 16 <= n) {
            candidates = utf8LineBoundaryCandidates(text + i);
            if (candidates == 0) {
                i += 16;
                continue;
            }
        } else {
            for (size_t k = i; k < n; ++k) {
                const auto c = static_cast<unsigned char>(text[k]);
                if (c < 0x1F || c >= 0x80)
                    candidates |= 1u << (k - i);
            }
            if (candidates == 0) {
                i = n;
                break;
            }
        }
        i = block + 16;
        while (candidates != 0) {
            const size_t at = block + size_t(__builtin_ctz(candidates));
            candidates &= candidates - 1;
            if (at < start)
                continue;  // inside the boundary just taken
            // LF, by far the most usual, is a boundary of one byte.
            const size_t width = text[at] == '\n' ? 1 : boundaryAt(at);
            if (width == 0)
                continue;
            lineStarts_.push_back(qsizetype(start));
            lineEnds_.push_back(qsizetype(at));
            start = at + width;
            if (lineStarts_.size() >= count)
                break;
        }
        i = std::max(std::min(i, n), start);
        if (lineStarts_.size() >= count) {
            i = start;
            break;
        }
    }
    lineStart_ = start;
    splitAt_ = std::min(i, n);
    // A boundary at the very end makes no empty last line.
    if (splitAt_ >= n && !allSplit_) {
        allSplit_ = true;
        if (lineStart_ < n) {
            lineStarts_.push_back(qsizetype(lineStart_));
            lineEnds_.push_back(qsizetype(n));
        }
    }
}

std::string_view Utf8VariableLineLocator::nameOf(const Wanted &wanted) const
{
    return std::string_view(names_).substr(wanted.offset, wanted.length);
}

const std::vector<std::optional<int>> &
Utf8VariableLineLocator::lines(const FunctionRecord &parent)
{
    lines_.assign(parent.variables.size(), std::nullopt);
    if (parent.variables.empty())
        return lines_;
    // The lines [start_line - 1, end_line) with Python's slice rules, as get_code_segment.
    // Lines counted from the end need them all; otherwise the first end_line are enough,
    // fewer only when there are no more.
    const bool fromEnd = parent.start_line < 1 || parent.end_line < 0;
    splitLines(fromEnd ? std::numeric_limits<size_t>::max() : size_t(parent.end_line));
    const long long count = static_cast<long long>(lineStarts_.size());
    auto clamp = [count](long long index) {
        if (index < 0)
            index = std::max(index + count, 0LL);
        return std::min(index, count);
    };
    firstLine_ = size_t(clamp(static_cast<long long>(parent.start_line) - 1));
    lastLine_ = std::max(firstLine_, size_t(clamp(parent.end_line)));
    names_.clear();
    wanted_.clear();
    for (size_t k = 0; k < parent.variables.size(); ++k) {
        const QString &name = parent.variables[k].name;
        if (!isOneWord(name)) {
            // As VariableLineLocator: such names are searched for one by one.
            lines_[k] = locateAssignment(segment(), parent.start_line, name).line;
            continue;
        }
        const size_t offset = names_.size();
        appendUtf8(&names_, name);
        wanted_.push_back({std::uint32_t(offset), std::uint32_t(names_.size() - offset),
                           std::uint32_t(k), -1});
    }
    std::sort(wanted_.begin(), wanted_.end(), [this](const Wanted &a, const Wanted &b) {
        return nameOf(a) < nameOf(b);
    });
    scan();
    // A name listed twice was found for the first of its run.
    for (size_t w = 0; w < wanted_.size(); ++w) {
        if (w > 0 && nameOf(wanted_[w]) == nameOf(wanted_[w - 1]))
            wanted_[w].position = wanted_[w - 1].position;
        if (wanted_[w].position >= 0) {
            // Lines counted from the method's first line, as in its code segment.
            lines_[wanted_[w].variable] =
                parent.start_line + int(lineIndexAt(wanted_[w].position) - firstLine_);
        }
    }
    return lines_;
}

void Utf8VariableLineLocator::scan()
{
    if (wanted_.empty() || firstLine_ >= lastLine_)
        return;
    // The method's lines are one stretch of the text, their boundaries white space like the
    // LF that joins them in its code segment, so the runs and their order are those
    // VariableLineLocator finds there.
    struct Bytes {
        std::string_view text;
        size_t begin;
        WordCharacters &words;

        size_t nextEquals(size_t i, size_t n) const
        {
            const void *sign = std::memchr(text.data() + i, '=', n - i);
            return sign ? size_t(static_cast<const char *>(sign) - text.data()) : n;
        }
        size_t spaceBefore(size_t at) const
        {
            const auto c = static_cast<unsigned char>(text[at - 1]);
            if (c < 0x80)
                return isPythonSpace(c) ? 1 : 0;
            int width;
            const char32_t cp = codePointBefore(text, begin, at, &width);
            return cp < 0x10000 && isPythonSpace(char16_t(cp)) ? size_t(width) : 0;
        }
        size_t wordBefore(size_t at) const
        {
            const auto c = static_cast<unsigned char>(text[at - 1]);
            if (c < 0x80)
                return size_t(kAsciiWord[c]);
            int width;
            const char32_t cp = codePointBefore(text, begin, at, &width);
            return words.isWord(cp) ? size_t(width) : 0;
        }
    } bytes{source_, size_t(lineStarts_[firstLine_]), wordCharacters()};
    const size_t end = size_t(lineEnds_[lastLine_ - 1]);
    auto byName = [this](const Wanted &wanted, std::string_view name) {
        return nameOf(wanted) < name;
    };
    // Names listed twice count once: the first of each run is the one filled in.
    size_t missing = 0;
    for (size_t w = 0; w < wanted_.size(); ++w)
        missing += w == 0 || nameOf(wanted_[w]) != nameOf(wanted_[w - 1]);
    forEachAssignedWord(bytes, bytes.begin, end, [&](size_t start, size_t stop) {
        const std::string_view word = source_.substr(start, stop - start);
        const auto at = std::lower_bound(wanted_.begin(), wanted_.end(), word, byName);
        if (at != wanted_.end() && nameOf(*at) == word && at->position < 0) {
            at->position = qsizetype(start);
            --missing;
        }
        return missing > 0;
    });
}

size_t Utf8VariableLineLocator::lineIndexAt(qsizetype offset) const
{
    return size_t(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset)
                  - lineStarts_.begin())
           - 1;
}

QString Utf8VariableLineLocator::segment() const
{
    QString out;
    for (size_t k = firstLine_; k < lastLine_; ++k) {
        if (k > firstLine_)
            out.append(QLatin1Char('\n'));
        out.append(decodeKeepingMarks(source_.data() + lineStarts_[k],
                                      lineEnds_[k] - lineStarts_[k]));
    }
    return out;
}

}  // namespace analysis
