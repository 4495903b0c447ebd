/*
 * Turns a Python text into a flat outline of its definitions, linked to one another by index, and
 * compares two such outlines. Siblings of the same kind and name are matched level by level, which
 * gives a list of added, removed and changed definitions. A second pass then looks for removed and
 * added definitions whose dedented source agrees and rewrites each pair as one move or rename.
 * That pass needs the first one's list with its `definition` indices and the source kept in each
 * outline, so the outlines must stay alive and unchanged until it is done. The second pass also
 * runs over many files at once, on what the per-file comparisons left unpaired.
 */
#include "structure_diff.h"

#include "analysis/analysis_run.h"
#include "analysis/sibling_identity.h"
#include "analysis/text_file.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace analysis {

const QString &sideErrorKindName(SideErrorKind kind)
{
    // The enumerator's value is the index, so the names must stand in the enum's order and a new
    // enumerator needs its name here. Being static, the strings outlive the call and can be
    // returned by reference.
    static const QString names[] = {QStringLiteral("syntax"), QStringLiteral("read")};
    return names[static_cast<int>(kind)];
}

const QString &changeKindName(ChangeKind kind)
{
    // Indexed by the enumerator's value, as in sideErrorKindName; describe() starts its sentence
    // with these words.
    static const QString names[] = {QStringLiteral("added"), QStringLiteral("removed"),
                                    QStringLiteral("changed"), QStringLiteral("moved"),
                                    QStringLiteral("renamed")};
    return names[static_cast<int>(kind)];
}

// Climbs the parent links and puts each name in front, so the outermost comes first: a method `f`
// in a class `A` gives "A", "f". kNoDefinition gives an empty list.
QStringList StructureOutline::path(int index) const
{
    QStringList parts;
    for (int i = index; i != kNoDefinition; i = definitions[static_cast<size_t>(i)].parent)
        parts.prepend(definitions[static_cast<size_t>(i)].name);
    return parts;
}

// One name of a path, linked to the node of the definition around it. Paths of siblings share the
// nodes above them, so going one level deeper costs one node and not a copy of all the names.
// Nodes are const once made, which is what makes the sharing possible.
struct IdentityPath::Node {
    QString name;
    std::shared_ptr<const Node> parent;
    int depth;
};

// An empty parent has no node, so the first name gets depth 1; `depth` is therefore the number of
// names in the path, which parts() and operator== count on.
IdentityPath::IdentityPath(const IdentityPath &parent, const QString &name)
    : last_(std::make_shared<const Node>(
          Node{name, parent.last_, parent.last_ ? parent.last_->depth + 1 : 1}))
{
}

QStringList IdentityPath::parts() const
{
    QStringList list;
    if (!last_)
        return list;
    list.reserve(last_->depth);
    for (const Node *node = last_.get(); node; node = node->parent.get())
        list.append(node->name);
    // The nodes lead from the last name to the first, so the list is turned round to read from the
    // outside in.
    std::reverse(list.begin(), list.end());
    return list;
}

QString IdentityPath::joined() const
{
    return parts().join(QLatin1Char('.'));
}

// Equal depths mean that both walks run out at the same step, so neither pointer can be null while
// the other is not. The walk also ends early at a node both paths share, since everything above it
// is the same: two members of one class, built from the same parent path, compare just their own
// names.
bool IdentityPath::operator==(const IdentityPath &other) const
{
    const Node *a = last_.get();
    const Node *b = other.last_.get();
    if ((a ? a->depth : 0) != (b ? b->depth : 0))
        return false;
    for (; a != b; a = a->parent.get(), b = b->parent.get()) {
        if (a->name != b->name)
            return false;
    }
    return true;
}

QString StructuralChange::describe(const QString &oldFileShown) const
{
    auto lineText = [](const std::optional<int> &line) {
        return line ? QString::number(*line) : QStringLiteral("N/A");
    };
    QString lines;
    switch (change) {
    case ChangeKind::Added:
        lines = QStringLiteral("new line ") + lineText(newLine);
        break;
    case ChangeKind::Removed:
        lines = QStringLiteral("old line ") + lineText(oldLine);
        break;
    case ChangeKind::Changed:
    case ChangeKind::Moved:
    case ChangeKind::Renamed:
        lines = QStringLiteral("old line %1, new line %2").arg(lineText(oldLine),
                                                               lineText(newLine));
        break;
    }
    QString identity = path.joined();
    if (change == ChangeKind::Moved || change == ChangeKind::Renamed) {
        identity = oldPath.joined() + QStringLiteral(" -> ") + identity;
        if (!oldFileShown.isEmpty())
            lines = QStringLiteral("old file ") + oldFileShown + QStringLiteral(", ") + lines;
    }
    // All four values go into one arg() call, which fills the places in a single pass; chained
    // calls would also replace a "%2" that came in with a value.
    return QStringLiteral("%1 %2 %3 (%4)")
        .arg(changeKindName(change), symbolKindName(kind), identity, lines);
}

// `definition` is left out on purpose of equality: it is an index into one particular outline, so
// two changes that say the same thing can carry different ones.
bool StructuralChange::operator==(const StructuralChange &other) const
{
    return change == other.change && kind == other.kind && path == other.path
           && oldLine == other.oldLine && newLine == other.newLine
           && oldPath == other.oldPath && oldFile == other.oldFile;
}

// Variables and attributes are not looked up as moves by their own text, as a line such as `x = 0`
// would match too easily; they can still come along with a paired definition around them, through
// Pairer::join.
bool pairsOnItsOwn(SymbolKind kind)
{
    return kind != SymbolKind::Variable && kind != SymbolKind::Attribute;
}

// ---- Outline --------------------------------------------------------------------------

namespace {

// Keeps the links as indices into `definitions`, which stay valid while that vector grows. A
// parent must be appended before its children, and siblings in their order, because each new one
// is hung behind the last child so far.
class OutlineBuilder {
public:
    explicit OutlineBuilder(StructureOutline &outline) : outline_(outline) {}

    // Appends a definition as the last child of `parent` (or the last top-level one).
    int append(Definition definition, int parent)
    {
        const int index = static_cast<int>(outline_.definitions.size());
        definition.parent = parent;
        outline_.definitions.push_back(std::move(definition));
        int &lastChild = parent == kNoDefinition ? lastTopLevel_ : lastChildOf(parent);
        if (lastChild == kNoDefinition) {
            if (parent == kNoDefinition)
                outline_.firstTopLevel = index;
            else
                at(parent).firstChild = index;
        } else {
            at(lastChild).nextSibling = index;
        }
        // This must come before the push_back below: `lastChild` may refer to an element of
        // lastChildren_, and growing that vector can move its elements.
        lastChild = index;
        lastChildren_.push_back(kNoDefinition);
        return index;
    }

private:
    Definition &at(int index) { return outline_.definitions[static_cast<size_t>(index)]; }
    int &lastChildOf(int index) { return lastChildren_[static_cast<size_t>(index)]; }

    StructureOutline &outline_;
    int lastTopLevel_ = kNoDefinition;
    std::vector<int> lastChildren_;  // per definition, its last child so far
};

// Lays the result tree's entries out as definitions as the walk hands them over, so no
// tree of entries (and no class's text, which holds its nested classes') is ever held.
class OutlineVisitor : public TreeEntryVisitor {
public:
    OutlineVisitor(const PythonCodeAnalyzer &analyzer, OutlineBuilder &builder)
        : analyzer_(analyzer), builder_(builder)
    {
    }

    // The innermost entry still open is the parent, so enter() and leave() must come in matching
    // pairs, a parent before its children. Nothing is kept of the entry but what is copied or
    // moved into the definition here.
    void enter(TreeEntry &&entry, size_t) override
    {
        Definition definition;
        const int parent = open_.empty() ? kNoDefinition : open_.back();
        // Names are told apart per kind: top-level classes and functions count apart.
        definition.kind = entry.kind;
        // The identity is counted within the parent, so same-named siblings get different names
        // and can be matched one to one later.
        definition.name = ordinals_.nextIdentity(parent, entry.kind, entry.name);
        if (const ClassRecord *cls = entry.record.asClass()) {
            definition.line = cls->start_line;
            definition.lastLine = cls->end_line;
            // The text is the `class` line alone. An edit in the body then shows at the member it
            // belongs to, not at each class around it as well.
            definition.text = analyzer_.get_code_segment(cls->start_line, cls->start_line);
            definition.attributes.reserve(static_cast<int>(cls->attributes.size()));
            // The class line does not show the attributes, so their names are kept apart for
            // differs() to compare.
            for (const VariableRecord &attribute : cls->attributes)
                definition.attributes.append(attribute.name);
        } else if (const FunctionRecord *function = entry.record.asFunction()) {
            definition.line = function->start_line;
            definition.lastLine = function->end_line;
            // The entry is handed over as an rvalue, so its code can be moved instead of copied.
            definition.text = std::move(entry.code);
        } else {
            const VariableRecord &record = *entry.record.asVariable();
            definition.line = record.line_number;
            // No `lastLine` is set for a variable; it is needed just for the texts that moves are
            // judged by, and variables are not paired that way.
            definition.text = record.code_segment;
        }
        open_.push_back(builder_.append(std::move(definition), parent));
    }

    void leave() override { open_.pop_back(); }
    // enter() does not read a class entry's code; it asks the analyser for the one line it keeps.
    bool wantsClassCode() const override { return false; }
    bool wantsLineColumn() const override { return false; }

private:
    const PythonCodeAnalyzer &analyzer_;
    OutlineBuilder &builder_;
    std::vector<int> open_;  // the definitions entered and not yet left
    SiblingOrdinals ordinals_;
};

// The definitions of an analyser that filed by real nesting: one per nested record, in the
// same order, so a record's parent index is its definition's parent index.
void addNested(OutlineBuilder &builder, const PythonCodeAnalyzer &analyzer,
               StructureOutline &outline)
{
    outline.definitions.reserve(analyzer.nested.size());
    SiblingOrdinals ordinals;
    ordinals.reserve(static_cast<int>(analyzer.nested.size()));
    // Each record must give exactly one definition. Leaving one out would shift the indices after
    // it, and the later records' parent numbers would point at the wrong definitions.
    for (const NestedRecord &record : analyzer.nested) {
        Definition definition;
        definition.kind = record.kind;
        definition.name = ordinals.nextIdentity(record.parent, record.kind, record.name);
        definition.line = record.start_line;
        // Only kinds that can be paired by their text need to know where that text ends.
        if (pairsOnItsOwn(record.kind))
            definition.lastLine = record.end_line;
        // A class's children are definitions of their own: its `class` line is its text.
        const int last = record.kind == SymbolKind::Class ? record.start_line : record.end_line;
        definition.text = analyzer.get_code_segment(record.start_line, last);
        builder.append(std::move(definition), record.parent);
    }
}

}  // namespace

// A missing analyser is the sign of failure: the outline then holds an error and no definitions.
// Otherwise `filing` decides where the definitions come from, the analyser's nested records or a
// walk over its result tree.
StructureOutline outlineStructure(const QString &text, Filing filing)
{
    StructureOutline outline;
    // Kept for MovedTexts, which cuts whole definitions with their decorators out of it; without
    // it no moves or renames are found.
    outline.source = text;
    AnalysisRecording recording;
    recording.filing = filing;
    AnalysisResult result = analyzeCode(text, recording);
    if (!result.analyzer) {
        SideError error;
        error.kind = SideErrorKind::Syntax;
        // The error is set even when the analyser left no details, so that a failed text cannot
        // pass for one without definitions.
        if (result.error) {
            error.message = result.error->message;
            error.line = result.error->line;
            error.column = result.error->column;
        }
        outline.error = error;
        return outline;
    }
    PythonCodeAnalyzer &analyzer = *result.analyzer;
    if (filing == Filing::ByNesting) {
        OutlineBuilder builder(outline);
        addNested(builder, analyzer, outline);
        return outline;
    }
    // Only an estimate to save regrowing, at eight entries a class: 10 functions and 5 classes
    // reserve 50. More definitions than that still fit, as the vector grows.
    outline.definitions.reserve(analyzer.functions.size() + analyzer.classes.size() * 8);
    OutlineBuilder builder(outline);
    OutlineVisitor visitor(analyzer, builder);
    // Module-level functions stand among the classes by their line.
    walkResultTree(analyzer, visitor, true);
    return outline;
}

// A file that cannot be read gives an outline with a Read error and no source; one that is read
// but does not parse gets its error from outlineStructure.
StructureOutline outlineStructureOfFile(const QString &path, Filing filing)
{
    const TextReadResult read = readTextFile(path);
    if (!read.text) {
        StructureOutline outline;
        SideError error;
        error.kind = SideErrorKind::Read;
        error.message = read.error;
        outline.error = error;
        return outline;
    }
    return outlineStructure(*read.text, filing);
}

// ---- Difference -----------------------------------------------------------------------

namespace {

// What siblings are matched by. The name is a view into a definition's own string, so a table of
// these keys must not outlive the outline it was filled from.
struct SiblingKey {
    SymbolKind kind;
    QStringView name;
    bool operator==(const SiblingKey &other) const
    {
        return kind == other.kind && name == other.name;
    }
};

struct SiblingKeyHash {
    size_t operator()(const SiblingKey &key) const
    {
        // The kind is mixed in so that a class and a function of one name tend to fall in
        // different places; equality compares both fields anyway.
        return qHash(key.name) ^ static_cast<size_t>(key.kind);
    }
};

// Classes with the same `class` line still differ when their attribute names do, in content or in
// order. Outlines filed by nesting fill no attributes, so there the line alone decides and the
// members are compared as definitions.
bool differs(const Definition &older, const Definition &newer)
{
    if (older.text != newer.text)
        return true;
    return older.kind == SymbolKind::Class && older.attributes != newer.attributes;
}

// Sibling groups up to this many old-new pairs are matched pairwise.
constexpr size_t kPairwiseMatchLimit = 64;

// Walks both outlines together from the top. mergeSiblings() matches one level and hands each
// matched pair to both(), which calls mergeSiblings() again on their children; an unmatched
// definition is listed with its whole subtree by added() or removed().
class Differ {
public:
    Differ(const StructureOutline &older, const StructureOutline &newer,
           std::vector<StructuralChange> &changes)
        : older_(older), newer_(newer), changes_(changes)
    {
    }

    // Lists the changes among two groups of siblings (given by their first members) and,
    // depth first, among their descendants, in the new group's order.
    void mergeSiblings(int oldFirst, int newFirst, const IdentityPath &parent = {})
    {
        // Siblings are matched by identity and not by position, so merely reordering them lists no
        // change.
        std::vector<int> olds = siblings(older_, oldFirst);
        std::vector<int> news = siblings(newer_, newFirst);
        std::vector<int> oldMatch(olds.size(), kNoDefinition);  // position in news
        std::vector<int> newMatch(news.size(), kNoDefinition);  // position in olds
        matchByIdentity(olds, news, oldMatch, newMatch);

        // A removed sibling goes just before the next old sibling that is still there.
        std::vector<int> removedRunStart(olds.size(), 0);
        // Each matched old sibling remembers where the run of removed ones before it starts. With
        // old A, B, C, D and new A, D, E, D gets the start 1, so B and C are listed just before D,
        // and then E as added. `runStart` ends at 4, one past the last match, so nothing is left
        // over.
        int runStart = 0;
        for (size_t i = 0; i < olds.size(); ++i) {
            if (oldMatch[i] != kNoDefinition) {
                removedRunStart[i] = runStart;
                runStart = static_cast<int>(i) + 1;
            }
        }
        for (size_t j = 0; j < news.size(); ++j) {
            const int i = newMatch[j];
            if (i == kNoDefinition) {
                added(news[j], parent);
                continue;
            }
            for (int r = removedRunStart[static_cast<size_t>(i)]; r < i; ++r)
                removed(olds[static_cast<size_t>(r)], parent);
            both(olds[static_cast<size_t>(i)], news[j], parent);
        }
        // Old siblings after the last matched one have no later neighbour to stand before, so they
        // come at the end, after what was added.
        for (size_t r = static_cast<size_t>(runStart); r < olds.size(); ++r)
            removed(olds[r], parent);
    }

private:
    static const Definition &at(const StructureOutline &outline, int index)
    {
        return outline.definitions[static_cast<size_t>(index)];
    }

    static std::vector<int> siblings(const StructureOutline &outline, int first)
    {
        std::vector<int> list;
        for (int i = first; i != kNoDefinition; i = at(outline, i).nextSibling)
            list.push_back(i);
        return list;
    }

    void matchByIdentity(const std::vector<int> &olds, const std::vector<int> &news,
                         std::vector<int> &oldMatch, std::vector<int> &newMatch) const
    {
        // Most groups are a class's few methods or a method's few variables: compared
        // pairwise, without a table for each of tens of thousands of groups. As with the
        // table, a new sibling takes the first old one of its identity.
        if (olds.size() * news.size() <= kPairwiseMatchLimit) {
            for (size_t j = 0; j < news.size(); ++j) {
                const Definition &n = at(newer_, news[j]);
                for (size_t i = 0; i < olds.size(); ++i) {
                    const Definition &o = at(older_, olds[i]);
                    if (o.kind == n.kind && o.name == n.name) {
                        newMatch[j] = static_cast<int>(i);
                        oldMatch[i] = static_cast<int>(j);
                        break;
                    }
                }
            }
            return;
        }
        // Used from 65 pairs up: 8 old and 8 new siblings are still compared pairwise, 8 and 9 go
        // through the table.
        std::unordered_map<SiblingKey, int, SiblingKeyHash> position;
        position.reserve(olds.size());
        for (size_t i = 0; i < olds.size(); ++i) {
            const Definition &d = at(older_, olds[i]);
            // emplace leaves an existing key as it is, so the first old sibling of an identity
            // wins here as it does in the pairwise loop.
            position.emplace(SiblingKey{d.kind, QStringView(d.name)}, static_cast<int>(i));
        }
        for (size_t j = 0; j < news.size(); ++j) {
            const Definition &d = at(newer_, news[j]);
            const auto found = position.find(SiblingKey{d.kind, QStringView(d.name)});
            if (found == position.end())
                continue;
            newMatch[j] = found->second;
            oldMatch[static_cast<size_t>(found->second)] = static_cast<int>(j);
        }
    }

    // The definition's own change is recorded before those of its members, so a parent comes ahead
    // of its children in the list.
    void both(int oldIndex, int newIndex, const IdentityPath &parent)
    {
        const Definition &o = at(older_, oldIndex);
        const Definition &n = at(newer_, newIndex);
        const IdentityPath path(parent, n.name);
        if (differs(o, n))
            record(ChangeKind::Changed, n.kind, path, o.line, n.line, newIndex);
        // Done whether or not the two differ: a class's text is just its first line and says
        // nothing about its members.
        mergeSiblings(o.firstChild, n.firstChild, path);
    }

    // Every descendant gets a change of its own. Pairer relies on that: it turns the added entry
    // of each member that comes along into a move, and has no entry to rewrite otherwise.
    void added(int newIndex, const IdentityPath &parent)
    {
        const Definition &n = at(newer_, newIndex);
        const IdentityPath path(parent, n.name);
        record(ChangeKind::Added, n.kind, path, std::nullopt, n.line, newIndex);
        for (int c = n.firstChild; c != kNoDefinition; c = at(newer_, c).nextSibling)
            added(c, path);
    }

    // The mirror of added(), with paths and lines from the old outline. Listing each descendant
    // lets rewrite() drop exactly those that were paired.
    void removed(int oldIndex, const IdentityPath &parent)
    {
        const Definition &o = at(older_, oldIndex);
        const IdentityPath path(parent, o.name);
        record(ChangeKind::Removed, o.kind, path, o.line, std::nullopt, oldIndex);
        for (int c = o.firstChild; c != kNoDefinition; c = at(older_, c).nextSibling)
            removed(c, path);
    }

    // `definition` is an index into the old outline for a removed definition and into the new one
    // for the other kinds; Pairer reads it that way. The old path and old file stay empty here,
    // for rewrite() to fill.
    void record(ChangeKind kind, SymbolKind symbol, const IdentityPath &path,
                std::optional<int> oldLine, std::optional<int> newLine, int definition)
    {
        StructuralChange change;
        change.change = kind;
        change.kind = symbol;
        change.path = path;
        change.oldLine = oldLine;
        change.newLine = newLine;
        change.definition = definition;
        changes_.push_back(std::move(change));
    }

    const StructureOutline &older_;
    const StructureOutline &newer_;
    std::vector<StructuralChange> &changes_;
};

}  // namespace

// ---- Moved and renamed definitions ----------------------------------------------------

namespace {

// The lines of an outline's text as the parser counts them (LF, CR and CR LF end a line),
// split once for all the definitions looked at.
class SourceLines {
public:
    // Records each line as a start and an end without its line ending. "a\r\nb\n" gives two lines,
    // 0 to 1 and 3 to 4: the CR LF is stepped over as one ending, and the final LF opens no
    // further line.
    explicit SourceLines(const QString &source) : source_(source)
    {
        const QChar *text = source.constData();
        const int n = source.size();
        int start = 0;
        for (int i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            starts_.push_back(start);
            ends_.push_back(i);
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        // Text after the last line ending is a line too; a text that ends with one has nothing
        // left here.
        if (start < n) {
            starts_.push_back(start);
            ends_.push_back(n);
        }
    }

    int count() const { return static_cast<int>(starts_.size()); }

    // Line `number`, from 1; empty beyond the text.
    QStringView line(int number) const
    {
        if (number < 1 || number > count())
            return {};
        const size_t k = static_cast<size_t>(number - 1);
        return QStringView(source_).mid(starts_[k], ends_[k] - starts_[k]);
    }

private:
    // A QString of its own, sharing the characters, so the views line() gives out stay valid as
    // long as this object does.
    QString source_;
    std::vector<int> starts_;
    std::vector<int> ends_;
};

// Counts characters, not columns: a tab is one, as a space is.
int indentationOf(QStringView line)
{
    int i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')
                               || line[i] == QLatin1Char('\f')))
        ++i;
    return i;
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// Where the name stands on a dedented `def`/`class` line: its start and length, or a
// length of 0 when the line is not one.
std::pair<int, int> nameOnDefinitionLine(QStringView line)
{
    // `word` steps over a keyword and the white space after it, and leaves `i` alone if the
    // keyword is not there as a whole word. "async def run(self):" gives {10, 3}, "class A:" gives
    // {6, 1}, and "define = 1" gives {0, 0}, as no space follows "def".
    int i = 0;
    auto word = [&](QLatin1String keyword) {
        if (!line.mid(i).startsWith(keyword))
            return false;
        const int after = i + keyword.size();
        if (after >= line.size() || !line[after].isSpace())
            return false;
        i = after;
        while (i < line.size() && line[i].isSpace())
            ++i;
        return true;
    };
    // The result is not looked at, because `async` may or may not be there.
    word(QLatin1String("async"));
    if (!word(QLatin1String("def")) && !word(QLatin1String("class")))
        return {0, 0};
    const int start = i;
    while (i < line.size()
           && (line[i].isLetterOrNumber() || line[i] == QLatin1Char('_')
               || line[i].unicode() >= 0x80))
        ++i;
    return {start, i - start};
}

// The texts moves are judged by, for the definitions of one outline.
class MovedTexts {
public:
    // Splits the whole source once. The outline is held by reference and must outlive this object.
    explicit MovedTexts(const StructureOutline &outline)
        : outline_(outline), lines_(outline.source)
    {
    }

    // The moved text, or with `renameKey` the rename key (see diffStructure).
    QString text(int index, bool renameKey) const
    {
        const Definition &d = outline_.definitions[static_cast<size_t>(index)];
        // No text (an outline put together without its source) pairs with nothing.
        if (!d.line || d.lastLine < *d.line || d.lastLine > lines_.count())
            return QString();
        const int defLine = *d.line;
        const int first = firstDecoratorLine(defLine);
        // Finds the leading white space that all lines with content share, compared character by
        // character, so a tab does not match a space. For a method indented by 4 with its body at
        // 8 it is 4, and the body keeps 4. That makes the text the same at whatever depth the
        // definition stands.
        int common = -1;
        QStringView prefix;
        for (int k = first; k <= d.lastLine; ++k) {
            const QStringView line = lines_.line(k);
            if (isBlank(line))
                continue;
            const QStringView own = line.left(indentationOf(line));
            if (common < 0) {
                prefix = own;
                common = own.size();
                continue;
            }
            int same = 0;
            while (same < common && same < own.size() && own[same] == prefix[same])
                ++same;
            common = same;
        }
        // Still -1 if no line had content.
        common = std::max(common, 0);
        QString out;
        for (int k = first; k <= d.lastLine; ++k) {
            const QStringView line = lines_.line(k);
            if (k > first)
                out.append(QLatin1Char('\n'));
            // A blank line adds only its line break, so white space left on it does not matter
            // while the number of blank lines does.
            if (isBlank(line))
                continue;
            const QStringView dedented = line.mid(common);
            // "def run(x):" becomes "def ", the marker and "(x):", so two definitions that differ
            // only in that name give the same key. The name is replaced on this line alone: a
            // function that calls itself does not match once the calls in its body are renamed
            // too.
            if (renameKey && k == defLine) {
                // If no name is found this is {0, 0}, and the marker goes in front of the
                // unchanged line.
                const std::pair<int, int> name = nameOnDefinitionLine(dedented);
                out.append(dedented.left(name.first));
                out.append(QChar(0xFFFF));  // no name can be this
                out.append(dedented.mid(name.first + name.second));
            } else {
                out.append(dedented);
            }
        }
        return out;
    }

private:
    // The first line of the decorators right above `defLine`, or `defLine` itself.
    int firstDecoratorLine(int defLine) const
    {
        const int own = indentationOf(lines_.line(defLine));
        int first = defLine;
        for (int k = defLine - 1; k >= 1; --k) {
            const QStringView line = lines_.line(k);
            if (isBlank(line))
                break;
            const int indentation = indentationOf(line);
            // The line is not blank, so there is a character after its indentation.
            const QChar lead = line[indentation];
            if (indentation == own && lead == QLatin1Char('@')) {
                first = k;
                continue;
            }
            // A decorator's arguments on lines of their own, or its closing bracket.
            if (indentation > own
                || (indentation == own
                    && (lead == QLatin1Char(')') || lead == QLatin1Char(']')
                        || lead == QLatin1Char('}'))))
                continue;
            break;
        }
        return first;
    }

    const StructureOutline &outline_;
    SourceLines lines_;
};

// Only sorts texts into buckets: different texts may share a key, so take() compares the full text
// before it accepts a pair.
size_t textKey(const QString &text)
{
    const size_t hash = std::hash<std::u16string_view>()(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.constData()),
                            static_cast<size_t>(text.size())));
    return hash ^ (static_cast<size_t>(text.size()) * 0x9E3779B97F4A7C15ull);
}

// Builds the path afresh from the outline's names, one node a name, as an old definition's path is
// not kept with its index.
IdentityPath identityOf(const StructureOutline &outline, int index)
{
    IdentityPath path;
    for (const QString &name : outline.path(index))
        path = IdentityPath(path, name);
    return path;
}

// Pairs removed definitions with added ones, in one file or across files.
class Pairer {
public:
    Pairer(std::vector<FileStructureDiff> &files, bool acrossFiles)
        : files_(files), acrossFiles_(acrossFiles)
    {
    }

    // Collects the removed and added definitions, files the added ones under the keys of their
    // texts, and offers each removed one to them in order. Nothing in the changes is touched until
    // rewrite() at the end, when all pairs are known.
    void run()
    {
        std::vector<Candidate> removed;
        std::vector<Candidate> added;
        for (size_t f = 0; f < files_.size(); ++f) {
            const FileStructureDiff &file = files_[f];
            // A file with an error on either side takes no part; its State stays empty, so it must
            // be skipped in each loop over the files.
            if (!file.diff->ok())
                continue;
            for (size_t c = 0; c < file.diff->changes.size(); ++c) {
                const StructuralChange &change = file.diff->changes[c];
                if (!pairsOnItsOwn(change.kind) || change.definition == kNoDefinition)
                    continue;
                const Candidate candidate{int(f), change.definition,
                                          change.oldLine.value_or(0),
                                          change.newLine.value_or(0)};
                if (change.change == ChangeKind::Removed)
                    removed.push_back(candidate);
                else if (change.change == ChangeKind::Added)
                    added.push_back(candidate);
            }
        }
        if (removed.empty() || added.empty())
            return;
        // Old line order puts a definition ahead of its members, so a whole class is tried before
        // its methods and takes them along. The stable sort keeps parents first even where lines
        // are equal.
        std::stable_sort(removed.begin(), removed.end(),
                         [](const Candidate &a, const Candidate &b) {
                             return a.file != b.file ? a.file < b.file : a.oldLine < b.oldLine;
                         });
        // Buckets are filled in this order, so among equal texts the earliest in the new files is
        // taken first.
        std::stable_sort(added.begin(), added.end(), [](const Candidate &a, const Candidate &b) {
            return a.file != b.file ? a.file < b.file : a.newLine < b.newLine;
        });

        state_.resize(files_.size());
        for (size_t f = 0; f < files_.size(); ++f) {
            const FileStructureDiff &file = files_[f];
            if (!file.diff->ok())
                continue;
            State &state = state_[f];
            state.oldTaken.assign(file.older->definitions.size(), false);
            state.newTaken.assign(file.newer->definitions.size(), false);
            state.memberTaken.assign(file.newer->definitions.size(), false);
            state.pairs.assign(file.newer->definitions.size(), Pair());
        }
        std::unordered_map<size_t, Bucket> exact;
        std::unordered_map<size_t, Bucket> renamed;
        for (size_t a = 0; a < added.size(); ++a) {
            const Candidate &candidate = added[a];
            const MovedTexts &texts = newTexts(candidate.file);
            const QString text = texts.text(candidate.definition, false);
            if (text.isEmpty())
                continue;
            // Each added definition is filed under both keys, since it is not known yet whether an
            // old one will match it with or without its name.
            exact[textKey(text)].added.push_back(int(a));
            renamed[textKey(texts.text(candidate.definition, true))].added.push_back(int(a));
        }
        for (const Candidate &r : removed) {
            if (state_[size_t(r.file)].oldTaken[size_t(r.definition)])
                continue;  // came along with a definition around it
            const MovedTexts &texts = oldTexts(r.file);
            // The exact text is tried first, so a definition that kept its name is preferred to
            // one that merely has the same body. No text means no rename key either, which is why
            // the loop ends there.
            for (const bool renameKey : {false, true}) {
                const QString text = texts.text(r.definition, renameKey);
                if (text.isEmpty())
                    break;
                auto found = (renameKey ? renamed : exact).find(textKey(text));
                if (found == (renameKey ? renamed : exact).end())
                    continue;
                const int a = take(found->second, added, r, text, renameKey);
                if (a >= 0) {
                    pair(r, added[size_t(a)]);
                    break;
                }
            }
        }
        rewrite();
    }

private:
    // Refers to a definition by file and index; which outline the index belongs to depends on the
    // list it is in, old for `removed` and new for `added`.
    struct Candidate {
        int file;
        int definition;
        int oldLine;
        int newLine;
    };
    // The added definitions of one text key, in new line order; those before `next` are
    // taken or can no longer be.
    struct Bucket {
        std::vector<int> added;
        size_t next = 0;
    };
    // Where a new definition came from, as recorded by join() and read by rewrite().
    struct Pair {
        bool paired = false;
        bool renamed = false;
        int oldFile = -1;
        int oldDefinition = kNoDefinition;
    };
    // One file's record of what is paired. `oldTaken` goes by old definition, the other three by
    // new definition. The texts are made on first use, so a file with no candidates is not split
    // into lines.
    struct State {
        std::vector<bool> oldTaken;
        std::vector<bool> newTaken;
        std::vector<bool> memberTaken;  // a definition below it is taken
        std::vector<Pair> pairs;        // by new definition
        std::unique_ptr<MovedTexts> oldTexts;
        std::unique_ptr<MovedTexts> newTexts;
    };

    const MovedTexts &oldTexts(int file)
    {
        State &state = state_[size_t(file)];
        if (!state.oldTexts)
            state.oldTexts = std::make_unique<MovedTexts>(*files_[size_t(file)].older);
        return *state.oldTexts;
    }

    const MovedTexts &newTexts(int file)
    {
        State &state = state_[size_t(file)];
        if (!state.newTexts)
            state.newTexts = std::make_unique<MovedTexts>(*files_[size_t(file)].newer);
        return *state.newTexts;
    }

    // A new definition may be taken only if neither it nor anything below it is: taking a class
    // whose method is already paired could give that method two origins.
    bool available(const Candidate &a) const
    {
        const State &state = state_[size_t(a.file)];
        return !state.newTaken[size_t(a.definition)]
               && !state.memberTaken[size_t(a.definition)];
    }

    // The first added definition of `bucket` that `r` may pair with, or -1.
    int take(Bucket &bucket, const std::vector<Candidate> &added, const Candidate &r,
             const QString &text, bool renameKey)
    {
        // Taken ones stay taken: the bucket's front is passed over once.
        while (bucket.next < bucket.added.size()
               && !available(added[size_t(bucket.added[bucket.next])]))
            ++bucket.next;
        // Across files, candidates in the removed one's own file are passed by without moving
        // `next`, because a definition removed from another file may still take them.
        for (size_t k = bucket.next; k < bucket.added.size(); ++k) {
            const Candidate &a = added[size_t(bucket.added[k])];
            if (!available(a) || (acrossFiles_ && a.file == r.file))
                continue;
            if (newTexts(a.file).text(a.definition, renameKey) == text)
                return bucket.added[k];
        }
        return -1;
    }

    void pair(const Candidate &r, const Candidate &a)
    {
        const StructureOutline &older = *files_[size_t(r.file)].older;
        const StructureOutline &newer = *files_[size_t(a.file)].newer;
        State &state = state_[size_t(a.file)];
        const Definition &o = older.definitions[size_t(r.definition)];
        const Definition &n = newer.definitions[size_t(a.definition)];
        // A pair in one file under the same parent is a rename, any other a move, even if the name
        // changed too: A.f to A.g is renamed, A.f to B.g is moved. The parents are compared by
        // path because their indices belong to different outlines.
        const bool sameParent =
            !acrossFiles_
            && (o.parent == kNoDefinition ? QStringList() : older.path(o.parent))
                   == (n.parent == kNoDefinition ? QStringList() : newer.path(n.parent));
        // Marks the definitions around the new one, so that none of them can be taken whole later.
        // It can stop at one already marked, since those above that one are marked as well.
        for (int up = n.parent; up != kNoDefinition && !state.memberTaken[size_t(up)];
             up = newer.definitions[size_t(up)].parent)
            state.memberTaken[size_t(up)] = true;
        join(r.file, r.definition, a.file, a.definition, sameParent);
    }

    // Pairs one old definition with one new one, then their members of the same identity.
    void join(int oldFile, int oldIndex, int newFile, int newIndex, bool renamed)
    {
        // Marks both sides as taken, then joins their children by kind and name, and so on down
        // the tree. Members that find no partner stay listed as added or removed.
        const StructureOutline &older = *files_[size_t(oldFile)].older;
        const StructureOutline &newer = *files_[size_t(newFile)].newer;
        State &oldState = state_[size_t(oldFile)];
        State &newState = state_[size_t(newFile)];
        oldState.oldTaken[size_t(oldIndex)] = true;
        newState.newTaken[size_t(newIndex)] = true;
        newState.pairs[size_t(newIndex)] = Pair{true, renamed, oldFile, oldIndex};
        if (newer.definitions[size_t(newIndex)].firstChild != kNoDefinition)
            newState.memberTaken[size_t(newIndex)] = true;

        std::unordered_map<SiblingKey, std::vector<int>, SiblingKeyHash> olds;
        for (int c = older.definitions[size_t(oldIndex)].firstChild; c != kNoDefinition;
             c = older.definitions[size_t(c)].nextSibling) {
            const Definition &d = older.definitions[size_t(c)];
            olds[SiblingKey{d.kind, QStringView(d.name)}].push_back(c);
        }
        for (int c = newer.definitions[size_t(newIndex)].firstChild; c != kNoDefinition;
             c = newer.definitions[size_t(c)].nextSibling) {
            const Definition &d = newer.definitions[size_t(c)];
            auto found = olds.find(SiblingKey{d.kind, QStringView(d.name)});
            if (found == olds.end() || found->second.empty())
                continue;
            const int match = found->second.front();
            // Each old member is used up by one new member, so repeated names pair in order.
            found->second.erase(found->second.begin());
            if (oldState.oldTaken[size_t(match)] || newState.newTaken[size_t(c)])
                continue;
            // Members are joined by equal names, so they count as moved: when class A becomes B, B
            // is a rename and its method goes from A.f to B.f as a move.
            join(oldFile, match, newFile, c, false);
        }
    }

    // The removed changes paired are dropped, the added ones become moves and renames.
    void rewrite()
    {
        for (size_t f = 0; f < files_.size(); ++f) {
            FileStructureDiff &file = files_[f];
            if (!file.diff->ok())
                continue;
            const State &state = state_[f];
            std::vector<StructuralChange> &changes = file.diff->changes;
            // The list is closed up in place, `kept` being where the next surviving change goes. A
            // removed A.f, an added B.f and a changed C become a moved B.f and the changed C: the
            // move stands where the added definition stood.
            size_t kept = 0;
            for (size_t c = 0; c < changes.size(); ++c) {
                StructuralChange &change = changes[c];
                if (change.change == ChangeKind::Removed && change.definition != kNoDefinition
                    && state.oldTaken[size_t(change.definition)])
                    continue;
                if (change.change == ChangeKind::Added && change.definition != kNoDefinition
                    && state.pairs[size_t(change.definition)].paired) {
                    const Pair &p = state.pairs[size_t(change.definition)];
                    // The origin may lie in another file, so its path and line are read from that
                    // file's old outline.
                    const StructureOutline &older = *files_[size_t(p.oldFile)].older;
                    change.change = p.renamed ? ChangeKind::Renamed : ChangeKind::Moved;
                    change.oldPath = identityOf(older, p.oldDefinition);
                    change.oldLine = older.definitions[size_t(p.oldDefinition)].line;
                    if (acrossFiles_)
                        change.oldFile = files_[size_t(p.oldFile)].path;
                }
                // While nothing has been dropped, a change is already in its place and must not be
                // moved onto itself.
                if (kept != c)
                    changes[kept] = std::move(change);
                ++kept;
            }
            changes.resize(kept);
        }
    }

    std::vector<FileStructureDiff> &files_;
    const bool acrossFiles_;
    std::vector<State> state_;
};

}  // namespace

// Run after diffStructure() on each file: what was paired within a file is no longer listed as
// added or removed and is not offered again. Each entry's outlines and diff are borrowed and must
// still exist, and the diffs are changed in place.
void pairAcrossFiles(std::vector<FileStructureDiff> &files)
{
    Pairer(files, true).run();
}

StructureDiff diffStructure(const StructureOutline &older, const StructureOutline &newer)
{
    StructureDiff diff;
    diff.oldError = older.error;
    diff.newError = newer.error;
    // If a side has an error, the result carries it without changes; an outline that failed has no
    // definitions, and comparing it would list everything as added or removed.
    if (!diff.ok())
        return diff;
    Differ(older, newer, diff.changes).mergeSiblings(older.firstTopLevel, newer.firstTopLevel);
    // The pairing works on a list of files, so the one diff is wrapped as a file without a path,
    // which moves within a file do not show.
    std::vector<FileStructureDiff> one{{QByteArray(), &older, &newer, &diff}};
    Pairer(one, false).run();
    return diff;
}

// Both outlines are gone when this returns, so the `definition` indices in the result have nothing
// left to point into; a caller that needs them must keep the outlines and use the overload above.
StructureDiff diffStructure(const QString &oldText, const QString &newText, Filing filing)
{
    return diffStructure(outlineStructure(oldText, filing), outlineStructure(newText, filing));
}

}  // namespace analysis
