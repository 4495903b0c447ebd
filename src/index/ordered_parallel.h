#pragma once
// Work on many items spread over threads, the results taken in the items' order.

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace analysis {

// More threads than this per core only wait for each other: files are read and parsed
// without pauses, and a thousand threads would spend their time on the one lock.
constexpr int kMaxJobsPerCore = 4;

// The number of threads to use for `requested` jobs: the cores when 0 or less, at most
// kMaxJobsPerCore times the cores.
inline int jobCount(int requested)
{
    const int cores = std::max(1, QThread::idealThreadCount());
    if (requested <= 0)
        return cores;
    return std::min(requested, kMaxJobsPerCore * cores);
}

// orderedParallel's defaults: items ahead of consume at most, and the calling thread's poll.
constexpr int kOrderedWindow = 256;
constexpr int kOrderedPollMs = 2;

// Calls compute(i) for i in [0, count) on `jobs` threads and consume(i, result) on the
// calling thread in the order of i. Workers stay at most `window` items ahead of consume,
// so memory stays bounded. With one job everything runs on the calling thread.
//
// The calling thread is not woken for every result, which on many small items costs
// about as much as the items: it takes what is ready every `pollMs` milliseconds, and at
// once when the window is half full or every item is done.
//
// `beforeWait`, when given, runs on the calling thread whenever the next result is not
// ready yet, before it waits: what consume batched can be pushed out then, so nothing is
// held back while a later item takes long.
template <typename T, typename Compute, typename Consume>
void orderedParallel(int count, int jobs, Compute compute, Consume consume,
                     int window = kOrderedWindow, int pollMs = kOrderedPollMs,
                     const std::function<void()> &beforeWait = {})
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
    std::condition_variable ready;  // worth waking the calling thread for
    std::condition_variable room;   // consume moved on: one more item may be handed out
    int next = 0;                   // the next item to hand out
    int consumed = 0;               // items consumed so far
    int done = 0;                   // items computed so far
    int ahead = 0;                  // items computed and not consumed
    auto work = [&] {
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] { return next >= count || next < consumed + window; });
                if (next >= count) {
                    room.notify_all();  // the others waiting are done too
                    return;
                }
                i = next++;
            }
            T result = compute(i);
            std::lock_guard<std::mutex> lock(mutex);
            ring[static_cast<size_t>(i % window)] = std::move(result);
            ++done;
            if (done == count || ++ahead == window / 2)
                ready.notify_one();
        }
    };
    QThreadPool pool;
    pool.setMaxThreadCount(jobs);
    for (int j = 0; j < jobs; ++j)
        pool.start(work);
    const std::chrono::milliseconds poll(std::max(pollMs, 1));
    for (int i = 0; i < count; ++i) {
        std::optional<T> result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            std::optional<T> &slot = ring[static_cast<size_t>(i % window)];
            if (!slot.has_value() && beforeWait) {
                // Not under the lock: the workers go on storing results meanwhile.
                lock.unlock();
                beforeWait();
                lock.lock();
            }
            while (!slot.has_value())
                ready.wait_for(lock, poll);
            result = std::move(slot);
            slot.reset();
            consumed = i + 1;
            --ahead;
        }
        // Each item consumed frees one place in the window: one worker may go on.
        room.notify_one();
        consume(i, std::move(*result));
    }
    pool.waitForDone();
}

}  // namespace analysis
