// The progress line's words: the file, the bar, the bytes, and the time left the estimate gives.
#include "progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ProgressLine, TellsTheTimeLeftTheEstimateGivesWhileTheBatchRuns) {
    struct Row {
        std::string what;
        pelvar::BatchControl::Progress progress;
        std::optional<std::int64_t> leftMs;
        std::string line;
    };
    constexpr std::uint64_t kBytes = 3 << 20;
    const std::string head = "2 of 2: b.txt [##########----------] 50% 1.5 MiB of 3.0 MiB";
    const std::vector<Row> rows = {
        {"no estimate yet", {1, 2, 500, 1000, kBytes, false, false}, std::nullopt, head},
        {"a minute", {1, 2, 500, 1000, kBytes, false, false}, 61'400, head + ", 1:01 left"},
        {"hours", {1, 2, 500, 1000, kBytes, false, false}, 3'725'000, head + ", 1:02:05 left"},
        {"finished: nothing left to tell", {1, 2, 500, 1000, kBytes, true, false}, 5'000, head},
        {"cancelled", {1, 2, 500, 1000, kBytes, false, true}, 5'000, head + ", cancelled"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cli::ProgressLine::line(row.progress, {"in/a.txt", "in/b.txt"}, row.leftMs, 200),
                  row.line)
            << row.what;
    }
}

}  // namespace
