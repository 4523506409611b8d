// Folders walked for a batch: the order, what is skipped, and trees too deep for a path or for
// a stack of open folders, walked and round-tripped through the batches.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::Standing;
using pelvar::Text;

const Text kPassword = utf16("a password for the folder tests");

// The soft limit of open descriptors lowered for as long as this lives.
class FewDescriptors {
public:
    explicit FewDescriptors(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

private:
    rlimit saved_{};
};

// A chain of `depth` folders named "d" below `root`, longer as a path than PATH_MAX, made and
// removed one name at a time; each level holds a file "f" of its depth as content, the deepest
// one also "z".
class DeepTree {
public:
    DeepTree(const std::string& root, int depth) : root_(root), depth_(depth) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth; ++level) {
            EXPECT_EQ(::mkdirat(fd, "d", 0700), 0);
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = child;
            if (level % 500 == 499 || level == depth - 1) put(fd, "f", std::to_string(level));
        }
        put(fd, "z", "the deepest file");
        ::close(fd);
    }
    ~DeepTree() { removeChain(root_); }
    DeepTree(const DeepTree&) = delete;
    DeepTree& operator=(const DeepTree&) = delete;

    // The content of the file `name` at `depth` below `top` (empty when missing).
    static std::string read(const std::string& top, int depth, const char* name) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < depth && fd >= 0; ++level) {
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = child;
        }
        const int file = fd < 0 ? -1 : ::openat(fd, name, O_RDONLY);
        std::string content(4096, '\0');
        const ssize_t n = file < 0 ? 0 : ::read(file, content.data(), content.size());
        content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (file >= 0) ::close(file);
        if (fd >= 0) ::close(fd);
        return content;
    }

    // Removes a chain of "d" below `top`, and whatever files its folders hold, from the bottom.
    static void removeChain(const std::string& top) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        int depth = 0;
        for (int child; (child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++depth) {
            ::close(fd);
            fd = child;
        }
        for (; fd >= 0; --depth) {
            for (const char* name : {"f", "z", "f.pelvar", "z.pelvar"}) ::unlinkat(fd, name, 0);
            const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = parent;
            if (fd < 0 || depth == 0) break;
            ::unlinkat(fd, "d", AT_REMOVEDIR);
        }
        if (fd >= 0) ::close(fd);
    }

private:
    static void put(int fd, const char* name, const std::string& content) {
        const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_EQ(::write(file, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(file);
    }

    std::string root_;
    int depth_;
};

std::string repeated(std::string_view part, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += part;
    return all;
}

TEST(FolderWalk, ATreeThousandsDeepIsWalkedWithFewDescriptors) {
    constexpr int kDepth = 3000;
    const TempDir dir(true);
    fs::create_directory(dir / "top");
    const DeepTree tree(dir / "top", kDepth);
    pelvar::FolderWalk walk;
    {
        // Far fewer descriptors than folders on the way down.
        const FewDescriptors few(64);
        walk = pelvar::walkFolder(dir / "top");
    }
    ASSERT_EQ(walk.error, 0);
    ASSERT_EQ(walk.entries.size(), 7u);  // "f" every 500 levels (the bottom's among them), "z"
    const std::string deepest = repeated("d/", kDepth);
    // Depth first: "d" comes before "f" at each level, so the deepest files come first. (Compared
    // as truths: these paths are too long to be shown.)
    EXPECT_TRUE(walk.entries[0].relative == deepest + "f");
    EXPECT_TRUE(walk.entries[1].relative == deepest + "z");
    EXPECT_TRUE(walk.entries[2].relative == repeated("d/", 2500) + "f");
    EXPECT_TRUE(walk.entries[6].relative == repeated("d/", 500) + "f");
    for (const pelvar::WalkEntry& entry : walk.entries) {
        EXPECT_EQ(entry.standing, Standing::file);
        EXPECT_FALSE(entry.reason);
    }
}

TEST(FolderWalk, ADeepTreeRoundTripsThroughTheBatches) {
    constexpr int kDepth = 2100;
    const TempDir dir(true);
    for (const char* d : {"top", "enc", "dec"}) fs::create_directory(dir / d);
    const DeepTree tree(dir / "top", kDepth);
    pelvar::BatchArguments args{{dir / "top"}, Text(kPassword), dir / "enc", true};
    {
        const FewDescriptors few(64);
        const pelvar::BatchReport encrypted = pelvar::encryptFiles(args);
        ASSERT_EQ(encrypted.files.size(), 6u);  // "f" every 500 levels and at the bottom, "z"
        for (const pelvar::FileReport& file : encrypted.files) {
            EXPECT_EQ(file.outcome, FileOutcome::encrypted)
                << ::testing::PrintToString(file.reason);
        }
        const pelvar::BatchReport decrypted =
            pelvar::decryptFiles({{dir / "enc/top"}, Text(kPassword), dir / "dec", true});
        for (const pelvar::FileReport& file : decrypted.files) {
            EXPECT_EQ(file.outcome, FileOutcome::decryptedMatch)
                << ::testing::PrintToString(file.reason);
        }
    }
    EXPECT_EQ(DeepTree::read(dir / "dec/top", kDepth, "z"), "the deepest file");
    EXPECT_EQ(DeepTree::read(dir / "dec/top", kDepth, "f"), std::to_string(kDepth - 1));
    EXPECT_EQ(DeepTree::read(dir / "dec/top", 1500, "f"), "1499");
    DeepTree::removeChain(dir / "enc/top");
    DeepTree::removeChain(dir / "dec/top");
}

TEST(FolderWalk, AWideFolderIsWalkedWholeInByteOrder) {
    constexpr int kFiles = 5000;
    const TempDir dir(true);
    fs::create_directory(dir / "wide");
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
        // Names of several scripts and lengths, one not UTF-8, made in no sorted order.
        const std::string name = std::to_string((i * 7919) % kFiles) + (i % 3 == 0   ? "-фото"
                                                                        : i % 3 == 1 ? "-写真"
                                                                                     : "-\xff");
        writeFile(dir / ("wide/" + name), name);
        names.push_back(name);
    }
    const pelvar::FolderWalk walk = pelvar::walkFolder(dir / "wide");
    ASSERT_EQ(walk.error, 0);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    ASSERT_EQ(walk.entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(walk.entries[i].relative, names[i]) << i;
        EXPECT_EQ(walk.entries[i].size, names[i].size());
    }
}

// What stands below a folder, each skipped but the regular files, with its reason; the write
// directory is not walked into, nor a folder walked already.
TEST(FolderWalk, EachNameThatIsNoRegularFileIsSkippedWithItsReason) {
    const TempDir dir;
    fs::create_directories(dir / "tree/sub/inner");
    fs::create_directory(dir / "tree/out");
    fs::create_directory(dir / "tree/empty");
    writeFile(dir / "tree/sub/inner/file", "x");
    writeFile(dir / "tree/out/already.pelvar", "written before");
    fs::create_symlink("sub/inner/file", dir / "tree/a-link");
    fs::create_symlink("sub", dir / "tree/b-folder-link");
    fs::create_symlink("nowhere", dir / "tree/c-dangling");
    ASSERT_EQ(::mkfifo((dir / "tree/d-fifo").c_str(), 0600), 0);
    struct stat out;
    ASSERT_EQ(::stat((dir / "tree/out").c_str(), &out), 0);
    const pelvar::FileIdentity excluded[] = {{out.st_dev, out.st_ino}};
    const pelvar::FolderWalk walk = pelvar::walkFolder(dir / "tree", excluded);
    ASSERT_EQ(walk.error, 0);
    using pelvar::Reason;
    const std::vector<std::tuple<std::string, Standing, Reason>> expected = {
        {"a-link", Standing::link, Reason::notRegularInput(Standing::link)},
        {"b-folder-link", Standing::link, Reason::notRegularInput(Standing::link)},
        {"c-dangling", Standing::brokenLink, Reason::notRegularInput(Standing::brokenLink)},
        {"d-fifo", Standing::fifo, Reason::notRegularInput(Standing::fifo)},
        {"out", Standing::directory, Reason::writeDirectoryInTree()},
        {"sub/inner/file", Standing::file, Reason()},
    };
    ASSERT_EQ(walk.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(walk.entries[i].relative, std::get<0>(expected[i]));
        EXPECT_EQ(walk.entries[i].standing, std::get<1>(expected[i])) << i;
        EXPECT_EQ(walk.entries[i].reason, std::get<2>(expected[i])) << i;
    }
    // A folder that is no folder, or missing: the walk's error.
    EXPECT_EQ(pelvar::walkFolder(dir / "tree/sub/inner/file").error, ENOTDIR);
    EXPECT_EQ(pelvar::walkFolder(dir / "missing").error, ENOENT);
}

// A file swapped for another after the walk found it is not read: the batch reads only the very
// file the walk found, and a link put in a folder's place is not followed.
TEST(FolderWalk, ANameSwappedAfterTheWalkIsNotFollowed) {
    const TempDir dir;
    for (const char* d : {"tree/sub", "tree/two", "elsewhere", "enc"}) {
        fs::create_directories(dir / d);
    }
    writeFile(dir / "tree/sub/a.txt", "a");
    writeFile(dir / "tree/two/b.txt", "b");
    writeFile(dir / "tree/two/c.txt", "c");
    writeFile(dir / "elsewhere/a.txt", "not to be read");
    const pelvar::BatchArguments args{{dir / "tree"}, Text(kPassword), dir / "enc", true};
    const pelvar::BatchPlan plan = pelvar::planBatch(args);
    ASSERT_EQ(plan.files.size(), 3u);
    // After the walk: the folder sub replaced by a link to elsewhere, b.txt by another file.
    fs::rename(dir / "tree/sub", dir / "tree/old");
    fs::create_symlink(dir / "elsewhere", dir / "tree/sub");
    fs::rename(dir / "tree/two/b.txt", dir / "tree/b-before.txt");
    writeFile(dir / "tree/two/b.txt", "b again");
    const pelvar::BatchReport report =
        pelvar::runPlannedBatch(pelvar::BatchDirection::encrypt, args, plan);
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].outcome, FileOutcome::encryptFailed);
    EXPECT_EQ(report.files[0].reason, pelvar::Reason::system(ENOTDIR));
    EXPECT_EQ(report.files[1].outcome, FileOutcome::encryptFailed);
    EXPECT_EQ(report.files[1].reason, pelvar::Reason::changedWhileRead());
    EXPECT_EQ(report.files[2].outcome, FileOutcome::encrypted);
    EXPECT_FALSE(fs::exists(dir / "enc/tree/sub/a.txt.pelvar"));
    EXPECT_FALSE(fs::exists(dir / "enc/tree/two/b.txt.pelvar"));
}

}  // namespace
}  // namespace files_test
