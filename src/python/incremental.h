#pragma once
// The parse of a text being edited, kept in pieces so that an edit re-parses what it
// touched and not the whole text.
//
// Every top-level statement of Python starts at column 0 with no bracket open, so the
// lexer's state there is always the initial one: the text from such a statement on parses
// the same on its own as inside the whole text, and a text that parses is the pieces'
// parses one after another, their lines and offsets moved. A piece is one top-level
// statement (or a few joined by ';') with the comment and blank lines after it.
//
// After an edit the parse starts again at the piece before the one holding the edit (a
// decorator, or an `if`/`try` the edit may extend with `else`/`except`), and ends at the
// first old piece after the edit where the re-parsed part parses on its own and ends with
// a line break: the old piece's text is unchanged and starts at column 0, and it does not
// attach to what stands before (no `else`/`elif`/`except`/`finally`: it began a statement
// before). When there is no such point within a few pieces, the parse runs to the end.
//
// A text that does not parse keeps its pieces up to the one before the edit; the rest of
// it (the tail) is parsed by the recovering parse as a whole, after as many lines as there
// are before it (empty, but for a `pass` on the last), so that its error's line and
// message (which may name a line) are those of a whole parse. The tail is kept while edits
// before it leave its lines and its own text unchanged.
//
// The result is always what parseModuleRecovering gives for the whole text, and so, on a
// text that parses, what parseModule gives: tests check both on random edits.

#include "ast.h"
#include "errors.h"
#include "parser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py {

// One edit of a text: bytes [start, start + removed) of the old text replaced by
// `inserted` bytes, which stand at [start, start + inserted) of the new one.
struct TextEdit {
    std::uint32_t start = 0;
    std::uint32_t removed = 0;
    std::uint32_t inserted = 0;
};

// The edit that turns `before` into `after`: their common start and end left out.
TextEdit editBetween(std::string_view before, std::string_view after);

class IncrementalParse {
public:
    // A part of the text parsed on its own: its own text and tree, lines counted from the
    // part's first line (or from the text's first, after a padding of line breaks).
    struct Region {
        std::string text;
        Tree tree;  // tree.source views `text`
        std::optional<SyntaxError> error;  // the tail's, with the text's own lines
    };

    // A run of top-level statements that parses on its own, or the tail.
    struct Piece {
        std::shared_ptr<const Region> region;
        // Its statements and everything in them: nodes [firstNode, endNode) of
        // region->tree, the statements being the top-level ones among them.
        std::uint32_t firstNode = 0;
        std::uint32_t endNode = 0;
        std::uint32_t start = 0;      // byte offset of its first byte in the text
        std::uint32_t length = 0;     // its bytes, up to the next piece
        std::uint32_t firstLine = 1;  // the line it starts, from 1
        std::uint32_t lines = 0;      // line breaks in it
        // Where it starts in region->text and on which of the region's lines: what the
        // region's offsets and lines are moved by.
        std::uint32_t regionStart = 0;
        std::uint32_t regionLine = 1;

        // A line of region->tree as a line of the text.
        std::uint32_t lineInText(std::uint32_t regionLine_) const
        {
            return regionLine_ + firstLine - regionLine;
        }
        // An offset into region->text as an offset into the text.
        std::uint32_t offsetInText(std::uint32_t regionOffset) const
        {
            return regionOffset + start - regionStart;
        }
        // Calls f(nodeIndex) for each of its top-level statements, in region->tree.
        template <typename F>
        void forEachStatement(F &&f) const
        {
            const Tree &tree = region->tree;
            for (std::uint32_t c = firstNode; c != kNoNode && c < endNode;
                 c = tree.nodes[c].nextSibling)
                f(c);
        }
    };

    // Copies statement `node` of `piece`'s region and everything in it to the end of
    // `out`, its lines and offsets those of the text, its sibling link left empty; returns
    // its index in `out`. For those who walk some of the pieces as one tree.
    static std::uint32_t copyStatement(const Piece &piece, std::uint32_t node, Tree &out);

    // Parses `source` whole. `source` must stay valid until the next call that gives a text.
    void reset(std::string_view source);
    // Parses `source`, which is the last text with `edit` made to it.
    void update(std::string_view source, const TextEdit &edit);

    // The pieces that parse, in text order, and after them the tail when the text does not
    // parse; together they cover the text. Moves the pieces below the last edits to their
    // places first (a cost of their number, once).
    const std::vector<Piece> &pieces() const;
    bool hasTail() const { return hasTail_; }
    // The text's syntax error, as parseModule reports it.
    const std::optional<SyntaxError> &error() const;
    std::string_view source() const { return source_; }

    // The tree, error and recovered flag of parseModuleRecovering(source()), built from the
    // pieces: costs the size of the tree.
    ParseResult result() const;

    // What the last reset or update did: the pieces [first, first + count) of pieces() are
    // new (all others are kept, moved), and how many bytes it parsed.
    struct Change {
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t parsedBytes = 0;
    };
    const Change &lastChange() const { return change_; }

    // How many old pieces past the edit are tried as the end of the re-parse, in counts that
    // double, before the parse runs to the end of the text.
    static constexpr int kEndAttempts = 5;
    // A text with an error has what stands above the error's statement parsed apart, in
    // pieces, when it is at least this long.
    static constexpr std::uint32_t kSplitBytes = 8192;

private:
    // Parses source_[start, source_.size()) with the recovering parse, starting at
    // `firstLine`, and returns its pieces (one tail piece when it does not parse).
    std::vector<Piece> parseToEnd(std::uint32_t start, std::uint32_t firstLine);
    // Parses source_[start, end) exactly; its pieces, or nothing when it does not parse.
    std::optional<std::vector<Piece>> parseAlone(std::uint32_t start, std::uint32_t end,
                                                 std::uint32_t firstLine);
    void replacePieces(std::size_t first, std::size_t last, std::vector<Piece> &&with);

    // Moving the pieces after an edit is deferred: the pieces from pendingFrom_ on are still
    // to be moved by pendingBytes_ and pendingLines_, so that a keystroke writes only the
    // pieces between it and the last one, not all those below.
    std::uint32_t startOf(std::size_t k) const
    {
        return static_cast<std::uint32_t>(pieces_[k].start
                                          + (k >= pendingFrom_ ? pendingBytes_ : 0));
    }
    std::uint32_t firstLineOf(std::size_t k) const
    {
        return static_cast<std::uint32_t>(pieces_[k].firstLine
                                          + (k >= pendingFrom_ ? pendingLines_ : 0));
    }
    // Pieces [first, last) are about to be replaced by `count` new ones and those after
    // them moved by `bytes` and `lines`: folds that into the deferred move.
    void keepMoved(std::size_t first, std::size_t last, std::size_t count, std::int64_t bytes,
                   std::int64_t lines);
    void move(std::size_t first, std::size_t last, std::int64_t bytes, std::int64_t lines) const;
    // Makes every deferred move.
    void settle() const;

    std::string_view source_;
    mutable std::vector<Piece> pieces_;
    mutable std::size_t pendingFrom_ = static_cast<std::size_t>(-1);
    mutable std::int64_t pendingBytes_ = 0;
    mutable std::int64_t pendingLines_ = 0;
    bool hasTail_ = false;
    Change change_;
};

}  // namespace py
