#include "outline.h"

#include "json_writer.h"

#include "analysis/analysis_run.h"
#include "analysis/text_file.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace cli {

namespace {

enum : int { StatusOk = 0, StatusSyntaxError = 1, StatusCannotRead = 2 };

// ---- JSON ---------------------------------------------------------------------------

void writeVariable(JsonWriter &w, const analysis::VariableRecord &v)
{
    w.bytes().append('{');
    w.key("name", true);
    w.string(v.name);
    w.key("line_number");
    w.optionalNumber(v.line_number);
    w.bytes().append('}');
}

void writeFunction(JsonWriter &w, const analysis::FunctionRecord &f)
{
    w.bytes().append('{');
    w.key("name", true);
    w.string(f.name);
    w.key("docstring");
    w.optionalString(f.docstring);
    w.key("variables");
    w.array(f.variables, [&w](const analysis::VariableRecord &v) { writeVariable(w, v); });
    w.key("start_line");
    w.number(f.start_line);
    w.key("end_line");
    w.number(f.end_line);
    w.bytes().append('}');
}

void writeClass(JsonWriter &w, const analysis::ClassRecord &c)
{
    w.bytes().append('{');
    w.key("name", true);
    w.string(c.name);
    w.key("docstring");
    w.optionalString(c.docstring);
    w.key("methods");
    w.array(c.methods, [&w](const analysis::FunctionRecord &f) { writeFunction(w, f); });
    w.key("attributes");
    w.array(c.attributes, [&w](const analysis::VariableRecord &v) { writeVariable(w, v); });
    w.key("start_line");
    w.number(c.start_line);
    w.key("end_line");
    w.number(c.end_line);
    w.bytes().append('}');
}

void writeEntry(JsonWriter &w, const analysis::TreeEntry &e)
{
    w.bytes().append('{');
    w.key("name", true);
    w.string(e.name);
    w.key("type");
    w.string(e.type);
    w.key("line");
    w.string(e.line);
    w.key("parent");
    w.string(e.parent);
    w.key("code");
    w.string(e.code);
    w.key("children");
    w.array(e.children, [&w](const analysis::TreeEntry &child) { writeEntry(w, child); });
    w.bytes().append('}');
}

void writeBytes(std::FILE *out, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
}

// ---- Text ---------------------------------------------------------------------------

void collectRows(const std::vector<analysis::TreeEntry> &entries, int depth,
                 std::vector<std::pair<int, const analysis::TreeEntry *>> *rows)
{
    for (const analysis::TreeEntry &entry : entries) {
        rows->emplace_back(depth, &entry);
        collectRows(entry.children, depth + 1, rows);
    }
}

QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - text.size()), QLatin1Char(' '));
}

}  // namespace

int outlineFiles(const QStringList &files, std::FILE *out)
{
    int status = StatusOk;
    for (const QString &file : files) {
        const analysis::TextReadResult read = analysis::readTextFile(file);
        if (!read.text) {
            writeBytes(out, (file + QStringLiteral(": cannot read: ") + read.error
                             + QLatin1Char('\n')).toUtf8());
            status = std::max<int>(status, StatusCannotRead);
            continue;
        }
        analysis::AnalysisResult result = analysis::analyzeCode(*read.text);
        if (result.error) {
            writeBytes(out, QStringLiteral("%1:%2:%3: syntax error: %4\n")
                                .arg(file, QString::number(result.error->line),
                                     QString::number(result.error->column),
                                     result.error->message)
                                .toUtf8());
            status = std::max<int>(status, StatusSyntaxError);
            continue;
        }
        const std::vector<analysis::TreeEntry> tree = buildResultTree(*result.analyzer);
        std::vector<std::pair<int, const analysis::TreeEntry *>> rows;
        collectRows(tree, 0, &rows);
        int nameWidth = 4;
        int lineWidth = 4;
        for (const auto &[depth, entry] : rows) {
            nameWidth = std::max(nameWidth, 2 * depth + entry->name.size());
            lineWidth = std::max(lineWidth, entry->line.size());
        }
        QString text = QStringLiteral("== %1\n").arg(file);
        if (rows.empty())
            text += QStringLiteral("(no classes)\n");
        else
            text += padded(QStringLiteral("Name"), nameWidth) + QStringLiteral("  Type      ")
                    + padded(QStringLiteral("Line"), lineWidth) + QStringLiteral("  Parent\n");
        for (const auto &[depth, entry] : rows) {
            text += padded(QString(2 * depth, QLatin1Char(' ')) + entry->name, nameWidth)
                    + QStringLiteral("  ") + padded(entry->type, 8) + QStringLiteral("  ")
                    + padded(entry->line, lineWidth) + QStringLiteral("  ") + entry->parent
                    + QLatin1Char('\n');
        }
        writeBytes(out, text.toUtf8());
    }
    return status;
}

int outlineFilesJson(const QStringList &files, std::FILE *out)
{
    int status = StatusOk;
    for (const QString &file : files) {
        JsonWriter w;
        w.bytes().append('{');
        w.key("file", true);
        w.string(file);
        const analysis::TextReadResult read = analysis::readTextFile(file);
        if (!read.text) {
            w.bytes().append(", \"ok\": false, \"error\": \"read\"");
            w.key("message");
            w.string(read.error);
            status = std::max<int>(status, StatusCannotRead);
        } else if (analysis::AnalysisResult result = analysis::analyzeCode(*read.text);
                   result.error) {
            w.bytes().append(", \"ok\": false, \"error\": \"syntax\"");
            w.key("message");
            w.string(result.error->message);
            w.key("line");
            w.number(result.error->line);
            w.key("column");
            w.number(result.error->column);
            status = std::max<int>(status, StatusSyntaxError);
        } else {
            analysis::PythonCodeAnalyzer &analyzer = *result.analyzer;
            w.bytes().append(", \"ok\": true");
            // The lists as the walk left them: written before the tree locates variables.
            w.key("classes");
            w.array(analyzer.classes,
                    [&w](const analysis::ClassRecord &c) { writeClass(w, c); });
            w.key("functions");
            w.array(analyzer.functions,
                    [&w](const analysis::FunctionRecord &f) { writeFunction(w, f); });
            w.key("variables");
            w.array(analyzer.variables,
                    [&w](const analysis::VariableRecord &v) { writeVariable(w, v); });
            const std::vector<analysis::TreeEntry> tree = buildResultTree(analyzer);
            w.key("tree");
            w.array(tree, [&w](const analysis::TreeEntry &e) { writeEntry(w, e); });
        }
        w.bytes().append("}\n");
        writeBytes(out, w.bytes());
    }
    return status;
}

}  // namespace cli
