#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <pelvar/streams.h>

namespace pelvar {

// Follows a running batch from another thread, and stops it. The batch's worker counts; the
// window or the command line reads as often as it likes and may ask the batch to stop. All of it
// is lock-free: the worker never waits for a reader, and cancel() may be called from a signal
// handler.
class BatchControl {
public:
    // How far the batch has come: the file being processed (0-based, of `files`), and the work
    // done of the whole batch's work (bytes to read: each file's size, twice when encrypting,
    // whose two passes read it twice). `bytes` is the sum of the inputs' sizes, for showing.
    // `done` only grows, never passes `total`, and reaches it when the batch ends, unless it was
    // cancelled: it then stays where the batch stopped.
    struct Progress {
        std::size_t file = 0;
        std::size_t files = 0;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        std::uint64_t bytes = 0;
        bool finished = false;
        bool cancelled = false;
    };

    // Asks the batch to stop: the file being processed is abandoned as a failed write is, and the
    // files not yet begun are not processed.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

    Progress progress() const noexcept;

    // ---- The batch's side ----
    void start(std::size_t files, std::uint64_t total, std::uint64_t bytes) noexcept;
    // From here on the work counts toward file `index`, which ends at `end` (of the total).
    void beginFile(std::size_t index, std::uint64_t end) noexcept;
    // Counts bytes read, up to the end of the present file.
    void add(std::uint64_t bytes) noexcept;
    // The present file is over, whatever became of it: its work counts as done (unless the batch
    // was cancelled).
    void endFile() noexcept;
    // A file done side by side with others, from any thread, whose reads were not counted one by
    // one: its share of the work counts as done at once (unless the batch was cancelled).
    void fileDone(std::uint64_t share) noexcept;
    void finish() noexcept;

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> file_{0};
    std::atomic<std::size_t> files_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<bool> finished_{false};
    // The present file's end: set by the batch's thread, read by the threads that count its reads.
    std::atomic<std::uint64_t> fileEnd_{0};
};

// Reads through to another source, counting what it reads into a batch's progress, and fails
// every read once the batch has been cancelled, so that a stream cipher stops within one read.
class ControlledSource final : public ByteSource {
public:
    // `counted`: whether what is read counts toward the progress as it is read (files done side
    // by side count whole, when done).
    ControlledSource(ByteSource& inner, BatchControl& control, bool counted = true)
        : inner_(inner), control_(control), counted_(counted) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }
    std::optional<std::uint64_t> size() const override { return inner_.size(); }

private:
    ByteSource& inner_;
    BatchControl& control_;
    bool counted_;
};

}  // namespace pelvar
