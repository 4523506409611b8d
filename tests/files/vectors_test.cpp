// Every known-answer vector, as the bytes of a file, through the decryption batch.
#include <gtest/gtest.h>

#include <map>

#include <pelvar/file_batch.h>

#include "support.h"
#include "vectors.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::HeadCheck;
using test_vectors::loadVectors;
using test_vectors::VectorRow;

class VectorFileTest : public ::testing::TestWithParam<VectorRow> {};

TEST_P(VectorFileTest, DecryptsAsTheVectorSays) {
    const VectorRow& row = GetParam();
    TempDir dir;
    // The output folder is kept apart from the input, so listing it shows only what the batch
    // wrote.
    fs::create_directory(dir / "out");
    const std::string input = dir / (row.name + ".pelvar");
    // The expected target is the input's name without its ending: a row named "a" is read from
    // a.pelvar and written to out/a.
    const std::string target = dir / ("out/" + row.name);
    writeFile(input, row.input);

    const pelvar::BatchReport report =
        pelvar::decryptFiles({{input}, utf16(row.password), dir / "out"});

    EXPECT_EQ(report.direction, pelvar::BatchDirection::decrypt);
    // A password of the wrong length stops the batch as a whole, so no file gets a line in the
    // report.
    if (row.fileOutcome == "len") {
        EXPECT_EQ(report.whole, pelvar::BatchReport::Whole::passwordLength);
        EXPECT_TRUE(report.files.empty());
    } else {
        // The file column: match, mismatch, code4 or the check that failed, code0 to code3.
        const std::map<std::string, FileOutcome> outcomes = {
            {"match", FileOutcome::decryptedMatch},
            {"mismatch", FileOutcome::decryptedMismatch},
            {"code4", FileOutcome::decryptFailed},
            {"code0", FileOutcome(HeadCheck::length)},
            {"code1", FileOutcome(HeadCheck::modBlock)},
            {"code2", FileOutcome(HeadCheck::marker)},
            {"code3", FileOutcome(HeadCheck::ivLength)}};
        // An unknown word in the column stops the test here, before at() could throw.
        ASSERT_EQ(outcomes.count(row.fileOutcome), 1u) << row.fileOutcome;
        EXPECT_EQ(report.whole, pelvar::BatchReport::Whole::done);
        // The target is expected in the report for failures too, even though no file is written
        // there.
        EXPECT_EQ(fileLines(report),
                  (std::vector<FileLine>{{outcomes.at(row.fileOutcome), input, target}}));
    }
    if (row.fileOutcome == "match" || row.fileOutcome == "mismatch") {
        // A checksum mismatch still writes the decrypted content; the other failures leave the
        // output folder empty.
        EXPECT_EQ(readFile(target), row.content);
    } else {
        EXPECT_TRUE(entries(dir / "out").empty());
    }
    // Whatever the outcome, the input must keep its exact bytes.
    EXPECT_EQ(readFile(input), row.input);
}

INSTANTIATE_TEST_SUITE_P(Vectors, VectorFileTest, ::testing::ValuesIn(loadVectors()),
                         test_vectors::testName);

// Rows lost in loading would only mean fewer parameterized tests, with none failing, so the count
// is pinned and must change along with the vectors.
TEST(VectorFileTest, AllRowsAreThere) {
    EXPECT_EQ(loadVectors().size(), 36u);
}

}  // namespace
}  // namespace files_test
