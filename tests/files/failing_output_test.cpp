// Writes that fail midway leave nothing under a target name: a file size limit and a write
// directory without write permission, each in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::Text;

// Runs the encryption and decryption batches in forked children, so that a lowered limit or
// given-up privileges end with the child and never reach the test process. The fixture first
// prepares plain and encrypted inputs without any restriction, so a decryption does not depend on
// what a restricted encryption produced. inChild then restricts the child, runs one batch there
// and carries its report back through a pipe as bytes, since a child's memory is not shared with
// its parent. Each test compares those lines with the expected ones and then looks at what the
// output folders hold.
constexpr pelvar::TextView kPassword = u"failing output password, long enough";

// A report's files through a pipe: each as its outcome (its place in everyFileOutcome) and two
// names, each field ended by NUL (which no path holds).
std::string serialized(const pelvar::BatchReport& report) {
    const std::vector<FileOutcome> every = everyFileOutcome();
    std::string bytes;
    for (const pelvar::FileReport& file : report.files) {
        // An outcome missing from the list gets the place one past its end, which at() in
        // deserialized rejects by throwing.
        const auto place = std::find(every.begin(), every.end(), file.outcome) - every.begin();
        // The NUL is added as a char; a "\0" literal would append nothing.
        bytes += std::to_string(place) + '\0' + file.path + '\0' + file.target + '\0';
    }
    return bytes;
}

std::vector<FileLine> deserialized(const std::string& bytes) {
    std::vector<std::string> fields;
    // Empty fields are kept: in "0", NUL, "a", NUL, NUL the third search starts and ends at 4,
    // giving an empty target. Bytes after the last NUL are dropped.
    for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
        fields.push_back(bytes.substr(at, end - at));
    }
    std::vector<FileLine> files;
    // Written as k + 2 rather than size() - 2, which would wrap around for an empty report.
    for (std::size_t k = 0; k + 2 < fields.size(); k += 3) {
        files.push_back(
            {everyFileOutcome().at(std::stoul(fields[k])), fields[k + 1], fields[k + 2]});
    }
    return files;
}

// Runs `batch` in a child process after `restrict` and returns the files of its report; a child
// that failed gives a single line of outcome `notStarted` that says so.
std::vector<FileLine> inChild(const std::function<void()>& restrict,
                              const std::function<pelvar::BatchReport()>& batch) {
    const auto failed = [](const char* why) {
        return std::vector<FileLine>{{pelvar::FileOutcome::notStarted, why, ""}};
    };
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return failed("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        restrict();
        const std::string report = serialized(batch());
        // The file size limit does not apply to a pipe, so the report gets through under it. A
        // short write becomes exit status 1, and _exit keeps the child from running on into the
        // parent's test code.
        const ssize_t n = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // Reads to the end before waiting: a child blocked on a full pipe would never exit. The end
    // comes only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Also catches a child killed by a signal, which has no exit status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("child failed");
    return deserialized(report);
}

class FailingOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Mode 0755, so that a child that has become another user can still reach the inputs.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        for (const char* d : {"in", "enc", "dec"}) fs::create_directory(dir / d);
        writeFile(dir / "in/small.txt", "small");
        // 3,145,728 bytes, over the 1,048,576 of the size limit test, while small.txt stays under
        // it: one batch shows both results.
        writeFile(dir / "in/big.bin", std::string(3 << 20, 'b'));
        // Encrypted beforehand, with no limit.
        ASSERT_EQ(fileLines(pelvar::encryptFiles(
                      {{dir / "in/small.txt", dir / "in/big.bin"}, Text(kPassword), dir / "in"})),
                  (std::vector<FileLine>{
                      {FileOutcome::encrypted, dir / "in/small.txt", dir / "in/small.txt.pelvar"},
                      {FileOutcome::encrypted, dir / "in/big.bin", dir / "in/big.bin.pelvar"}}));
    }

    pelvar::BatchReport encrypt() {
        return pelvar::encryptFiles(
            {{dir / "in/small.txt", dir / "in/big.bin"}, Text(kPassword), dir / "enc"});
    }
    pelvar::BatchReport decrypt() {
        return pelvar::decryptFiles({{dir / "in/small.txt.pelvar", dir / "in/big.bin.pelvar"},
                                     Text(kPassword),
                                     dir / "dec"});
    }

    // The files of the batches above with these outcomes, in list order.
    std::vector<FileLine> encryption(FileOutcome small, FileOutcome big) {
        // The target is expected for failures too; only the folder listing tells whether it
        // exists.
        return {{small, dir / "in/small.txt", dir / "enc/small.txt.pelvar"},
                {big, dir / "in/big.bin", dir / "enc/big.bin.pelvar"}};
    }
    std::vector<FileLine> decryption(FileOutcome small, FileOutcome big) {
        return {{small, dir / "in/small.txt.pelvar", dir / "dec/small.txt"},
                {big, dir / "in/big.bin.pelvar", dir / "dec/big.bin"}};
    }

    TempDir dir;
};

TEST_F(FailingOutput, FileSizeLimitLeavesNothingOfTheFilesThatHitIt) {
    const auto limit = [] {
        // By default this signal kills the process; ignored, it lets the write fail with an error
        // that the batch can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &size);
    };
    EXPECT_EQ(inChild(limit, [&] { return encrypt(); }),
              encryption(FileOutcome::encrypted, FileOutcome::encryptFailed));
    EXPECT_EQ(inChild(limit, [&] { return decrypt(); }),
              decryption(FileOutcome::decryptedMatch, FileOutcome::decryptFailed));
    EXPECT_EQ(entries(dir / "enc"), std::vector<std::string>{"small.txt.pelvar"});
    EXPECT_EQ(entries(dir / "dec"), std::vector<std::string>{"small.txt"});
}

TEST_F(FailingOutput, UnwritableDirectoryLeavesNothing) {
    // A file already there must survive the failed batch unchanged.
    writeFile(dir / "dec/standing", "before");
    for (const char* d : {"enc", "dec"}) {
        // Mode 0555: the folder can be listed and entered, but no name can be created or removed
        // in it.
        fs::permissions(dir / d, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    // Permissions do not hold back the superuser: the child gives up its privileges first.
    const auto unprivileged = [] {
        // The group goes first, since without the superuser's user ID the process could no longer
        // change it. Status 2 reaches the test as "child failed".
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    };
    EXPECT_EQ(inChild(unprivileged, [&] { return encrypt(); }),
              encryption(FileOutcome::encryptFailed, FileOutcome::encryptFailed));
    EXPECT_EQ(inChild(unprivileged, [&] { return decrypt(); }),
              decryption(FileOutcome::decryptFailed, FileOutcome::decryptFailed));
    EXPECT_TRUE(entries(dir / "enc").empty());
    EXPECT_EQ(entries(dir / "dec"), std::vector<std::string>{"standing"});
    EXPECT_EQ(readFile(dir / "dec/standing"), "before");
}

}  // namespace
}  // namespace files_test
