/*
 * Prints the outline of Python files, as an aligned text table or as one JSON object per file.
 * Both forms start in analyzeOrReport, which either reports a failure and returns null or hands
 * back an analyser, and both then walk that analyser's result tree with a visitor. The JSON
 * visitor writes each entry as it is entered, while the text visitor gathers rows that are printed
 * after the walk. Each file yields an exit status, and a recovered parse prints its outline but
 * still counts as a syntax error.
 */
#include "outline.h"

#include "json_lines.h"

#include "analysis/analysis_run.h"
#include "analysis/text_file.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace cli {

namespace {

// ---- JSON ---------------------------------------------------------------------------

void writeVariable(JsonWriter &w, const analysis::VariableRecord &v)
{
    w.raw('{');
    w.key("name", true);
    w.string(v.name);
    w.key("line_number");
    w.optionalNumber(v.line_number);
    w.raw('}');
}

// Serves a class's methods as well as module functions. A docstring that is not set comes out as
// null, an empty one as "".
void writeFunction(JsonWriter &w, const analysis::FunctionRecord &f)
{
    w.raw('{');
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
    w.raw('}');
}

void writeClass(JsonWriter &w, const analysis::ClassRecord &c)
{
    w.raw('{');
    w.key("name", true);
    w.string(c.name);
    w.key("docstring");
    w.optionalString(c.docstring);
    w.key("methods");
    // Arrays may nest like this because w.array keeps its comma state in a local variable, so
    // writing a method's variables does not disturb the list of methods.
    w.array(c.methods, [&w](const analysis::FunctionRecord &f) { writeFunction(w, f); });
    w.key("attributes");
    w.array(c.attributes, [&w](const analysis::VariableRecord &v) { writeVariable(w, v); });
    w.key("start_line");
    w.number(c.start_line);
    w.key("end_line");
    w.number(c.end_line);
    w.raw('}');
}

void writeNested(JsonWriter &w, const analysis::NestedRecord &r)
{
    w.raw('{');
    w.key("name", true);
    w.string(r.name);
    w.key("kind");
    // The async part is taken off the kind and gets its own key below. Tree entries instead use
    // their kind unchanged for "type".
    w.string(analysis::symbolKindName(analysis::withoutAsync(r.kind)));
    w.key("async");
    w.boolean(analysis::isAsync(r.kind));
    w.key("docstring");
    w.optionalString(r.docstring);
    w.key("start_line");
    w.number(r.start_line);
    w.key("end_line");
    w.number(r.end_line);
    w.key("parent");
    // The test is >= 0 because 0 is a valid index, that of the first record; a negative parent
    // means there is none and becomes null.
    w.optionalNumber(r.parent >= 0 ? std::optional<int>(r.parent) : std::nullopt);
    w.raw('}');
}

// Writes each entry as the tree walk makes it; its children follow inside it.
class EntryWriter : public analysis::TreeEntryVisitor {
public:
    explicit EntryWriter(JsonWriter &w) : w_(w) {}

    // Writes the entry up to the opening bracket of its children and leaves both object and list
    // open, as the children arrive in later calls. For a class A with one method b, the calls
    // enter, enter, leave, leave nest as {A [{b []}]}, so each enter needs its matching leave.
    void enter(analysis::TreeEntry &&e, size_t) override
    {
        if (!first_.back())
            w_.raw(", ");
        first_.back() = false;
        w_.raw('{');
        w_.key("name", true);
        w_.string(e.name);
        w_.key("type");
        w_.string(analysis::symbolKindName(e.kind));
        w_.key("line");
        w_.string(e.line);
        w_.key("parent");
        w_.string(e.parent);
        w_.key("code");
        w_.string(e.code);
        if (const analysis::NestedRecord *nested = e.record.asNested()) {
            w_.key("async");
            w_.boolean(analysis::isAsync(nested->kind));
        }
        w_.key("children");
        w_.raw('[');
        first_.push_back(true);
    }
    void leave() override
    {
        first_.pop_back();
        w_.raw("]}");
    }

private:
    JsonWriter &w_;
    // Starts with one element for the outermost list, whose brackets the caller writes, so back()
    // is valid before the first entry.
    std::vector<bool> first_{true};  // per open list: no entry written in it yet
};

// Reads and analyses `file`. A file that cannot be read gets its line from `lines` (text or
// JSON), its status in *status, and no analyser; so does one that does not parse, unless
// `recover`: then it gets the analyser of its recovered parse, its error in *error.
template <typename Lines>
std::shared_ptr<analysis::PythonCodeAnalyzer>
analyzeOrReport(const QByteArray &file, analysis::Filing filing, Lines &lines, int *status,
                bool recover, std::optional<analysis::SyntaxErrorInfo> *error)
{
    const analysis::TextReadResult read = analysis::readNativeTextFile(file);
    if (!read.text) {
        *status = lines.cannotRead(file, read.error);
        return nullptr;
    }
    analysis::AnalysisRecording recording;
    recording.filing = filing;
    recording.recover = recover;
    analysis::AnalysisResult result = analysis::analyzeCode(*read.text, recording);
    // An error without a recovered parse ends here with null. *status is set only on the null
    // paths, so callers start it at ExitOk.
    if (result.error && !result.recovered()) {
        *status = lines.syntaxError(file, result.error->line, result.error->column,
                                    result.error->message);
        return nullptr;
    }
    *error = result.error;
    return std::move(result.analyzer);
}

int outlineFileJson(const QByteArray &file, analysis::Filing filing, JsonWriter &w,
                    bool recover)
{
    JsonLines lines(w);
    int status = ExitOk;
    std::optional<analysis::SyntaxErrorInfo> error;
    const auto analyzed = analyzeOrReport(file, filing, lines, &status, recover, &error);
    if (!analyzed)
        return status;
    analysis::PythonCodeAnalyzer &analyzer = *analyzed;
    // An analyser together with an error means a recovered parse, since any other failure returned
    // above.
    if (error)
        lines.beginRecovered(file, error->line, error->column, error->message);
    else
        lines.beginOk(file);
    if (filing == analysis::Filing::ByNesting) {
        w.key("nested");
        w.array(analyzer.nested,
                [&w](const analysis::NestedRecord &r) { writeNested(w, r); });
    } else {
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
    }
    w.key("tree");
    w.raw('[');
    EntryWriter entries(w);
    analysis::walkResultTree(analyzer, entries);
    w.raw(']');
    // Called for a recovered file too, but its result counts only when there is no error.
    const int done = lines.endOk();
    return error ? int(ExitSyntaxError) : done;
}

// ---- Text ---------------------------------------------------------------------------

struct Row {
    int depth;
    QString name;
    QString type;
    QString line;
    QString parent;
};

// Keeps the shown columns of each entry (not its "View Code" text): the column widths
// depend on every row.
class RowCollector : public analysis::TreeEntryVisitor {
public:
    void enter(analysis::TreeEntry &&e, size_t) override
    {
        // The depth is stored before it goes up, so top entries get 0 and their children 1.
        rows.push_back({depth_, std::move(e.name), analysis::symbolKindName(e.kind),
                        std::move(e.line), std::move(e.parent)});
        ++depth_;
    }
    void leave() override { --depth_; }
    bool wantsCode() const override { return false; }

    std::vector<Row> rows;

private:
    int depth_ = 0;
};

QString padded(const QString &text, int width)
{
    // Text longer than the width comes back whole: with 6 characters and a width of 4, the count
    // of -2 is raised to 0.
    return text + QString(std::max(0, width - text.size()), QLatin1Char(' '));
}

int outlineFile(const QByteArray &file, analysis::Filing filing, TextLines &lines, Output &out,
                bool recover)
{
    int status = ExitOk;
    std::optional<analysis::SyntaxErrorInfo> error;
    const auto analyzed = analyzeOrReport(file, filing, lines, &status, recover, &error);
    if (!analyzed)
        return status;
    // A recovered outline follows its file's error line, as a valid file's outline would.
    if (error)
        status = lines.syntaxError(file, error->line, error->column, error->message);
    RowCollector collector;
    analysis::walkResultTree(*analyzed, collector);
    const std::vector<Row> &rows = collector.rows;
    // Both widths start at 4, the length of the headings Name and Line, so these fit even over
    // short rows. The indent counts as part of the name: at depth 2, "run" takes 2 * 2 + 3 = 7
    // columns.
    int nameWidth = 4;
    int lineWidth = 4;
    for (const Row &row : rows) {
        nameWidth = std::max(nameWidth, 2 * row.depth + row.name.size());
        lineWidth = std::max(lineWidth, row.line.size());
    }
    // By real nesting the types run longer ("Async Function").
    const int typeWidth = filing == analysis::Filing::ByNesting ? 14 : 8;
    // shownName escapes line breaks, so the header stays on one line whatever the file is called.
    out.write("== " + shownName(file) + '\n');
    if (rows.empty())
        out.write(filing == analysis::Filing::ByNesting ? QByteArray("(no definitions)\n")
                                                        : QByteArray("(no classes)\n"));
    else
        out.write((padded(QStringLiteral("Name"), nameWidth) + QStringLiteral("  ")
                   + padded(QStringLiteral("Type"), typeWidth) + QStringLiteral("  ")
                   + padded(QStringLiteral("Line"), lineWidth) + QStringLiteral("  Parent\n"))
                      .toUtf8());
    // Indent and name are padded together, so the Type column starts at the same place at every
    // depth. Parent comes last and needs no padding.
    for (const Row &row : rows) {
        out.write((padded(QString(2 * row.depth, QLatin1Char(' ')) + row.name, nameWidth)
                   + QStringLiteral("  ") + padded(row.type, typeWidth) + QStringLiteral("  ")
                   + padded(row.line, lineWidth) + QStringLiteral("  ") + row.parent
                   + QLatin1Char('\n'))
                      .toUtf8());
    }
    return status;
}

}  // namespace

int outlineFiles(const FileNames &files, Output &out, bool recover, analysis::Filing filing)
{
    // Error lines and tables go to the same output, so a recovered file's error line lands just
    // before its table.
    TextLines lines(out);
    return forEachFile(files, out, [&](const QByteArray &file) {
        return outlineFile(file, filing, lines, out, recover);
    });
}

int outlineFilesJson(const FileNames &files, Output &out, bool recover,
                     analysis::Filing filing)
{
    // One writer serves all the files; the lambda holds it by reference, so it must outlive the
    // loop.
    JsonWriter w(out);
    return forEachFile(files, out, [&w, filing, recover](const QByteArray &file) {
        return outlineFileJson(file, filing, w, recover);
    });
}

}  // namespace cli
