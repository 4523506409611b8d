/*
 * Drives the file screen's state object through a fake toolkit, with no window: the tests call its
 * operations, answer the choosers and dialogs it opens, and read back its lists, texts and flags.
 * Work confirmed in a dialog waits on the fake worker until a test runs it, so the time before,
 * during and after a batch can be examined separately. Clock and timers move only when a test
 * moves them. Most groups use a recording batch core with a fixed answer; the last group sends
 * real files through the real cipher core and compares the results on disk.
 */
#include "file_man.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pelvar/messages.h>
#include "fake_toolkit.h"
#include "odd_names.h"
#include "sample_passwords.h"
#include "temp_tree.h"

using pelvar::BatchArguments;

namespace {

using sample_passwords::emoji;
using sample_passwords::pw16;

const std::string failureMessage =
    "Navigating the file system has failed here - the app might not be working correctly, or it "
    "could be a permissions issue.";
const std::string lengthMessage = "Password minimum length is 16, maximum length is 100.";
const std::string mismatchMessage = "System requires the check to match the password to encrypt.";

// A batch core that records what it was handed and answers with a fixed report.
struct FakeBatch {
    struct Call {
        bool encrypt;
        std::vector<std::string> paths;
        // An owned copy, because the arguments the password is viewed through end with the call.
        std::u16string password;
        std::string writeDirectory;
        bool check;  // the check of encrypted files, which writes nothing
    };
    std::vector<Call> calls;
    std::string report = "line one\nline two\n";
    // The inputs the batch says a cancel left undone (positions in its list).
    std::vector<std::size_t> notProcessed;
    bool fail = false;
    // Whether each call found its batch cancelled when it ran.
    std::vector<bool> cancelled;

    // The returned functions hold a pointer to this object, so it must outlive the state that is
    // given them. They also read the report, the undone positions and the failure flag when they
    // run, which lets a test set those after the batch was started.
    FileCipher cipher() {
        auto record = [this](bool encrypt, bool check) {
            return [this, encrypt, check](BatchArguments args, pelvar::BatchControl& control) {
                // The call and the cancel flag are recorded before the failure is thrown, so a
                // test can still see what a failing batch was handed. The flag is read at run
                // time: a cancel pressed while the job was waiting shows up as true.
                calls.push_back({encrypt, args.paths, std::u16string(args.password.view()),
                                 args.writeDirectory, check});
                cancelled.push_back(control.cancelled());
                if (fail) throw std::runtime_error("worker lost");
                control.finish();
                return Pelvar::BatchResult{report, notProcessed};
            };
        };
        // The order is encrypt, decrypt, check. The check is recorded with the encrypt flag off,
        // so only its own flag tells it from a decryption.
        return {record(true, false), record(false, false), record(false, true)};
    }
};

// The order of the members matters: the state is built from the toolkit's context and the core's
// functions, so both stand before it. Members are destroyed in reverse, so the state goes first,
// while everything it points to still exists.
struct FileScreenTest : testing::Test {
    fake::Toolkit kit;
    FakeBatch core;
    TempTree tree;
    std::unique_ptr<FileManState> state =
        std::make_unique<FileManState>(kit.context, core.cipher());

    void SetUp() override { state->initState(); }

    // Chooses a folder in the browser pane through the (fake) folder chooser.
    void browseTo(const std::string& folder) {
        // Opening the chooser only leaves a waiting callback in the fake; nothing changes in the
        // state until the answer is given.
        state->selectAnotherFolder();
        answerFolder(folder);
    }
    void answerFolder(std::optional<std::string> folder) {
        // A failed ASSERT returns from this helper only and the calling test goes on. Expecting
        // exactly one waiting chooser also catches an operation that opened none, or one left
        // unanswered earlier.
        ASSERT_EQ(kit.folders.waiting.size(), 1u);
        // The callback is moved out and the waiting list emptied before the call, so a chooser
        // opened from inside the callback would stay on the list for the next answer instead of
        // being wiped.
        auto chosen = std::move(kit.folders.waiting.back());
        kit.folders.waiting.clear();
        chosen(std::move(folder));
    }
    void chooseWriteDirectory(const std::string& folder) {
        state->selectWriteDirectory();
        answerFolder(folder);
    }
    // The result refers into the state's own rows, so it is good only until the next listing.
    // Tests that need an entry after its directory changed take a copy. An unknown name throws,
    // which ends the test as failed instead of tapping a wrong row.
    const DirEntry& entry(const std::string& name) const {
        for (const auto& e : state->dirEntries()) {
            if (e.name() == name) return e;
        }
        throw std::runtime_error("no entry " + name);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& e : state->dirEntries()) all.emplace_back(e.name());
        return all;
    }
    void typePasswords(const std::string& password, const std::string& check) {
        state->head.password.setText(password);
        state->head.check.setText(check);
    }
    // Two files on the list, a write directory and matching passwords: ready for a batch.
    void prepareBatch() {
        state->acceptDrop("/in/one.txt");
        state->acceptDrop("/in/two.txt");
        chooseWriteDirectory("/out");
        // The password is typed with spaces around it and the repetition without, so the pair
        // matches only if both are trimmed first. Tests that look at the field afterwards expect
        // the spaces to be still there; those that look at what the batch received expect them
        // gone.
        typePasswords("  " + pw16 + " ", pw16);
    }
};

// ---- Browser pane ----

TEST_F(FileScreenTest, StartsAtTheRootWithoutHiddenEntries) {
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_EQ(state->currentDirText(), "Current directory or folder : /");
    EXPECT_FALSE(state->canGoUp());
    // Without this an empty listing would let the two checks below pass with nothing examined.
    ASSERT_FALSE(state->dirEntries().empty());
    for (const auto& e : state->dirEntries()) EXPECT_NE(e.name()[0], '.') << e.path;
    EXPECT_TRUE(std::is_sorted(
        state->dirEntries().begin(), state->dirEntries().end(),
        [](const DirEntry& a, const DirEntry& b) { return nameLess(a.name(), b.name()); }));
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

TEST_F(FileScreenTest, TheSwitchShowsAndHidesHiddenEntriesOfTheSameDirectory) {
    browseTo(tree.path());
    const std::vector<std::string> visible = {"B",        "C",      "a",    "b",      "c",
                                              "dangling", "locked", "pipe", "to_dir", "to_file"};
    EXPECT_EQ(names(), visible);
    state->setShowHidden(true);
    // Hidden names start with a dot, which sorts before every letter in the tree, so the full list
    // is the hidden names followed by the visible ones unchanged.
    std::vector<std::string> all = {".hdir", ".hidden"};
    all.insert(all.end(), visible.begin(), visible.end());
    EXPECT_EQ(names(), all);
    EXPECT_EQ(state->currentDir(), tree.path());
    state->setShowHidden(false);
    EXPECT_EQ(names(), visible);
}

TEST_F(FileScreenTest, TappingADirectoryEntersItAndTappingAFileOnlyCountsAsActivity) {
    browseTo(tree.path());
    for (const char* name : {"a", "pipe", "dangling", "to_file"}) {
        // Moving the clock for each name makes every tap's time distinct, so an equal activity
        // time can come only from this tap and not from the one before.
        kit.clock.now += 1000;
        // The version rises when rows are replaced. That it stays the same shows that tapping
        // something that is no directory does not even list the same directory again.
        const auto before = state->listingVersion();
        state->tapEntry(entry(name));
        EXPECT_EQ(state->currentDir(), tree.path()) << name;
        EXPECT_EQ(state->listingVersion(), before) << name;
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now) << name;
    }
    state->tapEntry(entry("to_dir"));  // a link to a directory is entered like one
    EXPECT_EQ(state->currentDir(), tree.path("to_dir"));
    EXPECT_EQ(names(), std::vector<std::string>{"inner"});
    // The path is built from the link's name, not from the directory it leads to, so going up
    // returns to where the user came from.
    EXPECT_EQ(state->dirEntries()[0].path, tree.path("to_dir/inner"));
}

TEST_F(FileScreenTest, GoingUpReachesTheRootWhereTheButtonHasNoAction) {
    browseTo(tree.path("b"));
    EXPECT_TRUE(state->canGoUp());
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), tree.path());
    EXPECT_EQ(names().front(), "B");

    browseTo("/usr");
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_FALSE(state->canGoUp());
    // At the root the operation must do nothing at all. Comparing the directory alone would not
    // show this, since listing the root again would also leave "/"; the unchanged version does.
    const auto version = state->listingVersion();
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_EQ(state->listingVersion(), version);
}

TEST_F(FileScreenTest, RefreshListsTheDirectoryAgain) {
    browseTo(tree.path("b"));
    // The rows are a snapshot: a file made on disk stays out of sight until the directory is
    // listed again.
    tree.write("b/new", "x");
    EXPECT_EQ(names(), std::vector<std::string>{"inner"});
    state->refreshFileList();
    EXPECT_EQ(names(), (std::vector<std::string>{"inner", "new"}));
}

TEST_F(FileScreenTest, ADirectoryThatCannotBeListedKeepsThePreviousRowsUnderTheNewPath) {
    browseTo(tree.path());
    const auto before = names();
    const std::string gone = tree.path("b");
    // Copied, because the row is used after the directory behind it has been removed, and must not
    // depend on the state's rows at that moment.
    const DirEntry vanished = entry("b");
    std::filesystem::remove_all(gone);
    // The current directory changes even though the listing fails, while the old rows stay. Path
    // and rows therefore belong to different directories until a later listing succeeds, and code
    // that uses a row must take the row's own path instead of joining its name to the current
    // directory.
    state->tapEntry(vanished);
    EXPECT_EQ(state->currentDir(), gone);
    EXPECT_EQ(state->currentDirText(), "Current directory or folder : " + gone);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(kit.dialogs.topText(), failureMessage);
    EXPECT_TRUE(kit.dialogs.top()->message.dismissible);
    kit.dialogs.press("OK");
    // The parent is still reachable although the folder itself no longer exists. Listing it
    // succeeds, which brings path and rows together again and opens no new message.
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), tree.path());
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

TEST_F(FileScreenTest, EnteringADirectoryWithoutReadPermissionShowsTheFailure) {
    browseTo(tree.path());
    const auto before = names();
    const DirEntry locked = entry("locked");
    const bool ran = runWithoutDacOverride([&] { state->tapEntry(locked); });
    if (!ran) GTEST_SKIP() << "cannot drop the capabilities that bypass permission bits";
    EXPECT_EQ(state->currentDir(), tree.path("locked"));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(kit.dialogs.topText(), failureMessage);
}

TEST_F(FileScreenTest, TheChoosersOpenInTheBrowsersFolderAndInTheHomeFolder) {
    // This first choice is itself recorded: its chooser opened while the browser stood at "/",
    // which is why the expected starts begin with the root and only then name "b". No start folder
    // at all stands for the home folder.
    browseTo(tree.path("b"));
    state->selectAnotherFolder();
    answerFolder(std::nullopt);
    state->selectWriteDirectory();
    answerFolder(std::nullopt);
    // The write directory's chooser opens in the home folder.
    EXPECT_EQ(kit.folders.starts,
              (std::vector<std::optional<std::string>>{"/", tree.path("b"), std::nullopt}));
    // Each says what it chooses.
    EXPECT_EQ(kit.folders.titles, (std::vector<std::string>{"Choose the folder to browse",
                                                            "Choose the folder to browse",
                                                            "Choose the folder to write to"}));
}

// A write directory chosen, as the user may find it on disk.
struct WriteFolderCase {
    const char* what;
    std::string relative;  // in the tree
    mode_t mode;           // given to it before it is chosen
    bool taken;
    // The empty default lets a row leave this out, and the test then expects the folder's own name
    // in the message.
    std::string shown = {};  // how the message names it, when not as it is
};

// Each folder is judged when it is chosen, not when a batch starts, so the user learns of the
// problem while the choice is still at hand. A refusal leaves the write directory unset and names
// the folder in the message.
TEST_F(FileScreenTest, AWriteDirectoryThatCannotTakeNewFilesIsRefusedAtOnceWithWhy) {
    // Making a file in a directory takes both write and search permission: 0555 lacks the first,
    // 0600 the second, 0000 both. The last row's name holds U+202E, which turns the display
    // direction around, and a line feed; the message must show them as the escapes \xe2\x80\xae
    // and \n.
    const std::vector<WriteFolderCase> cases = {
        {"writable", "w Отчёты 写真", 0700, true},
        {"read-only", "ro Отчёты", 0555, false},
        {"no permission at all", "none", 0000, false},
        {"writable but not enterable", "wx-less", 0600, false},
        {"read-only, its name turned around and on two lines", "ro invoice_\u202efdp\n.exe", 0555,
         false, "ro invoice_\\xe2\\x80\\xaefdp\\n.exe"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directory(tree.path(c.relative));
        // The mode is set separately because create_directory leaves it to the process's umask,
        // and the cases depend on exact bits.
        chmod(tree.path(c.relative).c_str(), c.mode);
    }
    bool ran = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing sets the write directory to an empty string, so a refused folder is seen as ""
        // and not as the folder taken by the case before.
        state->clearSelection();
        kit.dialogs.stack.clear();
        state->selectWriteDirectory();
        ASSERT_EQ(kit.folders.waiting.size(), 1u);
        auto chosen = std::move(kit.folders.waiting.back());
        kit.folders.waiting.clear();
        // The answer comes without the capabilities that let root write anywhere.
        ran = runWithoutDacOverride([&] { chosen(tree.path(c.relative)); });
        // Leaves the loop instead of skipping here, because a skip returns from the test and the
        // modes below would not be put back.
        if (!ran) break;
        if (c.taken) {
            EXPECT_EQ(state->writeDirectory(), tree.path(c.relative));
            EXPECT_TRUE(kit.dialogs.stack.empty());
        } else {
            EXPECT_EQ(state->writeDirectory(), "");
            EXPECT_EQ(kit.dialogs.topText(),
                      "This folder cannot be written to (it is read-only, or you have no "
                      "permission to create files in it), so it was not taken as the write "
                      "directory. Choose another folder:\n\n" +
                          tree.path(c.shown.empty() ? c.relative : c.shown));
        }
    }
    // Full access for the owner is restored so that the tree can be removed afterwards, also when
    // the loop ended early.
    for (const auto& c : cases) chmod(tree.path(c.relative).c_str(), 0700);
    if (!ran) GTEST_SKIP() << "cannot drop the capabilities that bypass permission bits";
}

TEST_F(FileScreenTest, CancellingTheFolderChooserChangesNothing) {
    browseTo(tree.path());
    const auto version = state->listingVersion();
    state->selectAnotherFolder();
    answerFolder(std::nullopt);
    EXPECT_EQ(state->currentDir(), tree.path());
    EXPECT_EQ(state->listingVersion(), version);
    state->selectWriteDirectory();
    answerFolder(std::nullopt);
    // Not chosen yet is an absent value, which differs from the empty string left by clearing; a
    // cancelled chooser must not turn one into the other.
    EXPECT_EQ(state->writeDirectory(), std::nullopt);
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

// ---- Handing files to the selection list ----

TEST_F(FileScreenTest, DoubleTapAddsFilesOnlyAndWarnsAboutANameAlreadyListed) {
    browseTo(tree.path());
    // A double tap adds regular files only. Directories, also through a link, and things that are
    // neither are passed over without a message, because the first tap has its own meaning for
    // them.
    for (const char* name : {"b", "to_dir", "pipe", "dangling"}) {
        state->doubleTapEntry(entry(name));
    }
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_TRUE(kit.dialogs.stack.empty());

    state->doubleTapEntry(entry("a"));
    // A link to a file goes on the list under the link's own path, not under the path it leads to.
    state->doubleTapEntry(entry("to_file"));
    EXPECT_EQ(state->selectedFiles(),
              (std::vector<std::string>{tree.path("a"), tree.path("to_file")}));

    // The same name from another directory is refused, compared case-sensitively.
    state->acceptDrop("/elsewhere/inner");
    browseTo(tree.path("b"));
    state->doubleTapEntry(entry("inner"));
    EXPECT_EQ(state->selectedFiles().size(), 3u);
    ASSERT_NE(kit.dialogs.top(), nullptr);
    EXPECT_EQ(kit.dialogs.top()->message.title, "Warning!");
    EXPECT_EQ(kit.dialogs.topText(), "File is already on list.");
    EXPECT_EQ(kit.dialogs.top()->labels(), std::vector<std::string>{"OK"});
    kit.clock.now += 1000;
    kit.dialogs.press("OK");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);

    // A click outside closes it too, without counting as activity.
    state->doubleTapEntry(entry("inner"));
    kit.clock.now += 1000;
    kit.dialogs.clickOutside();
    EXPECT_TRUE(kit.dialogs.stack.empty());
    // The expected time is that of the earlier "OK": neither the double tap that opened this
    // second warning nor the click that closed it has moved the activity time.
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now - 1000);

    state->acceptDrop("/elsewhere/INNER");
    EXPECT_EQ(state->selectedFiles().back(), "/elsewhere/INNER");
}

TEST_F(FileScreenTest, ADropWithANameAlreadyListedIsRefusedWithItsMessage) {
    state->acceptDrop("/x/report.pdf");
    state->acceptDrop("/y/report.pdf");
    EXPECT_EQ(state->selectedFiles(), std::vector<std::string>{"/x/report.pdf"});
    // A drop has its own wording and no title, unlike the "Warning!" that a double tap on a listed
    // name opens, so the two texts must not be merged.
    EXPECT_EQ(kit.dialogs.topText(), "File with same name already on list.");
    EXPECT_TRUE(kit.dialogs.top()->message.title.empty());
    EXPECT_TRUE(kit.dialogs.top()->message.dismissible);
}

TEST_F(FileScreenTest, TappingASelectedRowRemovesThatRowOnly) {
    for (const char* path : {"/a/1", "/a/2", "/a/3"}) state->acceptDrop(path);
    kit.clock.now += 1000;
    state->removeSelectedAt(1);
    EXPECT_EQ(state->selectedFiles(), (std::vector<std::string>{"/a/1", "/a/3"}));
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    // A position past the end is ignored, which covers a tap on a row that has gone from the list
    // in the meantime.
    state->removeSelectedAt(7);
    EXPECT_EQ(state->selectedFiles().size(), 2u);
}

// Which operations count as activity: each runs with the clock moved on.
TEST_F(FileScreenTest, OnlyTheMarkedOperationsCountAsActivity) {
    browseTo(tree.path());
    // Gives "remove" a row to take away. It is the only one, so the list is empty when "action"
    // follows, and that press ends in a message instead of starting a batch that would get in the
    // way of the later cases.
    state->acceptDrop("/z/listed");
    struct Case {
        const char* name;
        std::function<void()> run;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"refresh", [&] { state->refreshFileList(); }, true},
        {"go up", [&] { state->goUpOneLevel(); }, true},
        {"tap", [&] { state->tapEntry(entry("a")); }, true},
        {"drag start", [&] { state->dragStarted(); }, true},
        {"drag end", [&] { state->dragEnded(); }, true},
        {"change mode", [&] { state->changeMode(); }, true},
        {"remove", [&] { state->removeSelectedAt(0); }, true},
        {"action", [&] { state->actionButtonPress(); }, true},
        {"switch", [&] { state->setShowHidden(true); }, false},
        {"double tap", [&] { state->doubleTapEntry(entry("c")); }, false},
        {"drop", [&] { state->acceptDrop("/q/dropped"); }, false},
        {"uri drop", [&] { state->acceptDroppedUris({odd_names::uriOf(tree.path("c"))}); }, false},
    };
    for (const auto& c : cases) {
        // Browsing back comes before the time is noted: "go up" has left the tree, and the entries
        // "a" and "c" must be among the rows for the taps that follow.
        browseTo(tree.path());
        const auto before = process_values::lastActivity();
        kit.clock.now += 1000;
        c.run();
        // An operation that does not count must leave the old time as it was, even where it opens
        // a message: the URI drop brings "c", which the double tap has already listed, and is
        // refused without marking activity.
        EXPECT_EQ(process_values::lastActivity(), c.counts ? kit.clock.now : before) << c.name;
        // Several cases leave a message open, and the next one should start with none.
        kit.dialogs.stack.clear();
    }
}

TEST_F(FileScreenTest, WhileBusyRefreshFolderUpAndDoubleTapDoNothingButSwitchAndTapWork) {
    browseTo(tree.path("b"));
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    ASSERT_TRUE(state->busy());
    kit.dialogs.stack.clear();  // as if the overlay did not cover the screen
    const auto selected = state->selectedFiles();

    // Makes a refresh visible: if the busy screen listed again, "new" would appear among the
    // names.
    tree.write("b/new", "x");
    state->refreshFileList();
    state->goUpOneLevel();
    state->selectAnotherFolder();
    state->selectWriteDirectory();
    state->doubleTapEntry(entry("inner"));
    state->acceptDrop("/other/file");
    state->acceptDroppedUris({odd_names::uriOf(tree.path("a"))});
    state->changeMode();
    state->clearSelection();
    state->actionButtonPress();
    EXPECT_EQ(state->currentDir(), tree.path("b"));
    EXPECT_EQ(names(), std::vector<std::string>{"inner"});
    EXPECT_TRUE(kit.folders.waiting.empty());
    EXPECT_EQ(state->selectedFiles(), selected);
    EXPECT_EQ(state->writeDirectory(), "/out");
    EXPECT_TRUE(state->encryptMode());
    EXPECT_TRUE(kit.dialogs.stack.empty());
    // One job only: the second press of the action button while busy has queued nothing.
    EXPECT_EQ(kit.worker.pending.size(), 1u);

    // The switch lists the directory again even while a batch runs, which also proves that the
    // refresh above was refused and not just without effect.
    state->setShowHidden(true);  // lists again, so the new file shows
    EXPECT_EQ(names(), (std::vector<std::string>{"inner", "new"}));
    state->goUpOneLevel();
    state->tapEntry(entry("inner"));
    EXPECT_EQ(state->currentDir(), tree.path("b"));
    // The entry is built by hand because the tree's root is not a row of the folder shown. It
    // proves that directories can be entered by tapping during a batch, although going up is
    // refused.
    state->tapEntry(DirEntry{tree.path(), tree.path().size(), EntryKind::directory});
    EXPECT_EQ(state->currentDir(), tree.path());
    state->removeSelectedAt(0);
    EXPECT_EQ(state->selectedFiles().size(), 1u);
}

// ---- The checks before a batch ----

struct CheckCase {
    const char* name;
    std::vector<std::string> files;
    // Absent means never chosen. Empty means chosen and then cleared, which the state keeps as an
    // empty string; both must be refused with the same message.
    std::optional<std::string> writeDirectory;
    std::string password, check;
    bool encrypt;
    std::string message;  // empty: the checks pass and the confirmation opens
};

// The checks go from the files to the write directory, the password's length and, for encryption
// only, the repetition. Rows that break several of them at once fix this order: "all missing" must
// complain about the files, and "no write dir" about the directory although its passwords are
// empty too.
TEST_F(FileScreenTest, TheChecksRunInOrderAndTheFirstFailureIsShown) {
    const std::vector<std::string> two = {"/in/a", "/in/b"};
    const std::string p15 = std::string(15, 'p');
    // Lengths are those of the trimmed password in UTF-16 code units, with both ends of 16 to 100
    // allowed. So 15 letters inside four spaces are too short although 19 were typed, 8 emoji make
    // 16 and pass, and 51 make 102 and fail.
    const std::vector<CheckCase> cases = {
        {"all missing", {}, std::nullopt, "", "", true, "No files selected for action."},
        {"no files", {}, "/out", pw16, pw16, true, "No files selected for action."},
        {"no write dir", two, std::nullopt, "", "", true, "Please select a write Directory first."},
        {"write dir cleared", two, "", pw16, pw16, false, "Please select a write Directory first."},
        {"15 in spaces", two, "/out", "  " + p15 + "  ", "  " + p15 + "  ", true, lengthMessage},
        {"16", two, "/out", pw16, pw16, true, ""},
        {"100", two, "/out", std::string(100, 'p'), std::string(100, 'p'), true, ""},
        {"101", two, "/out", std::string(101, 'p'), std::string(101, 'p'), true, lengthMessage},
        {"101 decrypt", two, "/out", std::string(101, 'p'), "", false, lengthMessage},
        // Characters beyond the Basic Multilingual Plane count two code units each.
        {"8 emoji", two, "/out", emoji(8), "", false, ""},
        {"51 emoji", two, "/out", emoji(51), "", false, lengthMessage},
        {"check with spaces", two, "/out", pw16, "\t " + pw16 + " \n", true, ""},
        {"check differs", two, "/out", pw16, pw16 + "q", true, mismatchMessage},
        {"check case", two, "/out", pw16, "ABCDEFGHIJKLMNOP", true, mismatchMessage},
        {"check empty", two, "/out", pw16, "", true, mismatchMessage},
        {"decrypt ignores check", two, "/out", pw16, "", false, ""},
    };
    for (const auto& c : cases) {
        // Each case gets its own screen on the shared toolkit, so that no list, mode or directory
        // carries over from the case before.
        auto screen = std::make_unique<FileManState>(kit.context, core.cipher());
        screen->initState();
        if (!c.encrypt) screen->changeMode();
        for (const auto& file : c.files) screen->acceptDrop(file);
        if (c.writeDirectory) {
            screen->selectWriteDirectory();
            answerFolder(c.writeDirectory->empty() ? "/somewhere" : *c.writeDirectory);
            // There is no direct way to set an empty write directory, so a folder is chosen and
            // then cleared. Clearing empties the list as well, which is why the files are dropped
            // a second time.
            if (c.writeDirectory->empty()) {
                screen->clearSelection();
                for (const auto& file : c.files) screen->acceptDrop(file);
            }
        }
        screen->head.password.setText(c.password);
        screen->head.check.setText(c.check);
        screen->actionButtonPress();
        ASSERT_EQ(kit.dialogs.stack.size(), 1u) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(kit.dialogs.topText(), c.encrypt ? FileManState::encryptConfirmation
                                                       : FileManState::decryptConfirmation)
                << c.name;
        } else {
            EXPECT_EQ(kit.dialogs.topText(), c.message) << c.name;
            EXPECT_TRUE(kit.dialogs.top()->message.dismissible) << c.name;
        }
        // Nothing changed, nothing started.
        EXPECT_EQ(screen->selectedFiles(), c.files) << c.name;
        // The checks trim a copy: the field must still hold the text as typed, spaces included.
        EXPECT_EQ(screen->head.password.text(), c.password) << c.name;
        EXPECT_FALSE(screen->busy()) << c.name;
        kit.dialogs.stack.clear();
        // Stops the screen's inactivity timer before the screen is destroyed, so no timer of an
        // old case is left in the shared toolkit.
        screen->dispose();
    }
    // No case got further than the confirmation, so none may have handed work to the worker.
    EXPECT_TRUE(kit.worker.pending.empty());
}

// ---- The batch ----

struct ModeCase {
    bool encrypt;
    std::string confirmButton, confirmation, closing;
};

// The parameter comes in through the interface class, because the base fixture is a test class
// already and deriving from a second one would make the base ambiguous.
class BatchTest : public FileScreenTest, public testing::WithParamInterface<ModeCase> {};

// Follows one batch through its stages: confirming, running, reporting, and the list emptied by
// "OK". The state changes hands at set points, and the checks between them pin which step does
// what, so a step moved earlier or later fails here first.
TEST_P(BatchTest, RunsFromConfirmationToTheEmptiedList) {
    const auto& mode = GetParam();
    if (!mode.encrypt) state->changeMode();
    prepareBatch();
    state->actionButtonPress();

    // Confirming: a question only its buttons close.
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.topText(), mode.confirmation);
    EXPECT_EQ(kit.dialogs.top()->labels(),
              (std::vector<std::string>{"Cancel", mode.confirmButton}));
    // A click outside must not answer the question: it neither starts the batch nor drops it.
    kit.dialogs.clickOutside();
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_FALSE(state->busy());
    kit.dialogs.press(mode.confirmButton);

    // Running: busy, the overlay up, the passwords emptied while the worker has its copies.
    EXPECT_TRUE(state->busy());
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_EQ(kit.dialogs.topText(), "Please wait the file(s) is/are being encrypted / decrypted");
    EXPECT_TRUE(state->head.password.empty());
    EXPECT_TRUE(state->head.check.empty());
    ASSERT_EQ(kit.worker.pending.size(), 1u);
    // The job is waiting but has not run, so the overlay and the emptied fields seen above come
    // from the confirmation itself and not from the batch.
    EXPECT_TRUE(core.calls.empty());

    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0].encrypt, mode.encrypt);
    EXPECT_EQ(core.calls[0].paths, (std::vector<std::string>{"/in/one.txt", "/in/two.txt"}));
    // The password reaches the core trimmed, without the spaces typed around it, and intact
    // although the fields were emptied before the job ran.
    EXPECT_EQ(core.calls[0].password, u"abcdefghijklmnop");
    EXPECT_EQ(core.calls[0].writeDirectory, "/out");

    // Reporting: busy cleared, overlay gone, the report with the closing text, which only "OK"
    // dismisses; the list still shows the processed files.
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.topText(), "line one\nline two\n" + mode.closing);
    EXPECT_EQ(kit.dialogs.top()->labels(), std::vector<std::string>{"OK"});
    kit.dialogs.clickOutside();
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    // The list is emptied by acknowledging the report, not by the end of the batch, so the user
    // can still compare the report with the files.
    EXPECT_EQ(state->selectedFiles().size(), 2u);

    kit.dialogs.press("OK");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_TRUE(state->selectedFiles().empty());
    // The write directory and the mode outlive the batch, so a further one needs only new files
    // and passwords.
    EXPECT_EQ(state->writeDirectory(), "/out");
    EXPECT_EQ(state->encryptMode(), mode.encrypt);
}

// Both closing texts begin with two line feeds. As each report line ends in one of its own, the
// report and the closing text are set apart by blank lines. Only encryption adds the advice to try
// decrypting before the source is deleted.
INSTANTIATE_TEST_SUITE_P(
    Modes, BatchTest,
    testing::Values(
        ModeCase{true, "Encrypt",
                 "Are you sure, make encrypted files(s) based on the input file(s) in the write "
                 "directory / folder?\n\nThe input files will not be altered or deleted by this "
                 "process.",
                 "\n\nAlways check anything you encrypt will decrypt before deleting the source "
                 "material.\n\nSelected files list to encrypt / decrypt will be cleared.  No files "
                 "are deleted by this action."},
        ModeCase{false, "Decrypt",
                 "Are you sure, make decrypted files(s) based on the input file(s) in the write "
                 "directory / folder?\n\nThe input files will not be altered or deleted by this "
                 "process.",
                 "\n\nSelected files list to encrypt / decrypt will be cleared.  No files are "
                 "deleted by this action."}));

TEST_F(FileScreenTest, CancellingTheConfirmationChangesNothing) {
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Cancel");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_TRUE(kit.worker.pending.empty());
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(state->selectedFiles().size(), 2u);
    EXPECT_EQ(state->writeDirectory(), "/out");
    // The fields are emptied on confirmation only, so a cancelled question leaves the password
    // exactly as typed.
    EXPECT_EQ(state->head.password.text(), "  " + pw16 + " ");
    EXPECT_TRUE(state->encryptMode());
}

TEST_F(FileScreenTest, TheBatchGetsThePasswordAsTheFieldHoldsItWhenConfirmed) {
    prepareBatch();
    state->actionButtonPress();
    // This is 60 and a half minutes. The length check has already passed when the fields are
    // emptied, and it is not repeated on confirmation, so the batch is handed what the field holds
    // then: an empty password.
    kit.timers.advance(3'630'000);  // the inactivity clearing while the question stands
    EXPECT_TRUE(state->head.password.empty());
    kit.dialogs.press("Encrypt");
    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0].password, u"");
}

TEST_F(FileScreenTest, WithTheToggleOffThePasswordsStayAfterABatch) {
    process_values::setClearOnAction(false);
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    // Looked at right after the confirmation, the moment at which the fields would be empty with
    // the toggle on. They keep their text untrimmed.
    EXPECT_EQ(state->head.password.text(), "  " + pw16 + " ");
    EXPECT_EQ(state->head.check.text(), pw16);
}

TEST_F(FileScreenTest, AWorkerThatDeliversNoReportStillEndsTheBatchAndKeepsTheList) {
    // The core throws instead of returning, so no result ever comes back to the screen.
    core.fail = true;
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    kit.worker.runAll();
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    EXPECT_EQ(kit.dialogs.topText(), FileManState::batchLostMessage);
    kit.dialogs.press("OK");
    // Unlike after a report, "OK" leaves the list alone: without a result nothing tells which
    // files were done, so all of them stay available for another try.
    EXPECT_EQ(state->selectedFiles().size(), 2u);
}

TEST_F(FileScreenTest, AReportForAScreenThatWentAwayIsDropped) {
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    // The screen goes away while its job still waits on the worker. Disposing asks the batch to
    // stop, and the job later finds that flag set.
    state->dispose();
    state.reset();
    // Gives a progress timer left behind the chance to fire on the destroyed state; a timer that
    // survived disposal would show here.
    kit.timers.advance(1'000);
    kit.worker.runAll();  // must not touch the destroyed state
    EXPECT_EQ(core.calls.size(), 1u);
    // Nobody is left to report to: the batch was told to stop.
    EXPECT_EQ(core.cancelled, std::vector<bool>{true});
}

// ---- Following and stopping a batch ----

// A batch confirmed and running on the (fake) worker, the overlay up.
struct RunningBatch : FileScreenTest {
    std::shared_ptr<pelvar::BatchControl> control;

    // Failed ASSERTs leave only this helper, so a test that used it without a running batch would
    // meet a null control next.
    void start() {
        prepareBatch();
        state->actionButtonPress();
        ASSERT_TRUE(kit.dialogs.press("Encrypt"));
        ASSERT_TRUE(kit.dialogs.waitOnTop());
        // The control is shared between the screen and the batch. Holding it here lets a test play
        // the worker's part and report progress, and read the cancel flag after the screen has let
        // go of its own reference.
        control = state->batchControl();
        ASSERT_NE(control, nullptr);
    }
    // The timers' count while no batch runs: the head's inactivity timer only.
    int idleTimers = 0;
    void SetUp() override {
        FileScreenTest::SetUp();
        // Counted after the base set-up, because that is where the head's inactivity timer starts;
        // counted earlier, the number would be too low.
        idleTimers = kit.timers.running();
    }
};

TEST_F(RunningBatch, TheOverlayFollowsTheFileTheBytesAndLaterTheTimeLeftFromTheTimer) {
    // The names as the overlay shows them: any script, and bytes that are no text replaced.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"holiday.mov", "holiday.mov"},
        {"Отчёт.pdf", "Отчёт.pdf"},
        {"写真 \xF0\x9F\x98\x80.jpg", "写真 \xF0\x9F\x98\x80.jpg"},
        {"bad\xFF.bin", "bad\xEF\xBF\xBD.bin"},
    };
    for (const auto& [bytes, shown] : names) state->acceptDrop("/in/" + bytes);
    chooseWriteDirectory("/out");
    typePasswords(pw16, pw16);
    state->actionButtonPress();
    ASSERT_TRUE(kit.dialogs.press("Encrypt"));
    control = state->batchControl();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    // Before the batch has said anything the overlay shows a default progress, not an absent one,
    // so its layout already has its place.
    EXPECT_EQ(kit.dialogs.top()->wait.progress, toolkit::WaitProgress{});
    // Starting the batch adds exactly one timer, the one that polls the control. It must be gone
    // again when the batch has ended.
    EXPECT_EQ(kit.timers.running(), idleTimers + 1);

    // The worker's side: four files of 1000 bytes, read twice each.
    control->start(4, 8'000, 4'000);
    std::vector<double> fractions;
    // The second number given for a file is the batch's total work once that file is done: 2,000
    // for the first, 8,000 for the fourth. Each of the four steps adds 500, so the sixteen steps
    // end at exactly 8,000.
    for (std::size_t file = 0; file < names.size(); ++file) {
        control->beginFile(file, 2'000 * (file + 1));
        for (int step = 0; step < 4; ++step) {
            control->add(500);
            // One tick for each step, because the overlay reads the control only when the timer
            // fires; without the tick it would still show the step before.
            kit.timers.advance(FileManState::progressPeriodMs);
            const auto& shown = *kit.dialogs.top()->wait.progress;
            EXPECT_EQ(shown.item, std::to_string(file + 1) + " of 4: " + names[file].second);
            fractions.push_back(shown.fraction);
        }
        control->endFile();
    }
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.front(), 500.0 / 8'000);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // One update for each change, at most one for each tick.
    EXPECT_EQ(kit.dialogs.updates.size(), 16u);
    // Ten ticks in which nothing changed send no update, so an idle batch does not redraw the
    // overlay.
    kit.timers.advance(10 * FileManState::progressPeriodMs);
    EXPECT_EQ(kit.dialogs.updates.size(), 16u);

    // A batch done within two seconds never tells the time left.
    for (const auto& update : kit.dialogs.updates) EXPECT_EQ(update.timeLeft, "");
    // Amounts are told in the inputs' bytes although progress is counted in work: after four steps
    // 2,000 of 8,000 are done, a quarter, and a quarter of the 4,000 bytes is 1.0 kB.
    EXPECT_EQ(kit.dialogs.updates[3].amount, "1.0 kB of 4.0 kB");
    EXPECT_EQ(kit.dialogs.updates.back().amount, "4.0 kB of 4.0 kB");

    kit.worker.runAll();
    EXPECT_EQ(state->batchControl(), nullptr);
    EXPECT_EQ(kit.timers.running(), idleTimers);
    EXPECT_EQ(kit.dialogs.topText(),
              "line one\nline two\n" + std::string(FileManState::encryptClosing));
}

// The time left comes from the batch's work, which is not its bytes: encryption reads each input
// twice, so its work is twice the inputs' sizes. A time told from the bytes would say half of it.
TEST_F(RunningBatch, TheTimeLeftIsToldFromTheRateSoFarOnceTwoSecondsHavePassed) {
    struct Case {
        const char* what;
        std::uint64_t work, bytes;
    };
    const std::vector<Case> cases = {
        {"work equal to the bytes (decryption, a check)", 1'000, 1'000},
        {"work twice the bytes (encryption reads each input twice)", 2'000, 1'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state->clearSelection();
        start();
        // A quarter of the work, then a half, then the rest.
        const std::uint64_t quarter = c.work / 4;
        control->start(1, c.work, c.bytes);
        control->beginFile(0, c.work);
        control->add(quarter);
        // Still 100 ms short of the two seconds, so nothing is told yet although a quarter is
        // done.
        kit.timers.advance(1'900);
        EXPECT_EQ(kit.dialogs.top()->wait.progress->timeLeft, "");
        kit.timers.advance(100);  // a quarter in 2 s: 6 s for the rest
        // The remaining three quarters need 6 s at this rate, and the text says 10; the half left
        // after 2.1 s needs 2.1 s more, and the text says 5. Both are the next multiple of five.
        EXPECT_EQ(kit.dialogs.top()->wait.progress->timeLeft, "About 10 seconds left");
        control->add(quarter);
        kit.timers.advance(100);  // half in 2.1 s
        EXPECT_EQ(kit.dialogs.top()->wait.progress->timeLeft, "About 5 seconds left");
        // A stall takes the estimate away instead of letting it grow, so the overlay never
        // promises a time while nothing moves.
        kit.timers.advance(6'000);  // nothing more for 6 s: no pace to tell from
        EXPECT_EQ(kit.dialogs.top()->wait.progress->timeLeft, "");
        control->add(c.work - 2 * quarter);
        kit.timers.advance(100);  // all read: nothing left to estimate
        EXPECT_EQ(kit.dialogs.top()->wait.progress->timeLeft, "");
        control->endFile();
        kit.worker.runAll();
        ASSERT_EQ(state->batchControl(), nullptr);
        kit.dialogs.press("OK");
    }
}

TEST_F(RunningBatch, ACancelledBatchLeavesTheFilesItDidNotProcessOnTheList) {
    for (bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        // In the second round this also removes the two files kept by the first, whose names would
        // otherwise be refused as already listed.
        state->clearSelection();
        for (const char* name : {"/in/один.txt", "/in/二.txt", "/in/three.txt", "/in/four.txt"}) {
            state->acceptDrop(name);
        }
        chooseWriteDirectory("/out");
        typePasswords(pw16, pw16);
        if (state->encryptMode() != encrypt) state->changeMode();
        state->actionButtonPress();
        ASSERT_TRUE(kit.dialogs.press(encrypt ? "Encrypt" : "Decrypt"));
        // Pressed while the job still waits, so the fake core finds its batch cancelled when it
        // runs.
        ASSERT_TRUE(kit.dialogs.pressCancel());
        // The positions count from zero in the list handed over, so 1 and 3 are the second and the
        // fourth file. They can be set this late because the fake reads them when it runs.
        core.notProcessed = {1, 3};
        kit.worker.runAll();
        EXPECT_EQ(
            kit.dialogs.topText(),
            "line one\nline two\n" + std::string(encrypt ? FileManState::encryptCancelledClosing
                                                         : FileManState::decryptCancelledClosing));
        // The list stands as it was until the report is read.
        EXPECT_EQ(state->selectedFiles().size(), 4u);
        kit.dialogs.press("OK");
        EXPECT_EQ(state->selectedFiles(), (std::vector<std::string>{"/in/二.txt", "/in/four.txt"}));
        // The fake keeps its settings between batches, so the next one would otherwise report the
        // same files as undone.
        core.notProcessed.clear();
    }
    // What is kept goes through a batch again like any list.
    chooseWriteDirectory("/out");
    typePasswords(pw16, pw16);
    state->actionButtonPress();
    // The loop ended in decrypt mode and the mode outlives a batch, hence this button.
    ASSERT_TRUE(kit.dialogs.press("Decrypt"));
    kit.worker.runAll();
    EXPECT_EQ(core.calls.back().paths, (std::vector<std::string>{"/in/二.txt", "/in/four.txt"}));
    kit.dialogs.press("OK");
    EXPECT_TRUE(state->selectedFiles().empty());
}

TEST_F(RunningBatch, CancelOnTheOverlayStopsTheBatchWhichThenReports) {
    start();
    // Moves the time so that the activity seen next can come only from the cancel.
    kit.clock.now += 7'000;
    ASSERT_TRUE(kit.dialogs.pressCancel());
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    EXPECT_TRUE(control->cancelled());
    // The overlay stays while the batch ends by itself; a second press does no harm.
    EXPECT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_TRUE(state->busy());
    ASSERT_TRUE(kit.dialogs.pressCancel());

    kit.worker.runAll();
    EXPECT_EQ(core.cancelled, std::vector<bool>{true});
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    // The closing text is the ordinary one, and "OK" empties the list, although the batch was
    // cancelled: the core named no file as undone. What decides is the undone files, not the
    // cancel flag, which covers a cancel that came after the last file.
    EXPECT_EQ(kit.dialogs.topText(),
              "line one\nline two\n" + std::string(FileManState::encryptClosing));
    // After the end: no overlay to press, and a late cancel reaches nothing.
    EXPECT_FALSE(kit.dialogs.pressCancel());
    // The call comes when there is no batch any more and must have no effect, since a press on the
    // overlay can arrive just after the end.
    state->cancelBatch();
    kit.dialogs.press("OK");
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_EQ(kit.timers.running(), idleTimers);
}

TEST_F(FileScreenTest, WithoutABatchTheWindowClosesAtOnce) {
    // True means that the window may close now. False means that the state has taken the request
    // over and will ask for the closing itself if the user agrees.
    EXPECT_TRUE(state->closeRequested());
    prepareBatch();
    state->actionButtonPress();  // the confirmation stands: nothing runs yet
    EXPECT_TRUE(state->closeRequested());
    kit.dialogs.press("Cancel");
    EXPECT_TRUE(state->closeRequested());
    // The state has asked for no closing of its own, since each request was simply let through.
    EXPECT_EQ(kit.navigator.closeRequests, 0);
}

// How the question about closing is answered.
struct CloseCase {
    const char* what;
    std::string answer;  // a button's label, or "Escape"
    bool cancelled;      // the batch was told to stop
    bool closes;         // the window closes (once the batch has ended)
    bool reports;        // the report is shown
};

class ClosingDuringABatch : public RunningBatch, public testing::WithParamInterface<CloseCase> {};

// The question lies above the overlay and does not pause the batch. "Stop and close" only sets the
// cancel flag and remembers the wish to close; the window is asked to close once the batch has
// ended, so the worker is not cut off in the middle of a file.
TEST_P(ClosingDuringABatch, AsksAndKeepsWorkingOrStopsAndCloses) {
    const CloseCase& c = GetParam();
    start();
    EXPECT_FALSE(state->closeRequested());
    ASSERT_EQ(kit.dialogs.stack.size(), 2u);
    // Refers into the open dialog, so it must not be read after the answer below takes that dialog
    // away.
    const toolkit::MessageDialog& question = kit.dialogs.top()->message;
    EXPECT_EQ(question.title, "Stop the batch?");
    EXPECT_EQ(question.body.joined(),
              "Files are still being encrypted or decrypted. Stop and close the window? Files "
              "already written are kept; the file being written is discarded.");
    EXPECT_EQ(kit.dialogs.top()->labels(),
              (std::vector<std::string>{"Keep working", "Stop and close"}));
    // Escape has the same value as the first button, so leaving the question in haste chooses the
    // answer that loses nothing.
    EXPECT_EQ(question.cancelValue, question.buttons[0].value);  // Escape keeps working
    EXPECT_FALSE(question.dismissible);
    EXPECT_TRUE(question.atTop);  // the progress beneath stays in view
    // A second request while the question stands asks nothing more.
    EXPECT_FALSE(state->closeRequested());
    EXPECT_EQ(kit.dialogs.stack.size(), 2u);

    kit.clock.now += 3'000;
    if (c.answer == "Escape") {
        ASSERT_TRUE(kit.dialogs.pressEscape()) << c.what;
    } else {
        ASSERT_TRUE(kit.dialogs.press(c.answer)) << c.what;
    }
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now) << c.what;
    EXPECT_EQ(control->cancelled(), c.cancelled) << c.what;
    // The overlay stands until the batch has ended.
    EXPECT_TRUE(kit.dialogs.waitOnTop()) << c.what;
    // Even after "Stop and close" nothing closes yet, because the job has not run to its end.
    EXPECT_EQ(kit.navigator.closeRequests, 0) << c.what;
    kit.worker.runAll();
    EXPECT_EQ(core.cancelled, std::vector<bool>{c.cancelled}) << c.what;
    // Exactly one request, so the window is not asked twice for the same answer.
    EXPECT_EQ(kit.navigator.closeRequests, c.closes ? 1 : 0) << c.what;
    EXPECT_FALSE(state->busy()) << c.what;
    EXPECT_FALSE(process_values::waitShown()) << c.what;
    if (c.reports) {
        ASSERT_EQ(kit.dialogs.stack.size(), 1u) << c.what;
        EXPECT_EQ(kit.dialogs.top()->message.name, "Report") << c.what;
        kit.dialogs.press("OK");
        EXPECT_TRUE(state->selectedFiles().empty()) << c.what;
    } else {
        // With the window about to close the report is left out; a report waiting for "OK" would
        // hold the closing up.
        EXPECT_TRUE(kit.dialogs.stack.empty()) << c.what;
    }
    // The window's own close request that follows is let through.
    EXPECT_TRUE(state->closeRequested()) << c.what;
    EXPECT_EQ(kit.timers.running(), idleTimers) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClosingDuringABatch,
    testing::Values(CloseCase{"keep working", "Keep working", false, false, true},
                    CloseCase{"Escape keeps working", "Escape", false, false, true},
                    CloseCase{"stop and close", "Stop and close", true, true, false}));

TEST_F(RunningBatch, ABatchThatEndsWhileTheQuestionStandsTakesTheQuestionAwayAndReports) {
    start();
    EXPECT_FALSE(state->closeRequested());
    ASSERT_EQ(kit.dialogs.stack.size(), 2u);
    // The end of the batch arrives with the question unanswered on top of the overlay. Both have
    // to go, and in their place one report appears, so a late answer cannot cancel a batch that
    // has finished.
    kit.worker.runAll();
    // Nothing is left to stop, so nothing is asked: the report shows as after "Keep working".
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.top()->message.name, "Report");
    EXPECT_EQ(kit.dialogs.topText(),
              "line one\nline two\n" + std::string(FileManState::encryptClosing));
    EXPECT_EQ(core.cancelled, std::vector<bool>{false});
    EXPECT_EQ(kit.navigator.closeRequests, 0);
    EXPECT_FALSE(state->busy());
    kit.dialogs.press("OK");
    EXPECT_TRUE(state->selectedFiles().empty());
    // The next close request is let through at once.
    EXPECT_TRUE(state->closeRequested());
    EXPECT_EQ(kit.timers.running(), idleTimers);
}

// ---- Checking without writing ----

// "Check" stands beside the action button in decrypt mode only, and can be pressed while files
// are listed; its face is the decrypt mode's, in the shape of the layout's buttons.
TEST_F(FileScreenTest, CheckIsOfferedInDecryptModeAndPressableWithFilesListed) {
    // Shown and enabled are separate: without files the button stays in view in decrypt mode but
    // cannot be pressed, while in encrypt mode it is not there at all.
    struct OfferCase {
        bool encrypt;
        std::vector<std::string> files;
        bool shown, enabled;
    };
    const std::vector<OfferCase> cases = {
        {true, {}, false, false},
        {true, {"/in/a.pelvar"}, false, false},
        {false, {}, true, false},
        {false, {"/in/a.pelvar", "/in/Отчёт.pelvar"}, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encrypt ? "encrypt" : "decrypt") + ", " +
                     std::to_string(c.files.size()) + " files");
        state->clearSelection();
        for (const auto& file : c.files) state->acceptDrop(file);
        if (state->encryptMode() != c.encrypt) state->changeMode();
        EXPECT_EQ(state->checkShown(), c.shown);
        EXPECT_EQ(state->checkEnabled(), c.enabled);
    }
    for (const bool shortHeight : {true, false}) {
        kit.window.w = shortHeight ? 1280 : 1920;
        kit.window.h = shortHeight ? 720 : 1080;
        // The layout is worked out when the screen is built, so the new window size has no effect
        // before this call.
        state->build();
        ASSERT_EQ(state->shortHeight(), shortHeight);
        const look::ButtonFace face = state->checkFace();
        EXPECT_EQ(face.label, "Check");
        EXPECT_EQ(face.fill, button_fills::decrypt);
        // Compared with a button of the same layout instead of a fixed number, so the check
        // follows if the layout's margins change.
        EXPECT_EQ(face.margin, state->writeColButtons()[0].face.margin);
    }
}

struct CheckPressCase {
    const char* name;
    bool encrypt;
    std::vector<std::string> files;
    std::string password, repeated;
    std::optional<std::string> writeDirectory;
    // Empty: the check starts; none: nothing at all happens.
    std::optional<std::string> message;
};

// Its checks are those of the list and the password's length: it needs no write directory and
// no repetition of the password. In encrypt mode it does nothing.
TEST_F(FileScreenTest, CheckNeedsFilesAndAPasswordButNoWriteDirectoryNorRepetition) {
    const std::vector<std::string> two = {"/in/a.pelvar", "/in/写真.PELVAR"};
    const std::vector<CheckPressCase> cases = {
        {"encrypt mode", true, two, pw16, pw16, "/out", std::nullopt},
        {"no files", false, {}, pw16, "", "/out", "No files selected for action."},
        {"15 in spaces", false, two, "  " + std::string(15, 'p') + " ", "", {}, lengthMessage},
        {"101", false, two, std::string(101, 'p'), "", {}, lengthMessage},
        {"51 emoji", false, two, emoji(51), "", {}, lengthMessage},
        {"16, no write directory, no repetition", false, two, pw16, "", {}, ""},
        {"8 emoji, a repetition that differs", false, two, emoji(8), "x", {}, ""},
        {"100 and a write directory", false, two, std::string(100, 'p'), "", "/out", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, while the core is shared. The core's list of calls grows
        // over the cases, so the count is noted before each press and only the difference is
        // judged.
        auto screen = std::make_unique<FileManState>(kit.context, core.cipher());
        screen->initState();
        if (!c.encrypt) screen->changeMode();
        for (const auto& file : c.files) screen->acceptDrop(file);
        if (c.writeDirectory) {
            screen->selectWriteDirectory();
            answerFolder(*c.writeDirectory);
        }
        screen->head.password.setText(c.password);
        screen->head.check.setText(c.repeated);
        const auto calls = core.calls.size();
        screen->checkButtonPress();
        if (!c.message) {
            EXPECT_TRUE(kit.dialogs.stack.empty());
            EXPECT_FALSE(screen->busy());
            EXPECT_TRUE(kit.worker.pending.empty());
        } else if (!c.message->empty()) {
            ASSERT_EQ(kit.dialogs.stack.size(), 1u);
            EXPECT_EQ(kit.dialogs.topText(), *c.message);
            EXPECT_FALSE(screen->busy());
        } else {
            // At once, without a question: nothing is written.
            ASSERT_EQ(kit.dialogs.stack.size(), 1u);
            EXPECT_TRUE(kit.dialogs.waitOnTop());
            EXPECT_TRUE(screen->busy());
            kit.worker.runAll();
            ASSERT_EQ(core.calls.size(), calls + 1);
            EXPECT_TRUE(core.calls.back().check);
            EXPECT_EQ(core.calls.back().paths, c.files);
            // Holds also for the row in which "/out" was chosen: the check is never told of a
            // write directory, so it has no place to write to.
            EXPECT_EQ(core.calls.back().writeDirectory, "");
        }
        if (c.message) {
            // One more call than before if the check started, none if it was refused with a
            // message. The row where nothing happens is covered above by the empty worker queue.
            EXPECT_EQ(core.calls.size(), calls + (c.message->empty() ? 1 : 0));
        }
        EXPECT_EQ(screen->selectedFiles(), c.files);
        kit.dialogs.stack.clear();
        screen->dispose();
    }
}

// A check uses the same overlay, progress and cancel as a batch, but starts without a question and
// leaves the list standing after "OK", since it produces nothing that would make the files done
// with.
TEST_F(FileScreenTest, CheckRunsFollowedReportsEachVerdictAndKeepsTheList) {
    state->changeMode();
    prepareBatch();
    const auto listed = state->selectedFiles();
    kit.clock.now += 5'000;
    state->checkButtonPress();
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);

    // Running: busy, the overlay up with its progress and "Cancel", the passwords emptied.
    EXPECT_TRUE(state->busy());
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_EQ(kit.dialogs.topText(), "Please wait the file(s) is/are being encrypted / decrypted");
    EXPECT_TRUE(state->head.password.empty());
    ASSERT_NE(state->batchControl(), nullptr);
    auto control = state->batchControl();
    control->start(2, 1'000, 1'000);
    // Files are numbered from zero here and from one on the overlay, so file 1 of two shows as "2
    // of 2" with the name alone, without its folder.
    control->beginFile(1, 1'000);
    kit.timers.advance(FileManState::progressPeriodMs);
    EXPECT_EQ(kit.dialogs.top()->wait.progress->item, "2 of 2: two.txt");
    // A second press while it runs does nothing.
    state->checkButtonPress();
    ASSERT_EQ(kit.worker.pending.size(), 1u);

    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_TRUE(core.calls[0].check);
    EXPECT_FALSE(core.calls[0].encrypt);
    EXPECT_EQ(core.calls[0].paths, listed);
    EXPECT_EQ(core.calls[0].password, u"abcdefghijklmnop");
    // The chosen write directory is not handed over: nothing is written there.
    EXPECT_EQ(core.calls[0].writeDirectory, "");

    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.topText(),
              "line one\nline two\n\n\nNothing was written anywhere. The selected files stay on "
              "the list.");
    EXPECT_EQ(kit.dialogs.top()->labels(), std::vector<std::string>{"OK"});
    kit.dialogs.press("OK");
    // This is where a check parts from a batch: acknowledging the report empties nothing.
    EXPECT_EQ(state->selectedFiles(), listed);
    EXPECT_EQ(state->writeDirectory(), "/out");
    EXPECT_FALSE(state->encryptMode());
}

TEST_F(FileScreenTest, ACancelledCheckReportsAndKeepsTheWholeList) {
    state->changeMode();
    prepareBatch();
    const auto listed = state->selectedFiles();
    state->checkButtonPress();
    ASSERT_TRUE(kit.dialogs.pressCancel());
    // The fake names one undone file, which after a cancelled batch would shrink the list to that
    // file. A check must ignore it and keep both, with the same closing text as an uncancelled
    // check.
    core.notProcessed = {1};
    kit.worker.runAll();
    EXPECT_EQ(core.cancelled, std::vector<bool>{true});
    EXPECT_EQ(kit.dialogs.topText(),
              "line one\nline two\n" + std::string(FileManState::checkClosing));
    kit.dialogs.press("OK");
    EXPECT_EQ(state->selectedFiles(), listed);
}

// ---- Mode, write directory, clear, layout ----

TEST_F(FileScreenTest, ChangeModeTwiceReturnsAndTheColoursFollowTheMode) {
    prepareBatch();
    using namespace look::colours;
    // The button that changes the mode wears the colour of the mode it leads to, so the two fills
    // swap places on each change, and the list's background follows the present mode.
    EXPECT_EQ(state->selectionBackground(), lightGreen);
    EXPECT_EQ(state->fullHeightWriteColButtons()[0].face.fill, green);
    EXPECT_EQ(state->fullHeightWriteColButtons()[1].face.fill, indigo);
    state->changeMode();
    EXPECT_FALSE(state->encryptMode());
    EXPECT_EQ(state->selectionBackground(), lightIndigo);
    EXPECT_EQ(state->shortHeightWriteColButtons()[0].face.fill, indigo);
    EXPECT_EQ(state->shortHeightWriteColButtons()[1].face.fill, green);
    state->changeMode();
    EXPECT_TRUE(state->encryptMode());
    EXPECT_EQ(state->selectedFiles().size(), 2u);
    EXPECT_EQ(state->writeDirectory(), "/out");
    EXPECT_EQ(state->head.password.text(), "  " + pw16 + " ");
}

// The selection pane's faces in each mode and layout: the action in the mode's colour (which
// also marks the list while a drop is on offer), "Change mode" in the other mode's, then the
// folder and "Clear"; every fill one of the listed button fills that the theme check knows.
TEST_F(FileScreenTest, ThePaneFacesComeFromTheModeInEitherLayout) {
    // Hides the namespace's type of the same name within this test; this one carries colours
    // instead of texts.
    struct ModeCase {
        bool encrypt;
        look::Colour action, change;
    };
    using namespace look::colours;
    for (const auto& c : {ModeCase{true, green, indigo}, ModeCase{false, indigo, green}}) {
        if (state->encryptMode() != c.encrypt) state->changeMode();
        ASSERT_EQ(state->encryptMode(), c.encrypt);
        EXPECT_EQ(state->modeColour(), c.action);
        // Both sets of buttons are asked for directly, whatever the window's size, so one pass
        // covers both layouts. The order of the buttons is part of the check, because the fills
        // are compared by position.
        for (const auto& buttons :
             {state->shortHeightWriteColButtons(), state->fullHeightWriteColButtons()}) {
            std::vector<look::Colour> fills;
            for (const auto& b : buttons) {
                fills.push_back(b.face.fill);
                EXPECT_TRUE(std::ranges::find(button_fills::all, b.face.fill) !=
                            std::end(button_fills::all))
                    << b.face.label;
            }
            EXPECT_EQ(fills, (std::vector<look::Colour>{c.action, c.change, teal, grey}))
                << (c.encrypt ? "encrypt" : "decrypt") << ", " << buttons[0].face.label;
        }
    }
}

TEST_F(FileScreenTest, TheWriteDirectoryLineShowsNoneThenTheFolderThenNothingAfterClear) {
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: None Selected");
    chooseWriteDirectory("/home/user/out");
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: /home/user/out");
    state->acceptDrop("/in/a");
    state->changeMode();
    browseTo(tree.path());
    state->clearSelection();
    // The label stands alone after clearing, because an empty folder is printed as it is; "None
    // Selected" is kept for a folder that was never chosen.
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: ");
    EXPECT_TRUE(state->selectedFiles().empty());
    // Clearing touches only the list and the write directory. The mode and the browser's folder
    // stay, as the next check shows too.
    EXPECT_FALSE(state->encryptMode());
    EXPECT_EQ(state->currentDir(), tree.path());
}

struct LayoutCase {
    int width, height;
    bool shortHeight;
};

TEST_F(FileScreenTest, TheLayoutIsShortBelow800InEitherDirection) {
    // Either side below 800 is enough for the short layout, and 800 itself is not below: 800 by
    // 800 gets the full one, while 799 by 1000 and 1000 by 799 do not.
    const std::vector<LayoutCase> cases = {{799, 1000, true},
                                           {800, 800, false},
                                           {1000, 799, true},
                                           {1280, 720, true},
                                           {1920, 1080, false}};
    for (const auto& c : cases) {
        kit.window.w = c.width;
        kit.window.h = c.height;
        state->build();
        EXPECT_EQ(state->shortHeight(), c.shortHeight) << c.width << "x" << c.height;
        std::vector<std::string> labels;
        for (const auto& b : state->writeColButtons()) labels.push_back(b.face.label);
        const auto expected =
            c.shortHeight
                ? std::vector<std::string>{"Encrypt", "Change mode", "Select Folder", "Clear"}
                : std::vector<std::string>{"Action Encrypt", "Change from Encrypt to Decrypt",
                                           "Select Write Directory / Folder", "Clear"};
        EXPECT_EQ(labels, expected) << c.width << "x" << c.height;
        // Only the margin of this sample button is used, so its label and empty colour do not
        // matter.
        const auto face = c.shortHeight ? Common::marginallySmallerColourChoiceButton("x", {})
                                        : Common::smallColourChoiceButton("x", {});
        for (const auto& b : state->writeColButtons()) EXPECT_EQ(b.face.margin, face.margin);
    }
    state->changeMode();
    std::vector<std::string> labels;
    for (const auto& b : state->fullHeightWriteColButtons()) labels.push_back(b.face.label);
    EXPECT_EQ(labels[0], "Action Decrypt");
    EXPECT_EQ(labels[1], "Change from Decrypt to Encrypt");
    EXPECT_EQ(state->shortHeightWriteColButtons()[0].face.label, "Decrypt");
}

// Every button of the selection pane is heard by its label, but the short layout's "Change mode",
// which names the present mode too, as the full-height layout's label does.
TEST_F(FileScreenTest, ScreenReadersHearTheModeInEitherLayout) {
    for (bool encrypt : {true, false}) {
        if (state->encryptMode() != encrypt) state->changeMode();
        std::vector<std::string> shortNames, fullNames;
        // The names a screen reader gets, which may say more than the label: the short "Change
        // mode" does not tell the present mode, so its name adds both modes, while the label on
        // the button must stay short.
        for (const auto& b : state->shortHeightWriteColButtons())
            shortNames.push_back(b.face.accessibleName());
        for (const auto& b : state->fullHeightWriteColButtons())
            fullNames.push_back(b.face.accessibleName());
        EXPECT_EQ(shortNames,
                  encrypt
                      ? (std::vector<std::string>{"Encrypt", "Change mode from Encrypt to Decrypt",
                                                  "Select Folder", "Clear"})
                      : (std::vector<std::string>{"Decrypt", "Change mode from Decrypt to Encrypt",
                                                  "Select Folder", "Clear"}));
        EXPECT_EQ(fullNames[1],
                  encrypt ? "Change from Encrypt to Decrypt" : "Change from Decrypt to Encrypt");
        EXPECT_EQ(state->shortHeightWriteColButtons()[1].face.label, "Change mode");
    }
}

TEST_F(FileScreenTest, TheButtonsOfTheSelectionPaneReachTheirOperations) {
    state->acceptDrop("/in/a");
    state->pressWriteColButton(FileManState::WriteColAction::SelectFolder);
    answerFolder("/out");
    state->pressWriteColButton(FileManState::WriteColAction::ChangeMode);
    EXPECT_FALSE(state->encryptMode());
    state->pressWriteColButton(FileManState::WriteColAction::Action);
    // The length message proves more than the action button: the files and the write directory are
    // checked first, so the drop and "Select folder" must have reached the state for the password
    // to be the complaint.
    EXPECT_EQ(kit.dialogs.topText(), lengthMessage);
    kit.dialogs.press("OK");
    state->pressWriteColButton(FileManState::WriteColAction::Clear);
    EXPECT_TRUE(state->selectedFiles().empty());
    // Empty and not absent, as a folder had been chosen and was then cleared.
    EXPECT_EQ(state->writeDirectory(), "");
}

// Screen readers hear every change of the list (what changed, then how many files it holds), of
// the folder shown (its name and how many entries it has) and of the write directory, once each.
TEST_F(FileScreenTest, EveryChangeOfTheListTheFolderAndTheWriteDirectoryIsToldOnce) {
    const std::string top = std::filesystem::path(tree.path()).filename().string();
    // The tree's ten entries without the hidden ones, and a folder whose name holds an escape.
    const std::string topFolder = "Folder " + top + ", 11 entries";
    std::filesystem::create_directory(tree.path("Папка\x1b[2J"));
    // Forgets what was told while the screen started, so the list compared below begins with the
    // first browse.
    kit.dialogs.announced.clear();
    browseTo(tree.path());
    state->tapEntry(entry("b"));
    state->goUpOneLevel();
    state->tapEntry(entry("Папка\x1b[2J"));
    state->goUpOneLevel();
    state->doubleTapEntry(entry("a"));
    state->acceptDrop(tree.path("c"));
    // Two files in one drop are told in one sentence with the new total, not one by one: "Added 2
    // files. 4 files on the list."
    state->acceptDroppedUris({odd_names::uriOf(tree.path("B")), odd_names::uriOf(tree.path("C"))});
    // The first row is "a", the earliest file added, which leaves three.
    state->removeSelectedAt(0);
    chooseWriteDirectory(tree.path("b"));
    state->refreshFileList();
    state->clearSelection();
    EXPECT_EQ(kit.dialogs.announced,
              (std::vector<std::string>{
                  topFolder, "Folder b, 1 entry", topFolder, "Folder Папка\\x1b[2J, empty",
                  topFolder, "Added a. 1 file on the list.", "Added c. 2 files on the list.",
                  "Added 2 files. 4 files on the list.", "Removed a. 3 files on the list.",
                  "Write Directory: " + tree.path("b"), topFolder,
                  "The list and the write directory are cleared."}));
    EXPECT_TRUE(kit.dialogs.stack.empty());

    // A drop that adds one file and skips a pipe: the file is told before the message, which
    // tells the rest.
    kit.dialogs.announced.clear();
    kit.dialogs.openWhenAnnounced.clear();
    state->acceptDroppedUris(
        {odd_names::uriOf(tree.path("pipe")), odd_names::uriOf(tree.path("a"))});
    EXPECT_EQ(kit.dialogs.announced, std::vector<std::string>{"Added a. 1 file on the list."});
    // One number for each announcement: how many dialogs were open at the time. Zero shows that
    // the added file was told before the message opened, so the message does not cut the
    // announcement off.
    EXPECT_EQ(kit.dialogs.openWhenAnnounced, std::vector<std::size_t>{0});
    EXPECT_EQ(kit.dialogs.stack.size(), 1u);
    kit.dialogs.press("OK");

    // Nothing is told of an empty drop, nor of the files the program is started with.
    kit.dialogs.announced.clear();
    state->acceptDroppedUris({});
    state->openWithArguments({tree.path("B")}, "/");
    EXPECT_TRUE(kit.dialogs.announced.empty());
}

// The spaces at the ends belong to the texts and must not be trimmed away.
TEST_F(FileScreenTest, TheTextsOfThePanesAreExact) {
    EXPECT_EQ(state->showHiddenText(), "   Show Hidden Files");
    EXPECT_EQ(state->selectionHint(), "   Drag files here / click or tap to remove from list  ");
}

TEST_F(FileScreenTest, DisposeEmptiesThePasswordsAndStopsTheTimer) {
    typePasswords(pw16, pw16);
    state->dispose();
    EXPECT_TRUE(state->head.password.empty());
    EXPECT_TRUE(state->head.check.empty());
    // The head's inactivity timer is the only one that runs without a batch, so none may be left.
    EXPECT_EQ(kit.timers.running(), 0);
}

// ---- Every name, and files handed over by other programs ----

// The tree with a folder "odd" that holds a file of every odd name.
struct OddNames : FileScreenTest {
    void SetUp() override {
        FileScreenTest::SetUp();
        std::filesystem::create_directory(tree.path("odd"));
        // Each file's content is its own name, so files mixed up by name can be told apart by what
        // they hold.
        for (const auto& name : odd_names::all()) tree.write("odd/" + name.bytes, name.bytes);
    }
    std::string odd(const std::string& name) const { return tree.path("odd/" + name); }
    static std::string uri(const std::string& path) { return odd_names::uriOf(path); }
    // In the table's order, not in the order of the listing, so it must not be compared with the
    // rows of the browser.
    std::vector<std::string> oddPaths() const {
        std::vector<std::string> all;
        for (const auto& name : odd_names::all()) all.push_back(odd(name.bytes));
        return all;
    }
};

TEST_F(OddNames, EveryNameGoesFromTheBrowserToTheBatchAsItsBytes) {
    browseTo(tree.path("odd"));
    std::vector<std::string> sorted;
    for (const auto& name : odd_names::all()) sorted.push_back(name.bytes);
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return nameLess(a, b); });
    EXPECT_EQ(names(), sorted);
    // Walks over a copy of the rows, so that whatever the state does with its own rows on a double
    // tap cannot disturb the loop.
    for (const auto& e : std::vector<DirEntry>(state->dirEntries())) state->doubleTapEntry(e);
    std::vector<std::string> listed;
    for (const auto& name : sorted) listed.push_back(odd(name));
    EXPECT_EQ(state->selectedFiles(), listed);
    EXPECT_TRUE(kit.dialogs.stack.empty());

    // A write directory whose name is no text is shown readably and handed on as it is.
    const std::string out = tree.path("Вывод\xFF");
    std::filesystem::create_directory(out);
    chooseWriteDirectory(out);
    EXPECT_EQ(state->writeDirectoryText(),
              "Write Directory: " + tree.path("Вывод") + odd_names::replacement);
    // The core's line for a file written there, its bytes kept for the window to show.
    const auto lineOf = [&](const std::string& target) {
        return pelvar::messages::reportLine({pelvar::FileOutcome::encrypted, listed[0], target},
                                            pelvar::IllFormedBytes::keep);
    };
    core.report = lineOf(out + "/bad\xFF.bin.pelvar");
    typePasswords(pw16, pw16);
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0].paths, listed);
    // The folder arrives with its original byte; handing on the shown form would name a folder
    // that does not exist.
    EXPECT_EQ(core.calls[0].writeDirectory, out);
    // The report is shown as text: each byte that is none becomes U+FFFD.
    EXPECT_EQ(kit.dialogs.topText(), lineOf(tree.path("Вывод") + odd_names::replacement + "/bad" +
                                            odd_names::replacement + ".bin.pelvar") +
                                         std::string(FileManState::encryptClosing));
}

TEST_F(OddNames, TheBrowserShowsAFolderOfAnyNameReadably) {
    // C0 AF is an overlong form of the slash, which UTF-8 forbids. Each of the two bytes is
    // replaced on its own when shown, and going up must treat them as part of the name and not as
    // a separator.
    const std::string folder = tree.path("Папка \xC0\xAF");
    std::filesystem::create_directory(folder);
    browseTo(folder);
    EXPECT_EQ(state->currentDir(), folder);
    EXPECT_EQ(state->currentDirText(), "Current directory or folder : " + tree.path("Папка ") +
                                           odd_names::replacement + odd_names::replacement);
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), tree.path());
}

TEST_F(OddNames, EveryNameDroppedAsAUriIsAddedWithItsBytesInOneRedraw) {
    std::vector<std::string> uris;
    for (const auto& path : oddPaths()) uris.push_back(uri(path));
    // The version and the notification are counted separately: however many files a drop brings,
    // the list changes once and the screen is redrawn once.
    const auto version = state->selectionVersion();
    int redraws = 0;
    auto counting = state->changed.listen([&] { ++redraws; });
    state->acceptDroppedUris(uris);
    EXPECT_EQ(state->selectedFiles(), oddPaths());
    EXPECT_EQ(state->selectionVersion(), version + 1);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

// Unlike a double tap, a drop takes folders. Every item is judged by itself, so a refused one does
// not stop those after it, and the accepted ones keep the order of the drop.
TEST_F(OddNames, ADropSkipsWhatIsNoLocalRegularFileAndSaysWhatAndWhyInOneMessage) {
    // Shares its name with a file in "odd", so when both come in one drop the second must be
    // refused against what the first has just added.
    tree.write("b/Отчёт.pdf", "another one");
    state->acceptDrop("/elsewhere/résumé.txt");
    const std::vector<std::string> uris = {
        uri(odd("Отчёт.pdf")),         uri(tree.path("b")),
        uri(odd("résumé.txt")),  // its name is on the list already
        "sftp://host/x.txt",           uri(tree.path("pipe")),
        uri(tree.path("to_file")),      // a link to a file is a file
        uri(tree.path("b/Отчёт.pdf")),  // a name that this drop has added already
        uri(tree.path("dangling")),    uri(tree.path("missing\xFF")),
        uri(odd("bad\xFF.bin")),       "file://elsewhere.example/tmp/a",
    };
    state->acceptDroppedUris(uris);
    // The folder goes on the list whole, as one row.
    EXPECT_EQ(state->selectedFiles(),
              (std::vector<std::string>{"/elsewhere/résumé.txt", odd("Отчёт.pdf"), tree.path("b"),
                                        tree.path("to_file"), odd("bad\xFF.bin")}));
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_TRUE(kit.dialogs.top()->message.dismissible);
    // The items are grouped by reason and not by their place in the drop, and within a group they
    // keep the drop's order. A file URI that names another host counts as not on this computer,
    // just like another scheme.
    EXPECT_EQ(kit.dialogs.topText(),
              "Not added to the list:\n"
              "\nFile with same name already on list.\n    " +
                  odd("résumé.txt") + "\n    " + tree.path("b/Отчёт.pdf") +
                  "\n\nNot a file on this computer:\n    sftp://host/x.txt\n"
                  "    file://elsewhere.example/tmp/a"
                  "\n\nNot a regular file (a device, pipe or socket):\n    " +
                  tree.path("pipe") + "\n\nNot found:\n    " + tree.path("dangling") + "\n    " +
                  tree.path("missing") + odd_names::replacement);
}

TEST_F(OddNames, AFileBehindAFolderWithoutPermissionCannotBeAccessed) {
    // The folder in front cannot be searched, so whether the file exists cannot be known; the
    // message must therefore say that it is not accessible and not that it is missing.
    const std::vector<std::string> uris = {uri(tree.path("locked/inside"))};
    if (!runWithoutDacOverride([&] { state->acceptDroppedUris(uris); })) {
        GTEST_SKIP() << "cannot drop the capabilities that bypass permission bits";
    }
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_EQ(kit.dialogs.topText(),
              "Not added to the list:\n\nCannot be accessed:\n    " + tree.path("locked/inside"));
}

TEST_F(OddNames, TheMessageNamesAHundredSkippedItemsAndCountsTheRest) {
    std::vector<std::string> uris = {uri(tree.path("pipe"))};
    // With the pipe this makes 131 refused items. The first hundred are named, the pipe and the
    // files 0 to 98, and the remaining 31 are only counted. The limit runs over all groups
    // together, not over each one.
    for (int i = 0; i < 130; ++i) uris.push_back("file:///nowhere/" + std::to_string(i));
    state->acceptDroppedUris(uris);
    const std::string text = kit.dialogs.topText();
    EXPECT_TRUE(text.starts_with(
        "Not added to the list:\n\nNot a regular file (a device, pipe or socket):\n    " +
        tree.path("pipe") + "\n\nNot found:\n    /nowhere/0\n"))
        << text;
    EXPECT_NE(text.find("\n    /nowhere/98\n\n... and 31 more."), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n\n... and 31 more.")) << text;
}

TEST_F(OddNames, StartedWithFilesTheyAreListedAndTheBrowserShowsTheFirstOnesFolder) {
    // The arguments mix absolute paths, relative ones and URIs. Relative ones are resolved against
    // the folder given last, so "odd/写真.jpg" and the absolute path at the end are the same file,
    // and the second mention is refused by name.
    state->openWithArguments(
        {tree.path("pipe"), "odd/写真.jpg", uri(odd("bad\xFF.bin")), "missing.txt", "sftp://host/x",
         odd("-leading-dash.txt"), odd("写真.jpg")},
        tree.path());
    EXPECT_EQ(state->selectedFiles(), (std::vector<std::string>{odd("写真.jpg"), odd("bad\xFF.bin"),
                                                                odd("-leading-dash.txt")}));
    // The pipe comes first among the arguments but was not added, so the folder is that of the
    // first file that went on the list.
    EXPECT_EQ(state->currentDir(), tree.path("odd"));
    EXPECT_EQ(state->dirEntries().size(), odd_names::all().size());
    EXPECT_EQ(kit.dialogs.topText(),
              "Not added to the list:\n\nFile with same name already on list.\n    " +
                  odd("写真.jpg") +
                  "\n\nNot a file on this computer:\n    sftp://host/x\n\nNot a regular file (a "
                  "device, pipe or socket):\n    " +
                  tree.path("pipe") + "\n\nNot found:\n    " + tree.path("missing.txt"));
}

TEST_F(OddNames, StartedWithNothingUsableTheScreenStaysAtTheRootAndSaysWhy) {
    const auto version = state->selectionVersion();
    // An unknown word with leading dashes is no option: it is taken as a file name, looked for in
    // the given folder and reported as not found.
    state->openWithArguments({"--some", "arguments"}, tree.path());
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_EQ(state->selectionVersion(), version);
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_EQ(kit.dialogs.topText(), "Not added to the list:\n\nNot found:\n    " +
                                         tree.path("--some") + "\n    " + tree.path("arguments"));
}

// How the program is started: its arguments, and the mode and list it opens with.
struct StartCase {
    const char* what;
    std::vector<std::string> arguments;
    bool encryptMode;
    std::vector<std::string> listed;  // in the tree
    bool message;                     // something handed over was not added
};

// Without an option, decrypt mode is chosen if all the files that were added end in ".pelvar", in
// upper or lower case; a skipped one has no say. An option overrides this, the last one counts,
// and options are read only before the first file or "--".
TEST_F(FileScreenTest, StartedWithFilesTheModeIsTheOneTheyNeedOrTheOneChosen) {
    for (const char* name :
         {"Отчёт.pdf.pelvar", "写真.JPG.PELVAR", "plain.txt", "--decrypt", "notes.pelvar.txt"}) {
        tree.write(name, name);
    }
    // In the row with both options and "--", the first "--decrypt" sets the mode and the second,
    // after the marker, is the file of that name. In the last row "plain.txt" has ended the
    // options, so the same word is a file and the mode stays encrypt.
    const std::vector<StartCase> cases = {
        {"encrypted files only",
         {"Отчёт.pdf.pelvar", "写真.JPG.PELVAR"},
         false,
         {"Отчёт.pdf.pelvar", "写真.JPG.PELVAR"},
         false},
        {"one plain file among them",
         {"Отчёт.pdf.pelvar", "plain.txt"},
         true,
         {"Отчёт.pdf.pelvar", "plain.txt"},
         false},
        {"the extension inside the name", {"notes.pelvar.txt"}, true, {"notes.pelvar.txt"}, false},
        {"the encrypted files added, a missing one skipped",
         {"Отчёт.pdf.pelvar", "missing.txt"},
         false,
         {"Отчёт.pdf.pelvar"},
         true},
        {"--encrypt over encrypted files",
         {"--encrypt", "Отчёт.pdf.pelvar"},
         true,
         {"Отчёт.pdf.pelvar"},
         false},
        {"--decrypt over a plain file", {"--decrypt", "plain.txt"}, false, {"plain.txt"}, false},
        {"the last option counts",
         {"--decrypt", "--encrypt", "plain.txt"},
         true,
         {"plain.txt"},
         false},
        {"after --, a file named like an option", {"--", "--decrypt"}, true, {"--decrypt"}, false},
        {"--decrypt and -- before a file named like it",
         {"--decrypt", "--", "--decrypt"},
         false,
         {"--decrypt"},
         false},
        {"an option alone", {"--decrypt"}, false, {}, false},
        {"options after a file are files",
         {"plain.txt", "--decrypt"},
         true,
         {"plain.txt", "--decrypt"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileManState fresh(kit.context, core.cipher());
        kit.dialogs.stack.clear();
        fresh.openWithArguments(c.arguments, tree.path());
        EXPECT_EQ(fresh.encryptMode(), c.encryptMode);
        std::vector<std::string> listed;
        for (const auto& name : c.listed) listed.push_back(tree.path(name));
        EXPECT_EQ(fresh.selectedFiles(), listed);
        EXPECT_EQ(!kit.dialogs.stack.empty(), c.message);
        // The browser moves only if something was listed; otherwise it stays at the root.
        EXPECT_EQ(fresh.currentDir(), c.listed.empty() ? "/" : tree.path());
    }
}

// ---- The real cipher core through the screen ----

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
}

// The core's report line of one file, as the window gets it (bytes that are no text kept).
std::string coreLine(pelvar::FileOutcome outcome, const std::string& path,
                     const std::string& target) {
    return pelvar::messages::reportLine({outcome, path, target}, pelvar::IllFormedBytes::keep);
}

// Chooses `writeDirectory` in the (fake) folder chooser, runs the batch with the real core,
// confirming with `button`, and returns the report after acknowledging it.
std::string runBatch(fake::Toolkit& kit, FileManState& state, const std::string& writeDirectory,
                     const std::string& button) {
    state.selectWriteDirectory();
    kit.folders.waiting.back()(writeDirectory);
    kit.folders.waiting.clear();
    state.actionButtonPress();
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function that
    // returns a string cannot do.
    EXPECT_TRUE(kit.dialogs.press(button)) << button;
    kit.worker.runAll();
    std::string report = kit.dialogs.top() ? kit.dialogs.top()->text() : "";
    kit.dialogs.press("OK");
    return report;
}

TEST(FileScreenWithCore, EncryptsTwoFilesAndDecryptsThemBackIntoAnotherFolder) {
    fake::Toolkit kit;
    TempTree tree;
    std::filesystem::create_directory(tree.path("enc"));
    std::filesystem::create_directory(tree.path("dec"));
    // The length is given because the content begins with a zero byte, at which a plain literal
    // would end. The bytes include some that are no text and a line end that must not be
    // converted.
    tree.write("b/bytes.bin", std::string("\0\xff\x80 binary\r\n", 12));
    // This state gets the program's own cipher core, so from here on the files are really read and
    // written.
    auto state = FileMan().createState(kit.context);
    state->initState();
    // With the toggle on, the first batch would empty the fields and the second would fail its
    // length check.
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    auto answer = [&](const std::string& folder) {
        kit.folders.waiting.back()(folder);
        kit.folders.waiting.clear();
    };

    state->selectAnotherFolder();
    answer(tree.path("b"));
    for (const auto& e : std::vector<DirEntry>(state->dirEntries())) state->doubleTapEntry(e);
    // The file written above and "inner", which the tree brings along.
    ASSERT_EQ(state->selectedFiles().size(), 2u);
    const std::string encrypted = runBatch(kit, *state, tree.path("enc"), "Encrypt");
    EXPECT_NE(encrypted.find(coreLine(pelvar::FileOutcome::encrypted, tree.path("b/bytes.bin"),
                                      tree.path("enc") + "/bytes.bin.pelvar")),
              std::string::npos)
        << encrypted;
    EXPECT_TRUE(state->selectedFiles().empty());

    state->changeMode();
    state->selectAnotherFolder();
    answer(tree.path("enc"));
    for (const auto& e : std::vector<DirEntry>(state->dirEntries())) state->acceptDrop(e.path);
    const std::string decrypted = runBatch(kit, *state, tree.path("dec"), "Decrypt");
    // The outcome is the one for a decryption whose content matched, and the ending ".pelvar" has
    // gone from the target's name.
    EXPECT_NE(
        decrypted.find(coreLine(pelvar::FileOutcome::decryptedMatch,
                                tree.path("enc") + "/inner.pelvar", tree.path("dec") + "/inner")),
        std::string::npos)
        << decrypted;
    // Compares with the originals on disk, so the round trip is judged by the bytes and not only
    // by what the report claims.
    for (const std::string name : {"bytes.bin", "inner"}) {
        EXPECT_EQ(readAll(tree.path("dec/" + name)), readAll(tree.path("b/" + name))) << name;
    }
    state->dispose();
}

TEST(FileScreenWithCore, ABatchCancelledBeforeItsFirstFileKeepsTheWholeListAndWritesNothing) {
    fake::Toolkit kit;
    TempTree tree;
    std::filesystem::create_directory(tree.path("enc"));
    auto state = FileMan().createState(kit.context);
    state->initState();
    for (const char* name : {"B", "C", "a"}) state->acceptDrop(tree.path(name));
    const auto listed = state->selectedFiles();
    state->selectWriteDirectory();
    kit.folders.waiting.back()(tree.path("enc"));
    kit.folders.waiting.clear();
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    state->actionButtonPress();
    ASSERT_TRUE(kit.dialogs.press("Encrypt"));
    // The job waits until the worker is run, so this cancel arrives before the first file is
    // touched.
    ASSERT_TRUE(kit.dialogs.pressCancel());
    kit.worker.runAll();
    const std::string report = kit.dialogs.top() ? kit.dialogs.top()->text() : "";
    for (const auto& path : listed) {
        // A file that was not processed has no target, hence the empty one. Each of the three
        // files has its own line, so the report accounts for the whole list.
        EXPECT_NE(report.find(coreLine(pelvar::FileOutcome::cancelled, path, "")),
                  std::string::npos)
            << report;
    }
    EXPECT_TRUE(report.ends_with(FileManState::encryptCancelledClosing)) << report;
    kit.dialogs.press("OK");
    EXPECT_EQ(state->selectedFiles(), listed);
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("enc")));
    state->dispose();
}

// A file that failed says why, in the core's words, on an indented line under its own; the
// report's own lines stand as the core makes them, and a file written has nothing under its line.
TEST(FileScreenWithCore, EachFailedFileSaysWhyOnAnIndentedLineUnderItsOwn) {
    using pelvar::FileOutcome;
    using pelvar::Reason;
    using pelvar::Standing;
    fake::Toolkit kit;
    TempTree tree;
    for (const char* folder : {"in", "enc"}) std::filesystem::create_directory(tree.path(folder));
    const std::vector<std::string> names = {"Отчёт 2026.txt", "写真.jpg", "تقرير.txt", "канал.txt"};
    for (const auto& name : names) tree.write("in/" + name, "content of " + name);
    // The outputs' places are taken beforehand, one by a directory and the next by a link that
    // leads nowhere. The broken link counts as taken too, though a check that follows links would
    // find nothing there.
    std::filesystem::create_directory(tree.path("enc/写真.jpg.pelvar"));
    std::filesystem::create_symlink("nowhere", tree.path("enc/تقرير.txt.pelvar"));
    auto state = FileMan().createState(kit.context);
    state->initState();
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    for (const auto& name : names) state->acceptDrop(tree.path("in/" + name));
    ASSERT_EQ(state->selectedFiles().size(), names.size());
    // Listed as a file, a named pipe by the time the batch comes to it.
    std::filesystem::remove(tree.path("in/канал.txt"));
    ASSERT_EQ(::mkfifo(tree.path("in/канал.txt").c_str(), 0600), 0);

    const std::string report = runBatch(kit, *state, tree.path("enc"), "Encrypt");
    const auto line = [&](FileOutcome outcome, const std::string& name) {
        return coreLine(outcome, tree.path("in/" + name), tree.path("enc/" + name + ".pelvar"));
    };
    const auto why = [](const Reason& reason) {
        return std::string(pelvar::messages::kReasonIndent) + pelvar::messages::reasonText(reason) +
               "\n";
    };
    // The whole report is compared, not searched, so an extra line under the file that succeeded
    // or a reason under the wrong file would fail. The order is that of the list.
    EXPECT_EQ(report, kit.names.displayText(line(FileOutcome::encrypted, names[0]) +
                                            line(FileOutcome::encryptFailed, names[1]) +
                                            why(Reason::targetTaken(Standing::directory)) +
                                            line(FileOutcome::encryptFailed, names[2]) +
                                            why(Reason::targetTaken(Standing::brokenLink)) +
                                            line(FileOutcome::encryptFailed, names[3]) +
                                            why(Reason::notRegularInput(Standing::fifo))) +
                          std::string(FileManState::encryptClosing));
    EXPECT_FALSE(readAll(tree.path("enc/Отчёт 2026.txt.pelvar")).empty());
    state->dispose();
}

// Everything under a folder with what changes when anything is made, removed, renamed or written
// there: names, sizes and times of change.
std::vector<std::string> treeState(const std::string& root) {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        all.push_back(entry.path().string() + " " + std::to_string(st.st_ino) + " " +
                      std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) +
                      "." + std::to_string(st.st_ctim.tv_nsec));
    }
    // Directory iteration has no set order, so two walks could otherwise differ without any
    // change.
    std::sort(all.begin(), all.end());
    return all;
}

// Files encrypted by the screen, then checked with one of them cut short: the report says each
// verdict as the core does, nothing changes on disk, and the list stays.
TEST(FileScreenWithCore, ChecksEncryptedFilesWritingNothing) {
    fake::Toolkit kit;
    TempTree tree;
    std::filesystem::create_directory(tree.path("enc"));
    tree.write("b/Отчёт 写真.bin", std::string(70'000, '\x80'));
    auto state = FileMan().createState(kit.context);
    state->initState();
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    for (const char* name : {"b/inner", "b/Отчёт 写真.bin"}) state->acceptDrop(tree.path(name));
    runBatch(kit, *state, tree.path("enc"), "Encrypt");
    const std::string whole = tree.path("enc/Отчёт 写真.bin.pelvar");
    const std::string cut = tree.path("enc/cut.pelvar");
    // Keeps only the first 5,000 bytes of the encrypted file, so its beginning is real and its end
    // is missing.
    tree.write("enc/cut.pelvar", readAll(whole).substr(0, 5'000));

    state->clearSelection();
    state->changeMode();
    const std::vector<std::string> listed = {whole, tree.path("enc/inner.pelvar"), cut};
    for (const auto& path : listed) state->acceptDrop(path);
    // Taken after all files are made and listed, right before the check, so any difference later
    // is the check's doing.
    const auto before = treeState(tree.path());
    state->checkButtonPress();
    kit.worker.runAll();
    ASSERT_NE(kit.dialogs.top(), nullptr);
    // The file cut short is reported with the same reason as a wrong password. The two whole ones
    // have no line of reason under theirs.
    EXPECT_EQ(kit.dialogs.top()->text(),
              coreLine(pelvar::FileOutcome::checkedMatch, listed[0], "") +
                  coreLine(pelvar::FileOutcome::checkedMatch, listed[1], "") +
                  coreLine(pelvar::FileOutcome::checkFailed, listed[2], "") +
                  std::string(pelvar::messages::kReasonIndent) +
                  pelvar::messages::reasonText(pelvar::Reason::wrongPassword()) + "\n" +
                  std::string(FileManState::checkClosing));
    kit.dialogs.press("OK");
    EXPECT_EQ(treeState(tree.path()), before);
    EXPECT_EQ(state->selectedFiles(), listed);
    state->dispose();
}

// Every odd name dropped as a URI, encrypted and decrypted back: the outputs carry the inputs'
// bytes as their names. A 255-byte name has no room for ".pelvar": the report says so.
TEST(FileScreenWithCore, EveryNameComesBackUnderItsOwnBytes) {
    fake::Toolkit kit;
    TempTree tree;
    for (const char* folder : {"in", "enc", "dec"})
        std::filesystem::create_directory(tree.path(folder));
    for (const auto& name : odd_names::all()) {
        // The 17 bytes at the end are no valid text, so contents as well as names must come
        // through as plain bytes.
        tree.write("in/" + name.bytes, name.bytes + std::string(17, '\xAB'));
    }
    auto state = FileMan().createState(kit.context);
    state->initState();
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    // The report shows the core's line of each file with bytes that are no text as U+FFFD; the
    // line ends in the target's name with its control characters escaped (the odd names hold a
    // line feed and a tab).
    auto shownName = [&](const std::string& name) {
        std::string escaped;
        for (const char c : name) {
            escaped += c == '\n'   ? std::string("\\n")
                       : c == '\t' ? std::string("\\t")
                                   : std::string(1, c);
        }
        return kit.names.displayText(escaped);
    };
    auto shown = [&](pelvar::FileOutcome outcome, const std::string& input,
                     const std::string& target) {
        const std::string line = kit.names.displayText(coreLine(outcome, input, target));
        // Checked for each line on the way, so a name altered inside the report is noticed even
        // though the report is only searched for the line.
        EXPECT_TRUE(line.ends_with(shownName(target) + "\n")) << line;
        return line;
    };

    std::vector<std::string> uris;
    for (const auto& name : odd_names::all())
        uris.push_back(odd_names::uriOf(tree.path("in/" + name.bytes)));
    state->acceptDroppedUris(uris);
    ASSERT_EQ(state->selectedFiles().size(), odd_names::all().size());
    const std::string encrypted = runBatch(kit, *state, tree.path("enc"), "Encrypt");
    std::vector<std::string> outputs;
    for (const auto& name : odd_names::all()) {
        const std::string target = tree.path("enc/" + name.bytes) + ".pelvar";
        // ".pelvar" adds 7 bytes and a file name holds at most 255, so a name of 248 bytes still
        // fits and one of 249 does not.
        if (name.bytes.size() + 7 > 255) {
            EXPECT_NE(encrypted.find(shown(pelvar::FileOutcome::encryptFailed,
                                           tree.path("in/" + name.bytes), target)),
                      std::string::npos)
                << encrypted;
            std::error_code tooLong;
            // The form with an error code is needed here: for a name that is too long the lookup
            // itself fails, and the plain form would throw.
            EXPECT_FALSE(std::filesystem::exists(target, tooLong));
            continue;
        }
        EXPECT_NE(encrypted.find(
                      shown(pelvar::FileOutcome::encrypted, tree.path("in/" + name.bytes), target)),
                  std::string::npos)
            << name.what << "\n"
            << encrypted;
        // Only the files that were written are collected, so the second batch is not handed names
        // that never came to be.
        outputs.push_back(odd_names::uriOf(target));
    }

    state->changeMode();
    state->acceptDroppedUris(outputs);
    ASSERT_EQ(state->selectedFiles().size(), outputs.size());
    const std::string decrypted = runBatch(kit, *state, tree.path("dec"), "Decrypt");
    for (const auto& name : odd_names::all()) {
        if (name.bytes.size() + 7 > 255) continue;
        EXPECT_EQ(readAll(tree.path("dec/" + name.bytes)), readAll(tree.path("in/" + name.bytes)))
            << name.what << "\n"
            << decrypted;
    }
    state->dispose();
}

// Names that hold control characters, through the screen with the real core: each input is one
// line of the report, each name stands in it escaped (a line feed as "\n", an escape character as
// "\x1b", a C1 control as its bytes), nothing in it starts a line or drives anything, and the
// decrypted files come back with their own bytes, readable by their owner only.
TEST(FileScreenWithCore, ControlCharactersInNamesAreShownNotObeyed) {
    struct Name {
        std::string bytes;
        std::string shown;  // in the report, by the window (bytes that are no text as U+FFFD)
    };
    // A name that forges a line of the report after its line feed.
    std::string forged = coreLine(pelvar::FileOutcome::encrypted, "ELSEWHERE", "ELSEWHERE");
    forged.pop_back();
    // The literal with C2 9B is split because a hexadecimal escape takes all the hex digits that
    // follow it: joined, "\x9B31" would be read as one number.
    const std::vector<Name> names = {
        {"nl\n" + forged, "nl\\n" + forged},
        {"title\x1b]2;PWNED\x07.txt", "title\\x1b]2;PWNED\\x07.txt"},
        {"wipe\x1b[2J\x1b[3J.txt", "wipe\\x1b[2J\\x1b[3J.txt"},
        {"csi\xC2\x9B"
         "31m.txt",
         "csi\\xc2\\x9b31m.txt"},
        {"del\x7F cr\r tab\t.txt", "del\\x7f cr\\r tab\\t.txt"},
        {"Отчёт\n2026.pdf", "Отчёт\\n2026.pdf"},
        {"bad\xFF\n.bin", "bad" + odd_names::replacement + "\\n.bin"},
    };
    fake::Toolkit kit;
    TempTree tree;
    for (const char* folder : {"in", "enc", "dec"})
        std::filesystem::create_directory(tree.path(folder));
    std::vector<std::string> uris;
    for (const auto& name : names) {
        tree.write("in/" + name.bytes, "content of " + name.bytes);
        uris.push_back(odd_names::uriOf(tree.path("in/" + name.bytes)));
    }
    auto state = FileMan().createState(kit.context);
    state->initState();
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    // A name that cannot be added is named in one line of the message too.
    state->acceptDroppedUris({odd_names::uriOf(tree.path("gone\nFAKE"))});
    EXPECT_EQ(kit.dialogs.topText(),
              "Not added to the list:\n\nNot found:\n    " + tree.path("gone\\nFAKE"));
    kit.dialogs.press("OK");

    // The report's lines, each checked to hold nothing a terminal would obey.
    const auto reportLines = [](const std::string& report) {
        std::vector<std::string> lines;
        std::istringstream in(report);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
            for (const char c : line) {
                // The cast matters where char is signed: bytes of ordinary non-ASCII text would be
                // negative and fail the comparison with 0x20.
                const auto b = static_cast<unsigned char>(c);
                EXPECT_TRUE(b >= 0x20 && b != 0x7F) << line;
            }
            // U+009B is one control character encoded as two bytes that both pass the test above,
            // so it is looked for as a pair.
            EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
        }
        return lines;
    };
    state->acceptDroppedUris(uris);
    ASSERT_EQ(state->selectedFiles().size(), names.size());
    // Each input's line is the core's line of its outcome, shown readably, and ends in the name
    // in its shown form.
    const auto expectLine = [&](const std::string& line, pelvar::FileOutcome outcome,
                                const std::string& input, const std::string& target,
                                const std::string& shownTarget) {
        std::string expected = kit.names.displayText(coreLine(outcome, input, target));
        ASSERT_TRUE(expected.ends_with("\n"));
        expected.pop_back();
        EXPECT_EQ(line, expected);
        EXPECT_TRUE(line.ends_with(shownTarget)) << line;
    };
    const auto encrypted = reportLines(runBatch(kit, *state, tree.path("enc"), "Encrypt"));
    // Makes sure that the lines indexed below exist, the one after the last name included.
    ASSERT_GT(encrypted.size(), names.size());
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string output = tree.path("enc/" + names[i].bytes) + ".pelvar";
        expectLine(encrypted[i], pelvar::FileOutcome::encrypted, tree.path("in/" + names[i].bytes),
                   output, tree.path("enc/" + names[i].shown) + ".pelvar");
        outputs.push_back(odd_names::uriOf(output));
    }
    // The blank line comes from the start of the closing text. Finding it at just this place
    // proves that each input took one line: a line feed let through in a name would have pushed it
    // further down.
    EXPECT_EQ(encrypted[names.size()], "") << "a line for each input, then the closing text";

    state->changeMode();
    state->acceptDroppedUris(outputs);
    const auto decrypted = reportLines(runBatch(kit, *state, tree.path("dec"), "Decrypt"));
    ASSERT_GT(decrypted.size(), names.size());
    EXPECT_EQ(decrypted[names.size()], "") << "a line for each input, then the closing text";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = tree.path("dec/" + names[i].bytes);
        expectLine(decrypted[i], pelvar::FileOutcome::decryptedMatch,
                   tree.path("enc/" + names[i].bytes) + ".pelvar", path,
                   tree.path("dec/" + names[i].shown));
        // The file is opened by its original bytes, so the escaped form exists in the report only
        // and never on disk.
        EXPECT_EQ(readAll(path), "content of " + names[i].bytes);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask covers all permissions of the group and of others.
        EXPECT_EQ(st.st_mode & 0077, 0u) << names[i].shown;  // private, whatever the umask
    }
    state->dispose();
}

}  // namespace
