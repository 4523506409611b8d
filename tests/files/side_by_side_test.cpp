// A batch's small files worked on side by side give the report and the bytes of one file after
// another, whatever the number of threads, with large files between them.
#include <gtest/gtest.h>

#include <pelvar/file_batch.h>
#include <pelvar/file_check.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::Text;

constexpr pelvar::TextView kPassword = u"side by side, a password long enough to need no pad";
constexpr std::uint64_t kLargest = pelvar::kSideBySideLargest;

// A batch as a user's folder of small files gives it: sizes at the cipher's blocks and at the
// largest size done side by side, a file too large for it between them, names in several scripts,
// two inputs of one name (the second finds the first's output), and one that is missing.
struct Input {
    std::string name;
    std::uint64_t size;
};
const std::vector<Input>& inputs() {
    static const std::vector<Input> list = [] {
        std::vector<Input> made = {
            {"a/empty", 0},
            {"a/one byte", 1},
            {"a/Übersicht 15.txt", 15},
            {"a/報告 16.txt", 16},
            {"a/تقرير 17.txt", 17},
            {"a/just under.bin", kLargest - 1},
            {"a/largest.bin", kLargest},
            {"a/just over.bin", kLargest + 1},
            {"a/Фото 2 MiB.jpg", (std::uint64_t{2} << 20) + 17},
            {"a/same name.txt", 100},
            {"b/same name.txt", 200},
            {"a/missing.txt", 0},
        };
        for (int i = 0; i < 24; ++i) {
            made.push_back({"a/photo " + std::to_string(i) + ".jpg",
                            1024 + static_cast<std::uint64_t>(i) * 4099});
        }
        return made;
    }();
    return list;
}

class SideBySideBatch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"a", "b"}) fs::create_directories(dir / folder);
        for (const Input& input : inputs()) {
            if (input.name == "a/missing.txt") continue;
            writeFile(dir / input.name,
                      randomBytes(input.size, static_cast<std::uint32_t>(input.size + 1)));
        }
    }

    std::vector<std::string> paths(const std::string& folder, const std::string& suffix) const {
        std::vector<std::string> list;
        for (const Input& input : inputs()) {
            const std::string name = input.name.substr(2) + suffix;
            list.push_back(folder.empty() ? dir / input.name : dir / (folder + "/" + name));
        }
        return list;
    }

    TempDir dir{true};
};

// A report with the folders named after the thread count taken out, to compare it with another
// count's.
std::vector<FileLine> linesWithout(const pelvar::BatchReport& report,
                                   std::initializer_list<std::string> folders) {
    std::vector<FileLine> lines = fileLines(report);
    for (FileLine& line : lines) {
        for (std::string* path : {&line.path, &line.target}) {
            for (const std::string& folder : folders) {
                if (const std::size_t at = path->find("/" + folder + "/");
                    at != std::string::npos) {
                    path->replace(at + 1, folder.size(), "<" + folder.substr(0, 1) + ">");
                }
            }
        }
    }
    return lines;
}

// What each input comes to in each direction: the second input of one name finds the first's
// output (a check reads that output twice).
FileOutcome expectedOutcome(pelvar::BatchDirection direction, const std::string& name) {
    using enum pelvar::BatchDirection;
    if (name == "a/missing.txt") return FileOutcome::notFound;
    const bool second = name == "b/same name.txt";
    switch (direction) {
        case encrypt:
            return second ? FileOutcome::targetExists : FileOutcome::encrypted;
        case decrypt:
            return second ? FileOutcome::outputExists : FileOutcome::decryptedMatch;
        case check:
            break;
    }
    return FileOutcome::checkedMatch;
}

void expectOutcomes(const pelvar::BatchReport& report, pelvar::BatchDirection direction) {
    ASSERT_EQ(report.files.size(), inputs().size());
    for (std::size_t i = 0; i < inputs().size(); ++i) {
        EXPECT_EQ(report.files[i].outcome, expectedOutcome(direction, inputs()[i].name))
            << inputs()[i].name << ", direction " << static_cast<int>(direction);
    }
}

TEST_F(SideBySideBatch, EveryThreadCountGivesTheReportAndBytesOfOneAfterAnother) {
    using enum pelvar::BatchDirection;
    std::vector<FileLine> encryptedLines, checkedLines, decryptedLines;
    for (const unsigned threads : {1U, 2U, 5U, 16U}) {
        SCOPED_TRACE(testing::Message() << threads << " side by side");
        const std::string w = "w" + std::to_string(threads), d = "d" + std::to_string(threads);
        const pelvar::BatchOptions options{.sideBySide = threads};
        fs::create_directory(dir / w);
        fs::create_directory(dir / d);

        const pelvar::BatchReport encrypted =
            pelvar::encryptFiles({paths("", ""), Text(kPassword), dir / w}, options);
        expectOutcomes(encrypted, encrypt);
        const std::vector<std::string> outputs = paths(w, ".pelvar");
        const pelvar::BatchReport checked =
            pelvar::checkFiles({outputs, Text(kPassword), ""}, options);
        expectOutcomes(checked, check);
        const pelvar::BatchReport decrypted =
            pelvar::decryptFiles({outputs, Text(kPassword), dir / d}, options);
        expectOutcomes(decrypted, decrypt);

        // Paths, targets and reasons as one after another gave them.
        if (threads == 1) {
            encryptedLines = linesWithout(encrypted, {w});
            checkedLines = linesWithout(checked, {w});
            decryptedLines = linesWithout(decrypted, {w, d});
        }
        EXPECT_EQ(linesWithout(encrypted, {w}), encryptedLines);
        EXPECT_EQ(linesWithout(checked, {w}), checkedLines);
        EXPECT_EQ(linesWithout(decrypted, {w, d}), decryptedLines);
        for (const Input& input : inputs()) {
            if (expectedOutcome(decrypt, input.name) != FileOutcome::decryptedMatch) continue;
            EXPECT_TRUE(readFile(dir / (d + "/" + input.name.substr(2))) ==
                        readFile(dir / input.name))
                << input.name;
        }
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace files_test
