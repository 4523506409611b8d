/*
 * Turns a tab-separated file into rows that parameterized tests can run on. loadVectors splits
 * each line, decodes the hex columns through fromHex and throws rather than return a partial or
 * empty set. PrintTo and testName are the hooks by which GoogleTest labels each row.
 */
#include "vectors.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace test_vectors {
namespace {

// Each pair of digits gives one byte: "4a6f" becomes "Jo".
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

}  // namespace

std::vector<VectorRow> loadVectors() {
    const char* path = VECTORS_DIR "/encrypted-text.tsv";
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read the vectors: ") + path);
    std::vector<VectorRow> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        // getline yields no field after a final tab: "a\tb\t" splits into two, and this adds the
        // third.
        if (line.ends_with('\t')) columns.emplace_back();  // an empty last column
        if (columns.size() != 7) throw std::runtime_error("vector row without 7 columns: " + line);
        rows.push_back({columns[0], fromHex(columns[1]), fromHex(columns[2]), fromHex(columns[3]),
                        std::stoul(columns[4]), columns[5], fromHex(columns[6])});
    }
    // An empty set would otherwise leave the tests with no cases to run.
    if (rows.empty()) throw std::runtime_error(std::string("no vectors in ") + path);
    return rows;
}

void PrintTo(const VectorRow& row, std::ostream* os) {
    *os << row.name;
}

std::string testName(const ::testing::TestParamInfo<VectorRow>& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // isalnum needs a non-negative value, and bytes of UTF-8 text can be negative as plain
        // char.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace test_vectors
