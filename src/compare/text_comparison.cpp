#include "text_comparison.h"

#include "analysis/pool_work.h"

#include <QThreadPool>

#include <utility>

namespace analysis {

namespace {

// The threads that compare, one for each kind of task, kept for the life of the process.
// Memory a task takes and frees stays with its thread, ready for the same task in the next
// comparison; on a thread new to it, that memory would be mapped and cleared afresh, which
// for a large text costs about as much as the task itself.
enum class Task { Lines, Outline };

QThreadPool &threadFor(Task task)
{
    auto make = [] {
        auto *pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        return pool;
    };
    // Never destroyed, so that nothing waits for or tears down a thread as the process ends.
    static QThreadPool *const lines = make();
    static QThreadPool *const outline = make();
    return task == Task::Lines ? *lines : *outline;
}

template <typename Work>
std::future<std::invoke_result_t<Work>> start(Task task, Work work)
{
    return startOn(threadFor(task), std::move(work));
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

void TextComparer::setFiling(Filing filing)
{
    if (filing == filing_)
        return;
    filing_ = filing;
    oldOutline_.reset();
    newOutline_.reset();
}

TextComparison TextComparer::compare()
{
    // Each task reads its own copy of a text (QString copies share the data; the counts
    // are atomic), so no task touches another's objects.
    const QString oldText = oldText_;
    const QString newText = newText_;
    std::future<LineDiff> lines =
        start(Task::Lines, [oldText, newText] { return diffLines(oldText, newText); });
    std::future<StructureOutline> oldOutline;
    const Filing filing = filing_;
    if (!oldOutline_)
        oldOutline = start(Task::Outline, [pieces = oldPieces_, oldText, filing] {
            return pieces->outline(oldText, filing);
        });
    if (!newOutline_)
        newOutline_ = newPieces_->outline(newText, filing);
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
