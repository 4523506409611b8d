#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pel_var.h"

// Helpers of the file batch tests: a scratch directory, whole-file reads and writes, encrypted
// texts built from the format's pieces.
namespace files_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with everything in it.
// `inMemory` puts it on /dev/shm where there is one: for tests that publish many files, whose
// every flush to a disk costs milliseconds.
class TempDir {
public:
    explicit TempDir(bool inMemory = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
// `size` bytes that look random, the same for the same seed: eight at a time from a 64-bit
// Mersenne Twister, since tests draw megabytes of them, under the sanitizers too.
std::string randomBytes(std::size_t size, std::uint32_t seed);
// Names in a directory, sorted, hidden ones included.
std::vector<std::string> entries(const std::string& directory);

// An encrypted text in the older form (no version tag, so the key is one SHA-256 and cheap to
// make), built directly from the format's pieces. `breakChecksum` stores a wrong checksum.
std::string olderFormText(pelvar::TextView password, pelvar::TextView mod, std::string_view content,
                          bool breakChecksum = false);

pelvar::Text utf16(std::string_view utf8);

// One file of a batch's report as the tests expect it: its outcome, its input path and its target
// (empty where the outcome came before there was one). The tests compare outcomes, not the
// report's wording, which tests/files/messages_test.cpp pins once.
struct FileLine {
    pelvar::FileOutcome outcome;
    std::string path;
    std::string target;
    bool operator==(const FileLine&) const = default;
};
// Shown with the report line the core makes of it.
void PrintTo(const FileLine& file, std::ostream* out);

// The files of a report in list order.
std::vector<FileLine> fileLines(const pelvar::BatchReport& report);

// Every outcome a file can have, in order: each kind, and the misfit once for each check of the
// head, in the order of the checks.
std::vector<pelvar::FileOutcome> everyFileOutcome();

}  // namespace files_test

namespace pelvar {
// Outcomes shown as their kind's number and, for a misfit, the number of the check that failed.
void PrintTo(const FileOutcome& outcome, std::ostream* out);
void PrintTo(const DecryptOutcome& outcome, std::ostream* out);
// Reasons shown as their kind's number and the core's words for them.
void PrintTo(const Reason& reason, std::ostream* out);
}  // namespace pelvar
