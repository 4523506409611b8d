#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Two threads working on a stream in turns: the caller prepares one buffer while a second thread
// finishes the one before.
namespace pelvar {

// Runs jobs one after another on a thread of its own, each overlapping whatever the caller does
// next. then() returns once the previous job has finished and the next one is started, so at most
// one job runs at a time. An exception that leaves a job is thrown again to the caller by the next
// then() or wait(). Without a thread (none could be started) jobs run in the caller's thread.
class SecondThread {
public:
    SecondThread();
    ~SecondThread();  // lets a running job finish; a job not yet started is dropped
    SecondThread(const SecondThread&) = delete;
    SecondThread& operator=(const SecondThread&) = delete;

    void then(std::function<void()> job);
    // Returns once no job runs.
    void wait();

private:
    void work();
    void rethrow();  // with the mutex held

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    std::exception_ptr error_;  // what the last failed job threw, until it is rethrown
    bool stop_ = false;
    std::thread worker_;  // last: started once everything above exists
};

// A pair of buffers that two threads share by handing them over. The caller fills the buffer
// that free() gives and hands it to the second thread with a job over it; free() then gives the
// other buffer, never the one the second thread holds, however many hand-overs are skipped and
// whatever was put in them. A buffer is only touched by one thread at a time.
template <class Buffer>
class Relay {
public:
    // The buffer that the caller may use now.
    Buffer& free() { return buffers_[held_ ^ 1]; }

    // Hands the free buffer to the second thread, where `job` runs on it while the caller goes
    // on with the other buffer. Returns once the job handed over before has finished.
    void handOver(std::function<void(Buffer&)> job) {
        const int index = held_ ^ 1;
        second_.then([this, index, job = std::move(job)] { job(buffers_[index]); });
        held_ = index;
    }

    // Returns once the second thread holds no buffer.
    void wait() { second_.wait(); }

private:
    Buffer buffers_[2];
    int held_ = 1;         // the buffer handed over last (none yet: free() gives the first)
    SecondThread second_;  // last: stops before the buffers go
};

}  // namespace pelvar
