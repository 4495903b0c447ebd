#pragma once
// Work handed to a QThreadPool with its result to wait for: the one way the program runs
// work on other threads (the project index, the command line's jobs, the comparisons).

#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace analysis {

// Runs `work()` on one of `pool`'s threads; the future gives its result (or rethrows).
template <typename Work>
std::future<std::invoke_result_t<Work>> startOn(QThreadPool &pool, Work work)
{
    using Result = std::invoke_result_t<Work>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = packaged->get_future();
    pool.start([packaged] { (*packaged)(); });
    return result;
}

}  // namespace analysis
