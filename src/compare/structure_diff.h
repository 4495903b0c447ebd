#pragma once
// The structural difference between two versions of a Python text: which classes, methods,
// module-level functions and method variables were added, removed or changed.
//
// Each text is analysed as the main window analyses its editor (analyzeCode, then
// buildResultTree), and its definitions are laid out as a `StructureOutline`: plain structs
// in one vector, linked by indices as the parser's tree is. Comparing two outlines matches
// definitions by identity, never by position, so moving a definition without changing its
// text is no change.

#include "analysis/python_code_analyzer.h"
#include "analysis/symbol_kind.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace analysis {

// Why a side has no structure.
enum class SideErrorKind {
    Syntax,  // the text does not parse
    Read,    // the file could not be read
};

// "syntax" or "read".
const QString &sideErrorKindName(SideErrorKind kind);

struct SideError {
    SideErrorKind kind = SideErrorKind::Syntax;
    QString message;  // the parser's message, or the reader's reason
    int line = 0;     // Syntax only: from 1, as the parser counts
    int column = 0;   // Syntax only: in code points, from 1
};

inline constexpr int kNoDefinition = -1;

// One definition of a text: a class, one of its methods, one of the variables the result
// tree shows under a method, or a module-level function (the analyser's `functions`).
struct Definition {
    SymbolKind kind = SymbolKind::Class;
    // The name among its siblings of the same kind, with "#N" appended for the N-th
    // (N >= 2) sibling of that kind bearing the same name: `prop`, `prop#2`
    // (SiblingOrdinals, as the result tree tells its entries apart).
    QString name;
    // Class, Method, Function: the line of the `class`/`def` keyword. Variable: the line
    // the locator found (the tree's Line column), none when it found nothing.
    std::optional<int> line;
    // What a change is judged by. Method, Function: the code segment of the definition.
    // Variable: the located line's text, none when nothing was located. Class: its own
    // `class` line.
    std::optional<QString> text;
    // Class only: the names of the class record's `attributes`, in order.
    QStringList attributes;
    // Indices into StructureOutline::definitions. Top-level definitions (classes, nested
    // ones included since the analyser's class list is flat, and module-level functions)
    // have parent kNoDefinition; a method's parent is its class, a variable's its method.
    int parent = kNoDefinition;
    int firstChild = kNoDefinition;
    int nextSibling = kNoDefinition;
};

// The definitions of one text in the order of its result tree: each class followed by its
// methods, each method by its variables; module-level functions stand among the classes by
// their line. `error` is set, and `definitions` empty, when the text has no structure.
struct StructureOutline {
    std::optional<SideError> error;
    std::vector<Definition> definitions;
    int firstTopLevel = kNoDefinition;

    // The identity of a definition: the names from the top, `Class.method.variable`.
    QStringList path(int index) const;
};

// Analyses `text` as the main window does and lays out its definitions. Filed by real
// nesting, every class, definition and recorded assignment is a definition under its
// enclosing class or definition, to any depth: a class is judged by its `class` line, a
// definition by its code segment, an attribute or variable by its assignment statement.
StructureOutline outlineStructure(const QString &text, Filing filing = Filing::ByDepth);

// Reads `path` as the program reads files (a read failure is a Read error), then
// outlineStructure.
StructureOutline outlineStructureOfFile(const QString &path, Filing filing = Filing::ByDepth);

enum class ChangeKind { Added, Removed, Changed };

// "added", "removed" or "changed".
const QString &changeKindName(ChangeKind kind);

// The identity of a definition in a difference: the names from the top, each with its
// "#N" suffix. Identities share their beginnings: each holds its last name and its parent's
// identity, so the changes deep in nested classes cost a name each, not a whole path each.
class IdentityPath {
public:
    IdentityPath() = default;
    // `name` under `parent` (an empty parent for a top-level name).
    IdentityPath(const IdentityPath &parent, const QString &name);

    QStringList parts() const;  // {"Class", "prop#2"}
    QString joined() const;     // "Class.prop#2"
    bool operator==(const IdentityPath &other) const;
    bool operator!=(const IdentityPath &other) const { return !(*this == other); }

private:
    struct Node;
    std::shared_ptr<const Node> last_;
};

// One structural change.
struct StructuralChange {
    ChangeKind change = ChangeKind::Changed;
    SymbolKind kind = SymbolKind::Class;
    IdentityPath path;
    // The definition's line in the old and in the new text; none where it does not exist
    // (old of an added one, new of a removed one) or where a variable was not located.
    std::optional<int> oldLine;
    std::optional<int> newLine;

    // "changed Method Decimal.quantize (old line 2511, new line 2515)"; an added change names
    // only its new line, a removed one only its old line, and an unlocated variable's line
    // reads "N/A".
    QString describe() const;

    bool operator==(const StructuralChange &other) const;
    bool operator!=(const StructuralChange &other) const { return !(*this == other); }
};

// The structural difference of two texts. When either side has an error there are no
// changes: a text that does not parse has no structure to compare.
struct StructureDiff {
    std::optional<SideError> oldError;
    std::optional<SideError> newError;
    // In the order of the new text's tree; a removed definition stands where it stood in
    // the old tree (before the next of its old siblings that is still there).
    std::vector<StructuralChange> changes;

    bool ok() const { return !oldError && !newError; }
};

// Compares two outlines. Added: the identity exists only in `newer`; removed: only in
// `older`; changed: in both, and a method's or function's code segment differs, a
// variable's located line's text differs, or a class's `class` line or its list of
// attribute names differs. Costs about the size of both outlines.
StructureDiff diffStructure(const StructureOutline &older, const StructureOutline &newer);

// outlineStructure of each text, then diffStructure.
StructureDiff diffStructure(const QString &oldText, const QString &newText,
                            Filing filing = Filing::ByDepth);

}  // namespace analysis
