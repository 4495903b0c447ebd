#include "text_comparison.h"

#include <future>

namespace analysis {

void TextComparer::setOldText(const QString &text)
{
    oldText_ = text;
    oldOutline_.reset();
}

void TextComparer::setNewText(const QString &text)
{
    newText_ = text;
    newOutline_.reset();
}

TextComparison TextComparer::compare()
{
    // Each task reads its own copy of a text (QString copies share the data; the counts
    // are atomic), so no task touches another's objects.
    const QString oldText = oldText_;
    const QString newText = newText_;
    std::future<LineDiff> lines = std::async(std::launch::async, [oldText, newText] {
        return diffLines(oldText, newText);
    });
    std::future<StructureOutline> oldOutline;
    if (!oldOutline_) {
        oldOutline = std::async(std::launch::async,
                                [oldText] { return outlineStructure(oldText); });
    }
    if (!newOutline_)
        newOutline_ = outlineStructure(newText);
    if (oldOutline.valid())
        oldOutline_ = oldOutline.get();

    TextComparison comparison;
    comparison.structure = diffStructure(*oldOutline_, *newOutline_);
    comparison.lines = lines.get();
    return comparison;
}

TextComparison compareTexts(const QString &oldText, const QString &newText)
{
    TextComparer comparer;
    comparer.setOldText(oldText);
    comparer.setNewText(newText);
    return comparer.compare();
}

}  // namespace analysis
