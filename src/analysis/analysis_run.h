#pragma once
// One analysis run without widgets: parse a text, walk it, and build the result tree's
// data (entries with their column texts and "View Code" texts).

#include "python_code_analyzer.h"
#include "symbol_kind.h"

#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace analysis {

struct SyntaxErrorInfo {
    QString message;
    int line = 0;
    int column = 0;
    // "MESSAGE (line L, column C)"
    QString description() const;
};

struct AnalysisResult {
    // Null on a syntax error, unless the analysis recovers: then it holds the records of
    // the recovered tree, filed by the same rules as a valid text's.
    std::shared_ptr<PythonCodeAnalyzer> analyzer;
    std::optional<SyntaxErrorInfo> error;
    bool recovered() const { return error && analyzer; }
};

// What a walk records besides the classes, functions and methods' variables, how it files
// them, and whether a text that does not parse is walked in its recovered tree.
struct AnalysisRecording {
    bool docstrings = true;
    bool otherVariables = true;  // class attributes and module variables, filing by depth
    Filing filing = Filing::ByDepth;
    bool recover = false;
};

// Parses `code` and, when it parses, walks it with a new analyser (recording docstrings
// unless told not to). With `recover`, a text that does not parse is walked too, in the
// tree the recovering parse makes of it (the error is the same).
AnalysisResult analyzeCode(const QString &code, bool recordDocstrings = true,
                           bool recover = false);
AnalysisResult analyzeCode(const QString &code, AnalysisRecording recording);
// The same for the text as UTF-8, the analyser's source_code set to `code` (its UTF-16
// form, which may be left empty by those who ask for no code segments).
AnalysisResult analyzeUtf8(std::string_view utf8, QString code, AnalysisRecording recording);

// (line number, line content) of a variable's first assignment-like occurrence in its
// method's code, or (none, none).
struct LocatedLine {
    std::optional<int> line;
    std::optional<QString> content;
};
LocatedLine find_variable_line(const PythonCodeAnalyzer &analyzer, const QString &variable_name,
                               const FunctionRecord &parent_info);

// One entry of the result tree as the tree builder makes it.
struct TreeEntry {
    RecordRef record;
    QString name;    // column 0
    SymbolKind kind = SymbolKind::Class;  // column 1: its symbolKindName
    QString line;    // column 2
    QString parent;  // column 3
    QString code;    // the text its "View Code" button shows
    std::vector<TreeEntry> children;
};

// Receives the result tree's entries one at a time, depth first: each entry (its children
// not made yet) before its children, and `leave` once they have all been given. Lets a
// caller write entries out as they come instead of holding every "View Code" text at once
// (nested classes repeat each other's code).
class TreeEntryVisitor {
public:
    virtual ~TreeEntryVisitor() = default;
    virtual void enter(TreeEntry &&entry, size_t childCount) = 0;
    virtual void leave() = 0;
    // False when the caller shows only the columns: the classes', methods' and functions'
    // "View Code" texts are then left empty rather than cut out of the source.
    virtual bool wantsCode() const { return true; }
    // False when the classes' texts alone are not wanted: a class's text holds its nested
    // classes', so making them all costs the source's size times the nesting depth.
    virtual bool wantsClassCode() const { return wantsCode(); }
    // False when the caller reads the records' line numbers and not the Line column: the
    // entries' `line` is then left empty rather than written out (a quarter of the walk).
    virtual bool wantsLineColumn() const { return true; }
};

// Makes the entries for the analyser's classes, methods and variables, updating the shown
// variable records in place (line_number, code_segment), and hands each to `visitor` as
// soon as it is made. Costs about the size of the source plus the entries, not the source
// once per variable. With `moduleFunctions`, the module-level functions are top-level
// "Function" entries too, placed among the classes by line.
// An analyser that filed by real nesting gives one entry per nested record instead, to
// any depth, module functions always among them; a variable's or attribute's "View Code"
// text is its assignment statement.
void walkResultTree(PythonCodeAnalyzer &analyzer, TreeEntryVisitor &visitor,
                    bool moduleFunctions = false);

// The same entries held as a tree. Without `definitionCode` the classes', methods' and
// functions' "View Code" texts are left empty, for a caller that cuts them out of the
// analyser's source when they are asked for.
std::vector<TreeEntry> buildResultTree(PythonCodeAnalyzer &analyzer,
                                       bool moduleFunctions = false,
                                       bool definitionCode = true);

}  // namespace analysis
