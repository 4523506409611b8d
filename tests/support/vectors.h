#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The known-answer vectors of the encrypted text format, read from VECTORS_DIR.
namespace test_vectors {

// One row of the vectors, every hex column decoded to its bytes (text columns hold UTF-8).
struct VectorRow {
    std::string name;
    std::string password;
    std::string input;
    std::string textResult;
    std::size_t resultCount = 0;
    std::string fileOutcome;  // code0..code4, match, mismatch, len
    std::string content;
};

// Every row of encrypted-text.tsv; throws on a row that does not have seven columns.
std::vector<VectorRow> loadVectors();

// Test names and failure messages show a row by its name.
void PrintTo(const VectorRow& row, std::ostream* os);

// A row's name as a test name: every character other than a letter or digit becomes '_'.
std::string testName(const ::testing::TestParamInfo<VectorRow>& info);

}  // namespace test_vectors
