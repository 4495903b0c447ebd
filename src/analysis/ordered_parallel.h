#pragma once
// Work on many items spread over threads, the results taken in the items' order.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace analysis {

// The number of threads to use for `requested` jobs: the cores when 0 or less.
inline int jobCount(int requested)
{
    if (requested > 0)
        return requested;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Calls compute(i) for i in [0, count) on `jobs` threads and consume(i, result) on the
// calling thread in the order of i, each as soon as it and those before it are done.
// Workers stay at most `window` items ahead of consume, so memory stays bounded.
// With one job everything runs on the calling thread.
template <typename T, typename Compute, typename Consume>
void orderedParallel(int count, int jobs, Compute compute, Consume consume, int window = 256)
{
    jobs = std::max(1, std::min(jobs, count));
    if (jobs == 1) {
        for (int i = 0; i < count; ++i)
            consume(i, compute(i));
        return;
    }
    window = std::max(window, jobs);
    std::vector<std::optional<T>> ring(static_cast<size_t>(window));
    std::mutex mutex;
    std::condition_variable ready;  // a result was stored
    std::condition_variable room;   // consume moved on
    int next = 0;                   // the next item to hand out
    int consumed = 0;               // items consumed so far
    auto work = [&] {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] { return next >= count || next < consumed + window; });
                if (next >= count)
                    return;
                i = next++;
            }
            T result = compute(i);
            std::lock_guard<std::mutex> lock(mutex);
            ring[static_cast<size_t>(i % window)] = std::move(result);
            ready.notify_one();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(jobs));
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back(work);
    for (int i = 0; i < count; ++i) {
        std::optional<T> result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            std::optional<T> &slot = ring[static_cast<size_t>(i % window)];
            ready.wait(lock, [&] { return slot.has_value(); });
            result = std::move(slot);
            slot.reset();
            consumed = i + 1;
        }
        room.notify_all();
        consume(i, std::move(*result));
    }
    for (std::thread &thread : threads)
        thread.join();
}

}  // namespace analysis
