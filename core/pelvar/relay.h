#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <pelvar/secure.h>
#include <pelvar/streams.h>

// The two threads of the stream ciphers and the hand-over of buffers between them.
namespace pelvar {

// Pieces on their way through a pipeline at once, and the bytes its threads write at a time.
inline constexpr std::size_t kPipelineDepth = 4;
inline constexpr std::size_t kWritePart = std::size_t{128} << 10;

// Whether a pipeline spreads its work over a second thread, or its caller does it all (where
// other threads keep the processors busy, as with the small files of a batch).
enum class PipelineThreads { two, one };

// A stream cipher's work spread over two threads. Pieces are loaded in order (read from the
// source), filled by the caller in order (ciphered), checked by a second thread in order
// (hashed; the check may also make the piece's output), and what each gives to the output is
// written in order. Writing is done by whichever thread has nothing else to do: the caller when
// it waits for a piece, the second thread when no piece waits to be checked. Loading, when the
// pipeline is given a way to load, is the second thread's first task and the caller's when it finds
// no loaded piece; without one the caller loads each piece as it fills it. So the filling waits on
// neither reading nor writing, and the checking not on writing, while the other thread has room for
// them. Up to kDepth pieces are on their way at once; a piece is loaded again only once it is
// checked and written. Without a second thread (one thread asked for, or none could be started)
// the caller does everything.
template <class Piece>
class Pipeline {
public:
    static constexpr std::size_t kDepth = kPipelineDepth;
    static constexpr std::size_t kPart = kWritePart;

    // Loads the next piece: true when it did, false at the end of the source, nullopt when it
    // failed (which fails the stream).
    using Load = std::function<std::optional<bool>(Piece&)>;
    // False fails the stream.
    using Check = std::function<bool(Piece&)>;
    // The bytes a piece adds to the output; they stay unchanged until it is written.
    using Output = std::function<Bytes(const Piece&)>;
    // Whether a piece's output is there once the caller has filled it, or only once it is
    // checked (the check makes it).
    enum class OutputReady { filled, checked };

    // `out` may be null when no piece has any output. Without `load`, the caller loads each
    // piece as it fills it.
    Pipeline(Load load, Check check, Output output, ByteSink* out,
             OutputReady ready = OutputReady::filled,
             PipelineThreads threads = PipelineThreads::two)
        : load_(std::move(load)),
          check_(std::move(check)),
          output_(std::move(output)),
          out_(out),
          afterCheck_(ready == OutputReady::checked) {
        if (threads == PipelineThreads::one) return;
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the caller checks and writes each piece as it hands it on.
        }
    }
    // Lets the second thread finish the step it is in; the pieces not yet done are dropped.
    ~Pipeline() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The piece to fill next; waits, loading or writing meanwhile, until one is loaded (or
    // free, without `load`). Null at the end of the source and once anything failed. Until
    // handOn(), the same piece again.
    Piece* next() {
        std::unique_lock lock(mutex_);
        for (;;) {
            rethrow();
            if (failed_) return nullptr;
            if (load_) {
                if (handed_ < loaded_) return &pieces_[handed_ % kDepth];
                if (sourceEnded_) return nullptr;
            } else if (handed_ - std::min(checked_, written_) < kDepth) {
                return &pieces_[handed_ % kDepth];
            }
            if (!loadSome(lock) && !writeSome(lock, [this] { return callerHasWork(); })) {
                changed_.wait(lock);
            }
        }
    }

    // Hands the piece that next() gave on, to be checked and written.
    void handOn() {
        std::unique_lock lock(mutex_);
        ++handed_;
        loaded_ = std::max(loaded_, handed_);
        if (worker_.joinable()) {
            changed_.notify_all();
            return;
        }
        while (checked_ < handed_ && !failed_) checkOne(lock);
        writeSome(lock, [] { return false; });
        rethrow();
    }

    // Waits, writing meanwhile, until every piece handed on is checked and written. False when
    // a check or a write failed.
    [[nodiscard]] bool finish() {
        std::unique_lock lock(mutex_);
        while (!failed_ && (checked_ < handed_ || written_ < handed_)) {
            if (!writeSome(lock, [] { return false; })) changed_.wait(lock);
        }
        rethrow();
        return !failed_;
    }

private:
    // The second thread: loads while a piece is free (the caller is to wait on nothing but its
    // own work), else checks, else writes, else waits.
    void work() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!loadSome(lock) && !checkSome(lock) &&
                !writeSome(lock, [this] { return workerHasWork(); })) {
                changed_.wait(lock);
            }
        }
        lock.unlock();
        wipeStack();  // what the checks left of the plaintext
    }

    // Checks the next piece if one waits; false when none did.
    bool checkSome(std::unique_lock<std::mutex>& lock) {
        if (checked_ == handed_ || failed_) return false;
        checkOne(lock);
        return true;
    }

    // Runs a step of the work (a check, a load, a write) with the lock given up meanwhile. An
    // exception it throws is kept in `error` and makes the step's result `failed`.
    template <class Step, class Result = std::invoke_result_t<Step>>
    static Result unlocked(std::unique_lock<std::mutex>& lock, std::exception_ptr& error,
                           Result failed, Step&& step) {
        lock.unlock();
        Result result = failed;
        try {
            result = step();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        return result;
    }

    // Checks the next piece, with the lock given up meanwhile.
    void checkOne(std::unique_lock<std::mutex>& lock) {
        Piece& piece = pieces_[checked_ % kDepth];
        std::exception_ptr error;
        const bool ok = unlocked(lock, error, false, [&] { return check_(piece); });
        ++checked_;
        fail(!ok, error);
    }

    // Loads the next piece, unless there is no `load`, another thread is loading, the source
    // ended or no piece is free; false when it loaded nothing. The lock is given up meanwhile.
    bool loadSome(std::unique_lock<std::mutex>& lock) {
        if (!canLoad()) return false;
        Piece& piece = pieces_[loaded_ % kDepth];
        loading_ = true;
        std::exception_ptr error;
        const std::optional<bool> loaded =
            unlocked(lock, error, std::optional<bool>(), [&] { return load_(piece); });
        loading_ = false;
        if (loaded && *loaded) ++loaded_;
        if (loaded && !*loaded) sourceEnded_ = true;
        fail(!loaded, error);
        return true;
    }

    // Writes the pieces not yet written, a part at a time, until none is left or `hasOtherWork`
    // says that this thread has something else to do; nothing when another thread is writing or
    // nothing waits (false). The lock is given up while a part is written; the other thread is
    // woken once this one stops, not after each part.
    template <class OtherWork>
    bool writeSome(std::unique_lock<std::mutex>& lock, const OtherWork& hasOtherWork) {
        if (writing_ || written_ == writable() || failed_) return false;
        writing_ = true;
        bool ok = true;
        std::exception_ptr error;
        do {
            const Bytes all = output_(pieces_[written_ % kDepth]);
            const Bytes part = all.subspan(partAt_, std::min(kPart, all.size() - partAt_));
            ok = unlocked(lock, error, false,
                          [&] { return part.empty() || (out_ && out_->write(part)); });
            partAt_ += part.size();
            if (partAt_ == all.size()) {
                ++written_;
                partAt_ = 0;
            }
        } while (ok && written_ < writable() && !failed_ && !stop_ && !hasOtherWork());
        writing_ = false;
        fail(!ok, error);
        return true;
    }

    // The pieces whose output is there.
    std::uint64_t writable() const { return afterCheck_ ? checked_ : handed_; }
    // What the caller has to do besides writing: a loaded piece to take (with `load`), or a free
    // one to fill.
    bool callerHasWork() const {
        if (load_) return handed_ < loaded_ || canLoad();
        return handed_ - std::min(checked_, written_) < kDepth;
    }
    // What the second thread has to do besides writing: a piece to check or to load.
    bool workerHasWork() const { return (checked_ < handed_ && !failed_) || canLoad(); }
    bool canLoad() const {
        return load_ && !loading_ && !sourceEnded_ && !failed_ &&
               loaded_ - std::min(checked_, written_) < kDepth;
    }

    void fail(bool failed, std::exception_ptr error) {
        if (failed || error) failed_ = true;
        if (error && !error_) error_ = std::move(error);
        changed_.notify_all();
    }

    // An exception that left a check or a write, to the caller (with the mutex held).
    void rethrow() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

    const Load load_;
    const Check check_;
    const Output output_;
    ByteSink* const out_;
    const bool afterCheck_;  // a piece is written only once it is checked
    Piece pieces_[kDepth];

    std::mutex mutex_;
    std::condition_variable changed_;
    // Counts of pieces: loaded, handed on, checked, written whole; then the bytes of the next
    // piece to write that are written or being written.
    std::uint64_t loaded_ = 0;
    std::uint64_t handed_ = 0;
    std::uint64_t checked_ = 0;
    std::uint64_t written_ = 0;
    std::size_t partAt_ = 0;
    bool loading_ = false;  // a thread loads a piece, the lock given up
    bool sourceEnded_ = false;
    bool writing_ = false;  // a thread writes a part, the lock given up
    bool failed_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread worker_;  // last: started once everything above exists
};

}  // namespace pelvar
