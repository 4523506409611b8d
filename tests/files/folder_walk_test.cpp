// Folders walked for a batch: the order, what is skipped, trees too deep for a path or for a
// stack of open folders, walked and round-tripped through the batches, and walks stopped half-way
// (by their visitor, from another thread, by a batch's cancel while it is planned).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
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

// A tree as people have them: names in several scripts, one not UTF-8, hidden files, a link, a
// FIFO, an empty folder, sizes at block boundaries; its walk has 11 entries, 8 of them files.
void makeHomeTree(const std::string& root) {
    for (const char* folder : {"", "/.cache", "/2024/summer", "/empty", "/папка", "/写真"}) {
        fs::create_directories(root + folder);
    }
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {".profile", 15},
        {".cache/x", 16},
        {"2024/a.jpg", 4097},
        {"2024/summer/θάλασσα.png", 4095},
        {"latin1-\xe9t\xe9.txt", 0},
        {"папка/文書.txt", 65537},
        {"写真/b", 1},
        {"عربي.md", 17},
    };
    for (const auto& [name, size] : files) writeFile(root + "/" + name, std::string(size, 'x'));
    fs::create_symlink("2024/a.jpg", root + "/a-link");
    ASSERT_EQ(::mkfifo((root + "/2024/fifo").c_str(), 0600), 0);
    fs::create_symlink("nowhere", root + "/dangling");
}

// The relative paths of a walk's entries, in order.
std::vector<std::string> relativePaths(const std::vector<pelvar::WalkEntry>& entries) {
    std::vector<std::string> paths;
    for (const pelvar::WalkEntry& entry : entries) paths.push_back(entry.relative);
    return paths;
}

// How a walk is told to stop once it has handed out `after` entries.
enum class StopBy { visitor, stoppedFunction };

struct StopCase {
    const char* name;
    StopBy by;
    std::size_t after;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

struct WalkStoppedAfter : testing::TestWithParam<StopCase> {};

// Stopped after the first entries, or one before the last: it says so, and it has handed out
// exactly those first entries, in the whole walk's order.
TEST_P(WalkStoppedAfter, ItSaysSoAndVisitsNoMoreThanItWasLetTo) {
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(makeHomeTree(dir / "home"));
    const pelvar::FolderWalk whole = pelvar::walkFolder(dir / "home");
    ASSERT_EQ(whole.entries.size(), 11u);
    ASSERT_FALSE(whole.stopped);
    const StopCase& c = GetParam();
    std::vector<pelvar::WalkEntry> visited;
    const pelvar::WalkEnd end = pelvar::visitFolder(
        dir / "home",
        [&](pelvar::WalkEntry&& entry) {
            visited.push_back(std::move(entry));
            return c.by != StopBy::visitor || visited.size() < c.after;
        },
        {}, [&] { return c.by == StopBy::stoppedFunction && visited.size() >= c.after; });
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.error, 0);
    ASSERT_EQ(visited.size(), c.after);
    const std::vector<std::string> all = relativePaths(whole.entries);
    EXPECT_EQ(
        relativePaths(visited),
        std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.after)));
    // The walk that keeps its entries says the same.
    if (c.by == StopBy::stoppedFunction) {
        std::size_t asked = 0;
        const pelvar::FolderWalk part =
            pelvar::walkFolder(dir / "home", {}, [&] { return ++asked > c.after; });
        EXPECT_TRUE(part.stopped);
        EXPECT_EQ(part.error, 0);
        EXPECT_LE(part.entries.size(), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, WalkStoppedAfter,
    testing::Values(StopCase{"visitor_after_1", StopBy::visitor, 1},
                    StopCase{"visitor_after_4", StopBy::visitor, 4},
                    StopCase{"visitor_at_the_last", StopBy::visitor, 11},
                    StopCase{"stopped_before_any", StopBy::stoppedFunction, 0},
                    StopCase{"stopped_after_3", StopBy::stoppedFunction, 3},
                    StopCase{"stopped_one_before_the_last", StopBy::stoppedFunction, 10}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Nothing stops a walk whose visitor always goes on and whose `stopped` never says so: it is the
// whole walk, not marked stopped.
TEST(FolderWalk, AWalkNeverToldToStopIsTheWholeWalk) {
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(makeHomeTree(dir / "home"));
    std::vector<std::string> visited;
    std::size_t asked = 0;
    const pelvar::WalkEnd end = pelvar::visitFolder(
        dir / "home",
        [&](pelvar::WalkEntry&& entry) {
            visited.push_back(entry.relative);
            return true;
        },
        {},
        [&] {
            ++asked;
            return false;
        });
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(visited, relativePaths(pelvar::walkFolder(dir / "home").entries));
    EXPECT_GE(asked, visited.size());
    const pelvar::WalkEnd missing =
        pelvar::visitFolder(dir / "missing", [](pelvar::WalkEntry&&) { return true; });
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.stopped);
}

// A wide tree: `folders` folders of `files` files each, and as many files beside them.
void makeWideTree(const std::string& root, int folders, int files) {
    fs::create_directory(root);
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/folder-" + std::to_string(f);
        fs::create_directory(folder);
        for (int i = 0; i < files; ++i) writeFile(folder + "/фото-" + std::to_string(i), "");
    }
    for (int i = 0; i < folders * files; ++i) writeFile(root + "/file-" + std::to_string(i), "");
}

// Where another thread's stop falls: while an entry is handed out, or while the first folder's
// names are read (before any entry).
enum class StopWhile { visiting, readingNames };

void PrintTo(StopWhile point, std::ostream* out) {
    *out << (point == StopWhile::visiting ? "visiting" : "reading_names");
}

struct StopFromAnotherThread : testing::TestWithParam<StopWhile> {};

// The walk waits at the chosen point until the other thread has asked it to stop, then goes on:
// it stops at its next look, far from the end of a wide tree.
TEST_P(StopFromAnotherThread, EndsAWideWalkAtOnce) {
    constexpr int kFolders = 20, kFiles = 100;  // 4,000 files
    const TempDir dir(true);
    makeWideTree(dir / "wide", kFolders, kFiles);
    std::atomic<bool> stop{false}, reached{false};
    std::thread stopper([&] {
        while (!reached.load()) std::this_thread::yield();
        stop.store(true);
    });
    // Here the walk lets the other thread in, and waits for its stop.
    const auto handOver = [&] {
        if (reached.exchange(true)) return;
        while (!stop.load()) std::this_thread::yield();
    };
    std::size_t visited = 0, asked = 0;
    const pelvar::WalkEnd end = pelvar::visitFolder(
        dir / "wide",
        [&](pelvar::WalkEntry&&) {
            if (GetParam() == StopWhile::visiting) handOver();
            ++visited;
            return true;
        },
        {},
        [&] {
            // The first folder read is the wide one itself: its names are read one by one.
            if (GetParam() == StopWhile::readingNames && ++asked == 100) handOver();
            return stop.load();
        });
    reached.store(true);  // in case the walk never got there
    stopper.join();
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(visited, GetParam() == StopWhile::visiting ? 1u : 0u);
    EXPECT_LT(visited, static_cast<std::size_t>(2 * kFolders * kFiles));
}

INSTANTIATE_TEST_SUITE_P(Points, StopFromAnotherThread,
                         testing::Values(StopWhile::visiting, StopWhile::readingNames),
                         [](const testing::TestParamInfo<StopWhile>& info) {
                             return testing::PrintToString(info.param);
                         });

// A batch cancelled while its folders are walked never starts on a part of a tree: the plan is
// either whole (the cancel came after the walk) or a cancelled one naming the paths given, and
// its batch writes nothing.
TEST(FolderWalk, ABatchCancelledWhileItsFoldersAreWalkedStartsOnNoPartOfATree) {
    constexpr int kFolders = 20, kFiles = 100;
    const TempDir dir(true);
    makeWideTree(dir / "wide", kFolders, kFiles);
    writeFile(dir / "alone.txt", "alone");
    fs::create_directory(dir / "enc");
    const pelvar::BatchArguments args{
        {dir / "alone.txt", dir / "wide"}, Text(kPassword), dir / "enc", true};
    const std::size_t whole = 1 + kFolders * kFiles * 2;
    // Cancelled before the walk, then from another thread at a few points during it.
    for (const int delayUs : {-1, 0, 100, 1000, 5000}) {
        SCOPED_TRACE(delayUs);
        pelvar::BatchControl control;
        if (delayUs < 0) control.cancel();
        std::thread canceller([&] {
            if (delayUs < 0) return;
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            control.cancel();
        });
        const pelvar::BatchPlan plan = pelvar::planBatch(args, &control);
        canceller.join();
        if (plan.cancelled) {
            EXPECT_EQ(plan.paths(), args.paths);
        } else {
            EXPECT_EQ(plan.files.size(), whole);
        }
        if (delayUs < 0) {
            EXPECT_TRUE(plan.cancelled);
        }
        // The batch on it processes nothing, cancelled either way.
        const pelvar::BatchReport report = pelvar::runPlannedBatch(
            pelvar::BatchDirection::encrypt, args, plan, {.control = &control});
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.files.size(), plan.files.size());
        for (const pelvar::FileReport& file : report.files) {
            EXPECT_EQ(file.outcome, FileOutcome::cancelled) << file.path;
        }
        EXPECT_TRUE(entries(dir / "enc").empty());
    }
}

// A cancelled plan is never run, whatever the control says: its batch opens nothing and names
// each path given as not processed; encryptFiles under a cancelled control ends the same way.
TEST(FolderWalk, ACancelledPlanIsNeverRun) {
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(makeHomeTree(dir / "home"));
    writeFile(dir / "alone.txt", "alone");
    const pelvar::BatchArguments args{
        {dir / "home", dir / "alone.txt"}, Text(kPassword), dir / "enc", true};
    pelvar::BatchControl cancelled;
    cancelled.cancel();
    const pelvar::BatchPlan plan = pelvar::planBatch(args, &cancelled);
    ASSERT_TRUE(plan.cancelled);
    EXPECT_EQ(plan.paths(), args.paths);
    // Run without a control: still nothing is done, not even the write directory made.
    const pelvar::BatchReport report =
        pelvar::runPlannedBatch(pelvar::BatchDirection::encrypt, args, plan);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.writeDirectoryError, 0);
    EXPECT_EQ(fileLines(report),
              (std::vector<FileLine>{{FileOutcome::cancelled, dir / "home", ""},
                                     {FileOutcome::cancelled, dir / "alone.txt", ""}}));
    EXPECT_FALSE(fs::exists(dir / "enc"));
    pelvar::BatchControl control;
    control.cancel();
    const pelvar::BatchReport encrypted = pelvar::encryptFiles(args, {.control = &control});
    EXPECT_EQ(fileLines(encrypted), fileLines(report));
    const pelvar::BatchControl::Progress progress = control.progress();
    EXPECT_TRUE(progress.finished);
    EXPECT_TRUE(progress.cancelled);
    EXPECT_EQ(progress.files, 2u);
    // A plan the cancel did not reach is whole, as without a control.
    pelvar::BatchControl idle;
    EXPECT_EQ(pelvar::planBatch(args, &idle).paths(), pelvar::planBatch(args).paths());
}

}  // namespace
}  // namespace files_test
