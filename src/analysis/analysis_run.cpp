#include "analysis_run.h"

#include "variable_locator.h"

#include "python/parser.h"

#include <QByteArray>

#include <limits>
#include <string_view>
#include <utility>

namespace analysis {

QString SyntaxErrorInfo::description() const
{
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(message, QString::number(line), QString::number(column));
}

AnalysisResult analyzeCode(const QString &code, bool recordDocstrings)
{
    const QByteArray utf8 = code.toUtf8();
    AnalysisRecording recording;
    recording.docstrings = recordDocstrings;
    return analyzeUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())),
                       code, recording);
}

AnalysisResult analyzeUtf8(std::string_view utf8, QString code, AnalysisRecording recording)
{
    AnalysisResult result;
    const py::ParseResult parsed = py::parseModule(utf8);
    if (!parsed.ok()) {
        SyntaxErrorInfo info;
        info.message = QString::fromStdString(parsed.error->message);
        info.line = parsed.error->line;
        info.column = parsed.error->column;
        result.error = info;
        return result;
    }
    result.analyzer = std::make_shared<PythonCodeAnalyzer>(std::move(code));
    result.analyzer->record_docstrings = recording.docstrings;
    result.analyzer->record_other_variables = recording.otherVariables;
    result.analyzer->visit(parsed.tree);
    return result;
}

LocatedLine find_variable_line(const PythonCodeAnalyzer &analyzer, const QString &variable_name,
                               const FunctionRecord &parent_info)
{
    const QString segment =
        analyzer.get_code_segment(parent_info.start_line, parent_info.end_line);
    return locateAssignment(segment, parent_info.start_line, variable_name);
}

namespace {

const QString &notAvailable()
{
    static const QString text = QStringLiteral("N/A");
    return text;
}

TreeEntry makeEntry(RecordRef record, const QString &name, const QString &type,
                    const QString &line, const QString &code)
{
    TreeEntry entry;
    entry.record = record;
    entry.name = name;
    entry.type = type;
    entry.line = line;
    // No record of the analyser carries a parent, so the column always reads "N/A".
    entry.parent = notAvailable();
    entry.code = code;
    return entry;
}

}  // namespace

void walkResultTree(PythonCodeAnalyzer &analyzer, TreeEntryVisitor &visitor,
                    bool moduleFunctions)
{
    static const QString classType = QStringLiteral("Class");
    static const QString methodType = QStringLiteral("Method");
    static const QString variableType = QStringLiteral("Variable");
    static const QString functionType = QStringLiteral("Function");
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
            visitor.enter(makeEntry({&function}, function.name, functionType,
                                    QString::number(function.start_line),
                                    code ? locator.segment(function) : QString()),
                          0);
            visitor.leave();
        }
    };
    for (ClassRecord &cls : analyzer.classes) {
        addFunctionsBefore(cls.start_line);
        visitor.enter(makeEntry({&cls}, cls.name, classType, QString::number(cls.start_line),
                                classCode
                                    ? analyzer.get_code_segment(cls.start_line, cls.end_line)
                                    : QString()),
                      cls.methods.size());
        for (FunctionRecord &method : cls.methods) {
            visitor.enter(makeEntry({&method}, method.name, methodType,
                                    QString::number(method.start_line),
                                    code ? locator.segment(method) : QString()),
                          method.variables.size());
            for (VariableRecord &variable : method.variables) {
                const LocatedLine located = locator.locate(variable.name, method);
                variable.line_number = located.line;
                variable.code_segment = located.content;
                variable.has_code_segment = true;
                visitor.enter(makeEntry({&variable}, variable.name, variableType,
                                        located.line ? QString::number(*located.line)
                                                     : notAvailable(),
                                        located.content ? *located.content : noContext),
                              0);
                visitor.leave();
            }
            visitor.leave();
        }
        visitor.leave();
    }
    addFunctionsBefore(std::numeric_limits<int>::max());
}

std::vector<TreeEntry> buildResultTree(PythonCodeAnalyzer &analyzer, bool moduleFunctions)
{
    // Each entry goes into the child list of the entry last entered and not yet left. A list
    // only grows after its last entry has been left, so the open pointers stay valid.
    class Builder : public TreeEntryVisitor {
    public:
        explicit Builder(size_t roots)
        {
            tree.reserve(roots);
            open_.push_back(&tree);
        }
        void enter(TreeEntry &&entry, size_t childCount) override
        {
            std::vector<TreeEntry> &siblings = *open_.back();
            siblings.push_back(std::move(entry));
            siblings.back().children.reserve(childCount);
            open_.push_back(&siblings.back().children);
        }
        void leave() override { open_.pop_back(); }

        std::vector<TreeEntry> tree;

    private:
        std::vector<std::vector<TreeEntry> *> open_;
    };
    Builder builder(analyzer.classes.size()
                    + (moduleFunctions ? analyzer.functions.size() : 0));
    walkResultTree(analyzer, builder, moduleFunctions);
    return std::move(builder.tree);
}

}  // namespace analysis
