#include <pelvar/progress_estimate.h>

#include <algorithm>

namespace pelvar {

void ProgressEstimate::note(std::uint64_t done, std::uint64_t total, std::int64_t nowMs) {
    nowMs = std::max(nowMs, lastMs_);
    done = std::min(done, total);
    lastMs_ = nowMs;
    done_ = done;
    total_ = total;
    if (!samples_.empty() && samples_.back().ms == nowMs) {
        samples_.back().done = done;
    } else {
        samples_.push_back({nowMs, done});
    }
    // The oldest sample kept is the last one at least a window old, so the pace spans a window.
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= windowMs) samples_.pop_front();
}

ProgressEstimate::Sample ProgressEstimate::from() const {
    // Until a window has passed, the pace is measured from the batch's start.
    if (!samples_.empty() && lastMs_ - samples_.front().ms >= windowMs) return samples_.front();
    return {startMs_, 0};
}

std::optional<double> ProgressEstimate::perSecond() const {
    const Sample start = from();
    if (lastMs_ <= start.ms || done_ < start.done) return std::nullopt;
    return static_cast<double>(done_ - start.done) * 1000 / static_cast<double>(lastMs_ - start.ms);
}

std::optional<std::int64_t> ProgressEstimate::leftMs() const {
    if (lastMs_ - startMs_ < settleMs || done_ >= total_) return std::nullopt;
    const std::optional<double> pace = perSecond();
    if (!pace || *pace <= 0) return std::nullopt;  // nothing done over the window
    const double left = static_cast<double>(total_ - done_) * 1000 / *pace;
    if (left >= static_cast<double>(mostLeftMs)) return mostLeftMs;
    return static_cast<std::int64_t>(left);
}

}  // namespace pelvar
