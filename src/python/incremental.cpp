#include "incremental.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace py {

TextEdit editBetween(std::string_view before, std::string_view after)
{
    // Whole blocks by memcmp first: the texts are megabytes long and differ in a few bytes.
    constexpr std::size_t kBlock = 4096;
    const std::size_t shorter = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head + kBlock <= shorter && std::memcmp(before.data() + head, after.data() + head,
                                                   kBlock) == 0)
        head += kBlock;
    while (head < shorter && before[head] == after[head])
        ++head;
    const std::size_t room = shorter - head;
    std::size_t tail = 0;
    while (tail + kBlock <= room
           && std::memcmp(before.data() + before.size() - tail - kBlock,
                          after.data() + after.size() - tail - kBlock, kBlock) == 0)
        tail += kBlock;
    while (tail < room && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    TextEdit edit;
    edit.start = static_cast<std::uint32_t>(head);
    edit.removed = static_cast<std::uint32_t>(before.size() - head - tail);
    edit.inserted = static_cast<std::uint32_t>(after.size() - head - tail);
    return edit;
}

namespace {

constexpr std::string_view kPaddingStatement = "pass\n";

using Piece = IncrementalParse::Piece;
using Region = IncrementalParse::Region;

// Offsets where the lines of `text` start, lines ending as the lexer ends them (LF, CR LF,
// lone CR). The first is 0; a text ending in a line break has a last, empty line.
std::vector<std::uint32_t> lineStarts(std::string_view text)
{
    std::vector<std::uint32_t> starts{0};
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    if (!std::memchr(begin, '\r', text.size())) {
        for (const char *p = begin; p < end;) {
            const void *lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (!lf)
                break;
            p = static_cast<const char *>(lf) + 1;
            starts.push_back(static_cast<std::uint32_t>(p - begin));
        }
        return starts;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return starts;
}

// The line (from 1) holding `offset`, given the line starts.
std::uint32_t lineOf(const std::vector<std::uint32_t> &starts, std::uint32_t offset)
{
    return static_cast<std::uint32_t>(std::upper_bound(starts.begin(), starts.end(), offset)
                                      - starts.begin());
}

// Whether a line starting at `at` starts with a token at column 0: neither blank, nor a
// comment, nor indented, nor a backslash joining it to the next.
bool tokenAtColumnZero(std::string_view text, std::uint32_t at)
{
    if (at >= text.size())
        return false;
    switch (text[at]) {
    case ' ':
    case '\t':
    case '\f':
    case '\r':
    case '\n':
    case '#':
    case '\\':
        return false;
    default:
        return true;
    }
}

// Whether the line at `at` starts with a keyword that continues the statement before it.
bool continuesStatement(std::string_view text, std::uint32_t at)
{
    for (const std::string_view word : {"else", "elif", "except", "finally"}) {
        if (text.substr(at, word.size()) == word) {
            const std::size_t after = at + word.size();
            if (after == text.size())
                return true;
            const auto c = static_cast<unsigned char>(text[after]);
            if (!(c == '_' || c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
                  || (c >= 'A' && c <= 'Z')))
                return true;
        }
    }
    return false;
}

// In the tree a recovering parse made of a region with an error on line `errorLine`: the
// start of the last top-level statement that starts above that line (its first
// decorator's line), if it starts at column 0 and does not continue the one before.
std::optional<std::uint32_t> startOfErrorStatement(const Region &region,
                                                   std::uint32_t errorLine)
{
    const Tree &tree = region.tree;
    std::uint32_t before = kNoNode;
    std::uint32_t holding = kNoNode;
    for (std::uint32_t c = tree.root().firstChild; c != kNoNode; c = tree.nodes[c].nextSibling) {
        // An error reported on a statement's first line may belong to the one above (an
        // `if` whose block is missing), so a statement there is left out.
        if (tree.nodes[c].line >= errorLine)
            break;
        before = holding;
        holding = c;
    }
    if (before == kNoNode)
        return std::nullopt;
    const std::vector<std::uint32_t> starts = lineStarts(region.text);
    for (std::uint32_t line = tree.nodes[before].endLine + 1;
         line <= tree.nodes[holding].line && line <= starts.size(); ++line) {
        const std::uint32_t at = starts[line - 1];
        if (tokenAtColumnZero(region.text, at)) {
            if (continuesStatement(region.text, at))
                return std::nullopt;
            return at;
        }
    }
    return std::nullopt;
}

// Cuts a region that parsed into pieces: a new piece at each top-level statement that
// starts on a line of its own (its first decorator's line); statements joined by ';' and
// the lines between statements stay with the one before. `realStart` is where the text
// begins after the padding (whose statement, if any, is left out); it stands at `start`,
// line `firstLine` of the whole text.
std::vector<Piece> cutIntoPieces(const std::shared_ptr<const Region> &region,
                                 std::uint32_t realStart, std::uint32_t start,
                                 std::uint32_t firstLine)
{
    const bool padded = realStart > 0;
    const Tree &tree = region->tree;
    const std::string_view text = region->text;
    const std::vector<std::uint32_t> starts = lineStarts(text);
    const auto size = static_cast<std::uint32_t>(text.size());
    const auto nodeCount = static_cast<std::uint32_t>(tree.nodes.size());
    const std::uint32_t realLine = lineOf(starts, realStart);

    // (offset in the region, first statement) of each piece.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
    std::uint32_t previous = kNoNode;
    tree.forEachChild(tree.root(), [&](std::uint32_t c) {
        if (padded && c == tree.root().firstChild)
            return;
        if (previous == kNoNode) {
            cuts.emplace_back(realStart, c);
        } else {
            const std::uint32_t from = tree.nodes[previous].endLine + 1;
            const std::uint32_t to = tree.nodes[c].line;
            for (std::uint32_t line = from; line <= to && line <= starts.size(); ++line) {
                if (tokenAtColumnZero(text, starts[line - 1])) {
                    cuts.emplace_back(starts[line - 1], c);
                    break;
                }
            }
        }
        previous = c;
    });
    if (cuts.empty())
        cuts.emplace_back(realStart, nodeCount);

    std::vector<Piece> pieces;
    pieces.reserve(cuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::uint32_t from = cuts[k].first;
        const std::uint32_t to = k + 1 < cuts.size() ? cuts[k + 1].first : size;
        Piece piece;
        piece.region = region;
        piece.firstNode = cuts[k].second;
        piece.endNode = k + 1 < cuts.size() ? cuts[k + 1].second : nodeCount;
        piece.start = start + (from - realStart);
        piece.length = to - from;
        piece.regionStart = from;
        piece.regionLine = lineOf(starts, from);
        piece.firstLine = firstLine + (piece.regionLine - realLine);
        piece.lines = lineOf(starts, to) - piece.regionLine;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Copies node `index` of `piece`'s region and everything under it to the end of `out`,
// its lines and offsets moved to the text's; returns its index in `out`.
std::uint32_t copySubtree(const Piece &piece, std::uint32_t index, Tree &out)
{
    const Tree &tree = piece.region->tree;
    Node node = tree.nodes[index];
    node.line = piece.lineInText(node.line);
    node.endLine = piece.lineInText(node.endLine);
    if (node.docEnd != 0) {
        node.docStart = piece.offsetInText(node.docStart);
        node.docEnd = piece.offsetInText(node.docEnd);
    }
    switch (node.kind) {
    case NodeKind::ClassDef:
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef:
        out.names.push_back(tree.names[node.name]);
        node.name = static_cast<std::uint32_t>(out.names.size() - 1);
        break;
    case NodeKind::Assign: {
        const auto first = static_cast<std::uint32_t>(out.targets.size());
        for (std::uint32_t t = 0; t < node.targetCount; ++t) {
            AssignTarget target = tree.targets[node.firstTarget + t];
            if (target.isName) {
                out.names.push_back(tree.names[target.name]);
                target.name = static_cast<std::uint32_t>(out.names.size() - 1);
            }
            out.targets.push_back(target);
        }
        node.firstTarget = first;
        break;
    }
    default:
        break;
    }
    node.firstChild = kNoNode;
    node.nextSibling = kNoNode;
    const auto copied = static_cast<std::uint32_t>(out.nodes.size());
    out.nodes.push_back(node);
    std::uint32_t last = kNoNode;
    tree.forEachChild(tree.nodes[index], [&](std::uint32_t c) {
        const std::uint32_t child = copySubtree(piece, c, out);
        if (last == kNoNode)
            out.nodes[copied].firstChild = child;
        else
            out.nodes[last].nextSibling = child;
        last = child;
    });
    return copied;
}

}  // namespace

std::uint32_t IncrementalParse::copyStatement(const Piece &piece, std::uint32_t node, Tree &out)
{
    return copySubtree(piece, node, out);
}

void IncrementalParse::reset(std::string_view source)
{
    source_ = source;
    settle();
    pieces_ = parseToEnd(0, 1);
    hasTail_ = pieces_.back().region->error.has_value();
    change_ = Change{0, pieces_.size(), source.size()};
}

void IncrementalParse::update(std::string_view source, const TextEdit &edit)
{
    source_ = source;
    change_ = Change{};
    const std::uint32_t editEnd = edit.start + edit.removed;
    const std::int64_t shift = std::int64_t(edit.inserted) - std::int64_t(edit.removed);
    // The first piece that starts past `offset` (or at it, with `orAt`).
    const auto firstPast = [this](std::uint32_t offset, bool orAt) {
        std::size_t low = 0;
        std::size_t high = pieces_.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            const std::uint32_t at = startOf(middle);
            if (at > offset || (orAt && at == offset))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    };

    // The piece holding the edit's start, and the one before it, where the parse starts.
    const std::size_t holding = firstPast(edit.start, false);  // past the one holding it
    const std::size_t first = holding >= 2 ? holding - 2 : 0;
    const std::uint32_t start = startOf(first);
    const std::uint32_t firstLine = firstLineOf(first);

    // The old pieces past the edit, their text unchanged, as where the parse may end.
    std::size_t candidate = std::max(firstPast(editEnd, true), first + 1);
    for (int attempt = 0; attempt < kEndAttempts && candidate < pieces_.size(); ++attempt) {
        const auto end = static_cast<std::uint32_t>(startOf(candidate) + shift);
        const bool atLineStart =
            end == 0 || source_[end - 1] == '\n' || source_[end - 1] == '\r';
        if (atLineStart && end >= start) {
            change_.parsedBytes += end - start;
            std::optional<std::vector<Piece>> parsed = parseAlone(start, end, firstLine);
            // The text's first statement must come from a region that starts with it: the
            // module's docstring is read there.
            if (parsed
                && (first > 0
                    || (!parsed->empty() && parsed->front().firstNode < parsed->front().endNode))) {
                std::int64_t lineShift = 0;
                for (const Piece &piece : *parsed)
                    lineShift += piece.lines;
                for (std::size_t k = first; k < candidate; ++k)
                    lineShift -= pieces_[k].lines;
                const std::size_t count = parsed->size();
                keepMoved(first, candidate, count, shift, lineShift);
                replacePieces(first, candidate, std::move(*parsed));
                change_.first = first;
                change_.count = count;
                // The tail's error may name a line (an unclosed bracket's, a block's
                // header): with its lines moved it is parsed again.
                if (hasTail_ && lineShift != 0) {
                    settle();
                    const Piece &tail = pieces_.back();
                    change_.parsedBytes += source_.size() - tail.start;
                    std::vector<Piece> again = parseToEnd(tail.start, tail.firstLine);
                    hasTail_ = again.back().region->error.has_value();
                    const std::size_t at = pieces_.size() - 1;
                    change_.count = at + again.size() - first;
                    replacePieces(at, pieces_.size(), std::move(again));
                }
                return;
            }
        }
        candidate += std::size_t(1) << attempt;
    }

    // No end found: the rest of the text.
    change_.parsedBytes += source_.size() - start;
    std::vector<Piece> parsed = parseToEnd(start, firstLine);
    hasTail_ = parsed.back().region->error.has_value();
    change_.first = first;
    change_.count = parsed.size();
    keepMoved(first, pieces_.size(), parsed.size(), 0, 0);
    replacePieces(first, pieces_.size(), std::move(parsed));
}

void IncrementalParse::keepMoved(std::size_t first, std::size_t last, std::size_t count,
                                 std::int64_t bytes, std::int64_t lines)
{
    // The move still owed to the pieces before the replaced ones is made now, the one owed
    // to pieces after them joins it; only the pieces between the two edits are written.
    std::size_t from = last;
    if (pendingFrom_ < pieces_.size()) {
        if (pendingFrom_ < first)
            move(pendingFrom_, first, pendingBytes_, pendingLines_);
        else if (pendingFrom_ > last)
            move(last, pendingFrom_, bytes, lines);
        from = std::max(pendingFrom_, last);
        bytes += pendingBytes_;
        lines += pendingLines_;
    }
    pendingFrom_ = from - (last - first) + count;
    pendingBytes_ = bytes;
    pendingLines_ = lines;
}

void IncrementalParse::move(std::size_t first, std::size_t last, std::int64_t bytes,
                            std::int64_t lines) const
{
    for (std::size_t k = first; k < last; ++k) {
        pieces_[k].start = static_cast<std::uint32_t>(pieces_[k].start + bytes);
        pieces_[k].firstLine = static_cast<std::uint32_t>(pieces_[k].firstLine + lines);
    }
}

void IncrementalParse::settle() const
{
    if (pendingFrom_ < pieces_.size())
        move(pendingFrom_, pieces_.size(), pendingBytes_, pendingLines_);
    pendingFrom_ = std::numeric_limits<std::size_t>::max();
    pendingBytes_ = 0;
    pendingLines_ = 0;
}

const std::vector<IncrementalParse::Piece> &IncrementalParse::pieces() const
{
    settle();
    return pieces_;
}

void IncrementalParse::replacePieces(std::size_t first, std::size_t last,
                                     std::vector<Piece> &&with)
{
    // An edit of a few characters replaces as many pieces as it parsed: no move of the rest.
    const std::size_t common = std::min(last - first, with.size());
    std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(common),
              pieces_.begin() + static_cast<std::ptrdiff_t>(first));
    const auto at = pieces_.begin() + static_cast<std::ptrdiff_t>(first + common);
    if (common < with.size()) {
        pieces_.insert(at, std::make_move_iterator(with.begin() + std::ptrdiff_t(common)),
                       std::make_move_iterator(with.end()));
    } else {
        pieces_.erase(at, at + static_cast<std::ptrdiff_t>(last - first - common));
    }
}

std::vector<Piece> IncrementalParse::parseToEnd(std::uint32_t start, std::uint32_t firstLine)
{
    // The lines before stand as empty lines, the last of them a statement: the lexer counts
    // them, and the recovering parse, which looks back at the tokens before a statement
    // (a docstring being typed opens its line), sees a line's end as in the whole text.
    auto region = std::make_shared<Region>();
    if (firstLine > 1) {
        region->text.reserve(firstLine + 3 + (source_.size() - start));
        region->text.assign(firstLine - 2, '\n');
        region->text += kPaddingStatement;
    }
    const auto padding = static_cast<std::uint32_t>(region->text.size());
    region->text.append(source_.substr(start));
    ParseResult parsed = parseModuleRecovering(region->text);
    region->tree = std::move(parsed.tree);
    if (!parsed.error)
        return cutIntoPieces(region, padding, start, firstLine);

    // Most of a long text with one error parses: what stands above the error's statement
    // is cut into pieces when it parses on its own, so that edits there stay small.
    const std::optional<std::uint32_t> whole =
        startOfErrorStatement(*region, static_cast<std::uint32_t>(parsed.error->line));
    if (whole && *whole > padding && *whole - padding >= kSplitBytes) {
        const std::uint32_t cut = start + (*whole - padding);
        if (std::optional<std::vector<Piece>> above = parseAlone(start, cut, firstLine)) {
            std::uint32_t lines = 0;
            for (const Piece &piece : *above)
                lines += piece.lines;
            std::vector<Piece> rest = parseToEnd(cut, firstLine + lines);
            above->insert(above->end(), std::make_move_iterator(rest.begin()),
                          std::make_move_iterator(rest.end()));
            return std::move(*above);
        }
    }

    region->error = std::move(parsed.error);
    const Tree &tree = region->tree;
    Piece tail;
    std::uint32_t firstStatement = tree.root().firstChild;
    if (padding > 0)
        firstStatement = tree.nodes[firstStatement].nextSibling;
    tail.firstNode = firstStatement == kNoNode ? static_cast<std::uint32_t>(tree.nodes.size())
                                               : firstStatement;
    tail.endNode = static_cast<std::uint32_t>(tree.nodes.size());
    tail.start = start;
    tail.length = static_cast<std::uint32_t>(source_.size() - start);
    tail.firstLine = firstLine;
    tail.regionStart = padding;
    tail.regionLine = firstLine;
    const std::vector<std::uint32_t> starts = lineStarts(source_.substr(start));
    tail.lines = static_cast<std::uint32_t>(starts.size() - 1);
    tail.region = std::move(region);
    return {std::move(tail)};
}

std::optional<std::vector<Piece>> IncrementalParse::parseAlone(std::uint32_t start,
                                                               std::uint32_t end,
                                                               std::uint32_t firstLine)
{
    if (start == end)
        return std::vector<Piece>{};
    auto region = std::make_shared<Region>();
    region->text.assign(source_.substr(start, end - start));
    ParseResult parsed = parseModule(region->text);
    if (!parsed.ok())
        return std::nullopt;
    region->tree = std::move(parsed.tree);
    return cutIntoPieces(region, 0, start, firstLine);
}

const std::optional<SyntaxError> &IncrementalParse::error() const
{
    static const std::optional<SyntaxError> none;
    return hasTail_ ? pieces_.back().region->error : none;
}

ParseResult IncrementalParse::result() const
{
    settle();
    ParseResult result;
    Tree &tree = result.tree;
    tree.source = source_;
    tree.nodes.emplace_back();
    tree.nodes[0].kind = NodeKind::Module;
    tree.nodes[0].line = 1;
    std::uint32_t last = kNoNode;
    for (const Piece &piece : pieces_) {
        piece.forEachStatement([&](std::uint32_t c) {
            const std::uint32_t statement = copySubtree(piece, c, tree);
            if (last == kNoNode)
                tree.nodes[0].firstChild = statement;
            else
                tree.nodes[last].nextSibling = statement;
            last = statement;
        });
    }
    Node &module = tree.nodes[0];
    if (last != kNoNode)
        module.endLine = tree.nodes[last].endLine;
    // The module's docstring is its first statement's: the first piece's region starts
    // with it.
    const Piece &front = pieces_.front();
    const Node &frontRoot = front.region->tree.root();
    if (front.start == 0 && frontRoot.docEnd != 0) {
        module.docStart = front.offsetInText(frontRoot.docStart);
        module.docEnd = front.offsetInText(frontRoot.docEnd);
    }
    if (hasTail_) {
        const Piece &tail = pieces_.back();
        const Node &tailRoot = tail.region->tree.root();
        module.flags = tailRoot.flags;
        // Below the padding's statement, the tail's own.
        if (tailRoot.endLine >= tail.regionLine)
            module.endLine = tail.lineInText(tailRoot.endLine);
        result.error = tail.region->error;
        tree.recovered = true;
    }
    return result;
}

}  // namespace py
