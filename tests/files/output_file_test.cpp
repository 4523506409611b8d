// A new file gets its name only when complete, and never takes the place of anything.
#include "pelvar/output_file.h"

#include <gtest/gtest.h>

#include "support.h"

namespace files_test {
namespace {

using pelvar::OutputFile;

class OutputFileTest : public ::testing::TestWithParam<OutputFile::Method> {
protected:
    std::optional<OutputFile> start() { return OutputFile::create(dir / "target", GetParam()); }
    TempDir dir;
};

TEST_P(OutputFileTest, NameAppearsOnlyWhenPublished) {
    auto out = start();
    ASSERT_TRUE(out);
    // Enough to pass the point where writeback is started early.
    const std::string piece(5 << 20, 'p');
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(out->write(piece));
    ASSERT_TRUE(out->write(std::string_view("end")));
    EXPECT_FALSE(fs::exists(dir / "target"));
    if (GetParam() == OutputFile::Method::automatic) {
        EXPECT_TRUE(entries(dir.path()).empty());
    }
    ASSERT_TRUE(out->publish());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(fs::file_size(dir / "target"), 4 * piece.size() + 3);
    EXPECT_FALSE(out->write(std::string_view("more")));
    EXPECT_FALSE(out->publish());
}

TEST_P(OutputFileTest, UnpublishedLeavesNothing) {
    {
        auto out = start();
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(std::string_view("half")));
    }
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_P(OutputFileTest, NeverTakesThePlaceOfWhatStandsThere) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> planted = {
        {"file", [](const std::string& p) { writeFile(p, "theirs"); }},
        {"empty file", [](const std::string& p) { writeFile(p, ""); }},
        {"directory", [](const std::string& p) { fs::create_directory(p); }},
        {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const auto& [what, plant] : planted) {
        SCOPED_TRACE(what);
        auto out = start();
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(std::string_view("ours")));
        plant(dir / "target");
        EXPECT_FALSE(out->publish());
        out.reset();
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
        if (fs::is_regular_file(dir / "target")) {
            EXPECT_NE(readFile(dir / "target"), "ours");
        }
        fs::remove(dir / "target");
    }
}

TEST_P(OutputFileTest, RefusesPlacesItCannotUse) {
    EXPECT_FALSE(OutputFile::create(dir / "missing/target", GetParam()));
    EXPECT_FALSE(OutputFile::create(dir / "ends-in-slash/", GetParam()));
    EXPECT_FALSE(
        OutputFile::create(std::string(dir / "nul") + std::string(1, '\0') + "x", GetParam()));
    writeFile(dir / "file", "x");
    EXPECT_FALSE(OutputFile::create(dir / "file/target", GetParam()));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"file"});
}

INSTANTIATE_TEST_SUITE_P(Methods, OutputFileTest,
                         ::testing::Values(OutputFile::Method::automatic,
                                           OutputFile::Method::temporaryName),
                         [](const auto& info) {
                             return info.param == OutputFile::Method::automatic ? "Unnamed"
                                                                                : "TemporaryName";
                         });

}  // namespace
}  // namespace files_test
