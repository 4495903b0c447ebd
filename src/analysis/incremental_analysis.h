#pragma once
// The analysis of a text being edited, made again only where an edit changed the parse.
//
// The text is parsed incrementally (py::IncrementalParse) and its top-level statements are
// walked in runs, each from a top-level `class` to the next: filing by depth carries
// nothing across such a statement (a module-level function's variables count as attributes
// of the latest class, which from there on is one of the run's own), and filing by nesting
// carries nothing across any top-level statement. So a text's records are its runs' records
// one after another; a run whose statements all come from pieces the edit did not touch
// keeps its records, their lines moved, and only the others are walked again.
//
// The result is always what analyzeCode gives for the same text and recording: tests
// check it on random edits.

#include "analysis_run.h"

#include "python/incremental.h"

#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace analysis {

class IncrementalAnalysis {
public:
    // analyzeCode(code, recording), re-using what the last call parsed and walked where
    // `code` is unchanged (found by comparing it with the last text).
    AnalysisResult analyze(const QString &code, AnalysisRecording recording);

    // How many runs the last call walked, of how many.
    int walkedRuns() const { return walked_; }
    int runCount() const { return runs_; }

private:
    // A run's records as its walk filed them, at the lines it had then.
    struct Walked {
        std::vector<ClassRecord> classes;
        std::vector<FunctionRecord> functions;
        std::vector<VariableRecord> variables;
        std::vector<NestedRecord> nested;  // parents counted from the run's first record
        int firstLine = 0;
        // The regions its statements come from, kept alive so that their addresses in the
        // key stay theirs.
        std::vector<std::shared_ptr<const py::IncrementalParse::Region>> regions;
        int used = 0;  // the last call that used it
    };

    void appendRun(PythonCodeAnalyzer &to, const Walked &run, int firstLine) const;

    py::IncrementalParse parse_;
    std::string utf8_;  // the last text, as parsed
    bool parsed_ = false;
    AnalysisRecording recording_;
    // By the run's statements: their regions' addresses and node indices.
    std::unordered_map<std::string, Walked> walkedRuns_;
    int call_ = 0;
    int walked_ = 0;
    int runs_ = 0;
};

}  // namespace analysis
