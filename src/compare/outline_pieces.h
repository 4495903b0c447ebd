#pragma once
// The outline of a long text kept in pieces, so that after an edit only the edited piece is
// analysed again: a 2 MB text takes about 150 ms to analyse, a piece of it well under one.
//
// A piece starts at a top-level `class` line without decorators, where the line begins a
// statement at the top level: not inside a string or a bracket, not continued from the line
// before. The analysis carries nothing across such a line (a module-level function's
// variables count as attributes of the class before it, so a piece runs from a class to the
// next), so a text's outline is its pieces' outlines one after another, their lines moved
// down by the lines before them and their top-level names told apart again over the whole
// text. A piece that does not parse on its own (the text is being edited and its strings or
// brackets are unfinished) sends the text to the ordinary analysis, which gives the exact
// error of a text that does not parse.

#include "structure_diff.h"

#include <QHash>
#include <QString>

#include <memory>

namespace analysis {

class PiecewiseOutliner {
public:
    // outlineStructure(text, filing), from the pieces kept from the last call where they
    // are unchanged.
    StructureOutline outline(const QString &text, Filing filing);

    // Up to this many missing pieces are analysed on their own; a text with more (the first
    // text, a paste, a filing changed) is analysed whole and then cut into pieces.
    static constexpr int kMaxPiecesAlone = 16;

private:
    // A piece's outline: its lines counted from the piece's first line, its top-level names
    // without "#N".
    using Piece = std::shared_ptr<const StructureOutline>;

    struct Kept {
        Piece piece;
        int used = 0;  // the last call that used it
    };
    Filing filing_ = Filing::ByDepth;
    QHash<QString, Kept> pieces_;  // by the piece's text
    int call_ = 0;
};

}  // namespace analysis
