#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit.h"

// What the wait overlay tells of a running file batch, made from the figures that the batch
// counts: the file being processed, the share of the work done, the bytes done of all, and the
// time left once it can be estimated.
namespace batch_progress {

// The batch's figures at one moment.
struct Figures {
    std::size_t file = 0;   // the file being processed, 0-based
    std::size_t files = 0;  // 0 until the batch has started
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // the work, in the unit of `done`
    std::uint64_t bytes = 0;  // the inputs' sizes
};

// How long a batch runs before the time left is told: before then the pace is not known well.
inline constexpr std::int64_t estimateAfterMs = 2'000;

// A size as the desktop writes it, in decimal units: "0 bytes", "1 byte", "999 bytes", "1.0 kB",
// "1.2 GB".
std::string sizeText(std::uint64_t bytes);

// The time left, rounded as people say it: "About 5 seconds left" (in steps of five seconds),
// "About 1 minute left", "About 12 minutes left", "About 3 hours left". Empty for no time.
std::string timeLeftText(std::int64_t ms);

// Estimates the time left of a batch from its pace over the last few seconds, so that a change
// of pace (the second, slower pass of an encryption, another disk) soon shows in the estimate.
class TimeLeft {
public:
    // The pace is measured over this much of the recent past.
    static constexpr std::int64_t windowMs = 5'000;

    explicit TimeLeft(std::int64_t startMs = 0) : startMs_(startMs) {}
    // Notes the work done at `nowMs` (moments in order) and returns the milliseconds left: none
    // in the batch's first `estimateAfterMs`, while nothing has been done over the window, or
    // once all is done.
    std::optional<std::int64_t> estimate(std::uint64_t done, std::uint64_t total,
                                         std::int64_t nowMs);

private:
    struct Sample {
        std::int64_t ms;
        std::uint64_t done;
    };
    std::int64_t startMs_;
    std::deque<Sample> samples_;
};

// The overlay's progress; `fileName` is the shown name of the file being processed, `leftMs`
// the estimated time left.
toolkit::WaitProgress describe(const Figures& figures, std::string_view fileName,
                               std::optional<std::int64_t> leftMs);

}  // namespace batch_progress
