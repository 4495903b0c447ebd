/*
 * Turns one text into the data behind the outline requests, kept as UTF-8 byte offsets into a
 * normalised copy and converted to the client's lines and columns on request. The constructor's
 * order matters: the text is normalised, line starts are recorded, the parser builds its tree, a
 * separate lexer pass collects names, brackets and long strings, and only then is the tree walked
 * for symbols, since that walk looks definitions up by line in the lexer's sorted list. The
 * folding, selection and position queries are const and read these shared tables.
 */
#include "outline.h"

#include "python/lexer.h"

#include <algorithm>
#include <cstring>

namespace lsp {

namespace {

bool isContinuationByte(unsigned char c)
{
    // UTF-8 continuation bytes have the top bits 10. In C3 A9 (é) the mask gives C0 for the first
    // byte and 80 for the second, so only the second is one.
    return (c & 0xC0) == 0x80;
}
// Bytes of a name as the lexer reads one: ASCII letters, digits, '_' and anything
// non-ASCII (its Unicode properties are the lexer's business, not a position's).
bool isNameByte(unsigned char c)
{
    // Setting bit 0x20 folds ASCII capitals onto small letters, so one range test serves both: 'A'
    // (0x41) becomes 'a' (0x61).
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9')
        || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The text as the parser reads it: the byte-order mark dropped, every CR LF and lone CR an
// LF, encoded as UTF-8.
std::string parserText(const QString &text, bool *bom)
{
    QString copy = text;
    *bom = copy.startsWith(QChar(0xFEFF));
    if (*bom)
        copy.remove(0, 1);
    if (copy.contains(QLatin1Char('\r'))) {
        // The pairs must go before the lone CRs. The other way round, each CR LF would become two
        // LFs and every later line number would shift.
        copy.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        copy.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QByteArray utf8 = copy.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

bool isAllCapitals(const QString &name)
{
    // The second test rejects names without letters: `_` equals its own upper case but also its
    // lower case, while `MAX_2` passes both tests.
    return name == name.toUpper() && name != name.toLower();
}

}  // namespace

Outline::Outline(const QString &text)
{
    source_ = parserText(text, &bom_);
    lineStarts_.push_back(0);
    // Each LF starts a new line just after it: "a\nb" gives starts 0 and 2, and a text ending in
    // LF gets a last, empty line.
    for (const char *p = source_.data(), *end = p + source_.size();;) {
        p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        ++p;
        lineStarts_.push_back(std::uint32_t(p - source_.data()));
    }
    parse_ = py::parseModuleRecovering(source_);
    scanTokens();
    // Node 0 is the root of the walk and -1 means no enclosing symbol. Without a usable tree the
    // symbol list stays empty.
    if (parse_.ok() || parse_.tree.recovered)
        collectSymbols(0, -1);
    if (parse_.error) {
        const py::SyntaxError &e = *parse_.error;
        OutlineError error;
        error.message = QString::fromStdString(e.message);
        // The parser counts lines from 1. The clamp keeps the index inside the line table whatever
        // line the error names.
        const int line = std::clamp(e.line, 1, int(lineStarts_.size())) - 1;
        const std::uint32_t end = lineEnd(line);
        std::uint32_t at = lineStart(line);
        // The column counts code points from 1.
        for (int column = 1; column < e.column && at < end; ++column) {
            // One step passes a lead byte and its continuation bytes. For column 3 in `éx=` the
            // first step moves 2 bytes and the second 1, giving offset 3 from the line's start.
            ++at;
            while (at < end && isContinuationByte(static_cast<unsigned char>(source_[at])))
                ++at;
        }
        // The marked range runs to the end of the name at that place, or covers one code point of
        // anything else. At the line's end it stays empty.
        std::uint32_t stop = at;
        const auto byteAt = [this](std::uint32_t i) {
            return static_cast<unsigned char>(source_[i]);
        };
        if (at < end && isNameByte(byteAt(at))) {
            while (stop < end && isNameByte(byteAt(stop)))
                ++stop;
        } else if (at < end) {
            ++stop;
            while (stop < end && isContinuationByte(byteAt(stop)))
                ++stop;
        }
        error.start = at;
        error.end = stop;
        error_ = error;
    }
}

int Outline::lineOf(std::uint32_t offset) const
{
    return int(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset)
               - lineStarts_.begin())
        - 1;
}

std::uint32_t Outline::lineEnd(int line) const
{
    // The byte before the next line's start is this line's LF. The last line has none and ends
    // with the text: in "ab\ncd" the ends are 2 and 5.
    return size_t(line) + 1 < lineStarts_.size() ? lineStarts_[size_t(line) + 1] - 1
                                                 : std::uint32_t(source_.size());
}

std::uint32_t Outline::contentEnd(int line) const
{
    std::uint32_t end = lineEnd(line);
    const std::uint32_t start = lineStart(line);
    while (end > start
           && (source_[end - 1] == ' ' || source_[end - 1] == '\t' || source_[end - 1] == '\f'))
        --end;
    return end;
}

// On a blank line this returns the line's end, so a caller must compare it with lineEnd() before
// reading the byte there.
std::uint32_t Outline::indentEnd(int line) const
{
    std::uint32_t at = lineStart(line);
    const std::uint32_t end = lineEnd(line);
    while (at < end && (source_[at] == ' ' || source_[at] == '\t' || source_[at] == '\f'))
        ++at;
    return at;
}

// Offsets past the text are clamped to its end. The UTF-8 column is a byte count. Otherwise UTF-16
// units are counted at lead bytes: a lead of F0 or more begins a four-byte sequence, which takes a
// surrogate pair. After é and one emoji the offset is 6, the UTF-8 column 6 and the other column
// 3.
Position Outline::position(std::uint32_t offset, PositionEncoding encoding) const
{
    offset = std::min<std::uint32_t>(offset, std::uint32_t(source_.size()));
    const int line = lineOf(offset);
    const std::uint32_t start = lineStart(line);
    int character = 0;
    if (encoding == PositionEncoding::Utf8) {
        // The dropped mark is three bytes in UTF-8 and one unit in UTF-16, and it moves only the
        // columns of the first line.
        character = int(offset - start) + (bom_ && line == 0 ? 3 : 0);
    } else {
        for (std::uint32_t i = start; i < offset; ++i) {
            const auto c = static_cast<unsigned char>(source_[i]);
            if (!isContinuationByte(c))
                character += c >= 0xF0 ? 2 : 1;
        }
        character += bom_ && line == 0 ? 1 : 0;
    }
    return {line, character};
}

Range Outline::range(std::uint32_t start, std::uint32_t end, PositionEncoding encoding) const
{
    return {position(start, encoding), position(end, encoding)};
}

// The reverse of position(). Lines before the text give offset 0, and lines past it give the
// text's end.
std::uint32_t Outline::offsetOf(Position position, PositionEncoding encoding) const
{
    if (position.line < 0)
        return 0;
    if (size_t(position.line) >= lineStarts_.size())
        return std::uint32_t(source_.size());
    const std::uint32_t start = lineStart(position.line);
    const std::uint32_t end = lineEnd(position.line);
    int character = position.character;
    // The client's column still counts the mark that source_ lacks. The lower bound of 0 catches a
    // position in front of the mark or inside it.
    if (bom_ && position.line == 0)
        character = std::max(0, character - (encoding == PositionEncoding::Utf8 ? 3 : 1));
    std::uint32_t at = start;
    if (encoding == PositionEncoding::Utf8) {
        at = std::min(end, start + std::uint32_t(std::max(0, character)));
    } else {
        // A code point is passed only when all its units fit. Column 1 before an emoji of two
        // units stays at the emoji's start, and a negative column stays at the line's start.
        for (int units = 0; at < end;) {
            const auto c = static_cast<unsigned char>(source_[at]);
            units += c >= 0xF0 ? 2 : 1;
            if (units > character)
                break;
            ++at;
            while (at < end && isContinuationByte(static_cast<unsigned char>(source_[at])))
                ++at;
        }
    }
    // A UTF-8 column may fall inside a sequence. Stepping back to the lead byte keeps the offset
    // on a code point boundary: column 1 in é becomes 0.
    while (at > start && at < end && isContinuationByte(static_cast<unsigned char>(source_[at])))
        --at;
    return at;
}

// One pass of the lexer for what the tree does not keep: where a definition's decorators
// start and its name stands, whether it is a property's getter, the brackets and the
// strings over several lines. It goes on past errors as the recovering parse does.
void Outline::scanTokens()
{
    py::Lexer lexer(source_);
    // A text that parses is read exactly: a recovering lexer may end brackets early at a
    // line that only looks like a statement (`name = ...` as a keyword argument).
    lexer.setRecovery(parse_.ok() ? py::Lexer::Recovery::Off : py::Lexer::Recovery::Active);
    // atStart says that the next token opens a statement. The decorator state outlives a line, so
    // that a run of `@` lines reaches the definition below it.
    bool atStart = true;
    std::uint32_t statementStart = 0;
    std::uint32_t statementLine = 0;
    bool inDecorators = false;
    std::uint32_t decoratorsStart = 0;
    bool property = false;
    int decoratorTokens = -1;  // tokens after the current line's '@'; -1 outside a decorator
    bool justProperty = false;
    bool wantName = false;
    std::vector<std::uint32_t> open;
    // Every error is stepped over past its cause; the bound only guards against a lexer
    // that would not move.
    size_t errorsLeft = source_.size() + 16;
    for (;;) {
        const py::Token t = lexer.next();
        if (t.kind == py::TokenKind::EndOfFile)
            break;
        if (t.kind == py::TokenKind::Error) {
            if (errorsLeft-- == 0)
                break;
            lexer.resume();
            continue;
        }
        if (t.kind == py::TokenKind::Newline) {
            // Only a line with exactly one token after `@`, namely `property`, marks a getter.
            // `@property` counts 1, while `@x.setter` counts 3 and leaves the flag as it was.
            if (decoratorTokens == 1 && justProperty)
                property = true;
            decoratorTokens = -1;
            atStart = true;
            wantName = false;
            // Brackets still open are dropped at the statement's end, so a closing bracket further
            // down cannot pair with one from an earlier statement.
            open.clear();
            continue;
        }
        if (t.kind == py::TokenKind::Indent || t.kind == py::TokenKind::Dedent) {
            atStart = true;
            continue;
        }
        if (atStart) {
            atStart = false;
            statementStart = t.start;
            statementLine = t.line;
            if (py::isOp(t, py::Op::At)) {
                // Only the first `@` of a run sets the start and clears the flag. Later ones must
                // not, or `@property` followed by another decorator would lose its mark.
                if (!inDecorators) {
                    inDecorators = true;
                    decoratorsStart = t.start;
                    property = false;
                }
                decoratorTokens = 0;
                continue;
            }
            // Any other first token ends the run of decorators. `async` is let through because its
            // `def` comes as the next token of the same statement.
            if (!py::isKeyword(t, py::Keyword::Def) && !py::isKeyword(t, py::Keyword::Class)
                && !py::isKeyword(t, py::Keyword::Async))
                inDecorators = false;
        }
        if (decoratorTokens >= 0 && ++decoratorTokens == 1)
            justProperty = t.kind == py::TokenKind::Name && lexer.text(t) == "property";
        if (t.kind == py::TokenKind::String && (t.flags & py::TokenFlags::MultiLine))
            longStrings_.push_back({t.start, t.end});
        if (t.kind == py::TokenKind::Op) {
            if (t.op == py::Op::LPar || t.op == py::Op::LSqb || t.op == py::Op::LBrace) {
                // Closing brackets pair with the latest one open, so inner pairs are stored before
                // outer ones. In `f(a[0])` the square pair comes first. A closing bracket with
                // nothing open is ignored.
                open.push_back(t.start);
            } else if ((t.op == py::Op::RPar || t.op == py::Op::RSqb || t.op == py::Op::RBrace)
                       && !open.empty()) {
                brackets_.push_back({open.back(), t.start});
                open.pop_back();
            }
        }
        if (py::isKeyword(t, py::Keyword::Def) || py::isKeyword(t, py::Keyword::Class)) {
            // The name has to be the very next token, since every other token clears wantName
            // below. A keyword in that place records no definition.
            wantName = true;
            continue;
        }
        if (wantName && t.kind == py::TokenKind::Name && t.keyword == py::Keyword::None) {
            definitions_.push_back({statementLine, inDecorators ? decoratorsStart : statementStart,
                                    t.start, t.end, inDecorators && property});
            // The decorators are used up here. A statement that begins with `def` does not clear
            // the flag itself, so the next plain definition would otherwise inherit them.
            inDecorators = false;
        }
        wantName = false;
    }
    // A recovering lexer may report a line twice after a rewind: the later one stands.
    std::stable_sort(definitions_.begin(), definitions_.end(),
                     [](const Definition &a, const Definition &b) { return a.line < b.line; });
}

const Outline::Definition *Outline::definitionAt(std::uint32_t line) const
{
    auto after = std::upper_bound(definitions_.begin(), definitions_.end(), line,
                                  [](std::uint32_t l, const Definition &d) { return l < d.line; });
    if (after == definitions_.begin() || (after - 1)->line != line)
        return nullptr;
    return &*(after - 1);
}

// Definitions start where the lexer pass saw their first decorator or keyword. Other nodes are
// placed by line alone, so in `a = 1; b = 2` both statements start at `a`.
std::uint32_t Outline::nodeStart(const py::Node &node) const
{
    const int line = std::clamp(int(node.line), 1, int(lineStarts_.size())) - 1;
    if (node.kind == py::NodeKind::ClassDef || node.kind == py::NodeKind::FunctionDef
        || node.kind == py::NodeKind::AsyncFunctionDef) {
        if (const Definition *d = definitionAt(node.line))
            return d->start;
    }
    return indentEnd(line);
}

std::uint32_t Outline::nodeEnd(const py::Node &node) const
{
    const int last = int(lineStarts_.size());
    // An end line below the node's own line is raised to it. The final maximum then keeps the end
    // from falling before the start.
    const int line = std::clamp(int(std::max(node.endLine, node.line)), 1, last) - 1;
    return std::max(contentEnd(line), nodeStart(node));
}

// Walks the tree depth first and adds each symbol before descending into it, which gives source
// order with parents first. The scope is an index and not a pointer, because symbols_ may
// reallocate while the walk adds to it.
void Outline::collectSymbols(std::uint32_t index, int scope)
{
    const py::Tree &tree = parse_.tree;
    const bool inClass = scope >= 0 && symbols_[size_t(scope)].kind == SymbolKinds::Class;
    tree.forEachChild(tree.node(index), [&](std::uint32_t childIndex) {
        const py::Node &child = tree.node(childIndex);
        switch (child.kind) {
        case py::NodeKind::ClassDef:
        case py::NodeKind::FunctionDef:
        case py::NodeKind::AsyncFunctionDef: {
            OutlineSymbol symbol;
            symbol.name = QString::fromStdString(tree.nameOf(child));
            const Definition *d = definitionAt(child.line);
            if (child.kind == py::NodeKind::ClassDef)
                symbol.kind = SymbolKinds::Class;
            else if (inClass)
                symbol.kind = d && d->property ? SymbolKinds::Property : SymbolKinds::Method;
            else
                symbol.kind = SymbolKinds::Function;
            symbol.async = child.kind == py::NodeKind::AsyncFunctionDef;
            symbol.start = nodeStart(child);
            // Where the lexer pass recorded no definition for the line, the name becomes an empty
            // range at the symbol's start. The maximum below keeps the name inside the symbol's
            // range.
            symbol.nameStart = d ? d->nameStart : symbol.start;
            symbol.nameEnd = d ? d->nameEnd : symbol.start;
            symbol.end = std::max(nodeEnd(child), symbol.nameEnd);
            symbol.parent = scope;
            symbols_.push_back(std::move(symbol));
            collectSymbols(childIndex, int(symbols_.size()) - 1);
            return;
        }
        case py::NodeKind::Assign:
            // One statement can give several symbols: `a = b = 1` has two targets. Targets that
            // are not plain names are left out.
            for (std::uint32_t i = 0; i < child.targetCount; ++i) {
                const py::AssignTarget &target = tree.targets[child.firstTarget + i];
                if (!target.isName)
                    continue;
                const std::string &name = tree.names[target.name];
                int kind = SymbolKinds::Variable;
                // The class test comes first, so `MAX = 1` is a field in a class body, a constant
                // at the top and a variable inside a function.
                if (inClass)
                    kind = SymbolKinds::Field;
                else if (scope < 0 && isAllCapitals(QString::fromStdString(name)))
                    kind = SymbolKinds::Constant;
                addVariable(child, name, kind, scope);
            }
            return;
        default:
            // Blocks (if, for, try, with...) are no scope.
            collectSymbols(childIndex, scope);
            return;
        }
    });
}

void Outline::addVariable(const py::Node &node, const std::string &name, int kind, int scope)
{
    OutlineSymbol symbol;
    symbol.name = QString::fromStdString(name);
    symbol.kind = kind;
    symbol.start = nodeStart(node);
    symbol.end = nodeEnd(node);
    symbol.parent = scope;
    // The name's first place in the statement as a whole word; a name the parser
    // normalised (NFKC) may not be found, and then the statement's start stands for it.
    symbol.nameStart = symbol.nameEnd = symbol.start;
    // For `x` in `max = x = 1` the match at 2 is rejected, as a name byte stands before it, and
    // the one at 6 is taken. A match must also end within the statement.
    for (size_t at = symbol.start; at < symbol.end;) {
        at = source_.find(name, at);
        if (at == std::string::npos || at + name.size() > symbol.end)
            break;
        const bool before = at > 0 && isNameByte(static_cast<unsigned char>(source_[at - 1]));
        const size_t stop = at + name.size();
        const bool after =
            stop < source_.size() && isNameByte(static_cast<unsigned char>(source_[stop]));
        if (!before && !after) {
            symbol.nameStart = std::uint32_t(at);
            symbol.nameEnd = std::uint32_t(stop);
            break;
        }
        at = stop;
    }
    symbols_.push_back(std::move(symbol));
}

// Gathers folds from the tree, the long strings, the brackets and the comment lines in turn, then
// sorts them and removes doubles, so the order of gathering does not matter.
std::vector<FoldingItem> Outline::foldingRanges() const
{
    std::vector<FoldingItem> items;
    const py::Tree &tree = parse_.tree;
    const bool hasTree = parse_.ok() || tree.recovered;
    const int lastLine = int(lineStarts_.size()) - 1;
    const auto add = [&](int start, int end, const char *kind) {
        // Folds within a single line or outside the text are dropped here, so the callers below
        // pass their lines unchecked.
        if (start >= 0 && end > start && end <= lastLine)
            items.push_back({start, end, kind});
    };
    if (hasTree) {
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const py::Node &node = tree.node(stack.back());
            stack.pop_back();
            std::uint32_t runStart = 0;
            std::uint32_t runEnd = 0;
            bool inRun = false;
            tree.forEachChild(node, [&](std::uint32_t c) {
                const py::Node &child = tree.node(c);
                const bool isImport =
                    child.kind == py::NodeKind::Import || child.kind == py::NodeKind::ImportFrom;
                if (isImport) {
                    if (!inRun)
                        runStart = child.line;
                    inRun = true;
                    runEnd = std::max(child.endLine, child.line);
                } else if (inRun) {
                    // A run ends at the first sibling that is not an import. One that lasts to the
                    // final child is added after the loop. Node lines count from 1, folds from 0.
                    add(int(runStart) - 1, int(runEnd) - 1, "imports");
                    inRun = false;
                }
                // A definition whose broken body was dropped still folds.
                const bool definition = child.kind == py::NodeKind::ClassDef
                    || child.kind == py::NodeKind::FunctionDef
                    || child.kind == py::NodeKind::AsyncFunctionDef;
                if (child.firstChild != py::kNoNode || definition)
                    add(int(child.line) - 1, int(child.endLine) - 1, nullptr);
                if (child.firstChild != py::kNoNode)
                    stack.push_back(c);
            });
            if (inRun)
                add(int(runStart) - 1, int(runEnd) - 1, "imports");
        }
    }
    std::vector<bool> inString(lineStarts_.size(), false);
    for (const LongString &s : longStrings_) {
        const int first = lineOf(s.start);
        const int last = lineOf(s.end);
        add(first, last, nullptr);
        // The string's first line is left out, since it begins outside the string. On the others a
        // leading `#` is string text and must not count as a comment.
        for (int line = first + 1; line <= last; ++line)
            inString[size_t(line)] = true;
    }
    for (const Bracket &b : brackets_) {
        const int first = lineOf(b.open);
        int last = lineOf(b.close);
        // A closing bracket that starts its line stays in view.
        if (indentEnd(last) == b.close)
            --last;
        add(first, last, nullptr);
    }
    int commentRun = -1;
    // The extra turn past the last line is never a comment, so it closes a run that reaches the
    // end of the text.
    for (int line = 0; line <= lastLine + 1; ++line) {
        const bool comment = line <= lastLine && !inString[size_t(line)]
            && indentEnd(line) < lineEnd(line) && source_[indentEnd(line)] == '#';
        if (comment && commentRun < 0)
            commentRun = line;
        if (!comment && commentRun >= 0) {
            add(commentRun, line - 1, "comment");
            commentRun = -1;
        }
    }
    std::sort(items.begin(), items.end(), [](const FoldingItem &a, const FoldingItem &b) {
        // At the same start the longer fold comes first, so outer folds precede inner ones.
        if (a.startLine != b.startLine)
            return a.startLine < b.startLine;
        if (a.endLine != b.endLine)
            return a.endLine > b.endLine;
        return a.kind && !b.kind;  // a kind before none, so the kind is kept
    });
    // Removing doubles relies on the sort having made them neighbours, and it keeps the first. An
    // import whose brackets span the same lines stays as one fold of kind "imports".
    items.erase(std::unique(items.begin(), items.end(),
                            [](const FoldingItem &a, const FoldingItem &b) {
                                return a.startLine == b.startLine && a.endLine == b.endLine;
                            }),
                items.end());
    return items;
}

// Lists candidates roughly from small to large, then keeps those that hold the offset and contain
// the range kept before them.
std::vector<std::pair<std::uint32_t, std::uint32_t>>
Outline::selectionRanges(std::uint32_t offset) const
{
    using Span = std::pair<std::uint32_t, std::uint32_t>;
    std::vector<Span> candidates;
    offset = std::min<std::uint32_t>(offset, std::uint32_t(source_.size()));
    const auto byteAt = [this](std::uint32_t i) { return static_cast<unsigned char>(source_[i]); };
    // The name or word under the position (or just before it).
    std::uint32_t start = offset;
    std::uint32_t end = offset;
    while (start > 0 && isNameByte(byteAt(start - 1)) && byteAt(start - 1) != '\n')
        --start;
    while (end < source_.size() && isNameByte(byteAt(end)))
        ++end;
    if (end > start)
        candidates.push_back({start, end});
    // The brackets around it, innermost first.
    std::vector<Span> around;
    for (const Bracket &b : brackets_) {
        // The offset must lie after the opening bracket and not after the closing one. In `f(a)`
        // offsets 2 and 3 count, and the range 1 to 4 takes in both brackets.
        if (b.open < offset && offset <= b.close)
            around.push_back({b.open, b.close + 1});
    }
    std::sort(around.begin(), around.end(),
              [](const Span &a, const Span &b) { return a.second - a.first < b.second - b.first; });
    candidates.insert(candidates.end(), around.begin(), around.end());
    // The statements and blocks around it, from the innermost statement out.
    const py::Tree &tree = parse_.tree;
    if (parse_.ok() || tree.recovered) {
        std::vector<Span> outward;
        std::uint32_t parent = 0;
        for (;;) {
            std::uint32_t inside = py::kNoNode;
            std::uint32_t first = py::kNoNode;
            std::uint32_t last = py::kNoNode;
            tree.forEachChild(tree.node(parent), [&](std::uint32_t c) {
                if (first == py::kNoNode)
                    first = c;
                last = c;
                const py::Node &child = tree.node(c);
                // The last child that holds the offset wins, which decides between statements
                // sharing a line and therefore a range.
                if (nodeStart(child) <= offset && offset <= nodeEnd(child))
                    inside = c;
            });
            if (inside == py::kNoNode)
                break;
            // Each level adds its whole block, first child to last, and then the chosen child. The
            // list thus runs from the outside in and is appended in reverse.
            outward.push_back({nodeStart(tree.node(first)), nodeEnd(tree.node(last))});
            outward.push_back({nodeStart(tree.node(inside)), nodeEnd(tree.node(inside))});
            parent = inside;
        }
        candidates.insert(candidates.end(), outward.rbegin(), outward.rend());
    }
    // The whole text holds every clamped offset, so the result has at least one range, even for an
    // empty text.
    candidates.push_back({0, std::uint32_t(source_.size())});
    std::vector<Span> ranges;
    for (const Span &s : candidates) {
        if (s.first > offset || s.second < offset)
            continue;
        if (!ranges.empty()) {
            const Span &before = ranges.back();
            // After 4 to 9, a second 4 to 9 is dropped as equal and 5 to 20 because it does not
            // contain it, while 0 to 20 is kept. Each range is thus strictly larger than the last.
            if (s.first > before.first || s.second < before.second || s == before)
                continue;
        }
        ranges.push_back(s);
    }
    return ranges;
}

}  // namespace lsp
