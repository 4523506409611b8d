#include "pelvar/relay.h"

#include <system_error>
#include <utility>

#include "pelvar/secure.h"

namespace pelvar {

SecondThread::SecondThread() {
    try {
        worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the jobs run in the caller's thread.
    }
}

SecondThread::~SecondThread() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void SecondThread::then(std::function<void()> job) {
    if (!worker_.joinable()) {
        job();
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    rethrow();
    job_ = std::move(job);
    changed_.notify_all();
}

void SecondThread::wait() {
    if (!worker_.joinable()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    rethrow();
}

void SecondThread::rethrow() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void SecondThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return job_ || stop_; });
        if (stop_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            job_();  // then() does not touch job_ while it is set
        } catch (...) {
            // The thread's boundary: the caller gets it back from then() or wait().
            error = std::current_exception();
        }
        wipeStack();  // the job's plaintext, where the calls it made left some
        lock.lock();
        error_ = std::move(error);
        job_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace pelvar
