/*
 * Checks the progress wording of a running batch: byte sizes, time left, the overlay assembled
 * from both, and the estimator that supplies the time. The first three tests run tables of inputs
 * and expected results through stateless calls. The estimator instead depends on the order of its
 * calls, so a helper feeds it a simulated run sample by sample and the test looks up chosen
 * moments. Everything runs on made-up figures and times, without waiting on a clock.
 */
#include "batch_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using batch_progress::describe;
using batch_progress::Figures;

TEST(BatchProgress, SizesAreWrittenInDecimalUnitsWithOneDecimal) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    };
    // The unit is chosen after rounding: 999 949 gives 999.9 kB, but 999 950 would round to 1000.0
    // and so moves up to 1.0 MB. Below 1000 the count is exact, with a singular for 1.
    const std::vector<Case> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1024, "1.0 kB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"},  // not "1000.0 kB"
        {1'234'567, "1.2 MB"},
        {1'073'741'824, "1.1 GB"},
        {3'400'000'000, "3.4 GB"},
        {999'960'000'000'000'000, "1.0 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(batch_progress::sizeText(c.bytes), c.text) << c.bytes;
}

TEST(BatchProgress, TheTimeLeftIsRoundedAsPeopleSayIt) {
    struct Case {
        std::int64_t ms;
        std::string text;
    };
    // Up to 55 seconds the time is rounded up to a multiple of five, so 5 001 ms becomes 10
    // seconds. Minutes and hours go to the nearest, halves up: 89 s is 1 minute, 90 s is 2. Hours
    // take over at 90 minutes, which reads as 2 hours.
    const std::vector<Case> cases = {
        {-5, ""},
        {0, ""},
        {1, "About 5 seconds left"},
        {5'000, "About 5 seconds left"},
        {5'001, "About 10 seconds left"},
        {55'000, "About 55 seconds left"},
        {55'001, "About 1 minute left"},
        {89'000, "About 1 minute left"},
        {90'000, "About 2 minutes left"},
        {45 * 60'000, "About 45 minutes left"},
        {(89 * 60 + 29) * 1'000LL, "About 89 minutes left"},
        {90 * 60'000, "About 2 hours left"},
        {3 * 3'600'000 + 20 * 60'000, "About 3 hours left"},
        {100 * 3'600'000LL, "About 100 hours left"},
    };
    for (const auto& c : cases) EXPECT_EQ(batch_progress::timeLeftText(c.ms), c.text) << c.ms;
}

TEST(BatchProgress, TheOverlayTellsTheFileTheShareTheBytesAndTheTimeLeft) {
    struct Case {
        const char* what;
        // In order: the current file counted from zero, the number of files, work done, total work
        // and the input bytes. An index of 2 therefore shows as "3 of 12".
        Figures figures;
        std::optional<std::int64_t> leftMs;
        toolkit::WaitProgress shown;
    };
    // The amount shown is the share of work applied to the input bytes: 250 of 1 000 units over 1
    // 000 bytes gives 250 bytes. A total of zero must give a fraction of 0, not a division by
    // zero, and a time passed in is not shown once the work is complete.
    const std::vector<Case> cases = {
        {"not started", {0, 0, 0, 0, 0}, 5'000, {}},
        {"first file begun",
         {0, 12, 0, 2'000, 1'000},
         std::nullopt,
         {"1 of 12: x", 0, "0 bytes of 1.0 kB", ""}},
        // Encryption reads each input twice: half the work is half the bytes.
        {"an encryption half done, no estimate yet",
         {2, 12, 3'400'000'000, 6'800'000'000, 3'400'000'000},
         std::nullopt,
         {"3 of 12: x", 0.5, "1.7 GB of 3.4 GB", ""}},
        {"an encryption half done, with an estimate",
         {2, 12, 3'400'000'000, 6'800'000'000, 3'400'000'000},
         2'000,
         {"3 of 12: x", 0.5, "1.7 GB of 3.4 GB", "About 5 seconds left"}},
        {"a quarter done",
         {0, 1, 250, 1'000, 1'000},
         180'000,
         {"1 of 1: x", 0.25, "250 bytes of 1.0 kB", "About 3 minutes left"}},
        {"all done: nothing is left",
         {11, 12, 2'000, 2'000, 1'000},
         1'000,
         {"12 of 12: x", 1, "1.0 kB of 1.0 kB", ""}},
        {"only empty files",
         {0, 3, 0, 0, 0},
         std::nullopt,
         {"1 of 3: x", 0, "0 bytes of 0 bytes", ""}},
        {"the largest sizes do not overflow",
         {0, 1, std::numeric_limits<std::uint64_t>::max() / 2,
          std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
         std::nullopt,
         {"1 of 1: x", 0.5, "9.2 EB of 18.4 EB", ""}},
    };
    for (const auto& c : cases) {
        const toolkit::WaitProgress shown = describe(c.figures, "x", c.leftMs);
        EXPECT_EQ(shown.item, c.shown.item) << c.what;
        EXPECT_DOUBLE_EQ(shown.fraction, c.shown.fraction) << c.what;
        EXPECT_EQ(shown.amount, c.shown.amount) << c.what;
        EXPECT_EQ(shown.timeLeft, c.shown.timeLeft) << c.what;
    }
}

// The estimates of a batch of 40 000 units of work sampled every 100 ms, whose work done at a
// moment `done(ms)` gives, at the moments asked for.
std::map<std::int64_t, std::optional<std::int64_t>> estimates(
    const std::function<std::uint64_t(std::int64_t)>& done, std::int64_t until) {
    // Samples carry the same offset as this start, so the results rest on elapsed time, not on a
    // clock that begins at zero.
    batch_progress::TimeLeft timeLeft(1'000'000);
    std::map<std::int64_t, std::optional<std::int64_t>> at;
    for (std::int64_t ms = 100; ms <= until; ms += 100) {
        at[ms] =
            timeLeft.estimate(std::min<std::uint64_t>(done(ms), 40'000), 40'000, 1'000'000 + ms);
    }
    return at;
}

TEST(BatchProgress, TheTimeLeftFollowsThePaceOfTheLastSeconds) {
    // A steady pace of one unit a millisecond.
    auto steady = estimates([](std::int64_t ms) { return ms; }, 40'000);
    // Indexing the map inserts an empty optional for a moment that was not sampled, so look up
    // only multiples of 100 within the run; otherwise a check for no estimate passes without
    // testing anything.
    EXPECT_EQ(steady[1'900], std::nullopt);  // too early to tell
    EXPECT_EQ(steady[2'000], 38'000);
    EXPECT_EQ(steady[12'000], 28'000);
    EXPECT_EQ(steady[40'000], std::nullopt);  // all done

    // Ten seconds at one unit a millisecond, then half that pace: five seconds later the
    // estimate is the slow pace's alone (27 500 units at a half), not the average's 33 000 ms.
    auto slower = estimates(
        [](std::int64_t ms) { return ms <= 10'000 ? ms : 10'000 + (ms - 10'000) / 2; }, 15'000);
    EXPECT_EQ(slower[10'000], 30'000);
    // 12 500 units are done by now, 2 500 of them in the last 5 000 ms: 27 500 / 0.5 = 55 000.
    EXPECT_EQ(slower[15'000], 55'000);

    // Nothing done for five seconds: no estimate, rather than a wrong one.
    auto stalled = estimates([](std::int64_t ms) { return ms <= 3'000 ? ms : 3'000; }, 9'000);
    EXPECT_EQ(stalled[3'000], 37'000);
    // Five seconds back is 2 900, so the last 100 units still count; one sample later none do.
    EXPECT_NE(stalled[7'900], std::nullopt);
    EXPECT_EQ(stalled[8'000], std::nullopt);
}

TEST(BatchProgress, TheFileIsNamedAsGiven) {
    // Multi-byte UTF-8 names must come through byte for byte.
    for (const std::string name : {"holiday.mov", "Отчёт.pdf", "写真.jpg", "bad\xEF\xBF\xBD.bin"}) {
        EXPECT_EQ(describe({1, 2, 0, 10, 10}, name, 0).item, "2 of 2: " + name);
    }
}

}  // namespace
