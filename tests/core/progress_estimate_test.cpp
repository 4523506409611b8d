/*
 * Feeds an estimator of remaining time with made-up progress notes and checks the time left, the
 * pace and the totals after the last one. Time is passed in as a number, so nothing waits and the
 * results are exact. The table shows the rules: a time left appears once two seconds have passed,
 * the pace is measured over the last five seconds, and a stalled or finished batch has no time
 * left to tell.
 */
#include <pelvar/progress_estimate.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Note {
    // Counted from the batch's start; the test adds startMs before handing it on.
    std::int64_t ms;
    std::uint64_t done;
};
using Notes = std::vector<Note>;

// Notes as a progress display takes them, every 100 ms after `fromMs` up to `toMs` (from the
// batch's start), the work growing by `perMs` a millisecond from `doneAtFrom`.
Notes paced(std::int64_t fromMs, std::int64_t toMs, std::uint64_t doneAtFrom, double perMs) {
    Notes notes;
    // The first note comes 100 ms after fromMs, so two stretches can be joined without repeating a
    // moment. paced(10'000, 15'000, 10'000, 0.5) runs from {10'100, 10'050} to {15'000, 12'500}.
    for (std::int64_t ms = fromMs + 100; ms <= toMs; ms += 100) {
        notes.push_back({ms, doneAtFrom + static_cast<std::uint64_t>(
                                              perMs * static_cast<double>(ms - fromMs))});
    }
    return notes;
}

// Joins the notes without shifting them: b's times and amounts must already continue those of a.
Notes operator+(Notes a, const Notes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// So large that multiplying it by a number of milliseconds would overflow 64 bits.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

TEST(ProgressEstimate, TheTimeLeftFollowsThePaceOfTheLastSeconds) {
    struct Case {
        std::string what;
        std::int64_t startMs;
        std::uint64_t total;
        Notes notes;
        std::optional<std::int64_t> leftMs;
        std::optional<double> perSecond;
    };
    // For the window's mix, the last note is 11,000 done at 12,000 ms and the window opens at
    // 7,000 ms with 7,000 done. That is 4,000 in 5,000 ms, or 800 a second, and the remaining
    // 29,000 take 36,250 ms.
    const std::vector<Case> cases = {
        {"nothing noted yet", 0, 40'000, {}, std::nullopt, std::nullopt},
        {"too early to tell", 0, 40'000, paced(0, 1'900, 0, 1), std::nullopt, 1'000},
        {"told once two seconds have passed", 0, 40'000, paced(0, 2'000, 0, 1), 38'000, 1'000},
        {"a steady pace, past the window", 0, 40'000, paced(0, 12'000, 0, 1), 28'000, 1'000},
        {"a batch started at a later moment", 1'000'000, 40'000, paced(0, 2'000, 0, 1), 38'000,
         1'000},
        // The average since the start would say 33 000 ms.
        {"half the pace for a window: the slow pace alone", 0, 40'000,
         paced(0, 10'000, 0, 1) + paced(10'000, 15'000, 10'000, 0.5), 55'000, 500},
        {"twice the pace for a window: the fast pace alone", 0, 40'000,
         paced(0, 10'000, 0, 0.5) + paced(10'000, 15'000, 5'000, 1), 30'000, 1'000},
        {"half the pace for two seconds: the window's mix", 0, 40'000,
         paced(0, 10'000, 0, 1) + paced(10'000, 12'000, 10'000, 0.5), 36'250, 800},
        {"stalled for less than a window: the slowed pace", 0, 40'000,
         paced(0, 3'000, 0, 1) + paced(3'000, 7'900, 3'000, 0), 1'850'000, 20},
        // Rather than a wrong one.
        {"stalled for a window: no estimate", 0, 40'000,
         paced(0, 3'000, 0, 1) + paced(3'000, 8'000, 3'000, 0), std::nullopt, 0},
        {"all done", 0, 40'000, paced(0, 40'000, 0, 1), std::nullopt, 1'000},
        {"work beyond the total counts as the total",
         0,
         40'000,
         {{2'000, 50'000}},
         std::nullopt,
         20'000},
        {"a total of nothing", 0, 0, paced(0, 3'000, 0, 0), std::nullopt, 0},
        {"the clock not advancing: the last note at a moment counts", 0, 40'000,
         paced(0, 3'000, 0, 1) + Notes{{3'000, 3'200}, {3'000, 3'500}}, 31'285, 3'500.0 / 3},
        {"the clock never advanced", 0, 40'000, {{0, 100}, {0, 200}}, std::nullopt, std::nullopt},
        {"the clock going back counts as the last moment", 0, 40'000,
         paced(0, 3'000, 0, 1) + Notes{{2'500, 3'500}}, 31'285, 3'500.0 / 3},
        {"a note after a long silence: the pace since the last note a window before", 0, 40'000,
         paced(0, 2'000, 0, 1) + Notes{{20'000, 30'000}}, 6'428, 28'000'000.0 / 18'000},
        {"a pace too slow for the time left to be counted",
         0,
         kMost,
         {{2'000, 1}},
         pelvar::ProgressEstimate::mostLeftMs,
         0.5},
        {"the largest totals at a steady pace",
         0,
         kMost,
         {{1'000, kMost / 4}, {2'000, kMost / 2}},
         2'000,
         // NOLINTNEXTLINE(bugprone-integer-division): the bytes done, a whole number
         static_cast<double>(kMost / 2) / 2},
    };
    for (const auto& c : cases) {
        pelvar::ProgressEstimate estimate(c.startMs);
        for (const Note& note : c.notes) estimate.note(note.done, c.total, c.startMs + note.ms);
        // Compared exactly, as the fraction is cut off: 36,500 left at 3,500 in 3,000 ms is
        // 31,285.7, given as 31,285.
        EXPECT_EQ(estimate.leftMs(), c.leftMs) << c.what;
        // Ends the test on a mismatch, so that the dereference below cannot meet an empty value.
        ASSERT_EQ(estimate.perSecond().has_value(), c.perSecond.has_value()) << c.what;
        if (c.perSecond) {
            // The tolerance is relative, one part in a billion, so an expected pace of 0 must be
            // met exactly.
            EXPECT_NEAR(*estimate.perSecond(), *c.perSecond, std::abs(*c.perSecond) * 1e-9)
                << c.what;
        }
        // The total arrives only with a note, so without notes it is still 0.
        EXPECT_EQ(estimate.total(), c.notes.empty() ? 0 : c.total) << c.what;
        // Also holds where 50,000 of 40,000 were noted, because the work done is capped at the
        // total.
        EXPECT_LE(estimate.done(), estimate.total()) << c.what;
    }
}

}  // namespace
