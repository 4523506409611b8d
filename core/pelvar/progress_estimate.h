#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace pelvar {

// The progress of a batch as its front ends tell it: the work done of the whole, the pace of the
// last few seconds and the time left at that pace. The pace of the recent past, not the average
// since the start: the average stays too hopeful long after the pace has dropped (the second,
// slower pass of an encryption, another disk), so a change of pace soon shows in the estimate.
// The caller passes the time in (milliseconds of a steady clock) and notes the work as often as
// it shows it; the estimate keeps only the samples its window needs.
class ProgressEstimate {
public:
    // The pace is measured over this much of the recent past.
    static constexpr std::int64_t windowMs = 5'000;
    // How long a batch runs before the time left is told: before then the pace is not known well.
    static constexpr std::int64_t settleMs = 2'000;
    // The longest time left told (a pace all but stalled): far beyond any batch, with room to
    // spare for rounding it.
    static constexpr std::int64_t mostLeftMs = std::int64_t{1} << 62;

    explicit ProgressEstimate(std::int64_t startMs = 0) : startMs_(startMs), lastMs_(startMs) {}

    // Notes the work done of `total` at `nowMs`. Work beyond the total counts as the total; a
    // moment before the last one noted counts as the last one (the clock never goes back), and a
    // second note at the same moment replaces the first.
    void note(std::uint64_t done, std::uint64_t total, std::int64_t nowMs);

    std::uint64_t done() const noexcept { return done_; }
    std::uint64_t total() const noexcept { return total_; }
    // The work done per second over the window (until a window has passed, since the start);
    // none before any time has passed.
    std::optional<double> perSecond() const;
    // The milliseconds left at that pace: none in the batch's first `settleMs`, while nothing has
    // been done over the window, or once all is done (a total of nothing included).
    std::optional<std::int64_t> leftMs() const;

    // Notes the work done and returns the time left (note, then leftMs).
    std::optional<std::int64_t> estimate(std::uint64_t done, std::uint64_t total,
                                         std::int64_t nowMs) {
        note(done, total, nowMs);
        return leftMs();
    }

private:
    struct Sample {
        std::int64_t ms;
        std::uint64_t done;
    };
    // Where the pace is measured from: the oldest sample kept once it is a window old, the start
    // before then.
    Sample from() const;

    std::int64_t startMs_;
    std::int64_t lastMs_;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::deque<Sample> samples_;
};

}  // namespace pelvar
