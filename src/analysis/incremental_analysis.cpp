/*
 * Keeps a parse and a map of walked runs between calls, so that a call repeats little work. A call
 * brings the parse up to date, groups the top-level statements into runs, and looks each run up by
 * a key made from its statements. Runs not found are copied into a small tree and walked; either
 * way the run's records are appended, in text order, to a fresh analyzer with their lines shifted.
 * Entries the call did not use are dropped at the end.
 */
#include "incremental_analysis.h"

#include <utility>

namespace analysis {

namespace {

// A variable without a line number stays without one.
void moveLines(VariableRecord &v, int by)
{
    if (v.line_number)
        *v.line_number += by;
}

// The variables hold lines of the whole text, not of the function, so they move by the same
// amount.
void moveLines(FunctionRecord &f, int by)
{
    f.start_line += by;
    f.end_line += by;
    for (VariableRecord &v : f.variables)
        moveLines(v, by);
}

// Classes nested in this one are not reached from here: the walk files them as entries of their
// own in the same flat list.
void moveLines(ClassRecord &c, int by)
{
    c.start_line += by;
    c.end_line += by;
    for (FunctionRecord &m : c.methods)
        moveLines(m, by);
    for (VariableRecord &a : c.attributes)
        moveLines(a, by);
}

// Tells whether kept records would come out the same under both settings. The recover flag is left
// out because it decides whether to go on after a syntax error, not what a walk records.
bool sameWalk(const AnalysisRecording &a, const AnalysisRecording &b)
{
    return a.docstrings == b.docstrings && a.otherVariables == b.otherVariables
           && a.filing == b.filing;
}

}  // namespace

AnalysisResult IncrementalAnalysis::analyze(const QString &code, AnalysisRecording recording)
{
    const QByteArray bytes = code.toUtf8();
    std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!parsed_) {
        utf8_ = std::move(text);
        parse_.reset(utf8_);
        parsed_ = true;
    } else {
        // The edit is measured against the old text, so this has to come before utf8_ is replaced.
        const py::TextEdit edit = py::editBetween(utf8_, text);
        utf8_ = std::move(text);
        parse_.update(utf8_, edit);
    }
    if (!sameWalk(recording, recording_))
        walkedRuns_.clear();
    recording_ = recording;

    AnalysisResult result;
    // Without recover the result carries the error and no analyzer. The kept runs are left as they
    // are, so a later call can still use them once the error is gone.
    if (const std::optional<py::SyntaxError> &error = parse_.error()) {
        SyntaxErrorInfo info;
        info.message = QString::fromStdString(error->message);
        info.line = error->line;
        info.column = error->column;
        result.error = info;
        if (!recording.recover)
            return result;
    }
    // This analyzer gets the whole code but walks nothing itself; its records come from appendRun.
    auto analyzer = std::make_shared<PythonCodeAnalyzer>(code);
    analyzer->record_docstrings = recording.docstrings;
    analyzer->record_other_variables = recording.otherVariables;
    analyzer->filing = recording.filing;

    ++call_;
    walked_ = 0;
    runs_ = 0;
    const std::vector<py::IncrementalParse::Piece> &pieces = parse_.pieces();
    struct Statement {
        const py::IncrementalParse::Piece *piece;
        std::uint32_t node;
    };
    std::vector<Statement> run;
    std::string key;
    // Closes the current run: finds or makes its records, appends them and empties run and key for
    // the next. It does nothing on an empty run, as when the text begins with a class.
    const auto finishRun = [&] {
        if (run.empty())
            return;
        ++runs_;
        const Statement &head = run.front();
        const int firstLine = static_cast<int>(
            head.piece->lineInText(head.piece->region->tree.nodes[head.node].line));
        auto found = walkedRuns_.find(key);
        if (found == walkedRuns_.end()) {
            ++walked_;
            py::Tree tree;
            tree.source = utf8_;
            tree.nodes.emplace_back();
            tree.nodes[0].kind = py::NodeKind::Module;
            tree.nodes[0].line = 1;
            std::uint32_t last = py::kNoNode;
            Walked walked;
            for (const Statement &s : run) {
                const std::uint32_t copied = py::IncrementalParse::copyStatement(*s.piece, s.node,
                                                                                 tree);
                // Nodes are linked by index, since copying further statements can move the node
                // array.
                if (last == py::kNoNode)
                    tree.nodes[0].firstChild = copied;
                else
                    tree.nodes[last].nextSibling = copied;
                last = copied;
                if (walked.regions.empty() || walked.regions.back() != s.piece->region)
                    walked.regions.push_back(s.piece->region);
            }
            tree.nodes[0].endLine = tree.nodes[last].endLine;
            // An empty source will do, as the walk reads the tree and just the records are taken
            // from it.
            PythonCodeAnalyzer walker{QString()};
            walker.record_docstrings = recording.docstrings;
            walker.record_other_variables = recording.otherVariables;
            walker.filing = recording.filing;
            walker.visit(tree);
            walked.classes = std::move(walker.classes);
            walked.functions = std::move(walker.functions);
            walked.variables = std::move(walker.variables);
            walked.nested = std::move(walker.nested);
            walked.firstLine = firstLine;
            found = walkedRuns_.emplace(key, std::move(walked)).first;
        }
        // Marked for found and new runs alike, or the sweep at the end would drop them.
        found->second.used = call_;
        appendRun(*analyzer, found->second, firstLine);
        run.clear();
        key.clear();
    };
    std::uint32_t runLine = 0;
    for (const py::IncrementalParse::Piece &piece : pieces) {
        const py::IncrementalParse::Region *region = piece.region.get();
        piece.forEachStatement([&](std::uint32_t node) {
            const py::Node &statement = region->tree.nodes[node];
            // A class closes the run before it and opens its own: x = 1, class A, def f, class B
            // make the runs [x], [A, f] and [B].
            if (statement.kind == py::NodeKind::ClassDef)
                finishRun();
            const std::uint32_t line = piece.lineInText(statement.line);
            if (run.empty())
                runLine = line;
            run.push_back({&piece, node});
            // The statement, and its line within the run: lines may come and go between
            // kept statements (in a piece that holds only comments).
            const std::uint32_t within = line - runLine;
            key.append(reinterpret_cast<const char *>(&region), sizeof region);
            key.append(reinterpret_cast<const char *>(&node), sizeof node);
            key.append(reinterpret_cast<const char *>(&within), sizeof within);
        });
    }
    // No class follows the last run, so it is closed here.
    finishRun();
    for (auto it = walkedRuns_.begin(); it != walkedRuns_.end();) {
        if (it->second.used != call_)
            it = walkedRuns_.erase(it);
        else
            ++it;
    }
    result.analyzer = std::move(analyzer);
    return result;
}

// Copies the run's records, since the kept ones must stay at the lines of their walk for later
// calls.
void IncrementalAnalysis::appendRun(PythonCodeAnalyzer &to, const Walked &run,
                                    int firstLine) const
{
    const int by = firstLine - run.firstLine;
    for (ClassRecord c : run.classes) {
        moveLines(c, by);
        to.classes.push_back(std::move(c));
    }
    for (FunctionRecord f : run.functions) {
        moveLines(f, by);
        to.functions.push_back(std::move(f));
    }
    for (VariableRecord v : run.variables) {
        moveLines(v, by);
        to.variables.push_back(std::move(v));
    }
    // Taken before the loop makes nested grow. With 5 records already there, parent 0 becomes 5,
    // while -1 still means no parent.
    const int base = static_cast<int>(to.nested.size());
    for (NestedRecord n : run.nested) {
        n.start_line += by;
        n.end_line += by;
        if (n.parent >= 0)
            n.parent += base;
        to.nested.push_back(std::move(n));
    }
}

}  // namespace analysis
