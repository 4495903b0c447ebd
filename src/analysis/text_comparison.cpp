#include "text_comparison.h"

#include <QThreadPool>

#include <future>
#include <memory>

namespace analysis {

namespace {

// The threads that compare: two, kept for the life of the process. Memory an analysis of a
// large text takes and frees stays with its thread for the next comparison; a new thread
// would have its memory mapped and cleared afresh, which costs about as much as the
// analysis itself.
QThreadPool &comparisonThreads()
{
    static QThreadPool threads;
    static const bool once = [] {
        threads.setMaxThreadCount(2);
        threads.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(once);
    return threads;
}

template <typename Task>
std::future<std::invoke_result_t<Task>> startComparing(Task task)
{
    auto packaged =
        std::make_shared<std::packaged_task<std::invoke_result_t<Task>()>>(std::move(task));
    std::future<std::invoke_result_t<Task>> result = packaged->get_future();
    comparisonThreads().start([packaged] { (*packaged)(); });
    return result;
}

}  // namespace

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
    std::future<LineDiff> lines =
        startComparing([oldText, newText] { return diffLines(oldText, newText); });
    std::future<StructureOutline> oldOutline;
    if (!oldOutline_)
        oldOutline = startComparing([oldText] { return outlineStructure(oldText); });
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
