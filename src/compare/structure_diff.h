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
    // Class, Method, Function: the last line of the definition (the outline's `line`
    // counting); 0 for a variable. With `line` and the decorators above it, the lines a
    // move is judged by.
    int lastLine = 0;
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
    // The text outlined, for the definitions' own lines when a removed one is paired with
    // an added one (moved or renamed); empty for an outline put together from pieces
    // until the whole text is set.
    QString source;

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

enum class ChangeKind { Added, Removed, Changed, Moved, Renamed };

// "added", "removed", "changed", "moved" or "renamed".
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
    // Moved, Renamed: the identity in the old text (`path` is the new one).
    IdentityPath oldPath;
    // Moved from another file of the same comparison of revisions: that file's path from
    // the top of the work tree; empty otherwise.
    QByteArray oldFile;
    // The definition's index in the outline it stands in: the old one for a removed change,
    // the new one otherwise. Not part of the change's value.
    int definition = kNoDefinition;

    // "changed Method Decimal.quantize (old line 2511, new line 2515)"; an added change names
    // only its new line, a removed one only its old line, and an unlocated variable's line
    // reads "N/A". A move or rename names both identities: "moved Method A.run -> B.run
    // (old line 12, new line 40)"; one from another file names it as `oldFileShown` gives
    // it: "(old file a.py, old line 12, new line 40)".
    QString describe(const QString &oldFileShown = QString()) const;

    bool operator==(const StructuralChange &other) const;
    bool operator!=(const StructuralChange &other) const { return !(*this == other); }
};

// Whether a definition of this kind is paired on its own when moved or renamed: classes,
// methods and functions; variables and attributes only come along with them.
bool pairsOnItsOwn(SymbolKind kind);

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
// attribute names differs.
//
// Then each removed class, method or function, in old line order, is paired with the first
// added one, in new line order, whose moved text is the same, else with the first whose
// rename key is. The moved text: the definition's lines from its first decorator (the `@`
// lines right above its `def`/`class` line at its indentation, with any deeper or
// closing-bracket lines between them) to its last, the indentation common to its non-blank
// lines removed and lines of white space alone left empty. The rename key: the moved text
// with the definition's own name on its `def`/`class` line left out. The pair
// becomes one change, "renamed" when both have the same parent identity, else "moved",
// standing where the added one stood. Its members are matched by identity below it and
// come along as "moved" each, their removed and added lines dropped. An added one whose
// member is paired already is passed over. Costs about the size of both outlines, plus
// the lines of the removed and added definitions once for each definition around them.
StructureDiff diffStructure(const StructureOutline &older, const StructureOutline &newer);

// Pairs the removed definitions of `olderDiffs` with the added ones of `newerDiffs` as
// diffStructure pairs them in one text, across files: each diff comes with its outlines and
// its file's path, and a pair is always "moved", in the new file's list with `oldFile` set,
// the removed lines gone from the old file's list. The files are taken in the order given,
// their definitions in line order. Diffs with an error are left as they are.
struct FileStructureDiff {
    QByteArray path;
    const StructureOutline *older = nullptr;
    const StructureOutline *newer = nullptr;
    StructureDiff *diff = nullptr;
};
void pairAcrossFiles(std::vector<FileStructureDiff> &files);

// outlineStructure of each text, then diffStructure.
StructureDiff diffStructure(const QString &oldText, const QString &newText,
                            Filing filing = Filing::ByDepth);

}  // namespace analysis
