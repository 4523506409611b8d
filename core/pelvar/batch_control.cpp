/*
 * Keeps a batch's progress in independent atomics that one side writes and another polls. start()
 * sets the totals, then work is counted either by beginFile(), add() and endFile() in turn or by
 * fileDone() in whole shares, and finish() closes the count. A cancel freezes the jumps to a
 * file's or the batch's end.
 */
#include <pelvar/batch_control.h>

#include <algorithm>

namespace pelvar {

BatchControl::Progress BatchControl::progress() const noexcept {
    Progress p;
    p.files = files_.load(std::memory_order_relaxed);
    p.file = file_.load(std::memory_order_relaxed);
    p.total = total_.load(std::memory_order_relaxed);
    p.bytes = bytes_.load(std::memory_order_relaxed);
    p.done = std::min(done_.load(std::memory_order_relaxed), p.total);
    p.finished = finished_.load(std::memory_order_acquire);
    p.cancelled = cancelled();
    return p;
}

// Leaves cancelled_ alone, so a cancel that came before the start still holds.
void BatchControl::start(std::size_t files, std::uint64_t total, std::uint64_t bytes) noexcept {
    files_.store(files, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    bytes_.store(bytes, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    fileEnd_.store(0, std::memory_order_relaxed);
}

void BatchControl::beginFile(std::size_t index, std::uint64_t end) noexcept {
    file_.store(index, std::memory_order_relaxed);
    fileEnd_.store(end, std::memory_order_relaxed);
}

void BatchControl::add(std::uint64_t bytes) noexcept {
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    const std::uint64_t end = fileEnd_.load(std::memory_order_relaxed);
    // Stops at the file's end, so a file that grew takes nothing from the next one's share: done
    // 90, end 100, 30 more gives 100. The max keeps done from falling when it is already past the
    // end.
    done_.store(std::min(done + bytes, std::max(done, end)), std::memory_order_relaxed);
}

void BatchControl::endFile() noexcept {
    if (cancelled()) return;
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    // Makes up what a short or failed file left unread.
    done_.store(std::max(done, fileEnd_.load(std::memory_order_relaxed)),
                std::memory_order_relaxed);
}

void BatchControl::fileDone(std::uint64_t share) noexcept {
    if (cancelled()) return;
    // One atomic step, since several threads may add their shares at once.
    done_.fetch_add(share, std::memory_order_relaxed);
}

void BatchControl::finish() noexcept {
    if (!cancelled())
        done_.store(total_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    finished_.store(true, std::memory_order_release);
}

std::optional<std::size_t> ControlledSource::read(std::span<std::uint8_t> into) {
    if (control_.cancelled()) return std::nullopt;
    const std::optional<std::size_t> n = inner_.read(into);
    if (n && counted_) control_.add(*n);
    return n;
}

}  // namespace pelvar
