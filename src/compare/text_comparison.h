#pragma once
// Comparing two texts both ways at once: their structural difference and their line
// difference, keeping each side's analysis until that side's text changes.

#include "line_diff.h"
#include "outline_pieces.h"
#include "structure_diff.h"

#include <QString>

#include <memory>
#include <optional>

namespace analysis {

struct TextComparison {
    StructureDiff structure;
    LineDiff lines;
};

// Holds an old and a new text and the outline of each. Setting one side's text drops only
// that side's outline, so while one field is being edited the other is not analysed again;
// of the edited side only the pieces that changed are (PiecewiseOutliner).
class TextComparer {
public:
    void setOldText(const QString &text);
    void setNewText(const QString &text);

    const QString &oldText() const { return oldText_; }
    const QString &newText() const { return newText_; }

    // How both sides are outlined (by depth at first); a change drops both outlines.
    void setFiling(Filing filing);
    Filing filing() const { return filing_; }

    // Both differences of the current texts. The missing outlines and the line difference
    // are made side by side on threads of their own (the call returns when all are done):
    // the sides do not depend on each other, and on a large text each takes long enough to
    // be felt while typing.
    TextComparison compare();

    // The outline of each side as of the last compare(); none before the first or after that
    // side's text was set.
    const std::optional<StructureOutline> &oldOutline() const { return oldOutline_; }
    const std::optional<StructureOutline> &newOutline() const { return newOutline_; }

private:
    QString oldText_;
    QString newText_;
    std::optional<StructureOutline> oldOutline_;
    std::optional<StructureOutline> newOutline_;
    // Shared with the task that outlines the old side on its own thread.
    std::shared_ptr<PiecewiseOutliner> oldPieces_ = std::make_shared<PiecewiseOutliner>();
    std::shared_ptr<PiecewiseOutliner> newPieces_ = std::make_shared<PiecewiseOutliner>();
    Filing filing_ = Filing::ByDepth;
};

// A comparison of two texts from scratch.
TextComparison compareTexts(const QString &oldText, const QString &newText);

}  // namespace analysis
