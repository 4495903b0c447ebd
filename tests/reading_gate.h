#pragma once
// A stand-in for a hung file system: the indexer's workers that read through it wait until
// the test opens it, as one stuck in open() or read() would wait for the kernel.

#include "index/project_indexer.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class ReadingGate {
public:
    // A reader for ProjectIndexer::setFileReader that waits at the gate, then reads the file
    // as the indexer would. It holds the gate, so the gate outlives the workers.
    static analysis::ProjectIndexer::FileReader reader(const std::shared_ptr<ReadingGate> &gate)
    {
        return [gate](const QString &path) {
            gate->pass();
            return analysis::readPackedFileSymbols(path, analysis::Filing::ByNesting, true);
        };
    }

    int waiting() const { return entered_ - left_; }

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    // Opens the gate and waits (at most `ms`) for every worker that came to leave it.
    bool openAndDrain(int ms)
    {
        open();
        QElapsedTimer timer;
        timer.start();
        while (waiting() > 0 && timer.elapsed() < ms)
            QThread::msleep(5);
        return waiting() == 0;
    }

private:
    void pass()
    {
        ++entered_;
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        ++left_;
    }

    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    std::atomic<int> entered_{0};
    std::atomic<int> left_{0};
};
