#include "structure_diff.h"

#include "analysis/analysis_run.h"
#include "analysis/sibling_identity.h"
#include "analysis/text_file.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace analysis {

const QString &sideErrorKindName(SideErrorKind kind)
{
    static const QString names[] = {QStringLiteral("syntax"), QStringLiteral("read")};
    return names[static_cast<int>(kind)];
}

const QString &changeKindName(ChangeKind kind)
{
    static const QString names[] = {QStringLiteral("added"), QStringLiteral("removed"),
                                    QStringLiteral("changed")};
    return names[static_cast<int>(kind)];
}

QStringList StructureOutline::path(int index) const
{
    QStringList parts;
    for (int i = index; i != kNoDefinition; i = definitions[static_cast<size_t>(i)].parent)
        parts.prepend(definitions[static_cast<size_t>(i)].name);
    return parts;
}

struct IdentityPath::Node {
    QString name;
    std::shared_ptr<const Node> parent;
    int depth;
};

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
    std::reverse(list.begin(), list.end());
    return list;
}

QString IdentityPath::joined() const
{
    return parts().join(QLatin1Char('.'));
}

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

QString StructuralChange::describe() const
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
        lines = QStringLiteral("old line %1, new line %2").arg(lineText(oldLine),
                                                               lineText(newLine));
        break;
    }
    return QStringLiteral("%1 %2 %3 (%4)")
        .arg(changeKindName(change), symbolKindName(kind), path.joined(), lines);
}

bool StructuralChange::operator==(const StructuralChange &other) const
{
    return change == other.change && kind == other.kind && path == other.path
           && oldLine == other.oldLine && newLine == other.newLine;
}

// ---- Outline --------------------------------------------------------------------------

namespace {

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

    void enter(TreeEntry &&entry, size_t) override
    {
        Definition definition;
        const int parent = open_.empty() ? kNoDefinition : open_.back();
        // Names are told apart per kind: top-level classes and functions count apart.
        definition.kind = entry.kind;
        definition.name = ordinals_.nextIdentity(parent, entry.kind, entry.name);
        if (const ClassRecord *cls = entry.record.asClass()) {
            definition.line = cls->start_line;
            definition.text = analyzer_.get_code_segment(cls->start_line, cls->start_line);
            definition.attributes.reserve(static_cast<int>(cls->attributes.size()));
            for (const VariableRecord &attribute : cls->attributes)
                definition.attributes.append(attribute.name);
        } else if (const FunctionRecord *function = entry.record.asFunction()) {
            definition.line = function->start_line;
            definition.text = std::move(entry.code);
        } else {
            const VariableRecord &record = *entry.record.asVariable();
            definition.line = record.line_number;
            definition.text = record.code_segment;
        }
        open_.push_back(builder_.append(std::move(definition), parent));
    }

    void leave() override { open_.pop_back(); }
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
    for (const NestedRecord &record : analyzer.nested) {
        Definition definition;
        definition.kind = record.kind;
        definition.name = ordinals.nextIdentity(record.parent, record.kind, record.name);
        definition.line = record.start_line;
        // A class's children are definitions of their own: its `class` line is its text.
        const int last = record.kind == SymbolKind::Class ? record.start_line : record.end_line;
        definition.text = analyzer.get_code_segment(record.start_line, last);
        builder.append(std::move(definition), record.parent);
    }
}

}  // namespace

StructureOutline outlineStructure(const QString &text, Filing filing)
{
    StructureOutline outline;
    AnalysisRecording recording;
    recording.filing = filing;
    AnalysisResult result = analyzeCode(text, recording);
    if (!result.analyzer) {
        SideError error;
        error.kind = SideErrorKind::Syntax;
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
    outline.definitions.reserve(analyzer.functions.size() + analyzer.classes.size() * 8);
    OutlineBuilder builder(outline);
    OutlineVisitor visitor(analyzer, builder);
    // Module-level functions stand among the classes by their line.
    walkResultTree(analyzer, visitor, true);
    return outline;
}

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
        return qHash(key.name) ^ static_cast<size_t>(key.kind);
    }
};

bool differs(const Definition &older, const Definition &newer)
{
    if (older.text != newer.text)
        return true;
    return older.kind == SymbolKind::Class && older.attributes != newer.attributes;
}

// Sibling groups up to this many old-new pairs are matched pairwise.
constexpr size_t kPairwiseMatchLimit = 64;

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
        std::vector<int> olds = siblings(older_, oldFirst);
        std::vector<int> news = siblings(newer_, newFirst);
        std::vector<int> oldMatch(olds.size(), kNoDefinition);  // position in news
        std::vector<int> newMatch(news.size(), kNoDefinition);  // position in olds
        matchByIdentity(olds, news, oldMatch, newMatch);

        // A removed sibling goes just before the next old sibling that is still there.
        std::vector<int> removedRunStart(olds.size(), 0);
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
        std::unordered_map<SiblingKey, int, SiblingKeyHash> position;
        position.reserve(olds.size());
        for (size_t i = 0; i < olds.size(); ++i) {
            const Definition &d = at(older_, olds[i]);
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

    void both(int oldIndex, int newIndex, const IdentityPath &parent)
    {
        const Definition &o = at(older_, oldIndex);
        const Definition &n = at(newer_, newIndex);
        const IdentityPath path(parent, n.name);
        if (differs(o, n))
            changes_.push_back({ChangeKind::Changed, n.kind, path, o.line, n.line});
        mergeSiblings(o.firstChild, n.firstChild, path);
    }

    void added(int newIndex, const IdentityPath &parent)
    {
        const Definition &n = at(newer_, newIndex);
        const IdentityPath path(parent, n.name);
        changes_.push_back({ChangeKind::Added, n.kind, path, std::nullopt, n.line});
        for (int c = n.firstChild; c != kNoDefinition; c = at(newer_, c).nextSibling)
            added(c, path);
    }

    void removed(int oldIndex, const IdentityPath &parent)
    {
        const Definition &o = at(older_, oldIndex);
        const IdentityPath path(parent, o.name);
        changes_.push_back({ChangeKind::Removed, o.kind, path, o.line, std::nullopt});
        for (int c = o.firstChild; c != kNoDefinition; c = at(older_, c).nextSibling)
            removed(c, path);
    }

    const StructureOutline &older_;
    const StructureOutline &newer_;
    std::vector<StructuralChange> &changes_;
};

}  // namespace

StructureDiff diffStructure(const StructureOutline &older, const StructureOutline &newer)
{
    StructureDiff diff;
    diff.oldError = older.error;
    diff.newError = newer.error;
    if (!diff.ok())
        return diff;
    Differ(older, newer, diff.changes).mergeSiblings(older.firstTopLevel, newer.firstTopLevel);
    return diff;
}

StructureDiff diffStructure(const QString &oldText, const QString &newText, Filing filing)
{
    return diffStructure(outlineStructure(oldText, filing), outlineStructure(newText, filing));
}

}  // namespace analysis
