#pragma once
// Definition records and the analyser that files them by the depth of the scope stack, or
// by Python's real nesting.

#include "symbol_kind.h"

#include "python/ast.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace analysis {

struct VariableRecord {
    QString name;
    // The assignment's first line; the result tree replaces it with the located line,
    // or none when nothing was located.
    std::optional<int> line_number;
    // Added by the result tree: the located line's text, none when nothing was located.
    std::optional<QString> code_segment;
    bool has_code_segment = false;  // whether the result tree has set code_segment
};

struct FunctionRecord {
    QString name;
    std::optional<QString> docstring;
    std::vector<VariableRecord> variables;
    int start_line = 0;
    int end_line = 0;
};

struct ClassRecord {
    QString name;
    std::optional<QString> docstring;
    std::vector<FunctionRecord> methods;
    std::vector<VariableRecord> attributes;
    int start_line = 0;
    int end_line = 0;
};

// A class, a definition or a recorded assignment filed by Python's real nesting: under the
// nearest enclosing class or function, whatever blocks (if, for, try, with...) stand
// between.
struct NestedRecord {
    // Class; Method or AsyncMethod when the nearest enclosing class-or-function is a class,
    // else Function or AsyncFunction; Attribute for an assignment directly in a class,
    // Variable for one in a function.
    SymbolKind kind = SymbolKind::Class;
    QString name;
    std::optional<QString> docstring;  // classes and definitions, when recorded
    // The line of the class/def keyword (decorators not included); an assignment's first
    // line.
    int start_line = 0;
    // The definition's last line; the assignment statement's last line.
    int end_line = 0;
    int parent = -1;  // index in `nested` of the enclosing class or definition, -1 at the top
    int depth = 0;    // how many classes and definitions enclose it
};

// How the analyser files what it meets.
enum class Filing : std::uint8_t {
    ByDepth,    // classes, functions, variables by the depth of the scope stack
    ByNesting,  // `nested`, by Python's real nesting
};

// A reference to one record of an analyser, as carried by a result-tree entry.
// Valid while the analyser lives and its lists are not appended to.
struct RecordRef {
    std::variant<const ClassRecord *, const FunctionRecord *, const VariableRecord *,
                 const NestedRecord *>
        record;

    const ClassRecord *asClass() const { return pointerTo<ClassRecord>(); }
    const FunctionRecord *asFunction() const { return pointerTo<FunctionRecord>(); }
    const VariableRecord *asVariable() const { return pointerTo<VariableRecord>(); }
    const NestedRecord *asNested() const { return pointerTo<NestedRecord>(); }

    // The line the record's entry leads to: a definition's first line, a variable's
    // located line, a nested record's start_line; none for a variable that was not located
    // and for an empty reference.
    std::optional<int> line() const;

private:
    template <typename Record>
    const Record *pointerTo() const
    {
        const Record *const *held = std::get_if<const Record *>(&record);
        return held ? *held : nullptr;
    }
};

class PythonCodeAnalyzer {
public:
    explicit PythonCodeAnalyzer(QString source);

    const QString source_code;
    std::vector<ClassRecord> classes;
    std::vector<FunctionRecord> functions;
    std::vector<VariableRecord> variables;
    QStringList current_scope;
    // Which lists visit() fills: classes, functions and variables (by depth, the default),
    // or nested alone.
    Filing filing = Filing::ByDepth;
    // With Filing::ByNesting: every class, definition and recorded assignment in source
    // order, each after its parent. Module-level assignments are not listed.
    std::vector<NestedRecord> nested;
    // Whether visit() records docstrings; those who need only names and lines (the symbol
    // index) turn it off before the walk and save their decoding.
    bool record_docstrings = true;
    // Whether visit() records the variables outside methods (class attributes, module
    // variables) when filing by depth; the symbol index lists only methods' variables then
    // and turns it off.
    bool record_other_variables = true;

    // Walks a parsed module and fills the lists. Never fails.
    void visit(const py::Tree &tree);

    // Lines start_line..end_line (from 1, inclusive) of source_code joined with LF.
    QString get_code_segment(int start_line, int end_line) const;

private:
    void visitNode(const py::Tree &tree, std::uint32_t index);
    void visit_ClassDef(const py::Tree &tree, const py::Node &node);
    void visit_FunctionDef(const py::Tree &tree, const py::Node &node);
    void visit_Assign(const py::Tree &tree, const py::Node &node);
    void visitChildren(const py::Tree &tree, const py::Node &node);
    // The filing by real nesting: `scope` is the index in `nested` of the innermost
    // enclosing class or definition, -1 at module level.
    void visitNested(const py::Tree &tree, const py::Node &node, int scope);

    void splitLines() const;

    // Start offsets of the lines of source_code and the offsets of their line boundaries;
    // computed once, on first use.
    mutable std::vector<int> lineStarts_;
    mutable std::vector<int> lineEnds_;
    // nonLfBreaks_[k]: how many of lines 0..k-1 end in a boundary other than a lone LF.
    // A run of lines with none is one contiguous slice of source_code.
    mutable std::vector<int> nonLfBreaks_;
    mutable bool linesSplit_ = false;
};

}  // namespace analysis

Q_DECLARE_METATYPE(analysis::RecordRef)
