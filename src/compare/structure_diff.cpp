#include "structure_diff.h"

#include "analysis/analysis_run.h"
#include "analysis/text_file.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace analysis {

const QString &definitionKindName(DefinitionKind kind)
{
    return symbolKindName(kind);
}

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
        .arg(changeKindName(change), definitionKindName(kind), path.join(QLatin1Char('.')),
             lines);
}

bool StructuralChange::operator==(const StructuralChange &other) const
{
    return change == other.change && kind == other.kind && path == other.path
           && oldLine == other.oldLine && newLine == other.newLine;
}

// ---- Outline --------------------------------------------------------------------------

namespace {

// Gives each name among one group of siblings of one kind its "#N" suffix.
class SiblingNames {
public:
    void reset() { seen_.clear(); }

    QString unique(const QString &name)
    {
        const int count = ++seen_[name];
        return count == 1 ? name : name + QLatin1Char('#') + QString::number(count);
    }

private:
    QHash<QString, int> seen_;
};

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

void addClass(OutlineBuilder &builder, const PythonCodeAnalyzer &analyzer, TreeEntry &entry,
              const QString &name, SiblingNames &names)
{
    const ClassRecord &cls = *entry.record.asClass();
    Definition definition;
    definition.kind = DefinitionKind::Class;
    definition.name = name;
    definition.line = cls.start_line;
    definition.text = analyzer.get_code_segment(cls.start_line, cls.start_line);
    definition.attributes.reserve(static_cast<int>(cls.attributes.size()));
    for (const VariableRecord &attribute : cls.attributes)
        definition.attributes.append(attribute.name);
    const int classIndex = builder.append(std::move(definition), kNoDefinition);

    names.reset();
    std::vector<QString> methodNames;
    methodNames.reserve(entry.children.size());
    for (const TreeEntry &methodEntry : entry.children)
        methodNames.push_back(names.unique(methodEntry.name));
    for (size_t m = 0; m < entry.children.size(); ++m) {
        TreeEntry &methodEntry = entry.children[m];
        Definition method;
        method.kind = DefinitionKind::Method;
        method.name = methodNames[m];
        method.line = methodEntry.record.asFunction()->start_line;
        method.text = std::move(methodEntry.code);
        const int methodIndex = builder.append(std::move(method), classIndex);

        names.reset();
        for (const TreeEntry &variableEntry : methodEntry.children) {
            const VariableRecord &record = *variableEntry.record.asVariable();
            Definition variable;
            variable.kind = DefinitionKind::Variable;
            variable.name = names.unique(variableEntry.name);
            variable.line = record.line_number;
            variable.text = record.code_segment;
            builder.append(std::move(variable), methodIndex);
        }
    }
}

void addFunction(OutlineBuilder &builder, const PythonCodeAnalyzer &analyzer,
                 const FunctionRecord &function, const QString &name)
{
    Definition definition;
    definition.kind = DefinitionKind::Function;
    definition.name = name;
    definition.line = function.start_line;
    definition.text = analyzer.get_code_segment(function.start_line, function.end_line);
    builder.append(std::move(definition), kNoDefinition);
}

// The definitions of an analyser that filed by real nesting: one per nested record, in the
// same order, so a record's parent index is its definition's parent index.
void addNested(OutlineBuilder &builder, const PythonCodeAnalyzer &analyzer,
               StructureOutline &outline)
{
    outline.definitions.reserve(analyzer.nested.size());
    // Per parent: how often each kind and name was seen among its children so far.
    std::vector<QHash<QString, int>> seen(analyzer.nested.size() + 1);
    for (const NestedRecord &record : analyzer.nested) {
        const int count = ++seen[size_t(record.parent + 1)][QString::number(int(record.kind))
                                                             + QLatin1Char(':') + record.name];
        Definition definition;
        definition.kind = record.kind;
        definition.name = count == 1 ? record.name
                                     : record.name + QLatin1Char('#') + QString::number(count);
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
    std::vector<TreeEntry> tree = buildResultTree(analyzer);

    // Names are told apart per kind, so top-level classes and functions count separately.
    SiblingNames classNames;
    SiblingNames functionNames;
    std::vector<QString> topClassNames;
    topClassNames.reserve(tree.size());
    for (const TreeEntry &entry : tree)
        topClassNames.push_back(classNames.unique(entry.name));

    outline.definitions.reserve(analyzer.functions.size() + tree.size() * 8);
    OutlineBuilder builder(outline);
    SiblingNames memberNames;
    // Both lists are in source order; module-level functions go among the classes by line.
    size_t c = 0;
    size_t f = 0;
    while (c < tree.size() || f < analyzer.functions.size()) {
        const bool takeFunction =
            f < analyzer.functions.size()
            && (c == tree.size()
                || analyzer.functions[f].start_line < tree[c].record.asClass()->start_line);
        if (takeFunction) {
            const FunctionRecord &function = analyzer.functions[f++];
            addFunction(builder, analyzer, function, functionNames.unique(function.name));
        } else {
            addClass(builder, analyzer, tree[c], topClassNames[c], memberNames);
            ++c;
        }
    }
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
    DefinitionKind kind;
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
    return older.kind == DefinitionKind::Class && older.attributes != newer.attributes;
}

class Differ {
public:
    Differ(const StructureOutline &older, const StructureOutline &newer,
           std::vector<StructuralChange> &changes)
        : older_(older), newer_(newer), changes_(changes)
    {
    }

    // Lists the changes among two groups of siblings (given by their first members) and,
    // depth first, among their descendants, in the new group's order.
    void mergeSiblings(int oldFirst, int newFirst)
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
                added(news[j]);
                continue;
            }
            for (int r = removedRunStart[static_cast<size_t>(i)]; r < i; ++r)
                removed(olds[static_cast<size_t>(r)]);
            both(olds[static_cast<size_t>(i)], news[j]);
        }
        for (size_t r = static_cast<size_t>(runStart); r < olds.size(); ++r)
            removed(olds[r]);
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

    void both(int oldIndex, int newIndex)
    {
        const Definition &o = at(older_, oldIndex);
        const Definition &n = at(newer_, newIndex);
        if (differs(o, n))
            changes_.push_back({ChangeKind::Changed, n.kind, newer_.path(newIndex), o.line,
                                n.line});
        mergeSiblings(o.firstChild, n.firstChild);
    }

    void added(int newIndex)
    {
        const Definition &n = at(newer_, newIndex);
        changes_.push_back({ChangeKind::Added, n.kind, newer_.path(newIndex), std::nullopt,
                            n.line});
        for (int c = n.firstChild; c != kNoDefinition; c = at(newer_, c).nextSibling)
            added(c);
    }

    void removed(int oldIndex)
    {
        const Definition &o = at(older_, oldIndex);
        changes_.push_back({ChangeKind::Removed, o.kind, older_.path(oldIndex), o.line,
                            std::nullopt});
        for (int c = o.firstChild; c != kNoDefinition; c = at(older_, c).nextSibling)
            removed(c);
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
