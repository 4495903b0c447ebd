#include "symbol_index.h"

#include "analysis/text_file.h"
#include "analysis/variable_locator.h"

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
        table[at] = entry(id, hash);
        if (slices.size() * 2 > table.size())
            grow();
        return id;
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

SymbolQueryResult SymbolIndex::query(const QString &filter, int limit) const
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

}  // namespace analysis
