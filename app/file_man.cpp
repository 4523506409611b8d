/*
 * Drives a screen that browses one directory at a time, gathers files and folders on a list, and
 * encrypts, decrypts or checks that list as a background batch. Entries reach selectedFiles_ by
 * double tap, drop or start-up arguments. A list of plain files goes to startBatch, one that holds
 * folders is walked by planThenRun first, and both ways meet in launchBatch. When the job ends,
 * finishBatch clears the running state and showReport tells the outcome and trims the list.
 * Callbacks that may come back late hold a weak_ptr to alive_ and give up once it has expired.
 */
#include "file_man.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "process_values.h"

using pelvar::BatchArguments;

using WriteColAction = FileManState::WriteColAction;

// Each function keeps its own copy of the cipher, so it can be copied to a worker and outlive this
// call. The control goes on by address, so whoever calls must keep it alive until the batch
// returns; startBatch and startPlannedBatch do that with a shared_ptr.
FileCipher FileCipher::core() {
    Pelvar cipher;
    return {[cipher](BatchArguments args, pelvar::BatchControl& control) {
                return cipher.encryptBatch(std::move(args), {.control = &control});
            },
            [cipher](BatchArguments args, pelvar::BatchControl& control) {
                return cipher.decryptBatch(std::move(args), {.control = &control});
            },
            [cipher](BatchArguments args, pelvar::BatchControl& control) {
                return cipher.checkBatch(std::move(args), {.control = &control});
            },
            [cipher](pelvar::BatchDirection direction, BatchArguments args,
                     const pelvar::BatchPlan& plan, pelvar::BatchControl& control) {
                return cipher.plannedBatch(direction, args, plan, {.control = &control});
            }};
}

std::unique_ptr<FileManState> FileMan::createState(toolkit::Context& context) const {
    return std::make_unique<FileManState>(context, FileCipher::core());
}

FileManState::FileManState(toolkit::Context& context, FileCipher cipher)
    : head(context, common, toolkit::ScreenKind::Files),
      context_(context),
      cipher_(std::move(cipher)) {}

FileManState::~FileManState() = default;

std::string FileManState::passwordLengthMessage() {
    // TRANSLATORS: %1$s and %2$s are the least and the most characters a password may have.
    return fill(tr("Password minimum length is %1$s, maximum length is %2$s."),
                {std::to_string(process_values::minPasswordLength),
                 std::to_string(process_values::maxPasswordLength)});
}

// ---- Start-up, shut-down ----

void FileManState::initState() {
    head.initState({}, {});
    startLinux();
}

void FileManState::dispose() {
    // A batch still running when the screen goes has nobody to report to: it stops, and so do
    // the walks whose results nobody would see.
    if (control_) control_->cancel();
    // The walk over folders has a control of its own because it runs before any batch exists. Each
    // pointer is null outside its phase, so both are tested.
    if (planControl_) planControl_->cancel();
    for (auto& [path, folder] : folders_) folder.counting.abandon();
    progressTimer_.reset();
    head.dispose({});
}

// ---- Browser pane ----

void FileManState::startLinux() {
    loadDirectory(currentDir_, showHidden_);
    changed.notify();
}

// Replaces the entries only when the whole listing was read; on failure the former entries and
// version stay and the user gets a message. It does not notify, so each caller calls
// changed.notify() itself.
bool FileManState::loadDirectory(const std::string& path, bool showHidden) {
    auto listing = loadListing(path, showHidden);
    if (!listing) {
        common.messageUser(std::string(tr(navigationFailedMessage)), context_);
        return false;
    }
    dirEntries_ = std::move(*listing);
    ++listingVersion_;
    return true;
}

// Notifies even when the listing failed, because currentDir_ has changed by then. Pass false for
// announce where the opening of the folder should stay unspoken, as openWithArguments does.
void FileManState::enter(const std::string& path, bool announce) {
    currentDir_ = path;
    const bool listed = loadDirectory(currentDir_, showHidden_);
    changed.notify();
    // A folder that could not be read is told by its message.
    if (listed && announce) announceFolder();
}

// Zero has its own wording; otherwise trn picks the form by the count, so 1 gives "Folder X, 1
// entry" and 5 gives "Folder X, 5 entries". The numbered placeholders let a translation change
// their order.
std::string FileManState::folderAnnouncement(std::string_view shownName, std::size_t entries) {
    // TRANSLATORS: said when a folder is opened; %s is its name.
    if (entries == 0) return fill(tr("Folder %s, empty"), {shownName});
    // TRANSLATORS: said when a folder is opened: its name, then how many entries it holds.
    return fill(trn("Folder %1$s, %2$s entry", "Folder %1$s, %2$s entries", entries),
                {shownName, std::to_string(entries)});
}

void FileManState::announceFolder() {
    // The root needs its own case: lastComponent("/") finds the slash at 0 and returns what
    // follows it, which is empty, so the announcement would carry no name.
    const std::string_view name =
        currentDir_ == "/" ? std::string_view("/") : lastComponent(currentDir_);
    context_.dialogs.announce(folderAnnouncement(shownFileName(name), dirEntries_.size()));
}

std::string FileManState::folderBatchQuestion(bool encrypt, std::size_t files) {
    return std::string(tr(encrypt ? encryptConfirmation : decryptConfirmation)) + "\n\n" +
           folder_rows::filesInAll(files);
}

std::string FileManState::filesOnList(std::size_t count) {
    if (count == 0) return tr("No files on the list.");
    return fill(trn("%s file on the list.", "%s files on the list.", count),
                {std::to_string(count)});
}

// Call it after the list has changed, since the count is read here: adding a third file says
// "Added a.txt. 3 files on the list."
void FileManState::announceList(const std::string& what) {
    context_.dialogs.announce(what + " " + filesOnList(selectedFiles_.size()));
}

std::string FileManState::shownFileName(std::string_view path) const {
    return Pelvar::shownName(context_.names.displayName(lastComponent(path)));
}

void FileManState::goUpOneLevel() {
    if (busy()) return;
    head.fixTime();
    std::string parent = parentDirectory(currentDir_);
    // Two results mean there is no level above: parentDirectory gives "/" for "/" itself, and an
    // empty text for a relative path with a single component.
    if (parent == currentDir_ || parent.empty()) return;
    enter(parent);
}

void FileManState::refreshFileList() {
    head.fixTime();
    if (busy()) return;
    const bool listed = loadDirectory(currentDir_, showHidden_);
    changed.notify();
    if (listed) announceFolder();
}

void FileManState::selectAnotherFolder() {
    pickFolder(browseChooserTitle, currentDir_, [this](std::string folder) { enter(folder); });
}

void FileManState::pickFolder(std::string_view title, const std::optional<std::string>& startFolder,
                              std::function<void(std::string)> chosen) {
    head.fixTime();
    if (busy()) return;
    context_.folders.pickFolder(tr(title), startFolder,
                                [alive = std::weak_ptr<int>(alive_),
                                 chosen = std::move(chosen)](std::optional<std::string> folder) {
                                    // The answer comes later, perhaps after this object has gone
                                    // or with no folder chosen. As chosen runs only past this
                                    // test, the callers' lambdas may capture this without a check
                                    // of their own.
                                    if (alive.expired() || !folder) return;
                                    chosen(std::move(*folder));
                                });
}

// loadListing leaves hidden entries out of dirEntries_ altogether, so turning them on or off needs
// a fresh read of the directory and not just a filter over what is held.
void FileManState::setShowHidden(bool value) {
    showHidden_ = value;
    loadDirectory(currentDir_, showHidden_);
    changed.notify();
}

void FileManState::tapEntry(const DirEntry& entry) {
    head.fixTime();
    if (entry.kind != EntryKind::directory) return;
    // The entry may live in the listing that entering replaces.
    std::string path = entry.path;
    enter(path);
}

void FileManState::doubleTapEntry(const DirEntry& entry) {
    if (busy() || entry.kind != EntryKind::file) return;
    if (nameListed(entry.path)) return openAlreadyListedWarning();
    appendSelected(entry.path);
    // TRANSLATORS: said when a file is put on the list; %s is its name.
    announceList(fill(tr("Added %s."), {shownFileName(entry.path)}));
}

// A directory goes through acceptDrop, which starts its count. Anything else takes the double-tap
// path, where only plain files are added and other kinds are ignored.
void FileManState::addEntryWhole(const DirEntry& entry) {
    head.fixTime();
    if (entry.kind == EntryKind::directory) return acceptDrop(entry.path);
    doubleTapEntry(entry);
}

void FileManState::dragStarted() {
    head.fixTime();
}

void FileManState::dragEnded() {
    head.fixTime();
}

void FileManState::openAlreadyListedWarning() {
    constexpr int ok = 1;
    // The clock is captured by itself because the answer may arrive after this object has gone:
    // the activity is recorded first, without touching this, and only then is alive_ looked at.
    toolkit::Clock& clock = context_.clock;
    context_.dialogs.openMessage(
        {std::string(tr(warningTitle)),
         {{std::string(tr(alreadyListedMessage))}, {}},
         {{tr("OK"), ok}},
         true},
        [&clock, alive = std::weak_ptr<int>(alive_), this](std::optional<int> value) {
            if (!value) return true;  // a click outside closes it and is no activity
            process_values::setLastActivity(clock.nowMs());
            // True lets the message close and false keeps it open, so while this object lives the
            // button has no effect as long as busy() holds.
            return alive.expired() || !busy();
        });
}

// Compares last components only, so /a/x.txt and /b/x.txt count as the same entry and cannot both
// be listed. It scans the whole list on each call; addHanded uses a set for the same rule because
// it tests many items at once.
bool FileManState::nameListed(std::string_view path) const {
    const std::string_view name = lastComponent(path);
    for (const auto& selected : selectedFiles_) {
        if (lastComponent(selected) == name) return true;
    }
    return false;
}

// Version and notification go with every single addition. addHanded pushes to selectedFiles_
// directly instead, so that many items cause one version step and one notification.
void FileManState::appendSelected(const std::string& path) {
    selectedFiles_.push_back(path);
    ++selectionVersion_;
    changed.notify();
}

// ---- Selection pane ----

void FileManState::acceptDrop(const std::string& path) {
    if (busy()) return;
    if (nameListed(path)) {
        common.messageUser(std::string(tr(sameNameDroppedMessage)), context_);
        return;
    }
    struct stat st {};
    // A folder dragged from the browser goes on the list whole.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addFolder(path);
    // The folder row is made before this call, so whoever reacts to the notification already finds
    // it in folders_ and shows the row as a folder.
    appendSelected(path);
    announceList(fill(tr("Added %s."), {shownFileName(path)}));
}

namespace {

// Why something handed over stays off the list, in the order the message lists the reasons.
enum class SkipReason { sameName, folder, notLocal, notRegular, notFound, unreachable, count };

// Why a local path cannot go on the list; none for a regular file (links followed).
std::optional<SkipReason> fileProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a component before the last is no directory, so the file cannot exist
        // either. Other errors, such as a denied search permission, leave open whether it exists
        // and are told as unreachable.
        return errno == ENOENT || errno == ENOTDIR ? SkipReason::notFound : SkipReason::unreachable;
    }
    // Reported as a problem although folders are welcome: addHanded recognises this value, clears
    // it and lists the folder as one row.
    if (S_ISDIR(st.st_mode)) return SkipReason::folder;
    if (!S_ISREG(st.st_mode)) return SkipReason::notRegular;
    return std::nullopt;
}

using SkippedGroups =
    std::array<std::vector<std::string>, static_cast<std::size_t>(SkipReason::count)>;

// One message for everything skipped: the groups that have items, each under its heading.
std::string skippedMessage(const SkippedGroups& groups) {
    using S = FileManState;
    // Indexed by SkipReason, so the order here must follow the enum. The size comes from
    // SkipReason::count: a new reason without a heading would still compile and leave an empty
    // heading at the end.
    constexpr std::array<std::string_view, static_cast<std::size_t>(SkipReason::count)> headings = {
        S::sameNameDroppedMessage, S::skippedFolder,   S::skippedNotLocal,
        S::skippedNotRegular,      S::skippedNotFound, S::skippedUnreachable};
    std::string text(tr(S::skippedIntro));
    // The limit on names holds across all groups, not for each one. With a limit of 3 and groups
    // of 2 and 4 items, both headings appear, three names are listed and unnamed ends at 3, which
    // gives "... and 3 more."
    std::size_t named = 0, unnamed = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].empty()) continue;
        // Once the limit is reached, a further group is only counted. Testing this before the
        // heading is written avoids a heading with no names under it.
        if (named == S::skippedNamed) {
            unnamed += groups[i].size();
            continue;
        }
        text.append("\n\n").append(tr(headings[i]));
        for (const auto& item : groups[i]) {
            if (named == S::skippedNamed) {
                ++unnamed;
                continue;
            }
            // One line per name, whatever it holds.
            text.append("\n    ").append(Pelvar::shownName(item));
            ++named;
        }
    }
    if (unnamed > 0) {
        // TRANSLATORS: after the names listed, how many more were not added.
        text.append("\n\n").append(
            fill(trn("... and %s more.", "... and %s more.", unnamed), {std::to_string(unnamed)}));
    }
    return text;
}

}  // namespace

// Adds what can be added, tells the rest in one message, and returns the first path added, or none
// when nothing was. The items are taken in order, and one that fails does not stop those after it.
std::optional<std::string> FileManState::addHanded(const std::vector<Handed>& items,
                                                   bool announce) {
    const std::size_t before = selectedFiles_.size();
    std::unordered_set<std::string> names;
    // The set owns copies of the names, so it stays valid while selectedFiles_ grows and
    // reallocates below. It starts with the names already listed and then takes in each accepted
    // one, which catches duplicates both against the list and within items.
    for (const auto& selected : selectedFiles_) names.emplace(lastComponent(selected));
    SkippedGroups skipped;
    std::optional<std::string> first;
    bool anySkipped = false;
    for (const auto& item : items) {
        std::optional<SkipReason> problem =
            item.path ? fileProblem(*item.path) : std::optional(SkipReason::notLocal);
        // A folder goes on the list whole, as one row.
        const bool folder = problem == SkipReason::folder;
        if (folder) problem.reset();
        // The order of the test matters. An item without a path already has a problem, so
        // *item.path is not reached for it. A skipped item also does not claim its name: a missing
        // /a/x.txt followed by an existing /b/x.txt still lets the second one in.
        if (!problem && !names.emplace(lastComponent(*item.path)).second) {
            problem = SkipReason::sameName;
        }
        if (problem) {
            skipped[static_cast<std::size_t>(*problem)].push_back(item.shown);
            anySkipped = true;
            continue;
        }
        if (folder) addFolder(*item.path);
        selectedFiles_.push_back(*item.path);
        if (!first) first = *item.path;
    }
    // The first path doubles as the sign that something was added. If every item was skipped, the
    // list is unchanged, so there is no new version, no notification and no announcement.
    if (first) {
        ++selectionVersion_;
        changed.notify();
        // Before the message about those skipped, which takes the focus.
        const std::size_t added = selectedFiles_.size() - before;
        if (announce) {
            announceList(added == 1 ? fill(tr("Added %s."), {shownFileName(*first)})
                                    // TRANSLATORS: said when several files are put on the list.
                                    : fill(trn("Added %s file.", "Added %s files.", added),
                                           {std::to_string(added)}));
        }
    }
    if (anySkipped) common.messageUser(skippedMessage(skipped), context_);
    return first;
}

void FileManState::acceptDroppedUris(const std::vector<std::string>& uris) {
    if (busy()) return;
    std::vector<Handed> items;
    items.reserve(uris.size());
    const toolkit::FileNames& names = context_.names;
    for (const auto& uri : uris) {
        auto path = names.localPathOfUri(uri);
        // Braces evaluate their parts from left to right, so the shown text is made from *path
        // before the path is moved away. Swapping the two members, or using a plain function call
        // here, would lose that guarantee.
        items.push_back(
            {path ? names.displayName(*path) : names.displayText(uri), std::move(path)});
    }
    addHanded(items, true);
}

void FileManState::openWithArguments(const std::vector<std::string>& arguments,
                                     const std::string& workingDirectory) {
    if (busy() || arguments.empty()) return;
    // The options come first; "--" ends them, so that a file may be named like one.
    std::optional<bool> chosenMode;
    // The loop stops at the first argument that is no option, and the last of several options
    // wins. Given encryptOption, endOfOptions, decryptOption, the mode is encrypt and the third
    // argument is taken as a file name, because files is moved past the marker before the loop
    // ends.
    auto files = arguments.begin();
    for (; files != arguments.end(); ++files) {
        if (*files == encryptOption) {
            chosenMode = true;
        } else if (*files == decryptOption) {
            chosenMode = false;
        } else {
            if (*files == endOfOptions) ++files;
            break;
        }
    }
    std::vector<Handed> items;
    items.reserve(static_cast<std::size_t>(arguments.end() - files));
    const toolkit::FileNames& names = context_.names;
    for (; files != arguments.end(); ++files) {
        auto path = names.pathOfArgument(*files, workingDirectory);
        // As in acceptDroppedUris, the text must come before the move of path, which the braces
        // ensure.
        items.push_back(
            {path ? names.displayName(*path) : names.displayText(*files), std::move(path)});
    }
    // Marks where the new rows begin, so that the mode is judged by the files handed over now and
    // not by those listed earlier.
    const auto before = selectedFiles_.size();
    // At start-up the window tells the list by itself.
    const auto first = items.empty() ? std::nullopt : addHanded(items, false);
    if (chosenMode) {
        encryptMode_ = *chosenMode;
    } else if (first) {
        // Encrypted files are handed over to be decrypted.
        const Pelvar core;
        // Decrypting is chosen only when every new path is recognised: two out of two switch to
        // decrypt, one out of two to encrypt. The range is never empty here, since first is set;
        // on an empty one all_of would be true.
        encryptMode_ = !std::all_of(
            selectedFiles_.begin() + static_cast<std::ptrdiff_t>(before), selectedFiles_.end(),
            [&core](const std::string& path) { return core.isPelvar(path); });
    }
    if (first) {
        // enter() notifies by itself, so the other branch has to do it when no file was added and
        // only the mode may have changed.
        enter(parentDirectory(*first), false);
    } else {
        changed.notify();
    }
}

void FileManState::removeSelectedAt(std::size_t position) {
    head.fixTime();
    if (position >= selectedFiles_.size()) return;
    // The name is built as an own string before the erase, because the path it comes from is gone
    // afterwards.
    const std::string removed = shownFileName(selectedFiles_[position]);
    selectedFiles_.erase(selectedFiles_.begin() + static_cast<std::ptrdiff_t>(position));
    // Must follow the erase: pruneFolders keeps the folder rows whose path is still in
    // selectedFiles_.
    pruneFolders();
    ++selectionVersion_;
    changed.notify();
    // TRANSLATORS: said when a file is taken off the list; %s is its name.
    announceList(fill(tr("Removed %s."), {removed}));
}

void FileManState::actionButtonPress() {
    head.fixTime();
    if (busy()) return;
    encryptDecryptButtonPress();
}

// The first failure found is the one the user sees, so the order is list, write directory,
// password. An unset and an empty write directory both count as not chosen; clearSelection leaves
// it empty.
std::optional<std::string> FileManState::failedCheck() const {
    if (selectedFiles_.empty()) return std::string(tr(noFilesMessage));
    if (!writeDirectory_ || writeDirectory_->empty())
        return std::string(tr(noWriteDirectoryMessage));
    return head.passwordFailure(encryptMode_, passwordLengthMessage());
}

void FileManState::encryptDecryptButtonPress() {
    if (auto failure = failedCheck()) return common.messageUser(*failure, context_);
    if (encryptMode_) {
        actionEncrypt();
    } else {
        actionDecrypt();
    }
}

// Works only in decrypt mode. It does not use failedCheck because a check writes nothing and so
// needs no write directory, and it starts without a confirmation for the same reason.
void FileManState::checkButtonPress() {
    head.fixTime();
    if (busy() || encryptMode_) return;
    if (selectedFiles_.empty())
        return common.messageUser(std::string(tr(noFilesMessage)), context_);
    if (auto failure = head.passwordFailure(false, passwordLengthMessage())) {
        return common.messageUser(*failure, context_);
    }
    if (listHoldsFolders()) return planThenRun(BatchKind::check);
    startBatch(BatchKind::check);
}

void FileManState::actionEncrypt() {
    runBatch(true);
}

void FileManState::actionDecrypt() {
    runBatch(false);
}

void FileManState::runBatch(bool encrypt) {
    // With folders on the list the number of files is not yet known, so the walk comes first and
    // planThenRun asks the question afterwards with that number in it.
    if (listHoldsFolders()) return planThenRun(encrypt ? BatchKind::encrypt : BatchKind::decrypt);
    if (!encrypt) head.fixTime();
    const std::string question(tr(encrypt ? encryptConfirmation : decryptConfirmation));
    common.messageRequiresDecision(
        question, encryptMode_, context_,
        [alive = std::weak_ptr<int>(alive_), this, encrypt](bool confirmed) {
            if (alive.expired()) return;
            if (encrypt) head.fixTime();
            if (!confirmed) return;
            startBatch(encrypt ? BatchKind::encrypt : BatchKind::decrypt);
        });
}

void FileManState::startBatch(BatchKind kind) {
    // The worker gets copies: the list as it stands, the password as the field holds it now
    // (trimmed), the write directory (none for a check, which writes nothing).
    BatchArguments args;
    args.paths = selectedFiles_;
    args.password = head.password.trimmedPassword();
    if (kind != BatchKind::check) args.writeDirectory = writeDirectory_.value_or(std::string());
    // Kept in step with args.paths: the result names unprocessed files by their index, and
    // showReport looks those indexes up here. The live list is not used for that.
    batchPaths_ = selectedFiles_;
    auto call = kind == BatchKind::encrypt   ? cipher_.encrypt
                : kind == BatchKind::decrypt ? cipher_.decrypt
                                             : cipher_.check;
    // The control is shared: the worker counts into it, the screen reads and cancels.
    control_ = std::make_shared<pelvar::BatchControl>();
    // Indexed by the file number that the control reports, so there must be exactly one name for
    // each path, in the same order.
    batchNames_.clear();
    batchNames_.reserve(selectedFiles_.size());
    for (const auto& path : selectedFiles_) {
        batchNames_.push_back(Pelvar::shownName(context_.names.displayName(lastComponent(path))));
    }
    // Empty numbers and no row map mark a batch of plain files, where the file index is the row
    // index. Left over from a planned batch, they would make showProgress and rowsLeft translate
    // indexes that need no translation.
    batchNumbers_.clear();
    batchRows_.reset();
    // The job owns all it uses: the function, the arguments and a share of the control, which
    // therefore stays alive even after control_ is reset. The lambda is mutable because args is
    // moved out, so it can run only once.
    launchBatch(kind, [call = std::move(call), args = std::move(args),
                       control = control_]() mutable { return call(std::move(args), *control); });
}

// The caller must have set control_ and the batch fields before this, as the job counts into the
// control and the timer reads both. The estimate of the time left and the last shown progress
// start afresh here, so nothing carries over from an earlier batch.
void FileManState::launchBatch(BatchKind kind, std::function<Pelvar::BatchResult()> job) {
    timeLeft_ = batch_progress::TimeLeft(context_.clock.nowMs());
    shownProgress_ = {};
    const std::weak_ptr<int> alive = alive_;
    head.startAction<Pelvar::BatchResult>(
        waitSubject, std::move(job),
        [alive, this, kind](std::optional<Pelvar::BatchResult> result) {
            // A screen that has gone away is not touched.
            if (!alive.expired()) finishBatch(kind, std::move(result));
        },
        [alive, this] {
            if (!alive.expired()) cancelBatch();
        });
    progressTimer_ = context_.timers.startPeriodic(progressPeriodMs, [alive, this] {
        if (!alive.expired()) showProgress();
    });
    changed.notify();
}

void FileManState::showProgress() {
    if (!control_) return;
    const pelvar::BatchControl::Progress now = control_->progress();
    // The branches differ in type, so the result is a temporary string whose life the reference
    // extends. An index beyond the names gives an empty name instead of a read past the end.
    const std::string& name = now.file < batchNames_.size() ? batchNames_[now.file] : "";
    const std::optional<std::int64_t> leftMs =
        timeLeft_.estimate(now.done, now.total, context_.clock.nowMs());
    batch_progress::Figures figures{now.file, now.files, now.done, now.total, now.bytes};
    // In a planned batch the control's index also counts names that are skipped, so it is replaced
    // by the number among the counted files. batchCounted_ may still hold the figure of an earlier
    // planned batch; it is the empty batchNumbers_ that keeps it out of a plain one.
    if (now.file < batchNumbers_.size() && batchCounted_ > 0) {
        figures.file = batchNumbers_[now.file];
        figures.files = batchCounted_;
    }
    toolkit::WaitProgress progress = batch_progress::describe(figures, name, leftMs);
    // The timer ticks whether or not anything moved, so an unchanged state is dropped here and the
    // overlay is updated only when it would look different.
    if (progress == shownProgress_) return;
    shownProgress_ = std::move(progress);
    common.updateWait(context_, shownProgress_);
}

// Only passes on the request. The job still ends through finishBatch, whose result says which
// files were left undone.
void FileManState::cancelBatch() {
    if (control_) control_->cancel();
}

// True lets the window close at once. While the question is open or a stop is under way the answer
// is no, so a second request opens no second question. During a walk over folders control_ is null
// and closing is allowed; dispose() then cancels the walk.
bool FileManState::closeRequested() {
    if (closing_ == Closing::asking || closing_ == Closing::stopping) return false;
    if (!control_) return true;
    askToStop();
    return false;
}

void FileManState::askToStop() {
    enum Answer { keepWorking = 0, stopAndClose = 1 };
    closing_ = Closing::asking;
    toolkit::Clock& clock = context_.clock;
    context_.dialogs.openMessage(
        {.title = std::string(tr(stopQuestionTitle)),
         .body = {{std::string(tr(stopQuestion))}, {}},
         .buttons = {{std::string(tr(keepWorkingLabel)), keepWorking},
                     {std::string(tr(stopAndCloseLabel)), stopAndClose}},
         .cancelValue = keepWorking,
         // The batch's progress stays in view while the user decides.
         .atTop = true},
        [&clock, alive = std::weak_ptr<int>(alive_), this](std::optional<int> value) {
            if (!value) return false;  // only its buttons close it
            process_values::setLastActivity(clock.nowMs());
            if (alive.expired()) return true;
            // The question stands only while the batch runs: its end closes it.
            if (*value == keepWorking || !control_) {
                closing_ = Closing::no;
            } else {
                // Set in place of a direct close, because the worker has yet to wind down:
                // finishBatch reads this state and closes the window once the batch has really
                // ended.
                closing_ = Closing::stopping;
                control_->cancel();
            }
            return true;
        });
}

void FileManState::finishBatch(BatchKind kind, std::optional<Pelvar::BatchResult> result) {
    // The running state is taken down before anything is shown. The timer goes first, so no tick
    // can bring progress back to a closed overlay, and control_ goes next, so that closeRequested
    // and an open stop question see that nothing runs any more.
    progressTimer_.reset();
    control_.reset();
    common.disappearWait(context_);
    head.setBusy(false);
    changed.notify();
    switch (closing_) {
        case Closing::stopping:
            // The user chose to stop and close: no report.
            closing_ = Closing::no;
            // closeRequested answers false while the state is stopping, so closing_ has to be back
            // at no before the window is told to close.
            context_.navigator.closeWindow();
            return;
        case Closing::asking:
            // Nothing is left to stop: the question goes (it stood over the overlay, so it is
            // on top now) and the report shows, as after "Keep working".
            closing_ = Closing::no;
            context_.dialogs.closeTopmost();
            return showReport(kind, std::move(result));
        case Closing::no:
            return showReport(kind, std::move(result));
    }
}

void FileManState::showReport(BatchKind kind, std::optional<Pelvar::BatchResult> result) {
    // No result means that nobody can tell which files were done, so the list stays untouched and
    // the user gets a message in place of a report.
    if (!result) {
        batchPaths_.clear();
        common.messageUserJustWait(std::string(tr(batchLostMessage)), context_, {});
        return;
    }
    if (kind == BatchKind::check) {
        // Nothing was written: the list stays as it is, for a decryption perhaps.
        batchPaths_.clear();
        common.messageUserJustWait(
            context_.names.displayText(result->report) + std::string(tr(checkClosing)), context_,
            {});
        return;
    }
    const bool encrypt = kind == BatchKind::encrypt;
    // What a cancel left undone stays on the list; a batch that ran to its end empties it.
    std::vector<std::string> keep;
    // rowsLeft reads batchRows_, so this has to come before the reset below. The paths are moved
    // out of batchPaths_, which is cleared right after; rowsLeft must therefore not give the same
    // row twice, or the second would be an emptied string.
    for (std::size_t index : rowsLeft(result->notProcessed)) {
        if (index < batchPaths_.size()) keep.push_back(std::move(batchPaths_[index]));
    }
    batchPaths_.clear();
    batchRows_.reset();
    // The report names files by their bytes; it is shown as text.
    std::string text = context_.names.displayText(result->report);
    if (keep.empty()) {
        text += tr(encrypt ? encryptClosing : decryptClosing);
    } else {
        text += tr(encrypt ? encryptCancelledClosing : decryptCancelledClosing);
    }
    common.messageUserJustWait(
        text, context_,
        [alive = std::weak_ptr<int>(alive_), this, keep = std::move(keep)](bool) mutable {
            if (alive.expired()) return;
            // The list changes only once the report has been answered, so the rows stand unchanged
            // behind it. With nothing kept this empties the list, and pruneFolders then drops
            // every folder row.
            selectedFiles_ = std::move(keep);
            pruneFolders();
            ++selectionVersion_;
            changed.notify();
        });
}

void FileManState::changeMode() {
    head.fixTime();
    if (busy()) return;
    encryptMode_ = !encryptMode_;
    changed.notify();
}

void FileManState::selectWriteDirectory() {
    pickFolder(writeChooserTitle, std::nullopt, [this](std::string folder) {
        // Every file of a batch would fail in a folder that cannot take new files; asked as the
        // batch will write, with the effective ids and capabilities. (A folder that has gone
        // meanwhile is the batch's to report, file by file.)
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
            errno != ENOENT) {
            common.messageUser(fill(tr(unwritableFolderMessage),
                                    {Pelvar::shownName(context_.names.displayName(folder))}),
                               context_);
            return;
        }
        // A refused folder returns before this, so the former write directory stays in force.
        writeDirectory_ = std::move(folder);
        changed.notify();
        context_.dialogs.announce(writeDirectoryText());
    });
}

void FileManState::clearSelection() {
    head.fixTime();
    if (busy()) return;
    selectedFiles_.clear();
    // Every row goes with the list, and with each row its count, if one is still going. The list
    // is emptied outright, so pruneFolders is not needed.
    folders_.clear();
    ++selectionVersion_;
    writeDirectory_ = std::string();
    changed.notify();
    context_.dialogs.announce(std::string(tr(listCleared)));
}

void FileManState::pressWriteColButton(WriteColAction action) {
    switch (action) {
        case WriteColAction::Action:
            return actionButtonPress();
        case WriteColAction::ChangeMode:
            return changeMode();
        case WriteColAction::SelectFolder:
            return selectWriteDirectory();
        case WriteColAction::Clear:
            return clearSelection();
    }
}

// ---- What the screen shows ----

std::string FileManState::showHiddenText() const {
    return std::string(labelPad) + std::string(tr(showHiddenLabel));
}

std::string FileManState::currentDirText() const {
    return fill(tr(currentDirPrefix), {Pelvar::shownName(context_.names.displayName(currentDir_))});
}

std::string FileManState::writeDirectoryText() const {
    return fill(tr(writeDirectoryPrefix),
                {writeDirectory_ ? Pelvar::shownName(context_.names.displayName(*writeDirectory_))
                                 : std::string(tr(noWriteDirectory))});
}

std::string FileManState::selectionHint() const {
    return std::string(labelPad) + std::string(tr(selectionHintText)) + std::string(labelPad);
}

look::Colour FileManState::selectionBackground() const {
    return encryptMode_ ? look::colours::lightGreen : look::colours::lightIndigo;
}

look::Colour FileManState::modeColour() const {
    return button_fills::mode(encryptMode_);
}

// The change-mode button wears the colour of the mode it leads to, hence the negation, while the
// action button wears that of the present mode. The short label leaves out the present mode, so
// the spoken name is set separately.
std::vector<FileManState::WriteColButton> FileManState::shortHeightWriteColButtons() const {
    const auto face = &Common::marginallySmallerColourChoiceButton;
    // TRANSLATORS: a button that switches between encrypting and decrypting.
    look::ButtonFace changeMode = face(tr("Change mode"), button_fills::mode(!encryptMode_));
    // Screen readers hear the present mode too, as the full-height layout says it.
    changeMode.name =
        std::string(tr(encryptMode_ ? changeModeFromEncryptName : changeModeFromDecryptName));
    return {
        {WriteColAction::Action, face(encryptMode_ ? tr("Encrypt") : tr("Decrypt"), modeColour())},
        {WriteColAction::ChangeMode, std::move(changeMode)},
        {WriteColAction::SelectFolder, face(tr("Select Folder"), button_fills::writeFolder)},
        {WriteColAction::Clear, face(tr("Clear"), button_fills::neutral)}};
}

std::vector<FileManState::WriteColButton> FileManState::fullHeightWriteColButtons() const {
    const auto face = &Common::smallColourChoiceButton;
    return {{WriteColAction::Action,
             face(encryptMode_ ? tr("Action Encrypt") : tr("Action Decrypt"), modeColour())},
            {WriteColAction::ChangeMode, face(encryptMode_ ? tr("Change from Encrypt to Decrypt")
                                                           : tr("Change from Decrypt to Encrypt"),
                                              button_fills::mode(!encryptMode_))},
            {WriteColAction::SelectFolder,
             face(tr("Select Write Directory / Folder"), button_fills::writeFolder)},
            {WriteColAction::Clear, face(tr("Clear"), button_fills::neutral)}};
}

look::ButtonFace FileManState::checkFace() const {
    // The decrypt mode's colour: it decrypts, only into nothing.
    return shortHeight() ? Common::marginallySmallerColourChoiceButton(std::string(tr(checkLabel)),
                                                                       button_fills::decrypt)
                         : Common::smallColourChoiceButton(std::string(tr(checkLabel)),
                                                           button_fills::decrypt);
}

std::vector<FileManState::WriteColButton> FileManState::writeColButtons() const {
    return shortHeight() ? shortHeightWriteColButtons() : fullHeightWriteColButtons();
}

// ---- Folders on the list ----

std::string FileManState::selectionRowText(std::string_view path) const {
    const std::string shown = Pelvar::shownName(context_.names.displayName(path));
    // A plain file has no entry here and shows just its path. A folder has one from the moment it
    // is listed, but its summary keeps its initial value until the count started by addFolder
    // comes back.
    const auto folder = folders_.find(std::string(path));
    if (folder == folders_.end()) return shown;
    return folder_rows::rowText(shown, folder->second.summary);
}

// Makes or renews the row for a folder and starts counting its files. The path is the key and must
// be the same text as in selectedFiles_, or pruneFolders would drop the row.
void FileManState::addFolder(const std::string& path) {
    FolderRow& row = folders_[path];
    row = FolderRow{};  // a count of the path still going is abandoned
    // Counted away from the main loop: a folder may hold a great many files, deep down. The
    // count stops once the row goes.
    using Counted = std::optional<folder_rows::Summary>;
    // The worker gets copies of the count function, the path and the stop signal and touches no
    // member of this object.
    toolkit::runInBackground<Counted>(
        context_.worker,
        [count = cipher_.count, path, stopped = row.counting.stopped()] {
            return count(path, stopped);
        },
        [alive = std::weak_ptr<int>(alive_), this, path](std::optional<Counted> counted) {
            // There are two layers of optional: the outer is empty when the job brought nothing
            // back, the inner when the count itself gave no summary. In both cases the row stays
            // as it is.
            if (alive.expired() || !counted || !*counted) return;
            const auto folder = folders_.find(path);
            if (folder == folders_.end()) return;  // taken off the list meanwhile
            folder->second.summary = **counted;
            // The list holds the same paths as before, but the text of a row has changed, so the
            // version goes up just as for an addition.
            ++selectionVersion_;
            changed.notify();
        });
}

// Call it after selectedFiles_ has changed. The whole path is compared, not the last component as
// in nameListed.
void FileManState::pruneFolders() {
    std::erase_if(folders_, [this](const auto& folder) {
        return std::find(selectedFiles_.begin(), selectedFiles_.end(), folder.first) ==
               selectedFiles_.end();
    });
}

std::vector<std::size_t> FileManState::rowsLeft(
    const std::vector<std::size_t>& notProcessed) const {
    // Without a row map each file was its own row, so the indexes already are row numbers.
    if (!batchRows_) return notProcessed;
    // A row is left while any of its files is.
    std::vector<std::size_t> rows;
    for (std::size_t index : notProcessed) {
        if (index >= batchRows_->size()) continue;
        const std::size_t row = (*batchRows_)[index];
        // Comparing with the last row is enough as long as files of one row stand together. With
        // batchRows_ 0, 1, 1, 1, 2 and files 2, 3, 4 left, the rows are 1, 1, 2 and the result is
        // 1, 2: the folder stays listed once although two of its files are left.
        if (rows.empty() || rows.back() != row) rows.push_back(row);
    }
    return rows;
}

// Walks the listed folders in the background, then asks with the number of files found and starts
// the batch. Busy state and overlay cover only the walk; they end before the question, and
// launchBatch begins its own.
void FileManState::planThenRun(BatchKind kind) {
    head.fixTime();
    // Runs parallel to the rows handed to planList. It is worked out here because the worker must
    // not read folders_ while this side may change it.
    std::vector<bool> folderRow;
    folderRow.reserve(selectedFiles_.size());
    for (const auto& path : selectedFiles_) folderRow.push_back(isFolderRow(path));
    const std::string writeDirectory =
        kind == BatchKind::check ? std::string() : writeDirectory_.value_or(std::string());
    // The list cannot change while the folders are walked; the walk stops if the screen goes.
    head.setBusy(true);
    common.showWait(context_, std::string(waitSubject), {});
    planControl_ = std::make_shared<pelvar::BatchControl>();
    toolkit::runInBackground<folder_rows::ListPlan>(
        context_.worker,
        [rows = selectedFiles_, folderRow = std::move(folderRow), writeDirectory,
         control = planControl_] {
            // The raw pointer stays valid because the lambda holds a share of the control, even if
            // planControl_ is reset meanwhile.
            return folder_rows::planList(rows, folderRow, writeDirectory, control.get());
        },
        [alive = std::weak_ptr<int>(alive_), this,
         kind](std::optional<folder_rows::ListPlan> plan) {
            if (alive.expired()) return;
            planControl_.reset();
            common.disappearWait(context_);
            head.setBusy(false);
            changed.notify();
            if (!plan)
                return common.messageUserJustWait(std::string(tr(batchLostMessage)), context_, {});
            // A walk stopped half-way has no batch: nobody asked for it any more.
            if (plan->plan.cancelled) return;
            // A check writes nothing, so it starts without a question, as it does for a list of
            // plain files.
            if (kind == BatchKind::check) return startPlannedBatch(kind, std::move(*plan));
            const bool encrypt = kind == BatchKind::encrypt;
            const std::string question = folderBatchQuestion(encrypt, plan->files());
            // Copying the callback then copies a pointer and not the whole plan, which may name a
            // great many files. The plan is moved out after a yes, so the callback can start one
            // batch only.
            auto shared = std::make_shared<folder_rows::ListPlan>(std::move(*plan));
            common.messageRequiresDecision(question, encrypt, context_,
                                           [alive, this, kind, shared](bool confirmed) {
                                               if (alive.expired()) return;
                                               head.fixTime();
                                               if (!confirmed) return;
                                               startPlannedBatch(kind, std::move(*shared));
                                           });
        });
}

// The plan must come from the list as it stands now: its row numbers index the paths copied here,
// and showReport uses them to decide which rows stay.
void FileManState::startPlannedBatch(BatchKind kind, folder_rows::ListPlan plan) {
    BatchArguments args;
    args.paths = selectedFiles_;
    args.password = head.password.trimmedPassword();
    args.recursive = true;
    if (kind != BatchKind::check) args.writeDirectory = writeDirectory_.value_or(std::string());
    batchPaths_ = selectedFiles_;
    control_ = std::make_shared<pelvar::BatchControl>();
    batchNames_.clear();
    batchNames_.reserve(plan.plan.files.size());
    const auto displayName = [this](std::string_view bytes) {
        return context_.names.displayName(bytes);
    };
    // One name for each planned file, skipped ones included, because the control reports positions
    // in this same sequence.
    for (const pelvar::PlannedFile& file : plan.plan.files) {
        batchNames_.push_back(folder_rows::progressName(plan.plan, file, displayName));
    }
    // The overlay counts the files as the question did ("3 of 10"), not the names skipped.
    batchNumbers_ = folder_rows::progressNumbers(plan.plan);
    // Taken while the plan is still whole; rowOf and the inner plan are moved out of it below.
    batchCounted_ = plan.files();
    batchRows_ = std::move(plan.rowOf);
    const pelvar::BatchDirection direction =
        kind == BatchKind::encrypt   ? pelvar::BatchDirection::encrypt
        : kind == BatchKind::decrypt ? pelvar::BatchDirection::decrypt
                                     : pelvar::BatchDirection::check;
    // The inner plan moves into a shared constant object that the job owns, so the worker reads it
    // without relying on this screen. The names and numbers above had to be drawn from it first.
    launchBatch(kind, [call = cipher_.planned, direction, args = std::move(args),
                       batch = std::make_shared<const pelvar::BatchPlan>(std::move(plan.plan)),
                       control = control_]() mutable {
        return call(direction, std::move(args), *batch, *control);
    });
}
