#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Jobs run side by side, for the small files of a batch.
namespace pelvar {

// The processors this process may run on (its affinity, as `taskset` sets it), at least 1.
unsigned processorsToRunOn();

// Runs jobs side by side in threads of its own, never more at once than it has threads: the
// caller hands them on one at a time and waits while every thread has one. Where no thread can
// be started, the caller runs each job itself. A job must not throw; each thread wipes its stack
// after each job (a key was made there).
class SideBySide {
public:
    explicit SideBySide(unsigned threads);
    // Waits for the jobs handed on, then ends the threads.
    ~SideBySide();
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;

    // Hands a job on, once a thread is free for it.
    void run(std::function<void()> job);
    // Waits until every job handed on is done.
    void waitForAll();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::size_t running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;  // last: started once everything above exists
};

}  // namespace pelvar
