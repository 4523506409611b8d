// The progress line's words: the file, the bar, the bytes, and the time left the estimate gives.
#include "progress.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <pelvar/i18n.h>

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

// The line's words go through the catalogue, its numbers take the locale's decimal separator,
// and a line of translated words is cut to the terminal's columns between characters: under the
// pseudo-translation each text is marked (U+27E6 ... U+27E7, three bytes and one column each).
TEST(ProgressLine, SaysItsWordsInTheUsersLanguage) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
    }
    std::setlocale(LC_ALL, "C");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("LANGUAGE", "x-pseudo", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LC_NUMERIC");
    pelvar::i18n::setUp(BRIMSOLET_LOCALE_DIR);
    constexpr std::uint64_t kBytes = 3 << 20;
    const pelvar::BatchControl::Progress running{1, 2, 500, 1000, kBytes, false, false};
    const pelvar::BatchControl::Progress cancelled{1, 2, 500, 1000, kBytes, false, true};
    const std::vector<std::string> paths = {"in/a.txt", "in/b.txt"};
    const std::string head =
        "\u27e62 of 2\u27e7: b.txt [##########----------] 50% "
        "\u27e61,5 \u27e6MiB\u27e7 of 3,0 \u27e6MiB\u27e7\u27e7";
    const std::string left = cli::ProgressLine::line(running, paths, 61'400, 200);
    const std::string stopped = cli::ProgressLine::line(cancelled, paths, 5'000, 200);
    const std::string cut = cli::ProgressLine::line(running, paths, 61'400, 40);
    // Back to the untranslated texts for the tests that follow in this process.
    ::setenv("LANGUAGE", "", 1);
    std::setlocale(LC_MESSAGES, "C");
    EXPECT_EQ(left, head + ", \u27e61:01 left\u27e7");
    EXPECT_EQ(stopped, head + ", \u27e6cancelled\u27e7");
    // 40 columns: the name gives way, then the line is cut after its 40th character.
    std::size_t characters = 0;
    for (const char c : cut) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    EXPECT_EQ(characters, 40u) << cut;
    std::string nameless = left;
    nameless.erase(nameless.find(": b.txt"), 7);
    EXPECT_EQ(cut, nameless.substr(0, cut.size())) << cut;
    EXPECT_NE(static_cast<unsigned char>(cut.back()) & 0xc0, 0x80u) << "cut inside a character";
}

}  // namespace
