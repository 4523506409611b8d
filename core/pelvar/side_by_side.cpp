/*
 * Runs jobs on a fixed set of threads fed from one queue. run() queues a job, work() takes it out
 * in one of the threads, and waitForAll() waits until nothing is queued or running. One mutex
 * guards the queue, the running count and the stop flag; one condition variable serves waiters
 * with different conditions, so changes wake all of them.
 */
#include <pelvar/side_by_side.h>

#include <sched.h>

#include <system_error>
#include <utility>

#include <pelvar/secure.h>

namespace pelvar {

unsigned processorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? all : 1;
}

SideBySide::SideBySide(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // as many as could be started
        }
    }
}

SideBySide::~SideBySide() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void SideBySide::run(std::function<void()> job) {
    if (threads_.empty()) {
        job();
        return;
    }
    std::unique_lock lock(mutex_);
    // Queued and running jobs count together: with 4 threads, 3 jobs running and 1 queued, the
    // caller waits until one ends.
    changed_.wait(lock, [this] { return waiting_.size() + running_ < threads_.size(); });
    waiting_.push_back(std::move(job));
    changed_.notify_all();
}

void SideBySide::waitForAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

void SideBySide::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        // Stopped: the jobs still waiting are done first.
        if (waiting_.empty()) break;
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        // Counted under the same lock as the removal, so waitForAll() never finds the queue empty
        // with this job uncounted.
        ++running_;
        lock.unlock();
        job();
        job = nullptr;  // what it holds goes before it counts as done
        wipeStack();
        lock.lock();
        --running_;
        changed_.notify_all();
    }
}

}  // namespace pelvar
