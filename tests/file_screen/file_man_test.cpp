#include "file_man.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_toolkit.h"
#include "sample_passwords.h"
#include "temp_tree.h"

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
        std::u16string password;
        std::string writeDirectory;
    };
    std::vector<Call> calls;
    std::string report = "line one\nline two\n";
    bool fail = false;

    FileCipher cipher() {
        auto record = [this](bool encrypt) {
            return [this, encrypt](BatchArguments args) {
                calls.push_back({encrypt, args.paths, args.password, args.writeDirectory});
                if (fail) throw std::runtime_error("worker lost");
                return report;
            };
        };
        return {record(true), record(false)};
    }
};

struct FileScreenTest : testing::Test {
    fake::Toolkit kit;
    FakeBatch core;
    TempTree tree;
    std::unique_ptr<FileManState> state =
        std::make_unique<FileManState>(kit.context, core.cipher());

    void SetUp() override { state->initState(); }

    // Chooses a folder in the browser pane through the (fake) folder chooser.
    void browseTo(const std::string& folder) {
        state->selectAnotherFolder();
        answerFolder(folder);
    }
    void answerFolder(std::optional<std::string> folder) {
        ASSERT_EQ(kit.folders.waiting.size(), 1u);
        auto chosen = std::move(kit.folders.waiting.back());
        kit.folders.waiting.clear();
        chosen(std::move(folder));
    }
    void chooseWriteDirectory(const std::string& folder) {
        state->selectWriteDirectory();
        answerFolder(folder);
    }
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
        typePasswords("  " + pw16 + " ", pw16);
    }
};

// ---- Browser pane ----

TEST_F(FileScreenTest, StartsAtTheRootWithoutHiddenEntries) {
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_EQ(state->currentDirText(), "Current directory or folder : /");
    EXPECT_FALSE(state->canGoUp());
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
        kit.clock.now += 1000;
        const auto before = state->listingVersion();
        state->tapEntry(entry(name));
        EXPECT_EQ(state->currentDir(), tree.path()) << name;
        EXPECT_EQ(state->listingVersion(), before) << name;
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now) << name;
    }
    state->tapEntry(entry("to_dir"));  // a link to a directory is entered like one
    EXPECT_EQ(state->currentDir(), tree.path("to_dir"));
    EXPECT_EQ(names(), std::vector<std::string>{"inner"});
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
    const auto version = state->listingVersion();
    state->goUpOneLevel();
    EXPECT_EQ(state->currentDir(), "/");
    EXPECT_EQ(state->listingVersion(), version);
}

TEST_F(FileScreenTest, RefreshListsTheDirectoryAgain) {
    browseTo(tree.path("b"));
    tree.write("b/new", "x");
    EXPECT_EQ(names(), std::vector<std::string>{"inner"});
    state->refreshFileList();
    EXPECT_EQ(names(), (std::vector<std::string>{"inner", "new"}));
}

TEST_F(FileScreenTest, ADirectoryThatCannotBeListedKeepsThePreviousRowsUnderTheNewPath) {
    browseTo(tree.path());
    const auto before = names();
    const std::string gone = tree.path("b");
    const DirEntry vanished = entry("b");
    std::filesystem::remove_all(gone);
    state->tapEntry(vanished);
    EXPECT_EQ(state->currentDir(), gone);
    EXPECT_EQ(state->currentDirText(), "Current directory or folder : " + gone);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(kit.dialogs.topText(), failureMessage);
    EXPECT_TRUE(kit.dialogs.top()->message.dismissible);
    kit.dialogs.press("OK");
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

TEST_F(FileScreenTest, CancellingTheFolderChooserChangesNothing) {
    browseTo(tree.path());
    const auto version = state->listingVersion();
    state->selectAnotherFolder();
    answerFolder(std::nullopt);
    EXPECT_EQ(state->currentDir(), tree.path());
    EXPECT_EQ(state->listingVersion(), version);
    state->selectWriteDirectory();
    answerFolder(std::nullopt);
    EXPECT_EQ(state->writeDirectory(), std::nullopt);
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

// ---- Handing files to the selection list ----

TEST_F(FileScreenTest, DoubleTapAddsFilesOnlyAndWarnsAboutANameAlreadyListed) {
    browseTo(tree.path());
    for (const char* name : {"b", "to_dir", "pipe", "dangling"}) {
        state->doubleTapEntry(entry(name));
    }
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_TRUE(kit.dialogs.stack.empty());

    state->doubleTapEntry(entry("a"));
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
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now - 1000);

    state->acceptDrop("/elsewhere/INNER");
    EXPECT_EQ(state->selectedFiles().back(), "/elsewhere/INNER");
}

TEST_F(FileScreenTest, ADropWithANameAlreadyListedIsRefusedWithItsMessage) {
    state->acceptDrop("/x/report.pdf");
    state->acceptDrop("/y/report.pdf");
    EXPECT_EQ(state->selectedFiles(), std::vector<std::string>{"/x/report.pdf"});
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
    state->removeSelectedAt(7);
    EXPECT_EQ(state->selectedFiles().size(), 2u);
}

// Which operations count as activity: each runs with the clock moved on.
TEST_F(FileScreenTest, OnlyTheMarkedOperationsCountAsActivity) {
    browseTo(tree.path());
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
    };
    for (const auto& c : cases) {
        browseTo(tree.path());
        const auto before = process_values::lastActivity();
        kit.clock.now += 1000;
        c.run();
        EXPECT_EQ(process_values::lastActivity(), c.counts ? kit.clock.now : before) << c.name;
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

    tree.write("b/new", "x");
    state->refreshFileList();
    state->goUpOneLevel();
    state->selectAnotherFolder();
    state->selectWriteDirectory();
    state->doubleTapEntry(entry("inner"));
    state->acceptDrop("/other/file");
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
    EXPECT_EQ(kit.worker.pending.size(), 1u);

    state->setShowHidden(true);  // lists again, so the new file shows
    EXPECT_EQ(names(), (std::vector<std::string>{"inner", "new"}));
    state->goUpOneLevel();
    state->tapEntry(entry("inner"));
    EXPECT_EQ(state->currentDir(), tree.path("b"));
    state->tapEntry(DirEntry{tree.path(), tree.path().size(), EntryKind::directory});
    EXPECT_EQ(state->currentDir(), tree.path());
    state->removeSelectedAt(0);
    EXPECT_EQ(state->selectedFiles().size(), 1u);
}

// ---- The checks before a batch ----

struct CheckCase {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> writeDirectory;
    std::string password, check;
    bool encrypt;
    std::string message;  // empty: the checks pass and the confirmation opens
};

TEST_F(FileScreenTest, TheChecksRunInOrderAndTheFirstFailureIsShown) {
    const std::vector<std::string> two = {"/in/a", "/in/b"};
    const std::string p15 = std::string(15, 'p');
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
        auto screen = std::make_unique<FileManState>(kit.context, core.cipher());
        screen->initState();
        if (!c.encrypt) screen->changeMode();
        for (const auto& file : c.files) screen->acceptDrop(file);
        if (c.writeDirectory) {
            screen->selectWriteDirectory();
            answerFolder(c.writeDirectory->empty() ? "/somewhere" : *c.writeDirectory);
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
        EXPECT_EQ(screen->head.password.text(), c.password) << c.name;
        EXPECT_FALSE(screen->busy()) << c.name;
        kit.dialogs.stack.clear();
        screen->dispose();
    }
    EXPECT_TRUE(kit.worker.pending.empty());
}

// ---- The batch ----

struct ModeCase {
    bool encrypt;
    std::string confirmButton, confirmation, closing;
};

class BatchTest : public FileScreenTest, public testing::WithParamInterface<ModeCase> {};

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
    EXPECT_TRUE(core.calls.empty());

    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0].encrypt, mode.encrypt);
    EXPECT_EQ(core.calls[0].paths, (std::vector<std::string>{"/in/one.txt", "/in/two.txt"}));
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
    EXPECT_EQ(state->selectedFiles().size(), 2u);

    kit.dialogs.press("OK");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_EQ(state->writeDirectory(), "/out");
    EXPECT_EQ(state->encryptMode(), mode.encrypt);
}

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
    EXPECT_EQ(state->head.password.text(), "  " + pw16 + " ");
    EXPECT_TRUE(state->encryptMode());
}

TEST_F(FileScreenTest, TheBatchGetsThePasswordAsTheFieldHoldsItWhenConfirmed) {
    prepareBatch();
    state->actionButtonPress();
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
    EXPECT_EQ(state->head.password.text(), "  " + pw16 + " ");
    EXPECT_EQ(state->head.check.text(), pw16);
}

TEST_F(FileScreenTest, AWorkerThatDeliversNoReportStillEndsTheBatchAndKeepsTheList) {
    core.fail = true;
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    kit.worker.runAll();
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    EXPECT_EQ(kit.dialogs.topText(), FileManState::batchLostMessage);
    kit.dialogs.press("OK");
    EXPECT_EQ(state->selectedFiles().size(), 2u);
}

TEST_F(FileScreenTest, AReportForAScreenThatWentAwayIsDropped) {
    prepareBatch();
    state->actionButtonPress();
    kit.dialogs.press("Encrypt");
    state->dispose();
    state.reset();
    kit.worker.runAll();  // must not touch the destroyed state
    EXPECT_EQ(core.calls.size(), 1u);
}

// ---- Mode, write directory, clear, layout ----

TEST_F(FileScreenTest, ChangeModeTwiceReturnsAndTheColoursFollowTheMode) {
    prepareBatch();
    using namespace look::colours;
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

TEST_F(FileScreenTest, TheWriteDirectoryLineShowsNoneThenTheFolderThenNothingAfterClear) {
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: None Selected");
    chooseWriteDirectory("/home/user/out");
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: /home/user/out");
    state->acceptDrop("/in/a");
    state->changeMode();
    browseTo(tree.path());
    state->clearSelection();
    EXPECT_EQ(state->writeDirectoryText(), "Write Directory: ");
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_FALSE(state->encryptMode());
    EXPECT_EQ(state->currentDir(), tree.path());
}

struct LayoutCase {
    int width, height;
    bool shortHeight;
};

TEST_F(FileScreenTest, TheLayoutIsShortBelow800InEitherDirection) {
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

TEST_F(FileScreenTest, TheButtonsOfTheSelectionPaneReachTheirOperations) {
    state->acceptDrop("/in/a");
    state->pressWriteColButton(FileManState::WriteColAction::SelectFolder);
    answerFolder("/out");
    state->pressWriteColButton(FileManState::WriteColAction::ChangeMode);
    EXPECT_FALSE(state->encryptMode());
    state->pressWriteColButton(FileManState::WriteColAction::Action);
    EXPECT_EQ(kit.dialogs.topText(), lengthMessage);
    kit.dialogs.press("OK");
    state->pressWriteColButton(FileManState::WriteColAction::Clear);
    EXPECT_TRUE(state->selectedFiles().empty());
    EXPECT_EQ(state->writeDirectory(), "");
}

TEST_F(FileScreenTest, TheTextsOfThePanesAreExact) {
    EXPECT_EQ(state->showHiddenText(), "   Show Hidden Files");
    EXPECT_EQ(state->selectionHint(), "   Drag files here / click or tap to remove from list  ");
}

TEST_F(FileScreenTest, DisposeEmptiesThePasswordsAndStopsTheTimer) {
    typePasswords(pw16, pw16);
    state->dispose();
    EXPECT_TRUE(state->head.password.empty());
    EXPECT_TRUE(state->head.check.empty());
    EXPECT_EQ(kit.timers.running(), 0);
}

// ---- The real cipher core through the screen ----

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FileScreenWithCore, EncryptsTwoFilesAndDecryptsThemBackIntoAnotherFolder) {
    fake::Toolkit kit;
    TempTree tree;
    std::filesystem::create_directory(tree.path("enc"));
    std::filesystem::create_directory(tree.path("dec"));
    tree.write("b/bytes.bin", std::string("\0\xff\x80 binary\r\n", 12));
    auto state = FileMan().createState(kit.context);
    state->initState();
    process_values::setClearOnAction(false);
    state->head.password.setText("correct horse battery staple");
    state->head.check.setText("correct horse battery staple");
    auto answer = [&](const std::string& folder) {
        kit.folders.waiting.back()(folder);
        kit.folders.waiting.clear();
    };

    auto runBatch = [&](const std::string& button) {
        state->actionButtonPress();
        EXPECT_TRUE(kit.dialogs.press(button)) << button;
        kit.worker.runAll();
        std::string report = kit.dialogs.top() ? kit.dialogs.top()->text() : "";
        kit.dialogs.press("OK");
        return report;
    };

    state->selectAnotherFolder();
    answer(tree.path("b"));
    for (const auto& e : std::vector<DirEntry>(state->dirEntries())) state->doubleTapEntry(e);
    ASSERT_EQ(state->selectedFiles().size(), 2u);
    state->selectWriteDirectory();
    answer(tree.path("enc"));
    const std::string encrypted = runBatch("Encrypt");
    EXPECT_NE(encrypted.find("Encrypted file based on input written to " + tree.path("enc") +
                             "/bytes.bin.pelvar\n"),
              std::string::npos)
        << encrypted;
    EXPECT_TRUE(state->selectedFiles().empty());

    state->changeMode();
    state->selectAnotherFolder();
    answer(tree.path("enc"));
    for (const auto& e : std::vector<DirEntry>(state->dirEntries())) state->acceptDrop(e.path);
    state->selectWriteDirectory();
    answer(tree.path("dec"));
    const std::string decrypted = runBatch("Decrypt");
    EXPECT_NE(decrypted.find("Checksums match. File decrypted and written to " + tree.path("dec") +
                             "/inner\n"),
              std::string::npos)
        << decrypted;
    for (const std::string name : {"bytes.bin", "inner"}) {
        EXPECT_EQ(readAll(tree.path("dec/" + name)), readAll(tree.path("b/" + name))) << name;
    }
    state->dispose();
}

}  // namespace
