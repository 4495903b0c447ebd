#pragma once
// The symbols of Python files and an index of a whole project's symbols, searched by name.

#include "analysis/analysis_run.h"
#include "analysis/symbol_kind.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace analysis {

// One entry of a file's outline: a class, a method, a module function or a variable; by
// real nesting also async definitions, nested ones and class attributes.
struct FileSymbol {
    SymbolKind kind = SymbolKind::Class;
    // By depth: 0 class or module function, 1 method, 2 variable. By real nesting: how
    // many classes and definitions enclose it.
    int depth = 0;
    QString name;
    int line = 0;   // from 1; a variable's located line
};

// The entries the result tree shows for an analysed file with the module functions among
// the classes (by line), in the tree's order; variables whose line is not located are left
// out. A parent precedes its children, so the path of names of an entry is the names of
// the nearest preceding entries of smaller depths. An analyser that filed by real nesting
// gives its nested records, in their order, at their lines. `source` is the UTF-8 the
// analyser was parsed from (valid, LF line ends); its source_code is not used and may be
// empty.
std::vector<FileSymbol> listSymbols(const PythonCodeAnalyzer &analyzer, std::string_view source);

enum class FileState : std::uint8_t { Ok, SyntaxError, CannotRead };

// One file read, parsed and listed. Safe to run on any thread. With `recover`, a file with a
// syntax error is listed too, from its recovered parse (its state stays SyntaxError).
struct FileSymbolsResult {
    FileState state = FileState::Ok;
    std::vector<FileSymbol> symbols;       // when Ok, or when recovered
    QString readError;                     // when CannotRead
    std::optional<SyntaxErrorInfo> error;  // when SyntaxError
    bool recovered = false;                // SyntaxError, and the symbols come from recovery
};
// The file is named by the bytes the system gave (a command-line argument, or
// QFile::encodeName of a path); a pipe or device is read too, as the command line reads it.
FileSymbolsResult readNativeFileSymbols(const QByteArray &nativePath,
                                        Filing filing = Filing::ByDepth, bool recover = false);

// A file's symbols as the index takes them: the names back to back in one text, each with
// the hash the index looks it up by. Made on the thread that reads the file, it reaches the
// thread filling the index as two blocks, and that thread only looks the names up.
struct PackedFileSymbols {
    struct Symbol {
        std::uint32_t nameOffset;  // in names
        std::uint16_t nameLength;  // names longer than 65535 characters are cut
        SymbolKind kind;
        std::uint8_t depth;        // as FileSymbol's, at most 255
        std::int32_t line;
        std::uint32_t nameHash;
    };
    FileState state = FileState::Ok;
    bool recovered = false;  // as FileSymbolsResult's
    QString names;
    std::vector<Symbol> symbols;  // in FileSymbol order
};
PackedFileSymbols packSymbols(const FileSymbolsResult &result);
// A file's symbols read as the index reads files (readTextFileBytes) and packed, without
// the list between. The project index lists files by real nesting.
PackedFileSymbols readPackedFileSymbols(const QString &path, Filing filing = Filing::ByDepth,
                                        bool recover = false);

// One row of a query's answer.
struct SymbolMatch {
    QString file;
    SymbolKind kind = SymbolKind::Class;
    QStringList path;  // the names from the outermost; the symbol's own name last
    int line = 0;
    // Beside each name of `path`, the places in it (UTF-16 indices, ascending) of the
    // characters the query matched there; none for a name no term was matched against.
    std::vector<std::vector<int>> matched;
};

struct SymbolQueryResult {
    std::vector<SymbolMatch> rows;  // the best `limit` matches, best first
    int total = 0;                  // how many symbols match in all
};

class SymbolSearch;

// The symbols of a set of files, by file path. Holds names and lines only, each distinct
// name once with its case-folded form made when it first comes, so a query is one pass over
// the distinct names and one over the symbols. Not thread-safe: fill it from one thread
// (results made elsewhere are handed over whole).
class SymbolIndex {
public:
    SymbolIndex();
    ~SymbolIndex();
    SymbolIndex(const SymbolIndex &) = delete;
    SymbolIndex &operator=(const SymbolIndex &) = delete;

    // Puts a file's result in place of what the index held for it. A file that no longer
    // parses keeps the symbols of its last good version, unless it comes with recovered
    // ones; one that cannot be read has none.
    void setFile(const QString &path, const PackedFileSymbols &result);
    void removeFile(const QString &path);
    void clear();

    bool contains(const QString &path) const { return slots_.contains(path); }
    QStringList files() const;  // in no particular order
    int fileCount() const { return int(slots_.size()); }
    int syntaxErrorCount() const { return syntaxErrors_; }
    int unreadableCount() const { return unreadable_; }
    int symbolCount() const { return symbols_; }
    // Bytes held for the symbols (the name table with its case-folded forms and hash, the
    // records), the paths aside.
    size_t memoryBytes() const;

    // Symbols that match `query`, best first: its characters in order in the name (full
    // Unicode case folding: "strasse" finds "Straße", "istanbul" finds "İstanbul"), spaces
    // between terms that must each match the name or a name above it, dots going down a
    // path. Ranked: the name equal to the query, starting with it, made of its word starts
    // ("gcs", get_code_segment), containing it, then the other matches by how close their
    // characters stand; ties go to the symbols of `editorFile`, then to fewer names in the
    // path, a shorter dotted path, the file path and the file's order. An empty query
    // matches every symbol. SymbolSearch says it in full, and searches in steps.
    SymbolQueryResult query(const QString &query, int limit,
                            const QString &editorFile = QString()) const;
    // Names containing `filter` only, ranked equal, starting with it, containing it: the
    // search before abbreviations, kept as the peer the benchmarks time query() against.
    SymbolQueryResult querySubstring(const QString &filter, int limit) const;

    // Goes up with every change of the files' symbols; a search in steps looks at it.
    std::uint64_t changeCount() const { return changes_; }

private:
    friend class SymbolSearch;
    struct File;
    struct Names;

    std::unique_ptr<Names> names_;
    std::vector<std::unique_ptr<File>> files_;  // slots; a removed file leaves a null
    std::vector<int> freeSlots_;
    QHash<QString, int> slots_;                 // path -> slot in files_
    int syntaxErrors_ = 0;
    int unreadable_ = 0;
    int symbols_ = 0;
    std::uint64_t changes_ = 0;
    std::uint64_t clears_ = 0;  // the name table is made anew
};

// One search of a SymbolIndex, done in steps so that a window searching a large index between
// keys never holds a key up for long, and narrowed: when a query only lengthens the terms
// of the last one finished (same terms, same dots), only what that one matched is looked at
// again. The index may change between steps (on the same thread): a search goes on with
// what it found so far where it can, and begins its pass over the symbols again where not.
//
// Matching: the query is split at white space into terms, a term at dots into parts. A part
// matches a name when its case-folded characters stand in order in the name's case-folded
// form; an empty part matches any name. A term's last part is matched against a name of
// the symbol's path and the parts before it against the names just above that one, nearest
// first. A one-term query is matched against the symbol's own name; of several terms each
// may match any name of the path, and at least one the symbol's own name.
//
// Ranking, part by part: equal to the name, then starting it, then word starts (each
// character starts a word of the name or continues a run of matched characters that began
// at one: a name's start, after '_', a digit after a non-digit and the reverse, an
// upper-case letter after a lower-case one), then inside the name, then the rest in order.
// A symbol takes its worst part's rank; among equal ranks the sum of the parts' costs
// (word starts: one less than the runs; in order: how far the characters stand apart)
// decides, then the ties of SymbolIndex::query.
class SymbolSearch {
public:
    explicit SymbolSearch(const SymbolIndex &index);
    ~SymbolSearch();
    SymbolSearch(const SymbolSearch &) = delete;
    SymbolSearch &operator=(const SymbolSearch &) = delete;

    // Begins a search, dropping one still going (the last finished stays the base for
    // narrowing). `editorFile`'s symbols come first among equals.
    void start(const QString &query, int limit, const QString &editorFile = QString());
    // Searches on for about `budgetMs` (to the end when negative); true when done.
    bool step(double budgetMs = -1);
    bool isDone() const;
    // The answer of the search done; empty before.
    const SymbolQueryResult &result() const;
    // Whether the last search done was narrowed from the one before (for tests and
    // benchmarks).
    bool wasNarrowed() const;

private:
    struct State;
    const SymbolIndex &index_;
    std::unique_ptr<State> state_;
};

}  // namespace analysis
