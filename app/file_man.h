#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch_progress.h"
#include "common.h"
#include "directory_listing.h"
#include "folder_rows.h"
#include "look.h"
#include "notifier.h"
#include "pel_var.h"
#include "screen_head.h"
#include "toolkit.h"
#include "translated.h"

// The three batch calls of the file screen. A batch copies them onto its worker, so a copy must be
// usable on another thread; core() wraps a copy of the cipher core.
struct FileCipher {
    // Each takes the argument list and the batch's control (which the batch counts its progress
    // into and stops at when cancelled), and returns the batch report with the inputs that a
    // cancel left undone.
    using Batch = std::function<Pelvar::BatchResult(pelvar::BatchArguments, pelvar::BatchControl&)>;
    Batch encrypt;
    Batch decrypt;
    // Checks the encrypted files without writing anything; the arguments' write directory is
    // empty.
    Batch check;
    // A batch whose list holds folders, planned beforehand (the question counts its files, the
    // progress names them): runs the plan in the direction given.
    using Planned =
        std::function<Pelvar::BatchResult(pelvar::BatchDirection, pelvar::BatchArguments,
                                          const pelvar::BatchPlan&, pelvar::BatchControl&)>;
    Planned planned = {};
    // What a folder on the list holds, counted on the worker (folder_rows::count): none when
    // `stopped` stopped the count before its end.
    using Count = std::function<std::optional<folder_rows::Summary>(const std::string&,
                                                                    const pelvar::WalkStopped&)>;
    Count count = [](const std::string& path, const pelvar::WalkStopped& stopped) {
        return folder_rows::count(path, stopped);
    };

    // The cipher core itself.
    static FileCipher core();
};

class FileManState;

// The file screen: browses the file system, collects files and runs them through a batch.
class FileMan {
public:
    std::unique_ptr<FileManState> createState(toolkit::Context& context) const;
};

// The file screen's state and operations: the browser pane (current directory and its listing),
// the selection pane (selected files, write directory, mode) and the batch, which runs the cipher
// core on a worker. The views draw it and forward gestures to the operations; `changed` tells
// them to redraw.
class FileManState {
public:
    static constexpr std::string_view labelPad = "  ";
    static constexpr std::string_view showHiddenLabel = marked(" Show Hidden Files");
    static constexpr std::string_view refreshTooltip = marked("Refresh File List");
    static constexpr std::string_view otherFolderTooltip = marked("Select another drive or folder");
    static constexpr std::string_view goUpTooltip = marked("Go Up One Level");
    // TRANSLATORS: %s is the folder's path.
    static constexpr std::string_view currentDirPrefix = marked("Current directory or folder : %s");
    static constexpr std::string_view navigationFailedMessage = marked(
        "Navigating the file system has failed here - the app might not be working correctly, "
        "or it could be a permissions issue.");
    static constexpr std::string_view warningTitle = marked("Warning!");
    static constexpr std::string_view alreadyListedMessage = marked("File is already on list.");
    static constexpr std::string_view sameNameDroppedMessage =
        marked("File with same name already on list.");
    // TRANSLATORS: %s is the folder's path, or "None Selected".
    static constexpr std::string_view writeDirectoryPrefix = marked("Write Directory: %s");
    static constexpr std::string_view noWriteDirectory = marked("None Selected");
    static constexpr std::string_view selectionHintText =
        marked(" Drag files here / click or tap to remove from list");
    static constexpr std::string_view noFilesMessage = marked("No files selected for action.");
    static constexpr std::string_view noWriteDirectoryMessage =
        marked("Please select a write Directory first.");
    static constexpr std::string_view encryptConfirmation = marked(
        "Are you sure, make encrypted files(s) based on the input file(s) in the write directory "
        "/ folder?\n\nThe input files will not be altered or deleted by this process.");
    static constexpr std::string_view decryptConfirmation = marked(
        "Are you sure, make decrypted files(s) based on the input file(s) in the write directory "
        "/ folder?\n\nThe input files will not be altered or deleted by this process.");
    static constexpr std::string_view encryptClosing = marked(
        "\n\nAlways check anything you encrypt will decrypt before deleting the source "
        "material.\n\nSelected files list to encrypt / decrypt will be cleared.  No files are "
        "deleted by this action.");
    static constexpr std::string_view decryptClosing = marked(
        "\n\nSelected files list to encrypt / decrypt will be cleared.  No files are deleted by "
        "this action.");
    // The closing texts after a cancelled batch, whose files not processed stay on the list.
    static constexpr std::string_view encryptCancelledClosing = marked(
        "\n\nAlways check anything you encrypt will decrypt before deleting the source "
        "material.\n\nThe batch was cancelled: the files not processed stay on the list to "
        "encrypt / decrypt, the others are taken off it.  No files are deleted by this action.");
    static constexpr std::string_view decryptCancelledClosing = marked(
        "\n\nThe batch was cancelled: the files not processed stay on the list to encrypt / "
        "decrypt, the others are taken off it.  No files are deleted by this action.");
    // Shown when the worker could not deliver a report at all; the list is then kept.
    static constexpr std::string_view batchLostMessage = marked(
        "The batch stopped without a report. Look in the write directory before running it "
        "again.");
    static constexpr std::string_view waitSubject = "file(s) is/are being";
    // The message after files handed over by another program (a drop of URIs, the program's
    // arguments) that were not all added: this line, then a group per reason (its heading, then
    // the skipped items, in the order they came), in the order of SkipReason.
    static constexpr std::string_view skippedIntro = marked("Not added to the list:");
    static constexpr std::string_view skippedFolder = marked("Folder, not a file:");
    static constexpr std::string_view skippedNotLocal = marked("Not a file on this computer:");
    static constexpr std::string_view skippedNotRegular =
        marked("Not a regular file (a device, pipe or socket):");
    static constexpr std::string_view skippedNotFound = marked("Not found:");
    static constexpr std::string_view skippedUnreachable = marked("Cannot be accessed:");
    // How many skipped items the message names; the rest are counted.
    static constexpr std::size_t skippedNamed = 100;
    // How often the wait overlay's progress is brought up to date.
    static constexpr std::int64_t progressPeriodMs = 100;
    // The question when the window is to close while a batch runs; "Keep working" is the default
    // and Escape's answer.
    static constexpr std::string_view stopQuestionTitle = marked("Stop the batch?");
    static constexpr std::string_view stopQuestion = marked(
        "Files are still being encrypted or decrypted. Stop and close the window? Files "
        "already written are kept; the file being written is discarded.");
    static constexpr std::string_view keepWorkingLabel = marked("Keep working");
    // The titles of the two folder choosers.
    static constexpr std::string_view browseChooserTitle = marked("Choose the folder to browse");
    static constexpr std::string_view writeChooserTitle = marked("Choose the folder to write to");
    // A write directory chosen that cannot be written: this text, the folder's name for its %s.
    static constexpr std::string_view unwritableFolderMessage = marked(
        // TRANSLATORS: %s is the folder's path.
        "This folder cannot be written to (it is read-only, or you have no permission to create "
        "files in it), so it was not taken as the write directory. Choose another folder:\n\n%s");
    // The options that may come before the files the program is started with.
    static constexpr std::string_view encryptOption = "--encrypt";
    static constexpr std::string_view decryptOption = "--decrypt";
    static constexpr std::string_view endOfOptions = "--";
    static constexpr std::string_view stopAndCloseLabel = marked("Stop and close");
    // What screen readers call the short-height layout's "Change mode": its label and the mode.
    static constexpr std::string_view changeModeFromEncryptName =
        marked("Change mode from Encrypt to Decrypt");
    static constexpr std::string_view changeModeFromDecryptName =
        marked("Change mode from Decrypt to Encrypt");
    // The check of the listed encrypted files, beside the action button in decrypt mode: its
    // label, what it does (its tooltip, and its description for screen readers) and the closing
    // text of its report, after which the files stay on the list.
    // TRANSLATORS: a button: checks encrypted files by decrypting them into nothing.
    static constexpr std::string_view checkLabel = marked("Check");
    static constexpr std::string_view checkDescription = marked(
        "Check the listed files without writing anything: each is decrypted to its end and its "
        "checksums compared. No write directory is needed.");
    static constexpr std::string_view checkClosing =
        marked("\n\nNothing was written anywhere. The selected files stay on the list.");

    // What screen readers are told after a change of the list (what changed, then how many files
    // the list holds), of the folder shown in the browser and of the write directory.
    static constexpr std::string_view listCleared =
        marked("The list and the write directory are cleared.");
    static std::string filesOnList(std::size_t count);
    static std::string folderAnnouncement(std::string_view shownName, std::size_t entries);
    // The question before a batch whose list holds folders: the confirmation, then how many
    // files the batch will work on.
    static std::string folderBatchQuestion(bool encrypt, std::size_t files);

    // The buttons of the selection pane.
    enum class WriteColAction { Action, ChangeMode, SelectFolder, Clear };
    struct WriteColButton {
        WriteColAction action;
        look::ButtonFace face;
    };

    FileManState(toolkit::Context& context, FileCipher cipher);
    FileManState(const FileManState&) = delete;
    FileManState& operator=(const FileManState&) = delete;
    ~FileManState();

    // "Password minimum length is 16, maximum length is 100."
    static std::string passwordLengthMessage();

    Common common;
    ScreenHead head;

    // ---- State ----
    const std::string& currentDir() const { return currentDir_; }
    bool showHidden() const { return showHidden_; }
    const std::vector<DirEntry>& dirEntries() const { return dirEntries_; }
    // Counts the listings stored so far, so that a view rebuilds its rows only when it changed.
    std::uint64_t listingVersion() const { return listingVersion_; }
    const std::vector<std::string>& selectedFiles() const { return selectedFiles_; }
    // Counts the changes of the selection list, so that a view rebuilds its rows only then.
    std::uint64_t selectionVersion() const { return selectionVersion_; }
    const std::optional<std::string>& writeDirectory() const { return writeDirectory_; }
    bool encryptMode() const { return encryptMode_; }
    bool busy() const { return head.busy(); }
    bool shortHeight() const { return head.shortHeight(); }

    // ---- Start-up, shut-down, layout ----
    void initState();
    // The screen goes: a batch still running is cancelled, and the walks on the worker (the
    // folders' counts, the plan before a batch's question) stop, so that nothing waits for them.
    void dispose();
    // Recomputes the layout flag from the window's size; true when it changed.
    bool build() { return head.build(); }

    // ---- Browser pane ----
    void startLinux();
    // Replaces the listing by that of `path`; shows the failure message and keeps the old
    // listing when it cannot be read (false). Does not change currentDir.
    bool loadDirectory(const std::string& path, bool showHidden);
    // The up-arrow has no action while the current directory is the root.
    bool canGoUp() const { return currentDir_ != "/"; }
    void goUpOneLevel();
    void refreshFileList();
    void selectAnotherFolder();
    void setShowHidden(bool value);
    void tapEntry(const DirEntry& entry);
    void doubleTapEntry(const DirEntry& entry);
    // Shift+Enter on a row: a folder goes on the list whole, as when it is dragged there; a file
    // as Enter adds it.
    void addEntryWhole(const DirEntry& entry);
    // File and folder rows can be dragged (a folder goes on the list whole).
    static bool canDrag(const DirEntry& entry) {
        return entry.kind == EntryKind::file || entry.kind == EntryKind::directory;
    }
    void dragStarted();
    void dragEnded();

    // ---- Selection pane ----
    void acceptDrop(const std::string& path);
    // A drop of URIs from another program (a text/uri-list): each file:// URI of a local regular
    // file is added by the rule of a drop, checked one by one in the drop's order; folders,
    // URIs of other machines or schemes, files that are missing or not regular, and names already
    // on the list (counting those added by the same drop) are skipped, and one message says which
    // and why. Ignored while busy.
    void acceptDroppedUris(const std::vector<std::string>& uris);
    // The program started with files (the entry's arguments, as "program [--encrypt|--decrypt]
    // [--] FILE..."): each argument is a path (relative ones from `workingDirectory`) or a URI,
    // taken as a drop takes its URIs; then the browser shows the folder of the first file added.
    // The mode is the one an option chose; without one, decryption when every file added is an
    // encrypted file (.pelvar), else encryption.
    void openWithArguments(const std::vector<std::string>& arguments,
                           const std::string& workingDirectory);
    void removeSelectedAt(std::size_t position);
    // The action button: counts as activity, then (unless busy) encryptDecryptButtonPress.
    void actionButtonPress();
    // "Check": counts as activity; unless busy or in encrypt mode, the checks of the list and
    // the password (not of the write directory, nor the password's repetition), the first
    // failure shown; else the listed files are checked at once, without a question (nothing is
    // written), with the wait overlay, its progress and "Cancel". The report says each file's
    // verdict and the list stays.
    void checkButtonPress();
    // The checks in order; the first failure is shown, else the batch of the mode starts.
    void encryptDecryptButtonPress();
    void actionEncrypt();
    void actionDecrypt();
    void changeMode();
    void selectWriteDirectory();
    void clearSelection();
    void pressWriteColButton(WriteColAction action);

    // ---- The running batch ----
    // The wait overlay's "Cancel": the batch stops and ends by itself, with its report. Nothing
    // when no batch runs.
    void cancelBatch();
    // The window is asked to close. True when it may close now; while a batch runs it does not,
    // and the user is asked whether to stop the batch and close: then the batch is cancelled and
    // the window closed once it has ended, without the report.
    bool closeRequested();
    // The running batch's control (none between batches), which its worker counts into and the
    // overlay's progress is read from.
    std::shared_ptr<pelvar::BatchControl> batchControl() const { return control_; }

    // ---- Folders on the list ----
    // Whether the listed path was added as a folder (its files are done, not the folder itself).
    bool isFolderRow(std::string_view path) const { return folders_.contains(std::string(path)); }
    // What a folder's row says and screen readers hear: its shown path, then what it holds once
    // counted ("… — 1,234 files, 2.1 GB"); the path alone for a file.
    std::string selectionRowText(std::string_view path) const;

    // ---- What the screen shows ----
    std::string showHiddenText() const;
    std::string currentDirText() const;
    std::string writeDirectoryText() const;
    std::string selectionHint() const;
    look::Colour selectionBackground() const;
    // The present mode's colour: the action button's fill, and the mark of the selection list
    // while a drop is on offer.
    look::Colour modeColour() const;
    std::vector<WriteColButton> shortHeightWriteColButtons() const;
    std::vector<WriteColButton> fullHeightWriteColButtons() const;
    // The buttons of the present layout.
    std::vector<WriteColButton> writeColButtons() const;
    // "Check" is shown in decrypt mode only, beside the action button, and can be pressed only
    // while files are listed; its face follows the layout.
    bool checkShown() const { return !encryptMode_; }
    bool checkEnabled() const { return !encryptMode_ && !selectedFiles_.empty(); }
    look::ButtonFace checkFace() const;

    // Heard after every change of what the screen shows.
    Notifier changed;

private:
    // The failed check's message, or none when the batch may start.
    std::optional<std::string> failedCheck() const;
    enum class BatchKind { encrypt, decrypt, check };
    // Both batches that write: confirmation, then startBatch.
    void runBatch(bool encrypt);
    // Any batch: the worker, the overlay, the report and (but after a check) the emptied list.
    void startBatch(BatchKind kind);
    void finishBatch(BatchKind kind, std::optional<Pelvar::BatchResult> result);
    void showReport(BatchKind kind, std::optional<Pelvar::BatchResult> result);
    // A list that holds folders: the batch is planned on the worker (the folders walked), asked
    // about with the count of its files (not for a check), then run as planned.
    bool listHoldsFolders() const { return !folders_.empty(); }
    void planThenRun(BatchKind kind);
    void startPlannedBatch(BatchKind kind, folder_rows::ListPlan plan);
    // Runs `job` (a batch) on the worker with the overlay, its progress, its Cancel and its report.
    void launchBatch(BatchKind kind, std::function<Pelvar::BatchResult()> job);
    // The rows that a cancel left undone, from the positions the batch reports.
    std::vector<std::size_t> rowsLeft(const std::vector<std::size_t>& notProcessed) const;
    // Puts a folder on the list's bookkeeping and counts what it holds on the worker.
    void addFolder(const std::string& path);
    // Forgets the folders no longer listed.
    void pruneFolders();
    // Brings the wait overlay's progress up to date from the batch's control.
    void showProgress();
    void askToStop();
    // Unless busy, opens the folder chooser titled `title` in `startFolder` (none: the home
    // folder); `chosen` gets the folder unless the user cancelled or the state has gone meanwhile.
    void pickFolder(std::string_view title, const std::optional<std::string>& startFolder,
                    std::function<void(std::string)> chosen);
    // Enters a directory: it becomes the current one and is listed, and screen readers are told
    // so when `announce` says.
    void enter(const std::string& path, bool announce = true);
    // Tells screen readers the folder shown and how many entries it has.
    void announceFolder();
    // Tells screen readers `what` changed on the list, then how many files it holds.
    void announceList(const std::string& what);
    // A file's name as the screen shows it.
    std::string shownFileName(std::string_view path) const;
    // Whether a file of that name (last path component) is on the list.
    bool nameListed(std::string_view path) const;
    void appendSelected(const std::string& path);
    void openAlreadyListedWarning();
    // Something another program handed over: what to call it in the message, and the local path
    // it names (none when it names no local file).
    struct Handed {
        std::string shown;
        std::optional<std::string> path;
    };
    // Adds the regular files among `items` by the one-name rule, in order, redraws once, tells
    // screen readers what was added when `announce` says so, and shows one message about those
    // skipped. Returns the first path added.
    std::optional<std::string> addHanded(const std::vector<Handed>& items, bool announce);

    toolkit::Context& context_;
    FileCipher cipher_;
    std::string currentDir_ = "/";
    bool showHidden_ = false;
    std::vector<DirEntry> dirEntries_;
    std::uint64_t listingVersion_ = 0;
    std::vector<std::string> selectedFiles_;
    std::uint64_t selectionVersion_ = 0;
    std::optional<std::string> writeDirectory_;
    bool encryptMode_ = true;
    // The running batch: its control (shared with its worker), the shown names of its files, its
    // pace, the progress last shown and the timer that brings it up to date.
    std::shared_ptr<pelvar::BatchControl> control_;
    std::vector<std::string> batchNames_;
    // A planned batch's number for each of its files in the overlay, and how many files the
    // question counted (folder_rows::progressNumbers); empty for a batch of the list as it is.
    std::vector<std::size_t> batchNumbers_;
    std::size_t batchCounted_ = 0;
    // The running batch's paths, in the order handed to it.
    std::vector<std::string> batchPaths_;
    // A planned batch's row for each of its files (empty for a batch of the list as it is).
    std::optional<std::vector<std::size_t>> batchRows_;
    // A folder on the list: what it holds, once counted, and its count, abandoned when the row
    // goes.
    struct FolderRow {
        std::optional<folder_rows::Summary> summary;
        folder_rows::Counting counting;
    };
    // The folders on the list, by path.
    std::unordered_map<std::string, FolderRow> folders_;
    // The walk of the list's folders before a batch's question (none at other times): the screen
    // going away cancels it.
    std::shared_ptr<pelvar::BatchControl> planControl_;
    batch_progress::TimeLeft timeLeft_;
    toolkit::WaitProgress shownProgress_;
    std::unique_ptr<toolkit::PeriodicTimer> progressTimer_;
    // Closing the window during a batch: not asked, the question open, or the batch stopping
    // before the window closes.
    enum class Closing { no, asking, stopping };
    Closing closing_ = Closing::no;
    // Answers that arrive later (folder chooser, dialogs, worker) check this token and are
    // dropped once the state is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
