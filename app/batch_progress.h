#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pel_var.h"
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

// A size as the desktop writes it, in decimal units: "0 bytes", "1 byte", "999 bytes", "1.0 kB",
// "1.2 GB".
std::string sizeText(std::uint64_t bytes);

// The time left, rounded as people say it: "About 5 seconds left" (in steps of five seconds),
// "About 1 minute left", "About 12 minutes left", "About 3 hours left". Empty for no time.
std::string timeLeftText(std::int64_t ms);

// The time left of a batch, from its pace over the last few seconds (the core's estimate, which
// the command line's progress line tells too).
using TimeLeft = pelvar::ProgressEstimate;

// The overlay's progress; `fileName` is the shown name of the file being processed, `leftMs`
// the estimated time left.
toolkit::WaitProgress describe(const Figures& figures, std::string_view fileName,
                               std::optional<std::int64_t> leftMs);

}  // namespace batch_progress
