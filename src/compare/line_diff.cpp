#include "line_diff.h"

#include "git_library.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace analysis {

bool LineHunk::operator==(const LineHunk &other) const
{
    return kind == other.kind && oldStart == other.oldStart && oldCount == other.oldCount
           && newStart == other.newStart && newCount == other.newCount;
}

namespace {

// ---- libgit2's hunks --------------------------------------------------------------------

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

// ---- Lines as tokens -------------------------------------------------------------------

// An array of `count` plain values, left uninitialised; null `data()` when memory ran out.
template <typename T>
class ScratchArray {
    static_assert(std::is_trivially_copyable_v<T>, "scratch holds plain values");

public:
    explicit ScratchArray(size_t count)
        : data_(count <= SIZE_MAX / sizeof(T) ? static_cast<T *>(std::malloc(count * sizeof(T)))
                                              : nullptr)
    {
    }
    ~ScratchArray() { std::free(data_); }
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;

    T *data() const { return data_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    T *data_;
};

// One text as code units (UTF-8 bytes or UTF-16 units), split at each LF; the text after
// the last LF is a line too.
template <typename Unit>
struct UnitText {
    const Unit *data;
    size_t size;

    size_t lineCount() const
    {
        return static_cast<size_t>(std::count(data, data + size, Unit('\n'))) + 1;
    }
};

// Each distinct line of both texts gets a number of its own, in order of first appearance,
// and each text is written as its lines' numbers, one per line. libgit2's diff (patience,
// the classic diff inside runs without unique lines, then sliding each run to one place)
// looks at nothing but which lines are equal, and equal lines get equal numbers, so the
// runs it finds in the numbers are those it finds in the texts; it just no longer hashes
// and compares long lines, and each line is hashed here once.
template <typename Unit>
class LineTokens {
public:
    // Room for `lineCount` lines in all.
    explicit LineTokens(size_t lineCount)
        : capacity_(tableCapacity(lineCount)), lines_(lineCount), slots_(capacity_)
    {
        if (slots_.data())
            std::fill(slots_.data(), slots_.data() + capacity_, 0u);
    }

    bool ok() const { return lines_.data() && slots_.data(); }

    // The most bytes the tokens of `lineCount` lines take.
    static size_t tokenBytes(size_t lineCount) { return lineCount * (digits(lineCount) + 1); }

    // The old text's lines: each one's number, and where each starts in the text (one start
    // more, past the end, closes the last line).
    struct OldLines {
        const Unit *text;
        size_t count;
        uint32_t *numbers;
        uint32_t *starts;
    };

    // Writes the old text's tokens to `out`, and fills `old`; returns the end of the tokens.
    char *writeOld(const UnitText<Unit> &text, char *out, const OldLines &old)
    {
        // First each line's start and hash (held in `numbers` until its number replaces
        // it), so the look-ups can ask for the table slots of later lines ahead of time:
        // the table is too large for the cache, and waiting for each slot in turn would
        // cost more than the hashing.
        uint32_t index = 0;
        forEachLine(text, [&](const Unit *line, size_t size) {
            old.starts[index] = static_cast<uint32_t>(line - text.data);
            old.numbers[index++] = hashOf(line, size);
        });
        old.starts[index] = static_cast<uint32_t>(text.size + 1);
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < old.count; ++i) {
            if (i + kAhead < old.count)
                prefetch(&slots_[old.numbers[i + kAhead] & (capacity_ - 1)]);
            const uint32_t number =
                find(text.data + old.starts[i], old.starts[i + 1] - old.starts[i] - 1,
                     old.numbers[i], static_cast<uint32_t>(i));
            old.numbers[i] = number;
            out = appendToken(out, number);
        }
        return out;
    }

    // Writes the new text's tokens. Where the texts agree, a new line is usually the old
    // line after the one the previous new line matched: that one is compared first, reading
    // both texts in order instead of looking each line up.
    char *writeNew(const UnitText<Unit> &text, char *out, const OldLines &old)
    {
        size_t next = 0;  // the old line to compare first
        forEachLine(text, [&](const Unit *line, size_t size) {
            uint32_t number;
            if (next < old.count && old.starts[next + 1] - old.starts[next] - 1 == size
                && std::memcmp(old.text + old.starts[next], line, size * sizeof(Unit)) == 0) {
                number = old.numbers[next++];
            } else {
                number = find(line, size, hashOf(line, size), kNotInOld);
                const uint32_t oldLine = lines_[number].firstOldLine;
                if (oldLine != kNotInOld)
                    next = oldLine + 1;
            }
            out = appendToken(out, number);
        });
        return out;
    }

private:
    static constexpr uint32_t kNotInOld = UINT32_MAX;

    struct Line {
        const Unit *data;
        uint32_t size;
        uint32_t hash;
        uint32_t firstOldLine;  // where it first stands in the old text, or kNotInOld
    };

    // Open addressing at most three quarters full.
    static size_t tableCapacity(size_t lineCount)
    {
        size_t capacity = 16;
        while (capacity / 4 * 3 < lineCount)
            capacity *= 2;
        return capacity;
    }

    static size_t digits(size_t count)
    {
        size_t n = 1;
        for (size_t largest = count; largest >= kBase; largest /= kBase)
            ++n;
        return n;
    }

    template <typename Visit>
    static void forEachLine(const UnitText<Unit> &text, Visit visit)
    {
        const Unit *cursor = text.data;
        const Unit *const end = text.data + text.size;
        for (;;) {
            const Unit *lf = std::find(cursor, end, Unit('\n'));
            visit(cursor, static_cast<size_t>(lf - cursor));
            if (lf == end)
                return;
            cursor = lf + 1;
        }
    }

    static bool equals(const Line &known, const Unit *line, size_t size)
    {
        return known.size == size
               && (size == 0 || std::memcmp(known.data, line, size * sizeof(Unit)) == 0);
    }

    static uint32_t hashOf(const Unit *line, size_t size)
    {
        return qHashBits(line, size * sizeof(Unit));
    }

    static void prefetch(const void *address)
    {
#if defined(__GNUC__)
        __builtin_prefetch(address);
#else
        Q_UNUSED(address);
#endif
    }

    // The number of a line, a new one for a line not seen before.
    uint32_t find(const Unit *line, size_t size, uint32_t hash, uint32_t oldLine)
    {
        for (size_t slot = hash & (capacity_ - 1);; slot = (slot + 1) & (capacity_ - 1)) {
            const uint32_t entry = slots_[slot];
            if (entry == 0) {
                const auto number = static_cast<uint32_t>(count_++);
                lines_[number] = {line, static_cast<uint32_t>(size), hash, oldLine};
                slots_[slot] = number + 1;
                return number;
            }
            const Line &known = lines_[entry - 1];
            if (known.hash == hash && equals(known, line, size))
                return entry - 1;
        }
    }

    // Digits from '!' to '~', lowest first: no LF, and each number has one spelling.
    static constexpr uint32_t kBase = '~' - '!' + 1;
    static char *appendToken(char *out, uint32_t number)
    {
        do {
            *out++ = static_cast<char>('!' + number % kBase);
            number /= kBase;
        } while (number != 0);
        *out++ = '\n';
        return out;
    }

    const size_t capacity_;
    size_t count_ = 0;
    ScratchArray<Line> lines_;        // by number
    ScratchArray<uint32_t> slots_;    // number + 1, or 0 for a free slot
};

template <typename Unit>
LineDiff diffUnits(const UnitText<Unit> &older, const UnitText<Unit> &newer)
{
    LineDiff diff;
    auto fail = [&diff](const QString &message) {
        diff.hunks.clear();
        diff.error = message;
        return diff;
    };
    QString unavailable;
    const GitLibrary *git = gitLibrary(&unavailable);
    if (!git)
        return fail(unavailable);
    git_diff_options options;
    git->diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 0;
    options.interhunk_lines = 0;
    // A text is never taken for binary (a NUL in it is still a line to compare).
    options.flags |= GIT_DIFF_PATIENCE | GIT_DIFF_FORCE_TEXT;

    const size_t oldLines = older.lineCount();
    const size_t newLines = newer.lineCount();
    if (oldLines + newLines >= UINT32_MAX || older.size >= UINT32_MAX)
        return fail(QStringLiteral("texts too large to compare"));

    // Every token ends in LF, the last line's too, so a missing final LF shows as an empty
    // line rather than a changed last line.
    LineTokens<Unit> tokens(oldLines + newLines);
    const size_t tokenBytes = LineTokens<Unit>::tokenBytes(oldLines + newLines);
    ScratchArray<uint32_t> oldNumbers(oldLines);
    ScratchArray<uint32_t> oldStarts(oldLines + 1);
    ScratchArray<char> oldTokens(tokenBytes);
    ScratchArray<char> newTokens(tokenBytes);
    if (!tokens.ok() || !oldNumbers.data() || !oldStarts.data() || !oldTokens.data()
        || !newTokens.data())
        return fail(QStringLiteral("out of memory"));
    const typename LineTokens<Unit>::OldLines old{older.data, oldLines, oldNumbers.data(),
                                                  oldStarts.data()};
    const char *oldEnd = tokens.writeOld(older, oldTokens.data(), old);
    const char *newEnd = tokens.writeNew(newer, newTokens.data(), old);

    const int status = git->diff_buffers(
        oldTokens.data(), static_cast<size_t>(oldEnd - oldTokens.data()), nullptr,
        newTokens.data(), static_cast<size_t>(newEnd - newTokens.data()), nullptr, &options,
        nullptr, nullptr, collectHunk, nullptr, &diff.hunks);
    if (status < 0) {
        const git_error *error = git->error_last();
        return fail(error && error->message ? QString::fromUtf8(error->message)
                                            : QStringLiteral("line difference failed"));
    }
    return diff;
}

// A UTF-16 unit of a surrogate pair standing without its partner.
bool hasLoneSurrogate(const QString &text)
{
    const QChar *units = text.constData();
    const int size = text.size();
    // Most texts hold no surrogate at all. A first pass says so four units at a time: a
    // unit is a surrogate when its top five bits are 11011.
    constexpr quint64 kTopBits = 0xF800F800F800F800ull;
    constexpr quint64 kSurrogate = 0xD800D800D800D800ull;
    constexpr quint64 kLow = 0x0001000100010001ull;
    constexpr quint64 kHigh = 0x8000800080008000ull;
    bool any = false;
    int at = 0;
    for (; at + 4 <= size && !any; at += 4) {
        quint64 four;
        std::memcpy(&four, units + at, sizeof four);
        const quint64 x = (four & kTopBits) ^ kSurrogate;  // a zero unit where one stands
        any = ((x - kLow) & ~x & kHigh) != 0;
    }
    for (; at < size && !any; ++at)
        any = units[at].isSurrogate();
    if (!any)
        return false;
    for (int i = 0; i < size; ++i) {
        if (!units[i].isSurrogate())
            continue;
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace

LineDiff diffLines(QByteArray oldUtf8, QByteArray newUtf8)
{
    return diffUnits(UnitText<char>{oldUtf8.constData(), static_cast<size_t>(oldUtf8.size())},
                     UnitText<char>{newUtf8.constData(), static_cast<size_t>(newUtf8.size())});
}

LineDiff diffLines(const QString &oldText, const QString &newText)
{
    // Lines are equal when their UTF-8 forms are. Their UTF-16 units say the same without
    // a conversion, except that UTF-8 writes each lone surrogate as '?'.
    if (hasLoneSurrogate(oldText) || hasLoneSurrogate(newText))
        return diffLines(oldText.toUtf8(), newText.toUtf8());
    auto units = [](const QString &text) {
        return UnitText<char16_t>{reinterpret_cast<const char16_t *>(text.constData()),
                                  static_cast<size_t>(text.size())};
    };
    return diffUnits(units(oldText), units(newText));
}

}  // namespace analysis
