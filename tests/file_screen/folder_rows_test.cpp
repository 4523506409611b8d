// Whole folders on the file screen's list, through the screen's logic and the real cipher core:
// a folder's row and what it says, the question that counts its files, the batch over its tree
// (outputs at the same relative paths as brimsolet-cli -r writes them), a second run, a write
// directory inside the tree and a cancel half-way; counts and walks that stop once nobody needs
// them (the row taken off, the screen gone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pelvar/i18n.h>
#include "batch_progress.h"
#include "fake_toolkit.h"
#include "file_man.h"
#include "folder_rows.h"
#include "odd_names.h"
#include "sample_passwords.h"

namespace {

namespace fs = std::filesystem;
using sample_passwords::pw16;

// Content no two files share, of `size` bytes.
std::string contentOf(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// The regular files of the tree, by their paths below its folder "photos", with their sizes at
// block boundaries and around them; hidden ones, names in several scripts, one not UTF-8.
const std::map<std::string, std::string>& treeFiles() {
    static const std::map<std::string, std::string> files = {
        {".profile", contentOf(17, 1)},
        {".hidden/.secret", contentOf(16, 2)},
        {"2024/a.jpg", contentOf(4097, 3)},
        {"2024/summer/θάλασσα.png", contentOf(15, 4)},
        {"latin1-\xe9t\xe9.txt", contentOf(0, 5)},
        {"zz/deeper/deepest/last", contentOf(65537, 6)},
        {"папка/文書.txt", contentOf(65520, 7)},
        {"عربي.md", contentOf(1, 8)},
    };
    return files;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Every regular file below `root` (links not followed), by its path below it, with its content.
std::map<std::string, std::string> regularFiles(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            found[fs::relative(entry.path(), root).string()] = readAll(entry.path());
        }
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The report's lines of their own (not the reasons indented under them), up to the closing text.
std::vector<std::string> reportLines(const std::string& report) {
    std::vector<std::string> lines;
    for (const auto& line : linesOf(report)) {
        if (line.empty()) break;
        if (!line.starts_with("    ")) lines.push_back(line);
    }
    return lines;
}

struct FolderRows : testing::Test {
    fake::Toolkit kit;
    fs::path scratch;
    fs::path photos, enc, dec;
    FileCipher cipher = FileCipher::core();
    std::unique_ptr<FileManState> state;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brimsolet-folders-XXXXXX").string();
        scratch = mkdtemp(pattern.data());
        photos = scratch / "photos";
        enc = scratch / "enc";
        dec = scratch / "dec";
        for (const auto& [name, content] : treeFiles()) {
            fs::create_directories((photos / name).parent_path());
            std::ofstream(photos / name, std::ios::binary) << content;
        }
        fs::create_symlink("a.jpg", photos / "2024/link-to-file");
        fs::create_directory_symlink("2024", photos / "link-to-folder");
        fs::create_symlink("nowhere", photos / "dangling");
        ASSERT_EQ(::mkfifo((photos / "2024/fifo").c_str(), 0600), 0);
        fs::create_directory(photos / "empty");
        fs::create_directory(enc);
        fs::create_directory(dec);
        makeState();
    }
    void TearDown() override {
        state.reset();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    void makeState() {
        state = std::make_unique<FileManState>(kit.context, cipher);
        state->initState();
    }

    void chooseWriteDirectory(const fs::path& folder) {
        state->selectWriteDirectory();
        ASSERT_EQ(kit.folders.waiting.size(), 1u);
        auto chosen = std::move(kit.folders.waiting.back());
        kit.folders.waiting.clear();
        chosen(folder.string());
    }
    // Hands the folder over as a file manager does, and lets its count finish.
    void addFolder(const fs::path& folder) {
        state->acceptDroppedUris({odd_names::uriOf(folder.string())});
        kit.worker.runAll();
    }
    // Presses the action button: the folders are walked on the worker, then the question.
    std::string ask(bool encrypt) {
        if (state->encryptMode() != encrypt) state->changeMode();
        state->head.password.setText(pw16);
        state->head.check.setText(pw16);
        state->actionButtonPress();
        EXPECT_TRUE(state->busy()) << "the list stays as it is while the folders are walked";
        kit.worker.runAll();
        return kit.dialogs.topText();
    }
    // The whole batch: the question confirmed, the batch run, its report read and acknowledged.
    std::string runBatch(bool encrypt) {
        ask(encrypt);
        EXPECT_TRUE(kit.dialogs.press(encrypt ? "Encrypt" : "Decrypt"));
        kit.worker.runAll();
        const std::string report = kit.dialogs.topText();
        EXPECT_TRUE(kit.dialogs.press("OK"));
        return report;
    }
};

TEST_F(FolderRows, AFolderIsOneRowCountedOnTheWorkerAndToldLikeAFile) {
    kit.dialogs.announced.clear();
    state->acceptDroppedUris({odd_names::uriOf(photos.string())});
    EXPECT_EQ(state->selectedFiles(), std::vector<std::string>{photos.string()});
    EXPECT_TRUE(state->isFolderRow(photos.string()));
    // The name first; the count once the worker has walked the folder.
    EXPECT_EQ(state->selectionRowText(photos.string()), photos.string());
    EXPECT_EQ(kit.worker.pending.size(), 1u);
    const auto version = state->selectionVersion();
    kit.worker.runAll();
    EXPECT_GT(state->selectionVersion(), version);
    EXPECT_EQ(state->selectionRowText(photos.string()), photos.string() + " — 8 files, 135.2 kB");
    state->removeSelectedAt(0);
    EXPECT_FALSE(state->isFolderRow(photos.string()));
    EXPECT_EQ(kit.dialogs.announced,
              (std::vector<std::string>{"Added photos. 1 file on the list.",
                                        "Removed photos. No files on the list."}));
}

TEST_F(FolderRows, ACountThatArrivesAfterTheRowWentIsDropped) {
    addFolder(photos);
    state->acceptDroppedUris({odd_names::uriOf((scratch / "enc").string())});
    state->clearSelection();
    kit.worker.runAll();
    EXPECT_FALSE(state->isFolderRow((scratch / "enc").string()));
    EXPECT_TRUE(state->selectedFiles().empty());
}

TEST_F(FolderRows, TheTreeRoundTripsByteForByteAndEverySkipSaysWhy) {
    addFolder(photos);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    const std::string question = ask(true);
    EXPECT_TRUE(question.ends_with("\n\n8 files in all, with the files in the folders."))
        << question;
    ASSERT_TRUE(kit.dialogs.press("Encrypt"));
    kit.worker.runAll();
    const std::string report = kit.dialogs.topText();
    const std::string src = photos.string(), out = (enc / "photos").string();
    const std::string notUtf8 = "latin1-" + odd_names::replacement + "t" + odd_names::replacement;
    // Depth first, by name, as brimsolet-cli -r reports it.
    EXPECT_EQ(
        reportLines(report),
        (std::vector<std::string>{
            "Encrypted file based on input written to " + out + "/.hidden/.secret.pelvar",
            "Encrypted file based on input written to " + out + "/.profile.pelvar",
            "Encrypted file based on input written to " + out + "/2024/a.jpg.pelvar",
            "SKIPPED, a named pipe (FIFO) is not read: " + src + "/2024/fifo",
            "SKIPPED, a symbolic link is not followed: " + src + "/2024/link-to-file",
            "Encrypted file based on input written to " + out + "/2024/summer/θάλασσα.png.pelvar",
            "SKIPPED, a broken symbolic link is not followed: " + src + "/dangling",
            "Encrypted file based on input written to " + out + "/" + notUtf8 + ".txt.pelvar",
            "SKIPPED, a symbolic link is not followed: " + src + "/link-to-folder",
            "Encrypted file based on input written to " + out + "/zz/deeper/deepest/last.pelvar",
            "Encrypted file based on input written to " + out + "/папка/文書.txt.pelvar",
            "Encrypted file based on input written to " + out + "/عربي.md.pelvar",
        }))
        << report;
    EXPECT_TRUE(report.ends_with(FileManState::encryptClosing)) << report;
    ASSERT_TRUE(kit.dialogs.press("OK"));
    EXPECT_TRUE(state->selectedFiles().empty());
    // The empty folder and what was skipped have no output, as with brimsolet-cli -r.
    EXPECT_FALSE(fs::exists(enc / "photos/empty"));
    EXPECT_EQ(regularFiles(enc / "photos").size(), treeFiles().size());

    // The written folder, decrypted through the window: every file as it was.
    addFolder(enc / "photos");
    EXPECT_EQ(state->selectionRowText((enc / "photos").string()).find(" — 8 files, "),
              (enc / "photos").string().size());
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(dec));
    const std::string decrypted = runBatch(false);
    const auto lines = reportLines(decrypted);
    EXPECT_EQ(lines.size(), treeFiles().size()) << decrypted;
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with("Checksums match. File decrypted and written to " +
                                     (dec / "photos").string() + "/"))
            << line;
    }
    const std::map<std::string, std::string> expected(treeFiles().begin(), treeFiles().end());
    EXPECT_EQ(regularFiles(dec / "photos"), expected);
    // The decrypted tree is its owner's only.
    for (const auto& entry : fs::recursive_directory_iterator(dec)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path();
    }
}

// The overlay's "3 of 10" counts what the question counted: the files given alone and the regular
// files below the folders; a name skipped below a folder keeps the number of the file before it.
TEST_F(FolderRows, TheOverlayNumbersTheFilesAsTheQuestionCountedThem) {
    const fs::path alone = scratch / "alone.txt";
    std::ofstream(alone) << "alone";
    const folder_rows::ListPlan list =
        folder_rows::planList({alone.string(), photos.string(), (scratch / "missing.txt").string()},
                              {false, true, false}, enc.string());
    ASSERT_EQ(list.files(), treeFiles().size() + 2);
    // The tree's entries in the batch's order: .hidden/.secret, .profile, 2024/a.jpg, 2024/fifo,
    // 2024/link-to-file, 2024/summer/θάλασσα.png, dangling, latin1-été.txt, link-to-folder,
    // zz/deeper/deepest/last, папка/文書.txt, عربي.md.
    EXPECT_EQ(folder_rows::progressNumbers(list.plan),
              (std::vector<std::size_t>{0, 1, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7, 8, 9}));
    const toolkit::WaitProgress last =
        batch_progress::describe({9, list.files(), 1, 2, 2}, "missing.txt", std::nullopt);
    EXPECT_EQ(last.item, "10 of 10: missing.txt");
    // A folder that holds nothing to work on, given first: its skips show the first number.
    fs::create_directories(scratch / "links");
    fs::create_symlink(alone, scratch / "links/to-alone");
    const folder_rows::ListPlan links =
        folder_rows::planList({(scratch / "links").string(), alone.string()}, {true, false}, "");
    EXPECT_EQ(folder_rows::progressNumbers(links.plan), (std::vector<std::size_t>{0, 0}));
}

TEST_F(FolderRows, RunningAgainOverwritesNothingAndWritesNothingNew) {
    addFolder(photos);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    runBatch(true);
    std::map<std::string, std::pair<ino_t, std::string>> before;
    for (const auto& [name, content] : regularFiles(enc)) {
        struct stat st {};
        ::stat((enc / name).c_str(), &st);
        before[name] = {st.st_ino, content};
    }
    addFolder(photos);
    const std::string again = runBatch(true);
    std::size_t exists = 0;
    for (const auto& line : reportLines(again)) {
        EXPECT_FALSE(line.starts_with("Encrypted file")) << line;
        exists += line.starts_with("Target file exists in write directory, will not overwrite: ");
    }
    EXPECT_EQ(exists, treeFiles().size()) << again;
    std::map<std::string, std::pair<ino_t, std::string>> after;
    for (const auto& [name, content] : regularFiles(enc)) {
        struct stat st {};
        ::stat((enc / name).c_str(), &st);
        after[name] = {st.st_ino, content};
    }
    EXPECT_EQ(after, before);
}

TEST_F(FolderRows, AWriteDirectoryInsideTheTreeIsNotWalked) {
    const fs::path inside = photos / "2024/out";
    fs::create_directory(inside);
    addFolder(photos);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(inside));
    EXPECT_TRUE(ask(true).ends_with("\n\n8 files in all, with the files in the folders."));
    ASSERT_TRUE(kit.dialogs.press("Encrypt"));
    kit.worker.runAll();
    const auto lines = reportLines(kit.dialogs.topText());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "SKIPPED, the write directory is not walked into: " + inside.string()),
              lines.end());
    ASSERT_TRUE(kit.dialogs.press("OK"));
    EXPECT_FALSE(fs::exists(inside / "photos/2024/out"));
    EXPECT_EQ(regularFiles(inside / "photos").size(), treeFiles().size());
}

TEST_F(FolderRows, ACheckOfAWrittenFolderReadsEveryFileAndWritesNothing) {
    addFolder(photos);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    runBatch(true);
    addFolder(enc / "photos");
    state->changeMode();
    state->head.password.setText(pw16);
    state->checkButtonPress();
    kit.worker.runAll();  // the walk, then the check
    kit.worker.runAll();
    const auto lines = reportLines(kit.dialogs.topText());
    EXPECT_EQ(lines.size(), treeFiles().size()) << kit.dialogs.topText();
    for (const auto& line : lines) EXPECT_TRUE(line.starts_with("Checksums match.")) << line;
    ASSERT_TRUE(kit.dialogs.press("OK"));
    EXPECT_EQ(state->selectedFiles(), std::vector<std::string>{(enc / "photos").string()});
}

// A folder thousands deep and thousands wide: counted and walked by descriptors, one name at a
// time (its paths are longer than the system takes whole), one row on the list.
TEST_F(FolderRows, AFolderThousandsDeepAndWideIsCountedAndAskedAbout) {
    const fs::path tall = scratch / "tall";
    fs::create_directory(tall);
    for (int i = 0; i < 3000; ++i) std::ofstream(tall / ("wide-" + std::to_string(i)));
    int fd = ::open(tall.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    constexpr int depth = 2500;  // 5,000 bytes of path below it: more than PATH_MAX
    for (int level = 0; level < depth; ++level) {
        const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, "x", 1), 1);
        ::close(file);
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int below = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = below;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
    addFolder(tall);
    EXPECT_EQ(state->selectionRowText(tall.string()), tall.string() + " — 5500 files, 2.5 kB");
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    EXPECT_TRUE(ask(true).ends_with("\n\n5500 files in all, with the files in the folders."));
    ASSERT_TRUE(kit.dialogs.press("Cancel"));
    EXPECT_EQ(state->selectedFiles(), std::vector<std::string>{tall.string()});
    EXPECT_TRUE(fs::is_empty(enc));
    // Taken apart from the bottom: its paths are too long for the system to take whole.
    fd = ::open(tall.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<int> chain{fd};
    for (int level = 0; level < depth; ++level) {
        chain.push_back(::openat(chain.back(), "d", O_RDONLY | O_DIRECTORY));
    }
    for (int level = depth; level > 0; --level) {
        ::unlinkat(chain[level], "f", 0);
        ::close(chain[level]);
        ::unlinkat(chain[level - 1], "d", AT_REMOVEDIR);
    }
    ::close(fd);
}

// A cancel half-way through the tree: the files done are whole, the rest not begun, no
// temporary file is left, and the folder's row stays on the list with the files listed after it.
TEST_F(FolderRows, ACancelHalfWayLeavesFinishedOutputsOnlyAndKeepsTheRowsNotDone) {
    // Ahead of the tree's large file, one after another; the cancel comes while it is read.
    const std::string big = contentOf(8 << 20, 9);
    std::ofstream(photos / "2024/big.bin", std::ios::binary) << big;
    cipher.planned = [](pelvar::BatchDirection direction, pelvar::BatchArguments args,
                        const pelvar::BatchPlan& plan, pelvar::BatchControl& control) {
        std::atomic<bool> over{false};
        std::thread canceller([&] {
            while (!over && control.progress().file < 4) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            control.cancel();
        });
        auto result =
            Pelvar().plannedBatch(direction, args, plan, {.control = &control, .sideBySide = 1});
        over = true;
        canceller.join();
        return result;
    };
    makeState();
    state->acceptDrop((photos / ".profile").string());
    addFolder(photos);
    std::ofstream(scratch / "after.txt") << "after";
    state->acceptDrop((scratch / "after.txt").string());
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    const std::string report = runBatch(true);
    EXPECT_TRUE(report.ends_with(FileManState::encryptCancelledClosing)) << report;
    const auto lines = reportLines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Not processed, the batch was cancelled: " + scratch.string() + "/after.txt");
    // The file given alone was done; the folder and the file after it stay.
    EXPECT_EQ(state->selectedFiles(),
              (std::vector<std::string>{photos.string(), (scratch / "after.txt").string()}));
    EXPECT_TRUE(state->isFolderRow(photos.string()));
    // Whatever was written is whole: each output is the encryption of its input (its size says
    // so: the input's size plus the format's fixed overhead) and nothing else stands there.
    std::size_t written = 0;
    for (const auto& [name, content] : regularFiles(enc)) {
        EXPECT_TRUE(name.ends_with(".pelvar")) << name;
        ++written;
    }
    EXPECT_LT(written, treeFiles().size() + 2);
    EXPECT_FALSE(fs::exists(enc / "photos/2024/big.bin.pelvar"));

    // Running the list again finishes the rest and overwrites nothing done.
    cipher = FileCipher::core();
    const auto list = state->selectedFiles();
    makeState();
    for (const auto& path : list) addFolder(path);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    const std::string rest = runBatch(true);
    std::size_t exists = 0, encrypted = 0;
    for (const auto& line : reportLines(rest)) {
        exists += line.starts_with("Target file exists");
        encrypted += line.starts_with("Encrypted file");
    }
    EXPECT_EQ(exists + encrypted, treeFiles().size() + 2) << rest;
    EXPECT_EQ(exists, written - 1) << rest;  // less the file given alone, not on the list again
}

// The count is the whole walk's, taken as it goes: the regular files and their bytes, the links,
// the FIFO and the empty folder not counted; none once it is told to stop.
TEST_F(FolderRows, TheCountIsTheWholeWalksAndNoneOnceStopped) {
    const pelvar::FolderWalk walk = pelvar::walkFolder(photos.string());
    ASSERT_EQ(walk.error, 0);
    ASSERT_FALSE(walk.stopped);
    folder_rows::Summary whole;
    for (const pelvar::WalkEntry& entry : walk.entries) {
        if (entry.standing != pelvar::Standing::file) continue;
        ++whole.files;
        whole.bytes += entry.size;
    }
    std::uint64_t bytes = 0;
    for (const auto& [name, content] : treeFiles()) bytes += content.size();
    EXPECT_EQ(whole, (folder_rows::Summary{treeFiles().size(), bytes, 0}));
    EXPECT_EQ(folder_rows::count(photos.string()), whole);
    EXPECT_EQ(folder_rows::count(photos.string(), [] { return false; }), whole);
    EXPECT_EQ(folder_rows::count(photos.string(), [] { return true; }), std::nullopt);
    EXPECT_EQ(folder_rows::count((scratch / "missing").string()),
              (folder_rows::Summary{0, 0, ENOENT}));
}

// What happens to a folder's row while its count waits for the worker.
struct AbandonCase {
    const char* name;
    std::function<void(FileManState&)> act;  // none: the state itself goes
    bool abandoned;
};

void PrintTo(const AbandonCase& c, std::ostream* out) {
    *out << c.name;
}

struct RowCountAbandoned : FolderRows, testing::WithParamInterface<AbandonCase> {};

// A count nobody needs any more is told to stop, and its walk then counts nothing (it stops at
// once, however large the folder); a row still listed is counted whole.
TEST_P(RowCountAbandoned, TheCountStopsOnceTheRowOrTheScreenGoes) {
    const AbandonCase& c = GetParam();
    // The count the screen hands the worker, run as the core's, each stop and result kept.
    std::vector<pelvar::WalkStopped> stops;
    std::vector<std::optional<folder_rows::Summary>> counted;
    cipher.count = [&](const std::string& path, const pelvar::WalkStopped& stopped) {
        stops.push_back(stopped);
        counted.push_back(folder_rows::count(path, stopped));
        return counted.back();
    };
    makeState();
    state->acceptDroppedUris({odd_names::uriOf(photos.string())});
    ASSERT_EQ(kit.worker.pending.size(), 1u);
    if (c.act) {
        c.act(*state);
    } else {
        state.reset();
    }
    kit.worker.runAll();
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front()(), c.abandoned);
    folder_rows::Summary whole{treeFiles().size(), 0, 0};
    for (const auto& [name, content] : treeFiles()) whole.bytes += content.size();
    EXPECT_EQ(counted.front(), c.abandoned ? std::nullopt : std::optional(whole));
    // A row listed again is counted afresh, whole.
    if (stops.size() > 1) {
        EXPECT_FALSE(stops.back()());
        EXPECT_EQ(counted.back(), whole);
    }
    // The row says what it holds once counted whole; after a count abandoned, its name alone.
    if (state && state->isFolderRow(photos.string())) {
        const bool countedWhole = !c.abandoned || stops.size() > 1;
        EXPECT_EQ(state->selectionRowText(photos.string()),
                  photos.string() + (countedWhole ? " — 8 files, 135.2 kB" : ""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RowCountAbandoned,
    testing::Values(AbandonCase{"still_listed", [](FileManState&) {}, false},
                    AbandonCase{"row_removed", [](FileManState& s) { s.removeSelectedAt(0); },
                                true},
                    AbandonCase{"list_cleared", [](FileManState& s) { s.clearSelection(); }, true},
                    AbandonCase{"listed_again",
                                [](FileManState& s) {
                                    const std::string path = s.selectedFiles().front();
                                    s.removeSelectedAt(0);
                                    s.acceptDroppedUris({odd_names::uriOf(path)});
                                },
                                true},
                    AbandonCase{"screen_disposed", [](FileManState& s) { s.dispose(); }, true},
                    AbandonCase{"state_destroyed", {}, true}),
    [](const testing::TestParamInfo<AbandonCase>& info) { return std::string(info.param.name); });

// The screen goes while the list's folders are walked before the question: the walk stops, and
// no question is asked and no batch started on what it had found.
TEST_F(FolderRows, TheScreenGoingWhileTheFoldersAreWalkedStartsNoBatch) {
    addFolder(photos);
    ASSERT_NO_FATAL_FAILURE(chooseWriteDirectory(enc));
    state->head.password.setText(pw16);
    state->head.check.setText(pw16);
    state->actionButtonPress();
    ASSERT_TRUE(state->busy());
    ASSERT_EQ(kit.worker.pending.size(), 1u);
    state->dispose();
    kit.worker.runAll();
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(kit.dialogs.top(), nullptr) << kit.dialogs.topText();
    EXPECT_TRUE(kit.worker.pending.empty());
    EXPECT_TRUE(fs::is_empty(enc));
}

// A plan cancelled half-way holds no part of a tree: each row once, as listed, for the rows that
// come after the folder too.
TEST_F(FolderRows, AListPlannedUnderACancelHoldsEachRowOnceAsListed) {
    std::ofstream(scratch / "after.txt") << "after";
    const std::vector<std::string> rows = {(photos / ".profile").string(), photos.string(),
                                           (scratch / "after.txt").string()};
    pelvar::BatchControl control;
    control.cancel();
    const folder_rows::ListPlan cancelled =
        folder_rows::planList(rows, {false, true, false}, enc.string(), &control);
    EXPECT_TRUE(cancelled.plan.cancelled);
    EXPECT_EQ(cancelled.plan.paths(), rows);
    EXPECT_EQ(cancelled.rowOf, (std::vector<std::size_t>{0, 1, 2}));
    pelvar::BatchControl idle;
    const folder_rows::ListPlan whole =
        folder_rows::planList(rows, {false, true, false}, enc.string(), &idle);
    EXPECT_FALSE(whole.plan.cancelled);
    EXPECT_EQ(whole.files(), treeFiles().size() + 2);
}

// What a folder's row says, for the counts a folder can have.
struct RowCase {
    const char* what;
    std::string shown;
    std::optional<folder_rows::Summary> summary;
    std::string row;
};

struct RowTexts : testing::TestWithParam<RowCase> {};

TEST_P(RowTexts, NameFirstThenWhatItHolds) {
    const RowCase& c = GetParam();
    EXPECT_EQ(folder_rows::rowText(c.shown, c.summary), c.row) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, RowTexts,
    testing::Values(
        RowCase{"not counted yet", "/home/u/photos", std::nullopt, "/home/u/photos"},
        RowCase{"empty", "/x/empty", folder_rows::Summary{0, 0, 0}, "/x/empty — 0 files, 0 bytes"},
        RowCase{"one file of one byte", "/x/один", folder_rows::Summary{1, 1, 0},
                "/x/один — 1 file, 1 byte"},
        RowCase{"thousands, in the C locale's form", "/x/写真",
                folder_rows::Summary{1234, 2'100'000'000, 0}, "/x/写真 — 1234 files, 2.1 GB"},
        RowCase{"an escaped name", "/x/new\\nline", folder_rows::Summary{2, 999, 0},
                "/x/new\\nline — 2 files, 999 bytes"},
        RowCase{"unreadable", "/x/locked", folder_rows::Summary{0, 0, EACCES},
                "/x/locked — cannot be read"}),
    [](const testing::TestParamInfo<RowCase>& info) { return std::to_string(info.index); });

// Under a language: the row and the question's sentence are translated, the count and the size
// in the locale's form.
TEST(FolderRowsTranslated, InGermanTheRowAndTheCountAreTheLanguages) {
    const char* was = std::getenv("LC_ALL");
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    const auto restore = [&] {
        if (before) {
            ::setenv("LC_ALL", before->c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
        std::setlocale(LC_ALL, "C");
    };
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        restore();
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup.sh makes it)";
    }
    pelvar::i18n::setUp(BRIMSOLET_LOCALE_DIR);
    const std::string row =
        folder_rows::rowText("/x/Fotos", folder_rows::Summary{1234, 2'100'000'000, 0});
    const std::string one = folder_rows::filesInAll(1);
    restore();
    EXPECT_EQ(row, "/x/Fotos — 1.234 Dateien, 2,1 GB");
    EXPECT_EQ(one, "Insgesamt 1 Datei, die Dateien in den Ordnern mitgezählt.");
    // Back in C: the English again.
    EXPECT_EQ(folder_rows::filesInAll(2), "2 files in all, with the files in the folders.");
}

}  // namespace
