/*
 * Turns Python source text into analysis records and then into the entries of a result tree. The
 * analyzeCode overloads funnel into analyzeUtf8, which parses the text, keeps any error and lets a
 * new analyser visit the tree. walkResultTree later reads that analyser's records and feeds a
 * TreeEntryVisitor matched enter and leave calls, taking one of two paths according to the
 * analyser's filing. buildResultTree is one such visitor, which collects the entries into nested
 * vectors. The walk by depth also writes located lines back into the variable records, so it needs
 * a mutable analyser.
 */
#include "analysis_run.h"

#include "variable_locator.h"

#include "python/parser.h"

#include <QByteArray>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace analysis {

QString SyntaxErrorInfo::description() const
{
    // The three-argument form of arg() substitutes in a single pass, so a message that itself
    // contains "%2" is left as it is; chained arg() calls would replace it.
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(message, QString::number(line), QString::number(column));
}

AnalysisResult analyzeCode(const QString &code, bool recordDocstrings, bool recover)
{
    // Fields not set here keep their defaults: other variables are recorded and filing goes by
    // depth.
    AnalysisRecording recording;
    recording.docstrings = recordDocstrings;
    recording.recover = recover;
    return analyzeCode(code, recording);
}

AnalysisResult analyzeCode(const QString &code, AnalysisRecording recording)
{
    // The view passed on points into this array, so it must stay a named local until analyzeUtf8
    // returns.
    const QByteArray utf8 = code.toUtf8();
    return analyzeUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                       code, recording);
}

AnalysisResult analyzeUtf8(std::string_view utf8, QString code, AnalysisRecording recording)
{
    AnalysisResult result;
    const py::ParseResult parsed =
        recording.recover ? py::parseModuleRecovering(utf8) : py::parseModule(utf8);
    // The error is stored before deciding whether to go on, so a recovered tree yields both an
    // error and an analyser, while an unrecovered one returns with the analyser null.
    if (!parsed.ok()) {
        SyntaxErrorInfo info;
        info.message = QString::fromStdString(parsed.error->message);
        info.line = parsed.error->line;
        info.column = parsed.error->column;
        result.error = info;
        if (!parsed.tree.recovered)
            return result;
    }
    result.analyzer = std::make_shared<PythonCodeAnalyzer>(std::move(code));
    // The switches must be set before visit(), which does the recording.
    result.analyzer->record_docstrings = recording.docstrings;
    result.analyzer->record_other_variables = recording.otherVariables;
    result.analyzer->filing = recording.filing;
    result.analyzer->visit(parsed.tree);
    return result;
}

LocatedLine find_variable_line(const PythonCodeAnalyzer &analyzer, const QString &variable_name,
                               const FunctionRecord &parent_info)
{
    const QString segment =
        analyzer.get_code_segment(parent_info.start_line, parent_info.end_line);
    // The segment begins at start_line, which is passed along so that the line found can be given
    // in the source's numbering.
    return locateAssignment(segment, parent_info.start_line, variable_name);
}

namespace {

const QString &notAvailable()
{
    static const QString text = QStringLiteral("N/A");
    return text;
}

// The Line column's text of `line`, if the visitor reads the column.
QString lineColumn(const TreeEntryVisitor &visitor, int line)
{
    return visitor.wantsLineColumn() ? QString::number(line) : QString();
}

TreeEntry makeEntry(RecordRef record, const QString &name, SymbolKind kind,
                    const QString &line, const QString &code)
{
    TreeEntry entry;
    entry.record = record;
    entry.name = name;
    entry.kind = kind;
    entry.line = line;
    // No record of the analyser carries a parent, so the column always reads "N/A".
    entry.parent = notAvailable();
    entry.code = code;
    return entry;
}

// The entries of an analyser that filed by real nesting: the records are in source order,
// each after its parent, so one pass with a stack of the open entries gives them depth
// first.
void walkNestedTree(const PythonCodeAnalyzer &analyzer, TreeEntryVisitor &visitor)
{
    const std::vector<NestedRecord> &records = analyzer.nested;
    std::vector<size_t> childCounts(records.size(), 0);
    for (const NestedRecord &record : records) {
        // A negative parent marks a top-level record, which counts as nobody's child.
        if (record.parent >= 0)
            ++childCounts[size_t(record.parent)];
    }
    const bool code = visitor.wantsCode();
    std::vector<int> open;  // indices of the entries entered and not yet left
    for (size_t i = 0; i < records.size(); ++i) {
        const NestedRecord &record = records[i];
        // Closes entries until the record's parent is on top. With 0, 1 and 2 open, each inside
        // the one before, a record whose parent is 0 pops 2 and 1, with one leave() each. A
        // top-level record's parent of -1 matches no index, so it empties the stack.
        while (!open.empty() && open.back() != record.parent) {
            open.pop_back();
            visitor.leave();
        }
        // Variables and attributes get their text even when the visitor wants no code; only
        // definitions may go without.
        const bool definition =
            record.kind != SymbolKind::Variable && record.kind != SymbolKind::Attribute;
        visitor.enter(makeEntry({&record}, record.name, record.kind,
                                lineColumn(visitor, record.start_line),
                                code || !definition
                                    ? analyzer.get_code_segment(record.start_line,
                                                                record.end_line)
                                    : QString()),
                      childCounts[i]);
        open.push_back(int(i));
    }
    // The last record and its ancestors are still open here, and each enter() needs its leave().
    for (size_t k = 0; k < open.size(); ++k)
        visitor.leave();
}

}  // namespace

void walkResultTree(PythonCodeAnalyzer &analyzer, TreeEntryVisitor &visitor,
                    bool moduleFunctions)
{
    if (analyzer.filing == Filing::ByNesting) {
        walkNestedTree(analyzer, visitor);
        return;
    }
    static const QString noContext = QStringLiteral("Variable context not directly available.");

    VariableLineLocator locator(analyzer);
    const bool code = visitor.wantsCode();
    const bool classCode = code && visitor.wantsClassCode();
    // Both lists are in line order; a function goes before the first class after it.
    std::size_t nextFunction = 0;
    auto addFunctionsBefore = [&](int line) {
        if (!moduleFunctions)
            return;
        for (; nextFunction < analyzer.functions.size(); ++nextFunction) {
            FunctionRecord &function = analyzer.functions[nextFunction];
            if (function.start_line > line)
                break;
            visitor.enter(makeEntry({&function}, function.name, SymbolKind::Function,
                                    lineColumn(visitor, function.start_line),
                                    code ? locator.segment(function) : QString()),
                          0);
            visitor.leave();
        }
    };
    for (ClassRecord &cls : analyzer.classes) {
        addFunctionsBefore(cls.start_line);
        visitor.enter(makeEntry({&cls}, cls.name, SymbolKind::Class,
                                lineColumn(visitor, cls.start_line),
                                classCode
                                    ? analyzer.get_code_segment(cls.start_line, cls.end_line)
                                    : QString()),
                      cls.methods.size());
        for (FunctionRecord &method : cls.methods) {
            visitor.enter(makeEntry({&method}, method.name, SymbolKind::Method,
                                    lineColumn(visitor, method.start_line),
                                    code ? locator.segment(method) : QString()),
                          method.variables.size());
            for (VariableRecord &variable : method.variables) {
                // Runs whatever the visitor wants, since the record is updated too.
                // has_code_segment becomes true even when nothing was located, and then the entry
                // shows "N/A" and the fallback text.
                const LocatedLine located = locator.locate(variable.name, method);
                variable.line_number = located.line;
                variable.code_segment = located.content;
                variable.has_code_segment = true;
                visitor.enter(makeEntry({&variable}, variable.name, SymbolKind::Variable,
                                        located.line ? lineColumn(visitor, *located.line)
                                                     : notAvailable(),
                                        located.content ? *located.content : noContext),
                              0);
                visitor.leave();
            }
            visitor.leave();
        }
        visitor.leave();
    }
    // No line number exceeds the int maximum, so this hands over every function left after the
    // last class.
    addFunctionsBefore(std::numeric_limits<int>::max());
}

std::vector<TreeEntry> buildResultTree(PythonCodeAnalyzer &analyzer, bool moduleFunctions,
                                       bool definitionCode)
{
    // Each entry goes into the child list of the entry last entered and not yet left. A list
    // only grows after its last entry has been left, so the open pointers stay valid.
    class Builder : public TreeEntryVisitor {
    public:
        Builder(size_t roots, bool code) : code_(code)
        {
            tree.reserve(roots);
            // The bottom of the stack is the address of this object's own tree, so a Builder must
            // not be copied or moved once made.
            open_.push_back(&tree);
        }
        void enter(TreeEntry &&entry, size_t childCount) override
        {
            std::vector<TreeEntry> &siblings = *open_.back();
            siblings.push_back(std::move(entry));
            siblings.back().children.reserve(childCount);
            // The reference names the list itself and not the slot in open_, so it survives open_
            // reallocating during this push.
            open_.push_back(&siblings.back().children);
        }
        void leave() override { open_.pop_back(); }
        bool wantsCode() const override { return code_; }

        std::vector<TreeEntry> tree;

    private:
        bool code_;
        std::vector<std::vector<TreeEntry> *> open_;
    };
    // Only a capacity for the top-level list. Filing by nesting ignores moduleFunctions, so there
    // the records without a parent are counted instead.
    size_t roots = analyzer.classes.size() + (moduleFunctions ? analyzer.functions.size() : 0);
    if (analyzer.filing == Filing::ByNesting)
        roots = size_t(std::count_if(analyzer.nested.begin(), analyzer.nested.end(),
                                     [](const NestedRecord &r) { return r.parent < 0; }));
    Builder builder(roots, definitionCode);
    walkResultTree(analyzer, builder, moduleFunctions);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // tree would be copied.
    return std::move(builder.tree);
}

}  // namespace analysis
