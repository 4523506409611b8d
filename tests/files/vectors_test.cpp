// Every known-answer vector, as the bytes of a file, through the decryption batch.
#include <gtest/gtest.h>

#include "support.h"
#include "vectors.h"

namespace files_test {
namespace {

using test_vectors::loadVectors;
using test_vectors::VectorRow;

class VectorFileTest : public ::testing::TestWithParam<VectorRow> {};

TEST_P(VectorFileTest, DecryptsAsTheVectorSays) {
    const VectorRow& row = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    const std::string input = dir / (row.name + ".pelvar");
    const std::string target = dir / ("out/" + row.name);
    writeFile(input, row.input);

    const std::string report = Pelvar().decryptFiles({{input}, utf16(row.password), dir / "out"});

    std::string expected;
    if (row.fileOutcome == "len") {
        expected = "Nothing done, error code 000";
    } else if (row.fileOutcome == "match") {
        expected = "Checksums match. File decrypted and written to " + target + "\n";
    } else if (row.fileOutcome == "mismatch") {
        expected =
            "Checksums do not match, there may be a problem. File decrypted and written to " +
            target + "\n";
    } else if (row.fileOutcome == "code4") {
        expected = "No can do, error decrypting (code 4) " + target + "\n";
    } else {
        expected = "File does not fit with system (code " + row.fileOutcome.substr(4) +
                   "), File: '" + input + "'.\n";
    }
    EXPECT_EQ(report, expected);
    if (row.fileOutcome == "match" || row.fileOutcome == "mismatch") {
        EXPECT_EQ(readFile(target), row.content);
    } else {
        EXPECT_TRUE(entries(dir / "out").empty());
    }
    EXPECT_EQ(readFile(input), row.input);
}

INSTANTIATE_TEST_SUITE_P(Vectors, VectorFileTest, ::testing::ValuesIn(loadVectors()),
                         test_vectors::testName);

TEST(VectorFileTest, AllRowsAreThere) {
    EXPECT_EQ(loadVectors().size(), 36u);
}

}  // namespace
}  // namespace files_test
