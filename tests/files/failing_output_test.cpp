// Writes that fail midway leave nothing under a target name: a file size limit and a write
// directory without write permission, each in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support.h"

namespace files_test {
namespace {

using pelvar::Text;

constexpr pelvar::TextView kPassword = u"failing output password, long enough";

// Runs `batch` in a child process after `restrict` and returns what it returned.
std::string inChild(const std::function<void()>& restrict,
                    const std::function<std::string()>& batch) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        restrict();
        const std::string report = batch();
        const ssize_t n = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return report;
}

class FailingOutput : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        for (const char* d : {"in", "enc", "dec"}) fs::create_directory(dir / d);
        writeFile(dir / "in/small.txt", "small");
        writeFile(dir / "in/big.bin", std::string(3 << 20, 'b'));
        // Encrypted beforehand, with no limit.
        ASSERT_EQ(Pelvar().encryptFiles(
                      {{dir / "in/small.txt", dir / "in/big.bin"}, Text(kPassword), dir / "in"}),
                  "Encrypted file based on input written to " + (dir / "in/small.txt.pelvar\n") +
                      "Encrypted file based on input written to " + (dir / "in/big.bin.pelvar\n"));
    }

    std::string encrypt() {
        return Pelvar().encryptFiles(
            {{dir / "in/small.txt", dir / "in/big.bin"}, Text(kPassword), dir / "enc"});
    }
    std::string decrypt() {
        return Pelvar().decryptFiles({{dir / "in/small.txt.pelvar", dir / "in/big.bin.pelvar"},
                                      Text(kPassword),
                                      dir / "dec"});
    }

    TempDir dir;
};

TEST_F(FailingOutput, FileSizeLimitLeavesNothingOfTheFilesThatHitIt) {
    const auto limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &size);
    };
    EXPECT_EQ(inChild(limit, [&] { return encrypt(); }),
              "Encrypted file based on input written to " + (dir / "enc/small.txt.pelvar\n") +
                  "Error encrypting and writing " + (dir / "enc/big.bin.pelvar\n"));
    EXPECT_EQ(inChild(limit, [&] { return decrypt(); }),
              "Checksums match. File decrypted and written to " + (dir / "dec/small.txt\n") +
                  "No can do, error decrypting (code 4) " + (dir / "dec/big.bin\n"));
    EXPECT_EQ(entries(dir / "enc"), std::vector<std::string>{"small.txt.pelvar"});
    EXPECT_EQ(entries(dir / "dec"), std::vector<std::string>{"small.txt"});
}

TEST_F(FailingOutput, UnwritableDirectoryLeavesNothing) {
    writeFile(dir / "dec/standing", "before");
    for (const char* d : {"enc", "dec"}) {
        fs::permissions(dir / d, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    // Permissions do not hold back the superuser: the child gives up its privileges first.
    const auto unprivileged = [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    };
    EXPECT_EQ(inChild(unprivileged, [&] { return encrypt(); }),
              "Error encrypting and writing " + (dir / "enc/small.txt.pelvar\n") +
                  "Error encrypting and writing " + (dir / "enc/big.bin.pelvar\n"));
    EXPECT_EQ(inChild(unprivileged, [&] { return decrypt(); }),
              "No can do, error decrypting (code 4) " + (dir / "dec/small.txt\n") +
                  "No can do, error decrypting (code 4) " + (dir / "dec/big.bin\n"));
    EXPECT_TRUE(entries(dir / "enc").empty());
    EXPECT_EQ(entries(dir / "dec"), std::vector<std::string>{"standing"});
    EXPECT_EQ(readFile(dir / "dec/standing"), "before");
}

}  // namespace
}  // namespace files_test
