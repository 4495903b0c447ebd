#include "analysis_run.h"

#include "variable_locator.h"

#include "python/parser.h"

#include <QByteArray>

#include <limits>
#include <string_view>

namespace analysis {

QString SyntaxErrorInfo::description() const
{
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(message, QString::number(line), QString::number(column));
}

AnalysisResult analyzeCode(const QString &code)
{
    AnalysisResult result;
    const QByteArray utf8 = code.toUtf8();
    const py::ParseResult parsed =
        py::parseModule(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!parsed.ok()) {
        SyntaxErrorInfo info;
        info.message = QString::fromStdString(parsed.error->message);
        info.line = parsed.error->line;
        info.column = parsed.error->column;
        result.error = info;
        return result;
    }
    result.analyzer = std::make_shared<PythonCodeAnalyzer>(code);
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

std::vector<TreeEntry> buildResultTree(PythonCodeAnalyzer &analyzer, bool moduleFunctions)
{
    static const QString classType = QStringLiteral("Class");
    static const QString methodType = QStringLiteral("Method");
    static const QString variableType = QStringLiteral("Variable");
    static const QString functionType = QStringLiteral("Function");
    static const QString noContext = QStringLiteral("Variable context not directly available.");

    VariableLineLocator locator(analyzer);
    std::vector<TreeEntry> tree;
    tree.reserve(analyzer.classes.size() + (moduleFunctions ? analyzer.functions.size() : 0));
    // Both lists are in line order; a function goes before the first class after it.
    std::size_t nextFunction = 0;
    auto addFunctionsBefore = [&](int line) {
        if (!moduleFunctions)
            return;
        for (; nextFunction < analyzer.functions.size(); ++nextFunction) {
            FunctionRecord &function = analyzer.functions[nextFunction];
            if (function.start_line > line)
                break;
            tree.push_back(makeEntry({&function}, function.name,
                                     functionType, QString::number(function.start_line),
                                     locator.segment(function)));
        }
    };
    for (ClassRecord &cls : analyzer.classes) {
        addFunctionsBefore(cls.start_line);
        TreeEntry classEntry =
            makeEntry({&cls}, cls.name, classType,
                      QString::number(cls.start_line),
                      analyzer.get_code_segment(cls.start_line, cls.end_line));
        classEntry.children.reserve(cls.methods.size());
        for (FunctionRecord &method : cls.methods) {
            TreeEntry methodEntry =
                makeEntry({&method}, method.name, methodType,
                          QString::number(method.start_line), locator.segment(method));
            methodEntry.children.reserve(method.variables.size());
            for (VariableRecord &variable : method.variables) {
                const LocatedLine located = locator.locate(variable.name, method);
                variable.line_number = located.line;
                variable.code_segment = located.content;
                variable.has_code_segment = true;
                methodEntry.children.push_back(makeEntry(
                    {&variable}, variable.name, variableType,
                    located.line ? QString::number(*located.line) : notAvailable(),
                    located.content ? *located.content : noContext));
            }
            classEntry.children.push_back(std::move(methodEntry));
        }
        tree.push_back(std::move(classEntry));
    }
    addFunctionsBefore(std::numeric_limits<int>::max());
    return tree;
}

}  // namespace analysis
