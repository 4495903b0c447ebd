#include "symbol_index.h"

#include "analysis/text_file.h"
#include "analysis/variable_locator.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace analysis {

// ---- The symbols of one file --------------------------------------------------------

namespace {

// Calls add(kind, depth, name, line) for each symbol of the analysed file in order;
// `lines(function)` gives the located line of each of its variables, or none.
template <typename Lines, typename Add>
void addFunction(Lines &lines, Add &add, const FunctionRecord &function, SymbolKind kind,
                 int depth)
{
    add(kind, depth, function.name, function.start_line);
    if (function.variables.empty())
        return;
    const std::vector<std::optional<int>> &located = lines(function);
    for (size_t v = 0; v < function.variables.size(); ++v) {
        if (located[v])
            add(SymbolKind::Variable, depth + 1, function.variables[v].name, *located[v]);
    }
}

template <typename Lines, typename Add>
void listWith(const PythonCodeAnalyzer &analyzer, Lines lines, Add add)
{
    if (analyzer.filing == Filing::ByNesting) {
        // Already in order, each after its parent; lines are the statements' own.
        for (const NestedRecord &record : analyzer.nested)
            add(record.kind, record.depth, record.name, record.start_line);
        return;
    }
    const std::vector<ClassRecord> &classes = analyzer.classes;
    const std::vector<FunctionRecord> &functions = analyzer.functions;
    size_t c = 0;
    size_t f = 0;
    // Both lists are in source order; a class and a function never share a line.
    while (c < classes.size() || f < functions.size()) {
        if (f == functions.size()
            || (c < classes.size() && classes[c].start_line < functions[f].start_line)) {
            const ClassRecord &cls = classes[c++];
            add(SymbolKind::Class, 0, cls.name, cls.start_line);
            for (const FunctionRecord &method : cls.methods)
                addFunction(lines, add, method, SymbolKind::Method, 1);
        } else {
            addFunction(lines, add, functions[f++], SymbolKind::Function, 0);
        }
    }
}

// The located lines of a function's variables, found in the UTF-8 the analyser was parsed
// from.
struct LinesInBytes {
    Utf8VariableLineLocator locator;
    const std::vector<std::optional<int>> &operator()(const FunctionRecord &function)
    {
        return locator.lines(function);
    }
};

// Names longer than the index's slices can say are cut; no identifier comes near.
constexpr int kMaxName = std::numeric_limits<std::uint16_t>::max();

void append(PackedFileSymbols *packed, SymbolKind kind, int depth, const QString &name, int line)
{
    const QStringView cut = QStringView(name).left(kMaxName);
    PackedFileSymbols::Symbol symbol;
    symbol.nameOffset = std::uint32_t(packed->names.size());
    symbol.nameLength = std::uint16_t(cut.size());
    symbol.kind = kind;
    symbol.depth = std::uint8_t(std::clamp(depth, 0, 255));
    symbol.line = line;
    symbol.nameHash = std::uint32_t(qHash(cut));
    packed->names.append(cut.data(), int(cut.size()));
    packed->symbols.push_back(symbol);
}

// Parses the bytes as they are, with no UTF-16 copy of the text (the symbols need names and
// lines only), and lists the symbols with list(analyzer, source).
template <typename Result, typename List>
Result symbolsOf(const TextBytesResult &read, Filing filing, List list, bool recover)
{
    Result result;
    if (!read.utf8) {
        result.state = FileState::CannotRead;
        if constexpr (std::is_same_v<Result, FileSymbolsResult>)
            result.readError = read.error;
        return result;
    }
    const std::string_view source(read.utf8->constData(), size_t(read.utf8->size()));
    // Only what the symbols list: no docstrings, no variables outside methods.
    const AnalysisResult analysed =
        analyzeUtf8(source, QString(), {false, false, filing, recover});
    if (analysed.error) {
        result.state = FileState::SyntaxError;
        if constexpr (std::is_same_v<Result, FileSymbolsResult>)
            result.error = analysed.error;
        if (!analysed.recovered())
            return result;
        result.recovered = true;
    }
    list(&result, *analysed.analyzer, source);
    return result;
}

void listInto(FileSymbolsResult *result, const PythonCodeAnalyzer &analyzer,
              std::string_view source)
{
    result->symbols = listSymbols(analyzer, source);
}

}  // namespace

std::vector<FileSymbol> listSymbols(const PythonCodeAnalyzer &analyzer, std::string_view source)
{
    std::vector<FileSymbol> out;
    listWith(analyzer, LinesInBytes{Utf8VariableLineLocator(source)},
             [&out](SymbolKind kind, int depth, const QString &name, int line) {
                 out.push_back({kind, depth, name, line});
             });
    return out;
}

PackedFileSymbols packSymbols(const FileSymbolsResult &result)
{
    PackedFileSymbols packed;
    packed.state = result.state;
    packed.recovered = result.recovered;
    packed.symbols.reserve(result.symbols.size());
    for (const FileSymbol &symbol : result.symbols)
        append(&packed, symbol.kind, symbol.depth, symbol.name, symbol.line);
    return packed;
}

PackedFileSymbols readPackedFileSymbols(const QString &path, Filing filing, bool recover)
{
    return symbolsOf<PackedFileSymbols>(
        readTextFileBytes(path), filing,
        [](PackedFileSymbols *packed, const PythonCodeAnalyzer &analyzer,
           std::string_view source) {
            listWith(analyzer, LinesInBytes{Utf8VariableLineLocator(source)},
                     [packed](SymbolKind kind, int depth, const QString &name, int line) {
                         append(packed, kind, depth, name, line);
                     });
        },
        recover);
}

FileSymbolsResult readNativeFileSymbols(const QByteArray &nativePath, Filing filing,
                                        bool recover)
{
    return symbolsOf<FileSymbolsResult>(readNativeTextFileBytes(nativePath), filing,
                                        listInto, recover);
}

// ---- The index ----------------------------------------------------------------------

namespace {

// Full Unicode case folding (ICU's default: CaseFolding.txt's C and F mappings), so that
// "Straße" and "STRASSE" both become "strasse" and "ΣΊΣΥΦΟΣ" and "σίσυφος" both
// "σίσυφοσ". A capital I with a dot above (U+0130) becomes a plain "i", as Turkic folding
// has it: the default "i" and a combining dot would keep "istanbul" from finding
// "İstanbul". Nothing else of Turkic folding is taken (a plain "I" still meets "i").
QString foldCase(QStringView text)
{
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toString().toLower();
    QString source = text.toString();
    source.replace(QChar(0x0130), QLatin1Char('i'));
    const auto *in = reinterpret_cast<const UChar *>(source.constData());
    // Folding grows a text at most threefold (one unit into three).
    QString folded(source.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), folded.size(), in,
                      source.size(), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return source.toLower();
    folded.truncate(length);
    return folded;
}

constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

// The characters a case-folded text holds, as bits: one each for the letters, the digits
// and '_', the rest shared. A part whose bits are not all among a name's cannot match it,
// which a search learns from one word instead of the name's characters.
std::uint64_t characterBits(std::u16string_view folded)
{
    std::uint64_t bits = 0;
    for (const char16_t c : folded) {
        int bit;
        if (c >= u'a' && c <= u'z')
            bit = c - u'a';
        else if (c >= u'0' && c <= u'9')
            bit = 26 + (c - u'0');
        else if (c == u'_')
            bit = 36;
        else
            bit = 37 + c % 26;
        bits |= std::uint64_t(1) << bit;
    }
    return bits;
}

bool isAsciiWordStart(char16_t previous, char16_t c)
{
    if (c == u'_')
        return false;
    if (previous == u'_')
        return true;
    const bool digit = c >= u'0' && c <= u'9';
    if (digit != (previous >= u'0' && previous <= u'9'))
        return true;
    return c >= u'A' && c <= u'Z' && previous >= u'a' && previous <= u'z';
}

// Where the words of an ASCII name start, as bits from its first unit on, up to the 64th.
std::uint64_t wordStartBits(QStringView name)
{
    std::uint64_t bits = name.isEmpty() ? 0 : 1;
    for (qsizetype i = 1; i < std::min<qsizetype>(name.size(), 64); ++i) {
        if (isAsciiWordStart(name[i - 1].unicode(), name[i].unicode()))
            bits |= std::uint64_t(1) << i;
    }
    return bits;
}

// Beside a name's characterBits: the name itself (not only its folded form) has a unit past
// ASCII, so its word starts are not read from its units alone.
constexpr std::uint64_t kNotAscii = std::uint64_t(1) << 63;

// A name, once for the whole index: where it and its case-folded form stand in the pools.
struct NameSlice {
    std::uint32_t offset;
    std::uint32_t foldedOffset;
    std::uint16_t length;
    std::uint16_t foldedLength;
};

struct Symbol {
    std::uint32_t name;    // index into Names::slices
    std::uint32_t parent;  // index into File::symbols, or kNoParent
    std::int32_t line;
    std::uint16_t pathLength;  // characters of the names joined by dots, at most 65535
    SymbolKind kind;
    std::uint8_t depth;
};
static_assert(sizeof(Symbol) == 16, "a symbol is four words");

}  // namespace

// Every name of every file once, back to back, with its case-folded form: a query looks at
// each distinct name once, in one sweep over memory, however many symbols share it.
// Names of dropped files stay (a few bytes each) until the index is cleared.
struct SymbolIndex::Names {
    QString pool;
    QString foldedPool;  // the case-folded forms that differ from their names
    std::vector<NameSlice> slices;
    std::vector<std::uint64_t> characters;  // each name's characterBits
    std::vector<std::uint64_t> wordStarts;  // an ASCII name's wordStartBits, else 0
    // Open addressing over the ids, at most half full, each beside its name's hash so that
    // a probe seldom looks at a name that is not the one sought: sixteen bytes a name at
    // most, where a QHash would hold a copy of the name and a node.
    std::vector<std::uint64_t> table = std::vector<std::uint64_t>(1024, kEmpty);
    static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
    // foldedOffset of a name that is its own case-folded form: it is read from the pool.
    static constexpr std::uint32_t kOwnFolded = std::numeric_limits<std::uint32_t>::max();

    static std::uint64_t entry(std::uint32_t id, std::uint32_t hash)
    {
        return (std::uint64_t(hash) << 32) | id;
    }

    QStringView view(std::uint32_t id) const
    {
        const NameSlice &slice = slices[id];
        return QStringView(pool).mid(qsizetype(slice.offset), slice.length);
    }

    // The slot holding `name`, or the empty slot where it would go.
    size_t slot(QStringView name, std::uint32_t hash) const
    {
        const size_t mask = table.size() - 1;
        size_t at = hash & mask;
        for (; table[at] != kEmpty; at = (at + 1) & mask) {
            const std::uint64_t held = table[at];
            if (std::uint32_t(held >> 32) == hash && view(std::uint32_t(held)) == name)
                break;
        }
        return at;
    }

    void grow()
    {
        std::vector<std::uint64_t> old(table.size() * 2, kEmpty);
        old.swap(table);
        const size_t mask = table.size() - 1;
        for (std::uint64_t held : old) {
            if (held == kEmpty)
                continue;
            size_t at = (held >> 32) & mask;
            while (table[at] != kEmpty)
                at = (at + 1) & mask;
            table[at] = held;
        }
    }

    static bool isOwnFolded(QStringView name)
    {
        for (QChar c : name) {
            if (c.unicode() >= 0x80 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                return false;
        }
        return true;
    }

    // Asks for the slot where a name of this hash is looked for first, ahead of time.
    void prefetch(std::uint32_t hash) const
    {
        __builtin_prefetch(&table[hash & (table.size() - 1)]);
    }

    std::uint32_t intern(QStringView name, std::uint32_t hash)
    {
        const size_t at = slot(name, hash);
        if (table[at] != kEmpty)
            return std::uint32_t(table[at]);
        NameSlice slice{std::uint32_t(pool.size()), kOwnFolded, std::uint16_t(name.size()),
                        std::uint16_t(name.size())};
        if (!isOwnFolded(name)) {
            const QString folded = foldCase(name).left(kMaxName);
            if (folded != name) {
                slice.foldedOffset = std::uint32_t(foldedPool.size());
                slice.foldedLength = std::uint16_t(folded.size());
                foldedPool += folded;
            }
        }
        slices.push_back(slice);
        pool.append(name.data(), int(name.size()));
        const std::uint32_t id = std::uint32_t(slices.size() - 1);
        bool ascii = true;
        for (const QChar c : name)
            ascii = ascii && c.unicode() < 0x80;
        characters.push_back(characterBits(folded(id)) | (ascii ? 0 : kNotAscii));
        wordStarts.push_back(ascii ? wordStartBits(name) : 0);
        table[at] = entry(id, hash);
        if (slices.size() * 2 > table.size())
            grow();
        return id;
    }

    // Asks for a name's case-folded form ahead of time (what matching reads of it).
    void prefetchFolded(std::uint32_t id) const
    {
        const NameSlice &slice = slices[id];
        __builtin_prefetch(slice.foldedOffset == kOwnFolded
                               ? pool.constData() + slice.offset
                               : foldedPool.constData() + slice.foldedOffset);
    }

    QString text(std::uint32_t id) const
    {
        const NameSlice &slice = slices[id];
        return pool.mid(int(slice.offset), slice.length);
    }

    std::u16string_view folded(std::uint32_t id) const
    {
        const NameSlice &slice = slices[id];
        const bool own = slice.foldedOffset == kOwnFolded;
        const QString &from = own ? pool : foldedPool;
        return {reinterpret_cast<const char16_t *>(from.constData())
                    + (own ? slice.offset : slice.foldedOffset),
                slice.foldedLength};
    }
};

struct SymbolIndex::File {
    QString path;
    FileState state = FileState::Ok;
    std::vector<Symbol> symbols;

    void fill(const PackedFileSymbols &packed, Names *names)
    {
        const std::vector<PackedFileSymbols::Symbol> &list = packed.symbols;
        symbols.clear();
        symbols.reserve(list.size());
        // The latest symbol of each depth: a symbol's parent is the latest one above it.
        std::vector<std::uint32_t> stack;
        // The name table is too large for the cache: each slot is asked for a few names
        // ahead, while the ones before are looked up.
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < std::min(kAhead, list.size()); ++i)
            names->prefetch(list[i].nameHash);
        for (size_t i = 0; i < list.size(); ++i) {
            const PackedFileSymbols::Symbol &entry = list[i];
            if (i + kAhead < list.size())
                names->prefetch(list[i + kAhead].nameHash);
            const QStringView name =
                QStringView(packed.names).mid(qsizetype(entry.nameOffset), entry.nameLength);
            // A symbol is at most one level below the one before it.
            const int depth = std::min<int>(entry.depth, int(stack.size()));
            Symbol symbol{};
            symbol.name = names->intern(name, entry.nameHash);
            symbol.parent = depth > 0 ? stack[size_t(depth) - 1] : kNoParent;
            symbol.line = entry.line;
            size_t pathLength = size_t(name.size());
            if (symbol.parent != kNoParent)
                pathLength += symbols[symbol.parent].pathLength + 1;
            symbol.pathLength = std::uint16_t(std::min<size_t>(pathLength, kMaxName));
            symbol.kind = entry.kind;
            symbol.depth = std::uint8_t(depth);
            stack.resize(size_t(depth) + 1);
            stack[size_t(depth)] = std::uint32_t(symbols.size());
            symbols.push_back(symbol);
        }
        symbols.shrink_to_fit();
    }
};

SymbolIndex::SymbolIndex() : names_(std::make_unique<Names>()) {}
SymbolIndex::~SymbolIndex() = default;

void SymbolIndex::setFile(const QString &path, const PackedFileSymbols &result)
{
    File *file = nullptr;
    auto found = slots_.constFind(path);
    if (found != slots_.constEnd()) {
        file = files_[size_t(found.value())].get();
        syntaxErrors_ -= file->state == FileState::SyntaxError;
        unreadable_ -= file->state == FileState::CannotRead;
    } else {
        int slot;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else {
            slot = int(files_.size());
            files_.emplace_back();
        }
        files_[size_t(slot)] = std::make_unique<File>();
        file = files_[size_t(slot)].get();
        file->path = path;
        slots_.insert(path, slot);
    }
    ++changes_;
    file->state = result.state;
    syntaxErrors_ += result.state == FileState::SyntaxError;
    unreadable_ += result.state == FileState::CannotRead;
    // A file that stops parsing keeps what its last good version defined, unless recovery
    // made something of it.
    if (result.state == FileState::SyntaxError && !result.recovered)
        return;
    symbols_ -= int(file->symbols.size());
    file->fill(result, names_.get());
    symbols_ += int(file->symbols.size());
}

void SymbolIndex::removeFile(const QString &path)
{
    auto found = slots_.find(path);
    if (found == slots_.end())
        return;
    ++changes_;
    const int slot = found.value();
    slots_.erase(found);
    const File &file = *files_[size_t(slot)];
    syntaxErrors_ -= file.state == FileState::SyntaxError;
    unreadable_ -= file.state == FileState::CannotRead;
    symbols_ -= int(file.symbols.size());
    files_[size_t(slot)].reset();
    freeSlots_.push_back(slot);
}

void SymbolIndex::clear()
{
    files_.clear();
    names_ = std::make_unique<Names>();
    ++changes_;
    ++clears_;
    freeSlots_.clear();
    slots_.clear();
    syntaxErrors_ = unreadable_ = symbols_ = 0;
}

QStringList SymbolIndex::files() const
{
    return slots_.keys();
}

size_t SymbolIndex::memoryBytes() const
{
    size_t bytes = files_.capacity() * sizeof(files_[0]);
    for (const auto &file : files_) {
        if (file)
            bytes += sizeof(File) + file->symbols.capacity() * sizeof(Symbol);
    }
    return bytes + size_t(names_->pool.capacity() + names_->foldedPool.capacity()) * 2
           + names_->slices.capacity() * sizeof(NameSlice)
           + names_->characters.capacity() * sizeof(std::uint64_t)
           + names_->wordStarts.capacity() * sizeof(std::uint64_t)
           + names_->table.capacity() * sizeof(names_->table[0]);
}

namespace {

// A match packed in one word: its standing (kind of match, names in the path, the dotted
// path's length) above, so that comparing keys ranks matches by standing, then the file's
// slot and the symbol's place in its file. Files rank by path, not by slot: a query
// compares the paths of the few matches that tie for the last places shown, never sorts
// the whole index's paths.
constexpr int kSymbolBits = 22;
constexpr int kFileBits = 22;
constexpr int kLengthBits = 16;
constexpr int kDepthBits = 2;
constexpr int kStandingShift = kFileBits + kSymbolBits;

std::uint64_t matchKey(unsigned rank, const Symbol &symbol, std::uint64_t slot,
                       std::uint64_t index)
{
    std::uint64_t key = rank;
    // Deeper symbols than the bits can tell rank together, then by their longer paths.
    key = (key << kDepthBits) | std::min<std::uint64_t>(symbol.depth, (1u << kDepthBits) - 1);
    key = (key << kLengthBits) | symbol.pathLength;
    key = (key << kFileBits) | slot;
    key = (key << kSymbolBits) | index;
    return key;
}

std::uint64_t standing(std::uint64_t key)
{
    return key >> kStandingShift;
}

size_t slotOf(std::uint64_t key)
{
    return size_t((key >> kSymbolBits) & ((std::uint64_t(1) << kFileBits) - 1));
}

size_t indexOf(std::uint64_t key)
{
    return size_t(key & ((std::uint64_t(1) << kSymbolBits) - 1));
}

enum MatchRank : std::uint8_t { Exact, Prefix, Substring, NoMatch };

// How `name` matches `needle` (both case-folded). A plain loop on the first unit and memcmp
// for the rest: names are short, and the standard find for char16_t compares unit by unit
// through its traits.
MatchRank rankOf(std::u16string_view name, std::u16string_view needle)
{
    const size_t n = needle.size();
    if (name.size() < n)
        return NoMatch;
    const size_t rest = (n > 0 ? n - 1 : 0) * sizeof(char16_t);
    if (n == 0 || (name[0] == needle[0] && std::memcmp(&name[1], &needle[1], rest) == 0))
        return name.size() == n ? Exact : Prefix;
    const char16_t first = needle[0];
    const char16_t *p = name.data() + 1;
    const char16_t *last = name.data() + (name.size() - n);
    for (; p <= last; ++p) {
        if (*p == first && std::memcmp(p + 1, &needle[1], rest) == 0)
            return Substring;
    }
    return NoMatch;
}

}  // namespace

SymbolQueryResult SymbolIndex::querySubstring(const QString &filter, int limit) const
{
    const QString foldedFilter = foldCase(filter);
    const std::u16string_view needle(reinterpret_cast<const char16_t *>(foldedFilter.constData()),
                                     size_t(foldedFilter.size()));
    SymbolQueryResult result;
    std::vector<std::uint64_t> keys;
    // Each distinct name once, however many symbols share it.
    const Names &names = *names_;
    std::vector<std::uint8_t> ranks(names.slices.size());
    bool any = false;
    for (size_t n = 0; n < ranks.size(); ++n) {
        ranks[n] = rankOf(names.folded(std::uint32_t(n)), needle);
        any = any || ranks[n] != NoMatch;
    }
    const size_t maxFiles = size_t(1) << kFileBits;
    const size_t maxSymbols = size_t(1) << kSymbolBits;
    if (any)
        keys.reserve(size_t(symbols_));  // an empty filter matches them all
    for (size_t slot = 0; any && slot < files_.size() && slot < maxFiles; ++slot) {
        if (!files_[slot])
            continue;
        const File &file = *files_[slot];
        const size_t count = std::min(file.symbols.size(), maxSymbols);
        for (size_t s = 0; s < count; ++s) {
            const Symbol &symbol = file.symbols[s];
            const std::uint8_t rank = ranks[symbol.name];
            if (rank != NoMatch)
                keys.push_back(matchKey(rank, symbol, slot, s));
        }
    }
    result.total = int(keys.size());
    const size_t shown = std::min(keys.size(), size_t(std::max(limit, 0)));
    if (shown == 0)
        return result;
    // Matches of equal standing rank by file path, then by place in the file.
    auto byPath = [this](std::uint64_t a, std::uint64_t b) {
        const size_t slotA = slotOf(a);
        const size_t slotB = slotOf(b);
        if (slotA != slotB)
            return files_[slotA]->path < files_[slotB]->path;
        return indexOf(a) < indexOf(b);
    };
    // The standing of the last match shown: every better one is shown, and of those that
    // tie with it the first by path fill the places left.
    std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(shown - 1), keys.end());
    const std::uint64_t last = standing(keys[shown - 1]);
    const auto better = std::partition(keys.begin(), keys.end(),
                                       [last](std::uint64_t key) { return standing(key) < last; });
    const auto tied = std::partition(better, keys.end(),
                                     [last](std::uint64_t key) { return standing(key) == last; });
    const auto end = keys.begin() + std::ptrdiff_t(shown);
    std::partial_sort(better, end, tied, byPath);
    std::sort(keys.begin(), better, [&byPath](std::uint64_t a, std::uint64_t b) {
        return standing(a) != standing(b) ? standing(a) < standing(b) : byPath(a, b);
    });
    result.rows.reserve(shown);
    for (auto key = keys.begin(); key != end; ++key) {
        const File &file = *files_[slotOf(*key)];
        const size_t s = indexOf(*key);
        SymbolMatch row;
        row.file = file.path;
        const Symbol &symbol = file.symbols[s];
        row.kind = symbol.kind;
        row.line = symbol.line;
        for (std::uint32_t at = std::uint32_t(s); at != kNoParent; at = file.symbols[at].parent)
            row.path.prepend(names.text(file.symbols[at].name));
        result.rows.push_back(std::move(row));
    }
    return result;
}

// ---- Finding a symbol the way people type it -----------------------------------------

namespace {

// How a part matches a name, best first.
enum Tier : std::uint8_t { Equal, Starting, WordStarts, Inside, InOrder };

// A part's match as the names pass keeps it: 0 for none, else 1 + (tier << kCostBits | cost).
constexpr int kCostBits = 10;
constexpr unsigned kMaxCost = (1u << kCostBits) - 1;
using PartCode = std::uint16_t;

PartCode partCode(unsigned tier, unsigned cost)
{
    return PartCode(1 + ((tier << kCostBits) | std::min(cost, kMaxCost)));
}

unsigned tierOf(PartCode code)
{
    return unsigned(code - 1) >> kCostBits;
}

unsigned costOf(PartCode code)
{
    return unsigned(code - 1) & kMaxCost;
}

// What an empty part gives: it matches any name and costs nothing.
const PartCode kAnyName = partCode(Equal, 0);

// The in-order score, after fzf's: each character matched counts, more at a word start
// (the first character's doubly) and in a run; a gap costs more at its start than as it
// goes on.
constexpr int kScoreMatch = 16;
constexpr int kScoreWordStart = 8;
constexpr int kScoreRun = 4;
constexpr int kScoreGapStart = -3;
constexpr int kScoreGapGoesOn = -1;
constexpr int kNoScore = std::numeric_limits<int>::min() / 2;

// Larger names and queries than these are matched without the tables below: a word-starts
// match is not looked for, the in-order one is the first one found.
constexpr size_t kTableName = 256;
constexpr size_t kTablePart = 64;

bool isWordStart(char32_t previous, char32_t c)
{
    if (c == U'_')
        return false;
    if (previous == U'_')
        return true;
    if (QChar::isDigit(c) != QChar::isDigit(previous))
        return true;
    return QChar::isUpper(c) && QChar::isLower(previous);
}

// Matches parts against names. Holds its scratch tables, so one serves many names.
class PartMatcher {
public:
    // How `part` (case-folded, not empty) matches the name whose case-folded form is
    // `folded`: false when it does not. With `places`, the name's units (UTF-16 indices
    // into `name`, ascending, no repeats) its characters matched.
    // `ascii`: the name is all ASCII (its characterBits without kNotAscii), its words
    // starting where `starts` (its wordStartBits) says.
    bool match(std::u16string_view part, std::u16string_view folded, QStringView name, bool ascii,
               std::uint64_t starts, PartCode *code, std::vector<int> *places)
    {
        startBits_ = starts;
        const size_t m = part.size();
        const size_t n = folded.size();
        if (m > n)
            return false;
        const size_t rest = (m - 1) * sizeof(char16_t);
        if (folded[0] == part[0] && std::memcmp(folded.data() + 1, part.data() + 1, rest) == 0) {
            *code = partCode(m == n ? Equal : Starting, 0);
            if (places)
                placeRun(name, folded, 0, m, places);
            return true;
        }
        // One character: inside the name, at a word start or not. Said at once for names
        // of ASCII and the like, whose folded form stands unit for unit under them.
        if (m == 1 && !places && ascii) {
            // Its word starts from the bits, without reading the name's own units.
            units_ = reinterpret_cast<const char16_t *>(name.data());
            bool inside = false;
            for (size_t j = 1; j < n; ++j) {
                if (folded[j] != part[0])
                    continue;
                if (startsWord(j)) {
                    *code = partCode(WordStarts, 0);
                    return true;
                }
                inside = true;
            }
            if (inside)
                *code = partCode(Inside, 0);
            return inside;
        }
        if (m == 1 && !places && size_t(name.size()) == n) {
            bool inside = false;
            bool sure = true;
            for (size_t j = 1; j < n && sure; ++j) {
                if (folded[j] != part[0])
                    continue;
                const char16_t previous = name[qsizetype(j) - 1].unicode();
                const char16_t c = name[qsizetype(j)].unicode();
                sure = previous < 0x80 && c < 0x80;
                if (sure && isAsciiWordStart(previous, c)) {
                    *code = partCode(WordStarts, 0);
                    return true;
                }
                inside = true;
            }
            if (sure) {
                if (inside)
                    *code = partCode(Inside, 0);
                return inside;
            }
        }
        // Two characters, the next commonest: every tier in one scan of an ASCII name
        // whose word starts are all in its bits.
        if (m == 2 && !places && ascii && n <= 64) {
            startBits_ = starts;
            units_ = reinterpret_cast<const char16_t *>(name.data());
            return matchTwo(part[0], part[1], folded, code);
        }
        // Most names end here: the characters are not all there in order.
        size_t found = 0;
        for (size_t i = 0; i < n && found < m; ++i)
            found += folded[i] == part[found];
        if (found < m)
            return false;
        if (ascii) {
            // Word starts are read from the units where they are asked for.
            units_ = reinterpret_cast<const char16_t *>(name.data());
            aligned_ = true;
        } else {
            units_ = nullptr;
            mapWords(name, folded);
        }
        bool firstAtStart = false;
        for (size_t w = 0; w < n && !firstAtStart; ++w)
            firstAtStart = folded[w] == part[0] && startsWord(w);
        if (firstAtStart && m <= kTablePart && n <= kTableName) {
            const int runs = fewestRuns(part, folded);
            if (runs > 0) {
                *code = partCode(WordStarts, unsigned(runs - 1));
                if (places)
                    placeRuns(part, folded, places);
                return true;
            }
        }
        for (size_t at = 1; at + m <= n; ++at) {
            if (folded[at] != part[0]
                || std::memcmp(folded.data() + at + 1, part.data() + 1, rest) != 0)
                continue;
            *code = partCode(Inside, 0);
            if (places)
                placeRun(name, folded, at, m, places);
            return true;
        }
        // Names are short: the best placing of the characters is sought in a table of
        // part by name; past its size, the first placing.
        std::vector<int> &chosen = chosen_;
        const int score = m > kTablePart || n > kTableName ? firstInOrder(part, folded, &chosen)
                          : places                         ? bestInOrder(part, folded, &chosen)
                                                           : bestScore(part, folded);
        const int most = int(m) * (kScoreMatch + kScoreWordStart + kScoreRun) + kScoreWordStart;
        *code = partCode(InOrder, unsigned(std::max(0, most - score)));
        if (places)
            placeAt(chosen, places);
        return true;
    }

private:
    bool startsWord(size_t j) const
    {
        if (!units_)
            return starts_[j];
        if (j < 64)
            return (startBits_ >> j) & 1;
        return isAsciiWordStart(units_[j - 1], units_[j]);
    }

    // Where the folded form's words start (a unit that begins a character of the name
    // that begins a word), and the name's unit each folded unit comes from.
    void mapWords(QStringView name, std::u16string_view folded)
    {
        const size_t n = folded.size();
        starts_.assign(n, 0);
        const bool aligned = size_t(name.size()) == n;
        aligned_ = aligned;
        if (aligned) {
            bool ascii = true;
            for (size_t i = 0; i < n && ascii; ++i)
                ascii = name[qsizetype(i)].unicode() < 0x80;
            if (ascii) {
                starts_[0] = 1;
                for (size_t i = 1; i < n; ++i)
                    starts_[i] = isAsciiWordStart(name[qsizetype(i) - 1].unicode(),
                                                  name[qsizetype(i)].unicode());
                return;
            }
        }
        origins_.resize(n);
        size_t out = 0;
        char32_t previous = 0;
        for (qsizetype i = 0; i < name.size() && out < n;) {
            char32_t c = name[i].unicode();
            qsizetype width = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < name.size()
                && name[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(name[i], name[i + 1]);
                width = 2;
            }
            // Folding a name whose length it changes: each character's folded form alone
            // says how many units of the whole it took (folding looks at no neighbours).
            size_t units = size_t(width);
            if (!aligned)
                units = size_t(foldCase(name.mid(i, width)).size());
            starts_[out] = previous == 0 || isWordStart(previous, c);
            for (size_t u = 0; u < units && out < n; ++u)
                origins_[out++] = int(i);
            previous = c;
            i += width;
        }
        for (; out < n; ++out)
            origins_[out] = int(name.size()) - 1;
    }

    // The fewest runs that match the whole part, each run beginning at a word start; 0
    // when there is no such match. Remembers each state's choice for placeRuns.
    int fewestRuns(std::u16string_view part, std::u16string_view folded)
    {
        const size_t m = part.size();
        const size_t n = folded.size();
        memo_.assign((m + 1) * (n + 1), kUnknown);
        choice_.resize((m + 1) * (n + 1));
        const int runs = runsFrom(part, folded, 0, 0);
        return runs == kNever ? 0 : runs;
    }

    static constexpr std::int16_t kUnknown = -1;
    static constexpr std::int16_t kNever = std::numeric_limits<std::int16_t>::max();

    int runsFrom(std::u16string_view part, std::u16string_view folded, size_t p, size_t from)
    {
        const size_t m = part.size();
        const size_t n = folded.size();
        if (p == m)
            return 0;
        std::int16_t &memo = memo_[p * (n + 1) + from];
        if (memo != kUnknown)
            return memo;
        int best = kNever;
        for (size_t w = from; w < n && n - w >= m - p; ++w) {
            if (folded[w] != part[p] || !startsWord(w))
                continue;
            size_t longest = 1;
            while (p + longest < m && w + longest < n && folded[w + longest] == part[p + longest])
                ++longest;
            for (size_t length = longest; length >= 1; --length) {
                const int after = runsFrom(part, folded, p + length, w + length);
                if (after != kNever && after + 1 < best) {
                    best = after + 1;
                    choice_[p * (n + 1) + from] = {std::uint16_t(w), std::uint16_t(length)};
                }
            }
        }
        memo = std::int16_t(best);
        return best;
    }

    void placeRuns(std::u16string_view part, std::u16string_view folded, std::vector<int> *places)
    {
        const size_t n = folded.size();
        chosen_.clear();
        for (size_t p = 0, from = 0; p < part.size();) {
            const Choice c = choice_[p * (n + 1) + from];
            for (size_t k = 0; k < c.length; ++k)
                chosen_.push_back(int(c.at + k));
            p += c.length;
            from = size_t(c.at) + c.length;
        }
        placeAt(chosen_, places);
    }

    int bonus(size_t j, bool first) const
    {
        return startsWord(j) ? kScoreWordStart * (first ? 2 : 1) : 0;
    }

    static int gap(size_t length)
    {
        return length == 0 ? 0 : kScoreGapStart + int(length - 1) * kScoreGapGoesOn;
    }

    // The best score of any placing, with that placing in `chosen` (folded units) if asked.
    int bestInOrder(std::u16string_view part, std::u16string_view folded, std::vector<int> *chosen)
    {
        const size_t m = part.size();
        const size_t n = folded.size();
        scores_.assign(m * n, kNoScore);
        auto at = [this, n](size_t i, size_t j) -> int & { return scores_[i * n + j]; };
        for (size_t j = 0; j < n; ++j) {
            if (folded[j] == part[0])
                at(0, j) = kScoreMatch + bonus(j, true);
        }
        for (size_t i = 1; i < m; ++i) {
            // The best of the row above ending two or more units back, less its gap.
            int gapped = kNoScore;
            for (size_t j = i; j < n; ++j) {
                if (j >= 2 && at(i - 1, j - 2) != kNoScore)
                    gapped = std::max(gapped, at(i - 1, j - 2) + kScoreGapStart);
                const int run = at(i - 1, j - 1) != kNoScore ? at(i - 1, j - 1) + kScoreRun
                                                             : kNoScore;
                if (folded[j] == part[i] && std::max(run, gapped) != kNoScore)
                    at(i, j) = std::max(run, gapped) + kScoreMatch + bonus(j, false);
                if (gapped != kNoScore)
                    gapped += kScoreGapGoesOn;
            }
        }
        size_t end = 0;
        int best = kNoScore;
        for (size_t j = 0; j < n; ++j) {
            if (at(m - 1, j) > best) {
                best = at(m - 1, j);
                end = j;
            }
        }
        if (!chosen)
            return best;
        chosen->assign(m, 0);
        (*chosen)[m - 1] = int(end);
        for (size_t i = m - 1; i > 0; --i) {
            const size_t j = size_t((*chosen)[i]);
            const int own = kScoreMatch + bonus(j, false);
            size_t k = j - 1;
            for (; k > 0; --k) {
                const int from = at(i - 1, k);
                if (from != kNoScore
                    && from + (k + 1 == j ? kScoreRun : gap(j - k - 1)) + own == at(i, j))
                    break;
            }
            (*chosen)[i - 1] = int(k);
        }
        return best;
    }

    // What match() says of a two-character part `a` `b` (not starting the name), from one
    // scan: the same tiers, costs and in-order score as the general way.
    bool matchTwo(char16_t a, char16_t b, std::u16string_view folded, PartCode *code) const
    {
        const size_t n = folded.size();
        bool anyA = false;         // an `a` before j
        bool startA = false;       // an `a` at a word start before j
        bool oneRun = false;       // `a` `b` together from a word start
        bool twoRuns = false;      // `a` at a word start, `b` at a later one
        bool together = false;     // `a` `b` together anywhere
        int aBefore = kNoScore;    // the score of an `a` at j - 1
        int aTwoBefore = kNoScore; // ... at j - 2
        int gapped = kNoScore;     // the best `a` two or more back, less its gap
        int best = kNoScore;
        for (size_t j = 0; j < n; ++j) {
            const char16_t c = folded[j];
            const bool start = (startBits_ >> j) & 1;
            if (j >= 2 && aTwoBefore != kNoScore)
                gapped = std::max(gapped, aTwoBefore + kScoreGapStart);
            if (c == b && anyA) {
                if (j >= 1 && folded[j - 1] == a) {
                    together = true;
                    oneRun = oneRun || ((startBits_ >> (j - 1)) & 1);
                }
                twoRuns = twoRuns || (startA && start);
                const int run = aBefore != kNoScore ? aBefore + kScoreRun : kNoScore;
                const int from = std::max(run, gapped);
                if (from != kNoScore)
                    best = std::max(best, from + kScoreMatch + (start ? kScoreWordStart : 0));
            }
            if (gapped != kNoScore)
                gapped += kScoreGapGoesOn;
            aTwoBefore = aBefore;
            aBefore = c == a ? kScoreMatch + (start ? 2 * kScoreWordStart : 0) : kNoScore;
            anyA = anyA || c == a;
            startA = startA || (c == a && start);
        }
        if (best == kNoScore)
            return false;
        if (oneRun || twoRuns)
            *code = partCode(WordStarts, oneRun ? 0 : 1);
        else if (together)
            *code = partCode(Inside, 0);
        else
            *code = partCode(InOrder, unsigned(std::max(
                                          0, 2 * (kScoreMatch + kScoreWordStart + kScoreRun)
                                                 + kScoreWordStart - best)));
        return true;
    }

    // bestInOrder's score alone, which is what ranking needs: the same table, but only at
    // the units that hold the part's character of each row (a name holds few of each), so
    // a row is its character's places, each with the best score of a placing that ends
    // there.
    int bestScore(std::u16string_view part, std::u16string_view folded) const
    {
        const size_t m = part.size();
        const size_t n = folded.size();
        int places[2][kTableName];
        int scores[2][kTableName];
        size_t count = 0;
        for (size_t j = 0; j < n; ++j) {
            if (folded[j] == part[0]) {
                places[0][count] = int(j);
                scores[0][count++] = kScoreMatch + bonus(j, true);
            }
        }
        int row = 0;
        for (size_t i = 1; i < m && count > 0; ++i) {
            const int *above = places[row];
            const int *aboveScores = scores[row];
            int *here = places[1 - row];
            int *hereScores = scores[1 - row];
            size_t found = 0;
            for (size_t j = i; j < n; ++j) {
                if (folded[j] != part[i])
                    continue;
                int best = kNoScore;
                for (size_t c = 0; c < count && size_t(above[c]) < j; ++c) {
                    const size_t k = size_t(above[c]);
                    best = std::max(best, aboveScores[c]
                                              + (k + 1 == j ? kScoreRun : gap(j - k - 1)));
                }
                if (best != kNoScore) {
                    here[found] = int(j);
                    hereScores[found++] = best + kScoreMatch + bonus(j, false);
                }
            }
            count = found;
            row = 1 - row;
        }
        int best = kNoScore;
        for (size_t c = 0; c < count; ++c)
            best = std::max(best, scores[row][c]);
        return best;
    }

    // The first placing, and its score.
    int firstInOrder(std::u16string_view part, std::u16string_view folded, std::vector<int> *chosen)
    {
        chosen->clear();
        int score = 0;
        for (size_t j = 0; j < folded.size() && chosen->size() < part.size(); ++j) {
            if (folded[j] != part[chosen->size()])
                continue;
            const bool first = chosen->empty();
            if (!first) {
                const size_t last = size_t(chosen->back());
                score += last + 1 == j ? kScoreRun : gap(j - last - 1);
            }
            score += kScoreMatch + bonus(j, first);
            chosen->push_back(int(j));
        }
        return score;
    }

    void placeRun(QStringView name, std::u16string_view folded, size_t at, size_t length,
                  std::vector<int> *places)
    {
        chosen_.clear();
        for (size_t k = 0; k < length; ++k)
            chosen_.push_back(int(at + k));
        units_ = nullptr;
        mapWords(name, folded);
        placeAt(chosen_, places);
    }

    void placeAt(const std::vector<int> &units, std::vector<int> *places) const
    {
        for (int unit : units) {
            const int place = aligned_ ? unit : origins_[size_t(unit)];
            if (places->empty() || places->back() != place)
                places->push_back(place);
        }
    }

    struct Choice {
        std::uint16_t at;
        std::uint16_t length;
    };
    const char16_t *units_ = nullptr;  // an ASCII name's units, or null: starts_ says
    std::uint64_t startBits_ = 0;      // an ASCII name's wordStartBits
    std::vector<std::uint8_t> starts_;
    bool aligned_ = true;      // the folded form is the name's length: unit for unit
    std::vector<int> origins_;  // else: the name's unit of each folded unit
    std::vector<std::int16_t> memo_;
    std::vector<Choice> choice_;
    std::vector<int> scores_;
    std::vector<int> chosen_;
};

// A query in terms and parts. The distinct non-empty parts are matched against each name
// once, whatever terms they stand in.
struct ParsedQuery {
    std::vector<std::u16string> parts;   // distinct, case-folded, not empty
    // Each term's parts from the outermost: an index into `parts`, or -1 for an empty part.
    std::vector<std::vector<int>> terms;
    std::vector<std::vector<std::u16string>> shape;  // each term's folded parts, as typed

    // The matches of `this` are among those of `before`: the same terms with the same dots,
    // each part lengthened or as it was.
    bool narrows(const ParsedQuery &before) const
    {
        // An empty query keeps no list of what it matched (everything).
        if (shape.empty() || shape.size() != before.shape.size())
            return false;
        for (size_t t = 0; t < shape.size(); ++t) {
            if (shape[t].size() != before.shape[t].size())
                return false;
            for (size_t p = 0; p < shape[t].size(); ++p) {
                const std::u16string &now = shape[t][p];
                const std::u16string &then = before.shape[t][p];
                if (now.compare(0, then.size(), then) != 0)
                    return false;
            }
        }
        return true;
    }
};

ParsedQuery parseQuery(const QString &text)
{
    ParsedQuery query;
    const QStringList terms = text.split(QRegularExpression(QStringLiteral("\\s+")),
                                         Qt::SkipEmptyParts);
    for (const QString &term : terms) {
        std::vector<int> parts;
        std::vector<std::u16string> shape;
        for (const QString &part : term.split(QLatin1Char('.'))) {
            const QString folded = foldCase(part);
            const std::u16string text(reinterpret_cast<const char16_t *>(folded.constData()),
                                      size_t(folded.size()));
            shape.push_back(text);
            if (text.empty()) {
                parts.push_back(-1);
                continue;
            }
            const auto known = std::find(query.parts.begin(), query.parts.end(), text);
            parts.push_back(int(known - query.parts.begin()));
            if (known == query.parts.end())
                query.parts.push_back(text);
        }
        query.terms.push_back(std::move(parts));
        query.shape.push_back(std::move(shape));
    }
    return query;
}

// A symbol's match: its worst part's tier and the sum of its parts' costs.
struct Standing {
    unsigned tier = Equal;
    unsigned cost = 0;

    void add(PartCode code)
    {
        tier = std::max(tier, tierOf(code));
        cost = std::min(cost + costOf(code), kMaxCost);
    }
    bool operator<(const Standing &other) const
    {
        return tier != other.tier ? tier < other.tier : cost < other.cost;
    }
};

constexpr int kMaxChain = 256;  // names in a path: depths are at most 255

// Whether the symbol whose path's names (its own first, then up) are `chain` matches the
// query, and how well; `code(part, place)` is how a part matches the name chain[place].
// With `placeOf`, each term's place in the chain (where its last part matched).
template <typename Code>
bool matchChain(const ParsedQuery &query, int chainLength, Code code, Standing *standing,
                std::vector<int> *placeOf)
{
    *standing = Standing();
    if (placeOf)
        placeOf->assign(query.terms.size(), 0);
    // A term at a place: its parts from the last, on the names from that place up.
    auto termAt = [&](const std::vector<int> &parts, int place, Standing *out) {
        const int count = int(parts.size());
        if (place + count > chainLength)
            return false;
        Standing s;
        for (int k = 0; k < count; ++k) {
            const int part = parts[size_t(count - 1 - k)];
            const PartCode c = part < 0 ? kAnyName : code(part, place + k);
            if (c == 0)
                return false;
            s.add(c);
        }
        *out = s;
        return true;
    };
    if (query.terms.size() == 1)
        return termAt(query.terms[0], 0, standing);
    // Each term at its best place; if none is at the symbol's own name, the one that
    // loses least by going there.
    auto value = [](const Standing &s) { return int(s.tier * (kMaxCost + 1) + s.cost); };
    bool onName = false;
    int switchTerm = -1;
    int switchLoss = 0;
    Standing total;
    std::vector<Standing> best(query.terms.size());
    for (size_t t = 0; t < query.terms.size(); ++t) {
        Standing own;
        const bool ownMatches = termAt(query.terms[t], 0, &own);
        bool found = ownMatches;
        Standing chosen = own;
        int place = 0;
        for (int p = 1; p < chainLength; ++p) {
            Standing s;
            if (termAt(query.terms[t], p, &s) && (!found || s < chosen)) {
                chosen = s;
                place = p;
                found = true;
            }
        }
        if (!found)
            return false;
        onName = onName || place == 0;
        if (ownMatches && place != 0) {
            const int loss = value(own) - value(chosen);
            if (switchTerm < 0 || loss < switchLoss) {
                switchTerm = int(t);
                switchLoss = loss;
            }
        }
        best[t] = chosen;
        if (placeOf)
            (*placeOf)[t] = place;
    }
    if (!onName) {
        if (switchTerm < 0)
            return false;
        termAt(query.terms[size_t(switchTerm)], 0, &best[size_t(switchTerm)]);
        if (placeOf)
            (*placeOf)[size_t(switchTerm)] = 0;
    }
    for (const Standing &s : best) {
        total.tier = std::max(total.tier, s.tier);
        total.cost = std::min(total.cost + s.cost, kMaxCost);
    }
    *standing = total;
    return true;
}

// A match in one word, compared as a number: its standing (tier, cost, not in the editor's
// file, names in the path, the dotted path's length) above its file's slot and its place in
// the file. Files rank by path, not by slot: only the matches that tie for the last places
// shown compare their paths.
constexpr int kPlaceBits = 19;
constexpr int kSlotBits = 19;
constexpr int kPathBits = 10;
constexpr int kLevelBits = 2;
constexpr int kTierBits = 3;
constexpr int kRankShift = kPlaceBits + kSlotBits;
static_assert(kTierBits + kCostBits + 1 + kLevelBits + kPathBits + kRankShift == 64,
              "a key is one word");

std::uint64_t searchKey(const Standing &standing, bool elsewhere, const Symbol &symbol,
                        std::uint64_t slot, std::uint64_t place)
{
    std::uint64_t key = standing.tier;
    key = (key << kCostBits) | standing.cost;
    key = (key << 1) | std::uint64_t(elsewhere);
    // Deeper and longer than the bits can tell rank together, then by file and place.
    key = (key << kLevelBits) | std::min<std::uint64_t>(symbol.depth, (1u << kLevelBits) - 1);
    key = (key << kPathBits) | std::min<std::uint64_t>(symbol.pathLength, (1u << kPathBits) - 1);
    key = (key << kSlotBits) | slot;
    key = (key << kPlaceBits) | place;
    return key;
}

std::uint64_t rankOfKey(std::uint64_t key)
{
    return key >> kRankShift;
}

size_t slotOfKey(std::uint64_t key)
{
    return size_t((key >> kPlaceBits) & ((std::uint64_t(1) << kSlotBits) - 1));
}

size_t placeOfKey(std::uint64_t key)
{
    return size_t(key & ((std::uint64_t(1) << kPlaceBits) - 1));
}

}  // namespace

struct SymbolSearch::State {
    enum Phase { Idle, Names, Symbols, Done };

    // The search going.
    Phase phase = Idle;
    ParsedQuery query;
    int limit = 0;
    QString editorFile;
    std::uint64_t clears = 0;
    // The names pass: per part, each name's PartCode and the names it matches (ascending).
    std::vector<std::vector<PartCode>> codes;
    std::vector<std::vector<std::uint32_t>> hits;
    // Per part, the names to look at below `namesBefore` (null: all), and how far it got.
    std::vector<const std::vector<std::uint32_t> *> candidates;
    size_t namesBefore = 0;
    size_t part = 0;
    size_t next = 0;       // in the part's candidates, then the names from namesBefore on
    size_t namesDone = 0;  // names looked at by every part
    bool onlyNew = false;  // the names below namesBefore were looked at already
    // The symbols pass: over every file, or over the last search's matches.
    std::uint64_t changes = 0;
    bool narrowSymbols = false;
    int restarts = 0;
    size_t slot = 0;
    size_t place = 0;
    size_t editorSlot = std::numeric_limits<size_t>::max();
    std::vector<std::uint64_t> keys;   // the matches that may still be shown
    size_t total = 0;                  // every match
    bool anyKept = true;               // false for a limit of 0: none is kept
    std::uint64_t worstKept = 0;       // a key ranked worse is not kept
    size_t pruneAt = 0;                // the kept keys are cut at this many
    std::vector<std::uint64_t> order;  // the matches, as Finished keeps them
    bool orderDropped = false;         // too many to be worth keeping
    std::vector<std::uint32_t> chain;

    PartMatcher matcher;
    SymbolQueryResult result;
    bool narrowed = false;

    // The last search done, the base for narrowing.
    struct Finished {
        bool valid = false;
        ParsedQuery query;
        std::vector<std::vector<std::uint32_t>> hits;
        size_t names = 0;
        std::uint64_t clears = 0;
        std::uint64_t changes = 0;
        // Every match (file slot above place in the file), in the pass's order.
        std::vector<std::uint64_t> order;
        bool hasOrder = false;
    } last;
};

SymbolSearch::SymbolSearch(const SymbolIndex &index)
    : index_(index), state_(std::make_unique<State>())
{
}

SymbolSearch::~SymbolSearch() = default;

bool SymbolSearch::isDone() const
{
    return state_->phase == State::Done;
}

const SymbolQueryResult &SymbolSearch::result() const
{
    return state_->result;
}

bool SymbolSearch::wasNarrowed() const
{
    return state_->narrowed;
}

void SymbolSearch::start(const QString &query, int limit, const QString &editorFile)
{
    State &s = *state_;
    s.query = parseQuery(query);
    s.limit = std::max(limit, 0);
    s.editorFile = editorFile;
    s.result = SymbolQueryResult();
    s.narrowed = false;
    s.clears = index_.clears_;
    // The tables of the last search are used again: fresh memory is a page fault a page.
    s.codes.resize(s.query.parts.size());
    for (std::vector<PartCode> &codes : s.codes)
        codes.assign(index_.names_->slices.size(), 0);
    s.hits.assign(s.query.parts.size(), std::vector<std::uint32_t>());
    s.candidates.assign(s.query.parts.size(), nullptr);
    s.namesBefore = 0;
    const State::Finished &last = s.last;
    const bool narrows =
        last.valid && last.clears == s.clears && s.query.narrows(last.query);
    if (narrows) {
        // Names never change between clears: what a part did not match before, its longer
        // form does not match now; names added since are all looked at.
        s.namesBefore = last.names;
        for (size_t t = 0; t < s.query.terms.size(); ++t) {
            for (size_t p = 0; p < s.query.terms[t].size(); ++p) {
                const int now = s.query.terms[t][p];
                const int then = last.query.terms[t][p];
                if (now >= 0 && then >= 0)
                    s.candidates[size_t(now)] = &last.hits[size_t(then)];
            }
        }
    }
    // A part with no base looks at every name.
    s.part = 0;
    s.next = 0;
    s.namesDone = 0;
    s.narrowSymbols = narrows && last.hasOrder && last.changes == index_.changes_;
    s.restarts = 0;
    s.onlyNew = false;
    s.phase = State::Names;
}

bool SymbolSearch::step(double budgetMs)
{
    State &s = *state_;
    if (s.phase == State::Done || s.phase == State::Idle)
        return s.phase == State::Done;
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = budgetMs < 0 ? std::numeric_limits<qint64>::max()
                                         : qint64(budgetMs * 1e6);
    auto outOfTime = [&] { return clock.nsecsElapsed() > budgetNs; };

    if (index_.clears_ != s.clears) {
        // The names were made anew: nothing found so far holds.
        s.last.valid = false;
        s.clears = index_.clears_;
        s.codes.assign(s.query.parts.size(), std::vector<PartCode>());
        s.hits.assign(s.query.parts.size(), std::vector<std::uint32_t>());
        s.candidates.assign(s.query.parts.size(), nullptr);
        s.namesBefore = 0;
        s.part = s.next = s.namesDone = 0;
        s.narrowSymbols = false;
        s.onlyNew = false;
        s.phase = State::Names;
    }

    const SymbolIndex::Names &names = *index_.names_;
    // The names pass, part by part: up to the names there are now, however many came.
    while (s.phase == State::Names) {
        const size_t count = names.slices.size();
        if (s.part == s.query.parts.size()) {
            s.namesDone = count;
            s.phase = State::Symbols;
            s.slot = s.place = 0;
            s.keys.clear();
            s.order.clear();
            s.orderDropped = false;
            s.total = 0;
            s.anyKept = s.limit > 0;
            s.worstKept = std::numeric_limits<std::uint64_t>::max();
            s.pruneAt = std::max<size_t>(4096, 2 * size_t(s.limit));
            s.changes = index_.changes_;
            const auto found = index_.slots_.constFind(s.editorFile);
            s.editorSlot = found == index_.slots_.constEnd() ? std::numeric_limits<size_t>::max()
                                                             : size_t(found.value());
            break;
        }
        const size_t p = s.part;
        const std::u16string_view part(s.query.parts[p]);
        const std::uint64_t bits = characterBits(part);
        const std::uint64_t *characters = names.characters.data();
        std::vector<PartCode> &codes = s.codes[p];
        codes.resize(count, 0);
        const std::vector<std::uint32_t> *base = s.candidates[p];
        // First the base's names (or every name below namesBefore), then the newer ones.
        const size_t baseCount = base ? base->size() : s.namesBefore;
        const size_t total = baseCount + (count - std::min(count, s.namesBefore));
        // After a restart only the names that came since are new to the part.
        size_t k = s.onlyNew ? std::max(s.next, baseCount) : s.next;
        const size_t first = k;
        // In batches: the names that have the part's characters are picked out first and
        // their texts asked for, so that the memory of one is read while others are matched.
        constexpr size_t kBatch = 32;
        std::uint32_t batch[kBatch];
        while (k < total) {
            if (k != first && outOfTime()) {
                s.next = k;
                return false;
            }
            for (size_t end = std::min(total, k + 256); k < end;) {
                size_t picked = 0;
                for (; k < end && picked < kBatch; ++k) {
                    const std::uint32_t id = std::uint32_t(
                        k < baseCount ? (base ? (*base)[k] : k) : s.namesBefore + (k - baseCount));
                    if ((characters[id] & bits) == bits) {
                        batch[picked++] = id;
                        __builtin_prefetch(&names.slices[id]);
                    }
                }
                for (size_t b = 0; b < picked; ++b)
                    names.prefetchFolded(batch[b]);
                for (size_t b = 0; b < picked; ++b) {
                    const std::uint32_t id = batch[b];
                    PartCode code = 0;
                    if (s.matcher.match(part, names.folded(id), names.view(id),
                                        !(characters[id] & kNotAscii), names.wordStarts[id],
                                        &code, nullptr)) {
                        codes[id] = code;
                        s.hits[p].push_back(id);
                    }
                }
            }
        }
        s.next = 0;
        ++s.part;
    }

    // The symbols pass.
    const size_t maxSlots = size_t(1) << kSlotBits;
    const size_t maxPlaces = size_t(1) << kPlaceBits;
    const ParsedQuery &query = s.query;
    const bool everything = query.terms.empty();
    // One term of one part, the common case: a look at its table and no more.
    const PartCode *single = nullptr;
    if (query.terms.size() == 1 && query.terms[0].size() == 1 && query.terms[0][0] >= 0)
        single = s.codes[size_t(query.terms[0][0])].data();
    std::vector<std::uint64_t> &keys = s.keys;
    std::vector<std::uint64_t> &order = s.order;
    const size_t orderCap = std::max<size_t>(size_t(index_.symbols_) / 4, 65536);
    // Only the keys that may still be shown are kept: now and then the kept ones are cut to
    // the best `limit` and those that tie with the last of them, and from then on a worse
    // key is only counted. A query that matches most of a million symbols then sorts out a
    // few thousand keys in the cache instead of all of them.
    auto prune = [&s, &keys] {
        const size_t limit = size_t(s.limit);
        std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(limit - 1), keys.end());
        const std::uint64_t last = rankOfKey(keys[limit - 1]);
        const auto kept = std::partition(keys.begin() + std::ptrdiff_t(limit), keys.end(),
                                         [last](std::uint64_t key) { return rankOfKey(key) <= last; });
        keys.erase(kept, keys.end());
        s.worstKept = last;
        s.pruneAt = std::max<size_t>(2 * keys.size(), keys.size() + 4096);
    };
    auto keep = [&](std::uint64_t key) {
        keys.push_back(key);
        if (keys.size() >= s.pruneAt)
            prune();
    };
    auto add = [&](const Standing &standing, bool elsewhere, const Symbol &symbol, size_t slot,
                   size_t place) __attribute__((always_inline)) {
        const std::uint64_t key = searchKey(standing, elsewhere, symbol, slot, place);
        ++s.total;
        if (s.anyKept && rankOfKey(key) <= s.worstKept)
            keep(key);
        // What the next key narrows to, in the pass's order (an empty query never narrows).
        // Past a quarter of the symbols (of a large index) a pass over them all costs no
        // more, and the list is dropped.
        if (!everything && !s.orderDropped) {
            if (order.size() < orderCap)
                order.push_back((std::uint64_t(slot) << kPlaceBits) | place);
            else
                s.orderDropped = true;
        }
    };
    auto evaluate = [&](const SymbolIndex::File &file, size_t slot, size_t place) {
        const Symbol &symbol = file.symbols[place];
        Standing standing;
        if (single) {
            const PartCode code = single[symbol.name];
            if (code == 0)
                return;
            standing.add(code);
        } else if (!everything) {
            // A quick no: no term's last part matches the symbol's own name.
            bool any = false;
            for (const std::vector<int> &term : query.terms)
                any = any || term.back() < 0 || s.codes[size_t(term.back())][symbol.name] != 0;
            if (!any)
                return;
            std::vector<std::uint32_t> &chain = s.chain;
            chain.clear();
            for (std::uint32_t at = std::uint32_t(place); at != kNoParent && chain.size() < kMaxChain;
                 at = file.symbols[at].parent)
                chain.push_back(file.symbols[at].name);
            const bool matches = matchChain(
                query, int(chain.size()),
                [&](int part, int at) { return s.codes[size_t(part)][chain[size_t(at)]]; },
                &standing, nullptr);
            if (!matches)
                return;
        }
        add(standing, slot != s.editorSlot, symbol, slot, place);
    };

    while (s.phase == State::Symbols) {
        if (index_.changes_ != s.changes) {
            // Files came, changed or went between steps: the pass begins again, after the
            // names that came with them are looked at. Twice at most: then it runs to its
            // end in one step, whatever the budget.
            ++s.restarts;
            s.narrowSymbols = false;
            s.phase = State::Names;
            s.part = 0;
            s.next = 0;
            s.candidates.assign(s.query.parts.size(), nullptr);
            s.namesBefore = s.namesDone;
            s.onlyNew = true;
            return step(s.restarts > 2 ? -1 : budgetMs);
        }
        const bool unbounded = budgetMs < 0 || s.restarts > 2;
        size_t sinceCheck = 0;
        if (s.narrowSymbols) {
            const std::vector<std::uint64_t> &before = s.last.order;
            for (; s.place < before.size(); ++s.place) {
                if (++sinceCheck == 4096) {
                    sinceCheck = 0;
                    if (!unbounded && outOfTime())
                        return false;
                }
                const size_t slot = size_t(before[s.place] >> kPlaceBits);
                evaluate(*index_.files_[slot], slot, placeOfKey(before[s.place]));
            }
        } else {
            size_t slot = s.slot;
            size_t place = s.place;
            const size_t slotCount = std::min(index_.files_.size(), maxSlots);
            for (; slot < slotCount; ++slot, place = 0) {
                // A file's record and its symbols are elsewhere in memory each: asked for
                // a few files ahead.
                if (slot + 4 < slotCount && index_.files_[slot + 4])
                    __builtin_prefetch(index_.files_[slot + 4].get());
                if (slot + 2 < slotCount && index_.files_[slot + 2])
                    __builtin_prefetch(index_.files_[slot + 2]->symbols.data());
                if (!index_.files_[slot])
                    continue;
                const SymbolIndex::File &file = *index_.files_[slot];
                const Symbol *symbols = file.symbols.data();
                const size_t count = std::min(file.symbols.size(), maxPlaces);
                const bool elsewhere = slot != s.editorSlot;
                while (place < count) {
                    if (sinceCheck >= 4096) {
                        sinceCheck = 0;
                        if (!unbounded && outOfTime()) {
                            s.slot = slot;
                            s.place = place;
                            return false;
                        }
                    }
                    const size_t end = std::min(count, place + (4096 - sinceCheck));
                    sinceCheck += end - place;
                    if (single) {
                        // The common case in a loop of its own: one look at the part's table.
                        for (; place < end; ++place) {
                            const PartCode code = single[symbols[place].name];
                            if (code != 0) {
                                Standing standing;
                                standing.add(code);
                                add(standing, elsewhere, symbols[place], slot, place);
                            }
                        }
                    } else {
                        for (; place < end; ++place)
                            evaluate(file, slot, place);
                    }
                }
            }
            s.slot = slot;
            s.place = place;
        }
        s.phase = State::Done;
    }

    // The best `limit` matches, in order: every match better than the last one shown, and
    // of those that tie with it the first by path.
    SymbolQueryResult &result = s.result;
    result.total = int(s.total);
    const size_t shown = std::min(keys.size(), size_t(s.limit));
    const auto &files = index_.files_;
    if (shown > 0) {
        auto byPath = [&files](std::uint64_t a, std::uint64_t b) {
            const size_t slotA = slotOfKey(a);
            const size_t slotB = slotOfKey(b);
            if (slotA != slotB)
                return files[slotA]->path < files[slotB]->path;
            return placeOfKey(a) < placeOfKey(b);
        };
        std::nth_element(keys.begin(), keys.begin() + std::ptrdiff_t(shown - 1), keys.end());
        const std::uint64_t lastRank = rankOfKey(keys[shown - 1]);
        const auto better = std::partition(keys.begin(), keys.end(), [lastRank](std::uint64_t key) {
            return rankOfKey(key) < lastRank;
        });
        const auto tied = std::partition(better, keys.end(), [lastRank](std::uint64_t key) {
            return rankOfKey(key) == lastRank;
        });
        const auto end = keys.begin() + std::ptrdiff_t(shown);
        std::partial_sort(better, end, tied, byPath);
        std::sort(keys.begin(), better, [&byPath](std::uint64_t a, std::uint64_t b) {
            return rankOfKey(a) != rankOfKey(b) ? rankOfKey(a) < rankOfKey(b) : byPath(a, b);
        });
    }
    result.rows.reserve(shown);
    std::vector<int> placeOf;
    for (size_t k = 0; k < shown; ++k) {
        const SymbolIndex::File &file = *files[slotOfKey(keys[k])];
        const size_t place = placeOfKey(keys[k]);
        const Symbol &symbol = file.symbols[place];
        SymbolMatch row;
        row.file = file.path;
        row.kind = symbol.kind;
        row.line = symbol.line;
        std::vector<std::uint32_t> chain;
        for (std::uint32_t at = std::uint32_t(place); at != kNoParent; at = file.symbols[at].parent)
            chain.push_back(file.symbols[at].name);
        for (auto id = chain.rbegin(); id != chain.rend(); ++id)
            row.path << names.text(*id);
        row.matched.assign(chain.size(), std::vector<int>());
        // The places each term took, as the pass ranked it, and the characters there.
        Standing standing;
        const int reach = int(std::min<size_t>(chain.size(), kMaxChain));
        auto code = [&](int part, int at) {
            return s.codes[size_t(part)][chain[size_t(at)]];
        };
        if (!query.terms.empty() && matchChain(query, reach, code, &standing, &placeOf)) {
            for (size_t t = 0; t < query.terms.size(); ++t) {
                const std::vector<int> &parts = query.terms[t];
                const int count = int(parts.size());
                for (int j = 0; j < count; ++j) {
                    const int part = parts[size_t(count - 1 - j)];
                    const size_t at = size_t(placeOf[t] + j);
                    if (part < 0)
                        continue;
                    std::vector<int> &places = row.matched[chain.size() - 1 - at];
                    PartCode unused = 0;
                    s.matcher.match(s.query.parts[size_t(part)], names.folded(chain[at]),
                                    names.view(chain[at]),
                                    !(names.characters[chain[at]] & kNotAscii),
                                    names.wordStarts[chain[at]], &unused, &places);
                    std::sort(places.begin(), places.end());
                    places.erase(std::unique(places.begin(), places.end()), places.end());
                }
            }
        }
        result.rows.push_back(std::move(row));
    }

    // The base for the next search.
    State::Finished &last = s.last;
    last.valid = true;
    last.query = s.query;
    last.hits = std::move(s.hits);
    last.names = s.namesDone;
    last.clears = s.clears;
    last.changes = index_.changes_;
    last.order.swap(s.order);
    last.hasOrder = !s.orderDropped;
    s.order.clear();
    keys.clear();
    s.hits.clear();
    s.narrowed = s.narrowSymbols;
    return true;
}

SymbolQueryResult SymbolIndex::query(const QString &query, int limit,
                                     const QString &editorFile) const
{
    SymbolSearch search(*this);
    search.start(query, limit, editorFile);
    search.step();
    return search.result();
}

}  // namespace analysis
