#include "outline_pieces.h"

#include "analysis/sibling_identity.h"
#include "analysis/unit_scan.h"

#include <array>
#include <vector>

namespace analysis {

namespace {

struct PieceStart {
    int offset = 0;  // in the text
    int line = 1;    // from 1
};

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// Whether `word` stands at `at` as a whole word.
bool wordAt(const QString &text, int at, QLatin1String word)
{
    const int end = at + word.size();
    return QStringView(text).mid(at).startsWith(word)
           && (end >= text.size() || !isNameChar(text.at(end)));
}

// The characters the pass below looks at: line ends, comments, backslashes, quotes and
// brackets. Everything else passes in one tight loop.
bool isMarker(QChar c)
{
    static constexpr auto kMarkers = [] {
        std::array<bool, 128> markers{};
        for (const char m : {'\n', '#', '\\', '"', '\'', '(', ')', '[', ']', '{', '}'})
            markers[static_cast<size_t>(m)] = true;
        return markers;
    }();
    const char16_t u = c.unicode();
    return u < 128 && kMarkers[u];
}

// Where the pieces start: the first at the text's start, then each line that begins an
// undecorated top-level `class` statement.
// One pass that follows what the tokenizer follows across lines: strings (a backslash in
// one escapes the next character, raw or not), comments, brackets and backslashes joining
// lines. On a text that parses, that is where its statements are; on one that does not, a
// piece that does not parse on its own says so.
std::vector<PieceStart> pieceStarts(const QString &text)
{
    std::vector<PieceStart> starts{PieceStart{}};
    const QChar *s = text.constData();
    const int n = text.size();
    int line = 1;
    int depth = 0;                // brackets open
    bool joined = false;          // this line continues the last one after a backslash
    bool afterDecorator = false;  // the last statement begun at the top level is a decorator
    bool lineStart = true;
    int i = 0;
    while (i < n) {
        if (lineStart) {
            lineStart = false;
            if (depth == 0 && !joined) {
                const QChar c = s[i];
                const bool blank = c == QLatin1Char('\n') || c == QLatin1Char('#')
                                   || c == QLatin1Char(' ') || c == QLatin1Char('\t')
                                   || c == QLatin1Char('\f');
                if (!blank) {
                    const bool decorator = c == QLatin1Char('@');
                    if (!afterDecorator && i > 0 && wordAt(text, i, QLatin1String("class")))
                        starts.push_back(PieceStart{i, line});
                    afterDecorator = decorator;
                } else if (c != QLatin1Char('\n') && c != QLatin1Char('#')) {
                    // An indented statement; a line of only spaces or a comment is none.
                    int j = i;
                    while (j < n && (s[j] == QLatin1Char(' ') || s[j] == QLatin1Char('\t')
                                     || s[j] == QLatin1Char('\f')))
                        ++j;
                    if (j < n && s[j] != QLatin1Char('\n') && s[j] != QLatin1Char('#'))
                        afterDecorator = false;
                }
            }
            joined = false;
        }
        const QChar c = s[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = true;
            ++i;
        } else if (c == QLatin1Char('#')) {
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('\\')) {
            joined = i + 1 < n && s[i + 1] == QLatin1Char('\n');
            ++i;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const bool triple = i + 2 < n && s[i + 1] == c && s[i + 2] == c;
            i += triple ? 3 : 1;
            while (i < n) {
                if (s[i] == QLatin1Char('\\')) {
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\n'))
                        ++line;
                    i += 2;
                    continue;
                }
                if (s[i] == QLatin1Char('\n')) {
                    if (!triple)
                        break;  // not a string Python takes; the line ends it
                    ++line;
                } else if (s[i] == c
                           && (!triple || (i + 2 < n && s[i + 1] == c && s[i + 2] == c))) {
                    i += triple ? 3 : 1;
                    break;
                }
                ++i;
            }
        } else {
            if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
                ++depth;
            else if ((c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'))
                     && depth > 0)
                --depth;
            ++i;
            // Most characters mean nothing here: on to the next one that does.
            while (i < n && !isMarker(s[i]))
                ++i;
        }
    }
    return starts;
}

// Whether the text's lines end only in LF. The analysis reads some things (a definition's
// code) by the lines str.splitlines() makes, which other characters end as well (a form
// feed, a CR); a text with any of them is analysed whole, where those lines are counted.
bool endsLinesOnlyInLineFeeds(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const int n = text.size();
    for (int i = skipBelowLineBoundaries(units, 0, n); i < n;
         i = skipBelowLineBoundaries(units, i + 1, n)) {
        if (units[i] != u'\n' && isLineBoundary(units[i]))
            return false;
    }
    return true;
}

// `name` without the "#N" that tells it from same-named siblings.
QString baseName(const QString &name)
{
    const int hash = name.lastIndexOf(QLatin1Char('#'));
    if (hash < 0 || hash + 1 == name.size())
        return name;
    for (int i = hash + 1; i < name.size(); ++i) {
        if (!name.at(i).isDigit())
            return name;
    }
    return name.left(hash);
}

// Builds an outline definition by definition, keeping the links between them.
class Appender {
public:
    explicit Appender(StructureOutline &outline) : outline_(&outline) {}

    // Appends `from`'s definition `index` as the last child of `parent` (kNoDefinition: the
    // top level) under `name`, its lines moved by `shift`, then all of its children.
    void append(const StructureOutline &from, int index, int parent, int shift,
                const QString &name)
    {
        const Definition &source = from.definitions[static_cast<size_t>(index)];
        Definition copy = source;
        copy.name = name;
        copy.parent = parent;
        copy.firstChild = kNoDefinition;
        copy.nextSibling = kNoDefinition;
        if (copy.line)
            *copy.line += shift;
        if (copy.lastLine > 0)
            copy.lastLine += shift;
        const int at = static_cast<int>(outline_->definitions.size());
        outline_->definitions.push_back(std::move(copy));
        lastChild_.push_back(kNoDefinition);
        int &last = parent == kNoDefinition ? lastTop_ : lastChild_[static_cast<size_t>(parent)];
        if (last == kNoDefinition) {
            if (parent == kNoDefinition)
                outline_->firstTopLevel = at;
            else
                outline_->definitions[static_cast<size_t>(parent)].firstChild = at;
        } else {
            outline_->definitions[static_cast<size_t>(last)].nextSibling = at;
        }
        last = at;
        for (int child = source.firstChild; child != kNoDefinition;
             child = from.definitions[static_cast<size_t>(child)].nextSibling)
            append(from, child, at, shift, from.definitions[static_cast<size_t>(child)].name);
    }

private:
    StructureOutline *outline_;
    int lastTop_ = kNoDefinition;
    std::vector<int> lastChild_;  // per definition appended, its last child so far
};

template <typename Visit>
void forEachTopLevel(const StructureOutline &outline, Visit visit)
{
    for (int i = outline.firstTopLevel; i != kNoDefinition;
         i = outline.definitions[static_cast<size_t>(i)].nextSibling)
        visit(i, outline.definitions[static_cast<size_t>(i)]);
}

// The pieces' outlines one after another, as the whole text's.
StructureOutline joinPieces(const std::vector<std::shared_ptr<const StructureOutline>> &pieces,
                            const std::vector<PieceStart> &starts)
{
    StructureOutline whole;
    size_t count = 0;
    for (const auto &piece : pieces)
        count += piece->definitions.size();
    whole.definitions.reserve(count);
    Appender appender(whole);
    SiblingOrdinals ordinals;
    ordinals.reserve(static_cast<int>(pieces.size()));
    for (size_t k = 0; k < pieces.size(); ++k) {
        const StructureOutline &piece = *pieces[k];
        forEachTopLevel(piece, [&](int index, const Definition &definition) {
            appender.append(piece, index, kNoDefinition, starts[k].line - 1,
                            ordinals.nextIdentity(kNoDefinition, definition.kind,
                                                  definition.name));
        });
    }
    return whole;
}

// The whole text's outline cut at the pieces' starts; false when a top-level definition has
// no line or they are out of the text's order.
bool cutIntoPieces(const StructureOutline &whole, const std::vector<PieceStart> &starts,
                   std::vector<StructureOutline> *pieces)
{
    pieces->assign(starts.size(), StructureOutline());
    std::vector<Appender> appenders;
    appenders.reserve(starts.size());
    for (StructureOutline &piece : *pieces)
        appenders.emplace_back(piece);
    size_t k = 0;
    bool ordered = true;
    forEachTopLevel(whole, [&](int index, const Definition &definition) {
        if (!ordered)
            return;
        if (!definition.line || *definition.line < starts[k].line) {
            ordered = false;
            return;
        }
        while (k + 1 < starts.size() && starts[k + 1].line <= *definition.line)
            ++k;
        appenders[k].append(whole, index, kNoDefinition, 1 - starts[k].line,
                            baseName(definition.name));
    });
    return ordered;
}

}  // namespace

StructureOutline PiecewiseOutliner::outline(const QString &text, Filing filing)
{
    if (filing != filing_) {
        pieces_.clear();
        filing_ = filing;
    }
    // A future import at the top can change how the rest is read: such texts are analysed
    // whole too.
    const bool plain = endsLinesOnlyInLineFeeds(text)
                       && !text.contains(QLatin1String("__future__"));
    const std::vector<PieceStart> starts = plain ? pieceStarts(text) : std::vector<PieceStart>();
    if (starts.size() < 2) {
        pieces_.clear();
        return outlineStructure(text, filing);
    }

    const size_t count = starts.size();
    ++call_;
    // Each piece is looked up by its text in place; only a new piece's text is copied.
    std::vector<QString> texts(count);
    std::vector<Piece> found(count);
    std::vector<size_t> missing;  // the pieces not kept
    for (size_t k = 0; k < count; ++k) {
        const int end = k + 1 < count ? starts[k + 1].offset : text.size();
        texts[k] = QString::fromRawData(text.constData() + starts[k].offset,
                                        end - starts[k].offset);
        const auto kept = pieces_.find(texts[k]);
        if (kept == pieces_.end()) {
            missing.push_back(k);
            continue;
        }
        kept->used = call_;
        found[k] = kept->piece;
    }
    // The new pieces are kept (those found are marked used already), and those no longer
    // in the text dropped once they are many.
    auto keep = [&] {
        for (const size_t k : missing) {
            auto kept = pieces_.find(texts[k]);  // a piece can stand twice in the text
            if (kept == pieces_.end())
                pieces_.insert(QString(texts[k].constData(), texts[k].size()), {found[k], call_});
            else
                kept->used = call_;
        }
        if (pieces_.size() > 2 * static_cast<int>(count) + kMaxPiecesAlone) {
            for (auto it = pieces_.begin(); it != pieces_.end();)
                it = it->used == call_ ? std::next(it) : pieces_.erase(it);
        }
    };

    if (missing.size() <= size_t(kMaxPiecesAlone)) {
        bool parsed = true;
        for (const size_t k : missing) {
            StructureOutline piece = outlineStructure(texts[k], filing);
            piece.source = QString();  // the piece's text is borrowed from the caller's
            if (piece.error) {
                parsed = false;
                break;
            }
            for (int i = piece.firstTopLevel; i != kNoDefinition;
                 i = piece.definitions[static_cast<size_t>(i)].nextSibling) {
                Definition &definition = piece.definitions[static_cast<size_t>(i)];
                definition.name = baseName(definition.name);
            }
            found[k] = std::make_shared<const StructureOutline>(std::move(piece));
        }
        if (parsed) {
            keep();
            StructureOutline whole = joinPieces(found, starts);
            whole.source = text;
            return whole;
        }
    }

    StructureOutline whole = outlineStructure(text, filing);
    if (whole.error)
        return whole;  // the pieces kept stay: the next keys will likely mend the text
    std::vector<StructureOutline> cut;
    if (!cutIntoPieces(whole, starts, &cut)) {
        pieces_.clear();
        return whole;
    }
    for (size_t k = 0; k < count; ++k)
        found[k] = std::make_shared<const StructureOutline>(std::move(cut[k]));
    keep();
    return whole;
}

}  // namespace analysis
