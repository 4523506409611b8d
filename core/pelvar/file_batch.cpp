#include <pelvar/file_batch.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>

#include <pelvar/batch_follower.h>
#include <pelvar/constants.h>
#include <pelvar/file_check.h>
#include <pelvar/file_cipher.h>
#include <pelvar/input_file.h>
#include <pelvar/key_derivation.h>
#include <pelvar/side_by_side.h>

namespace pelvar {
namespace {

const std::string kExtensionBytes = encodeUtf8(kExtension);

// The most files worked on side by side, however many processors: their memory stays a few MiB.
constexpr unsigned kMostSideBySide = 16;

// The batch's write directory, opened once at its start (for search only where it cannot be
// read); every file of the batch is checked, made and published in it through this handle.
class WriteDirectory {
public:
    explicit WriteDirectory(const std::string& path) : path_(path) {
        if (path.find('\0') != std::string::npos) return;
        fd_ = openDirectory(path);
        if (fd_ < 0) error_ = errno;
    }
    // A folder below it, open as `fd` (the caller's), whose path is `path`.
    WriteDirectory(int fd, std::string path) : path_(std::move(path)), fd_(fd), owned_(false) {}
    ~WriteDirectory() {
        if (owned_ && fd_ >= 0) ::close(fd_);
    }
    WriteDirectory(const WriteDirectory&) = delete;
    WriteDirectory& operator=(const WriteDirectory&) = delete;

    void removeLeftovers() const {
        if (fd_ >= 0) OutputFile::removeLeftovers(fd_);
    }
    // Whether something other than a directory stands under the name (followed if a link).
    bool holdsFile(const std::string& name) const {
        struct stat st;
        if (fd_ < 0) return checkFileExists(path_ + "/" + name);
        return name.find('\0') == std::string::npos && !name.empty() &&
               ::fstatat(fd_, name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
    }
    // What stands under the name itself, a link not followed; nothing where the directory could
    // not be opened (its error says it all).
    Standing standing(const std::string& name) const {
        return fd_ >= 0 ? standingAt(fd_, name) : Standing::nothing;
    }
    // Where the file of that name goes; without a handle (the directory could not be opened)
    // the path, which then fails as the directory did. The output's first error goes to `error`.
    OutputTarget target(const std::string& name, bool ownerOnly, int* error) const {
        OutputTarget target =
            fd_ >= 0 ? OutputTarget(fd_, name, ownerOnly) : OutputTarget(path_ + "/" + name);
        target.ownerOnly = ownerOnly;
        target.error = error;
        return target;
    }
    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool owned_ = true;
};

}  // namespace

std::string_view baseName(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return {};
    const std::size_t slash = path.find_last_of('/', end);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string_view baseNameWithoutExtension(std::string_view path) {
    const std::string_view name = baseName(path);
    if (name == "..") return name;
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string encryptionTarget(std::string_view writeDirectory, std::string_view input) {
    std::string target(writeDirectory);
    target += '/';
    target += baseName(input);
    target += kExtensionBytes;
    return target;
}

std::string decryptionTarget(std::string_view writeDirectory, std::string_view input) {
    std::string target(writeDirectory);
    target += '/';
    target += baseNameWithoutExtension(input);
    return target;
}

bool isPelvar(std::string_view path) {
    const std::string_view extension = kExtensionBytes;
    return path.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                      [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

bool checkFileExists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

namespace {

StreamOptions streamOptions(const BatchOptions& options, Reason* reason) {
    return {.method = options.outputMethod,
            .control = options.control,
            .counted = !options.besideOthers,
            .secondThread = !options.besideOthers,
            .afterFirstPass = {},
            .reason = reason};
}

}  // namespace

// Why an input path was not found as a file: a directory or a link to nothing stands there, or
// the system would not say (a folder on the way that cannot be searched); none where nothing is
// there at all.
Reason missingReason(const std::string& path) {
    struct stat st;
    if (path.find('\0') != std::string::npos) return {};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISREG(st.st_mode) ? Reason() : Reason::notRegularInput(standingOf(st.st_mode));
    }
    if (errno != ENOENT) return Reason::system(errno);
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
               ? Reason::notRegularInput(Standing::brokenLink)
               : Reason();
}

// An input that is no regular file (a FIFO, a device, a socket), refused before any work: a FIFO
// would block, a device may never end.
Reason inputRefusal(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return Reason::notRegularInput(standingOf(st.st_mode));
}

namespace {

// Whether the target is taken, found before any work, a link not followed: a file, or a link to
// something that is no directory, gives `taken` (said by the line, and by the reason unless it is
// a plain file); anything else there (a directory, a link to nothing or to a directory) fails the
// file, which nothing would be written for. False when nothing stands there.
bool takenTarget(FileReport& report, const std::string& name, const WriteDirectory& directory,
                 FileOutcome taken, FileOutcome failed) {
    const Standing standing = directory.standing(name);
    if (directory.holdsFile(name)) {
        report.outcome = taken;
        if (standing != Standing::file && standing != Standing::nothing) {
            report.reason = Reason::targetTaken(standing);
        }
        return true;
    }
    if (standing == Standing::nothing) return false;
    report.outcome = failed;
    report.reason = Reason::targetTaken(standing);
    return true;
}

// Why a file that was worked on failed: what the input and the content said, else why its output
// failed (the write directory's error where it could not be opened; what came to stand at the
// target meanwhile where the name was found taken at the end).
Reason workReason(FileOutcome outcome, Reason said, int outputError, const std::string& name,
                  const WriteDirectory& directory) {
    if (outcome == FileOutcome::encrypted || outcome == FileOutcome::decryptedMatch) return {};
    if (said || outputError == 0) return said;
    if (directory.error() != 0) return Reason::writeDirectory(directory.error());
    if (outputError == EEXIST) {
        if (const Standing standing = directory.standing(name); standing != Standing::nothing) {
            return Reason::targetTaken(standing);
        }
    }
    return Reason::system(outputError);
}

FileOutcome encryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why);
FileOutcome decryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why);

// A file of a batch once the checks of its name and its place are done: its report, final unless
// there is work left to do, and where it is read and written.
struct FileWork {
    FileReport report{FileOutcome::notFound, {}, {}};
    bool toDo = false;
    InputPath input{std::string()};
    // For a file found below a folder: copies of the descriptors of the folder it is in and of
    // the folder its output goes to, and that folder's path.
    OwnedDescriptor inputFolder;
    OwnedDescriptor outputFolder;
    std::string outputFolderPath;
    std::string name;  // the output's name in its folder (none for a check)
};

// A file whose report is final before any work.
FileWork finished(FileReport report) {
    FileWork work;
    work.report = std::move(report);
    return work;
}

// One path given: the checks, before any work.
FileWork preparePath(const std::string& path, BatchDirection direction, const BatchArguments& args,
                     const WriteDirectory* directory) {
    FileWork work;
    work.input = path;
    FileReport& report = work.report;
    report.path = path;
    if (direction == BatchDirection::check) {
        if (!checkFileExists(path))
            return finished({FileOutcome::notFound, path, {}, missingReason(path)});
        if (!isPelvar(path)) return finished({FileOutcome::notPelvar, path, {}});
        report.outcome = FileOutcome::checkFailed;
        if (const Reason refused = inputRefusal(path)) {
            report.reason = refused;
            return work;
        }
        work.toDo = true;
        return work;
    }
    if (direction == BatchDirection::encrypt) {
        if (!checkFileExists(path))
            return finished({FileOutcome::notFound, path, {}, missingReason(path)});
        if (path.ends_with(kExtensionBytes))
            return finished({FileOutcome::skippedPelvar, path, {}});
        work.name = std::string(baseName(path)) + kExtensionBytes;
        report = {FileOutcome::notStarted, path, encryptionTarget(args.writeDirectory, path)};
        if (takenTarget(report, work.name, *directory, FileOutcome::targetExists,
                        FileOutcome::encryptFailed)) {
            return work;
        }
        if (const Reason refused = inputRefusal(path)) {
            report.outcome = FileOutcome::encryptFailed;
            report.reason = refused;
            return work;
        }
        work.toDo = true;
        return work;
    }
    report = {FileOutcome::decryptFailed, path, {}};
    try {
        if (!checkFileExists(path))
            return finished({FileOutcome::notFound, path, {}, missingReason(path)});
        if (!isPelvar(path)) return finished({FileOutcome::notPelvar, path, {}});
        work.name = std::string(baseNameWithoutExtension(path));
        report.target = decryptionTarget(args.writeDirectory, path);
        if (takenTarget(report, work.name, *directory, FileOutcome::outputExists,
                        FileOutcome::decryptFailed)) {
            return work;
        }
    } catch (const std::bad_alloc&) {
        // The path could not even be taken apart.
        return finished({FileOutcome::pathFailed, path, {}, Reason::system(ENOMEM)});
    }
    if (const Reason refused = inputRefusal(path)) {
        report.reason = refused;
        return work;
    }
    work.toDo = true;
    return work;
}

// Where the files found below the folders of a plan are read and written: the folder being done,
// opened again (and found the same), and the folders below the write directory.
class FolderPlaces {
public:
    FolderPlaces(const BatchPlan& plan, BatchDirection direction, const WriteDirectory* directory)
        : plan_(plan) {
        if (directory && directory->fd() >= 0) {
            // Decrypted trees are private to their owner, as decrypted files are.
            output_.emplace(directory->fd(), direction == BatchDirection::decrypt ? 0700 : 0777);
        }
    }

    // Enters folder `index` of the plan; its error (errno) when it cannot be opened again.
    int enter(std::size_t index) {
        if (index == entered_) return error_;
        entered_ = index;
        input_.reset();
        root_ = OwnedDescriptor();
        error_ = 0;
        const PlannedFolder& folder = plan_.folders[index];
        root_ = OwnedDescriptor(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (root_.get() < 0 || ::fstat(root_.get(), &st) != 0) {
            error_ = errno;
        } else if (FileIdentity{st.st_dev, st.st_ino} != folder.identity) {
            error_ = ESTALE;  // another folder came to stand under its path since it was walked
        } else {
            input_.emplace(root_.get(), 0);
        }
        name_ = std::string(baseName(folder.path));
        if (name_.empty() || name_ == "." || name_ == "..") {
            // "." or "..": the folder's own name.
            if (char* real = ::realpath(folder.path.c_str(), nullptr)) {
                name_ = std::string(baseName(real));
                std::free(real);
            }
        }
        return error_;
    }
    // The folder's name, as the name of its output folder below the write directory.
    const std::string& name() const { return name_; }
    // The folder at `relative` below the one entered, -1 with errno when it cannot be reached.
    int input(std::string_view relative) { return input_ ? input_->reach(relative) : -1; }
    // The folder at `relative` below the write directory, made where missing.
    int output(std::string_view relative) {
        if (output_) return output_->reach(relative);
        errno = EBADF;
        return -1;
    }

private:
    const BatchPlan& plan_;
    std::optional<std::size_t> entered_;
    OwnedDescriptor root_;
    int error_ = 0;
    std::string name_;
    std::optional<FolderCursor> input_;
    std::optional<FolderCursor> output_;
};

// A copy of a cursor's descriptor, for the work on one file; errno says why when none.
OwnedDescriptor copied(int fd) {
    return OwnedDescriptor(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// One name found below a folder: what the walk skipped, the checks of its name, then its folders
// reached (the output's made where missing) and its target checked, before any work.
FileWork prepareFound(const PlannedFile& file, BatchDirection direction, const BatchArguments& args,
                      const WriteDirectory* directory, FolderPlaces& places) {
    FileWork work;
    FileReport& report = work.report;
    report.path = file.path;
    const WalkEntry& found = file.found;
    if (found.standing != Standing::file) {
        report.outcome = FileOutcome::skipped;
        report.reason = found.reason;
        return work;
    }
    const std::string leaf(leafOf(found.relative));
    FileOutcome failed = FileOutcome::checkFailed, taken = FileOutcome::outputExists;
    switch (direction) {
        case BatchDirection::encrypt:
            if (file.path.ends_with(kExtensionBytes)) {
                return finished({FileOutcome::skippedPelvar, file.path, {}});
            }
            work.name = leaf + kExtensionBytes;
            failed = FileOutcome::encryptFailed;
            taken = FileOutcome::targetExists;
            break;
        case BatchDirection::decrypt:
            if (!isPelvar(file.path)) return finished({FileOutcome::notPelvar, file.path, {}});
            work.name = std::string(baseNameWithoutExtension(leaf));
            failed = FileOutcome::decryptFailed;
            break;
        case BatchDirection::check:
            if (!isPelvar(file.path)) return finished({FileOutcome::notPelvar, file.path, {}});
            break;
    }
    report.outcome = failed;
    if (const int error = places.enter(*file.folder); error != 0) {
        report.reason = Reason::system(error);
        return work;
    }
    const std::string_view below = folderOf(found.relative);
    work.inputFolder = copied(places.input(below));
    if (work.inputFolder.get() < 0) {
        report.reason = Reason::system(errno);
        return work;
    }
    work.input = InputPath(work.inputFolder.get(), leaf, found.identity);
    if (direction == BatchDirection::check) {
        work.toDo = true;
        return work;
    }
    std::string outputBelow = places.name();
    if (!below.empty()) {
        outputBelow += '/';
        outputBelow += below;
    }
    work.outputFolderPath = args.writeDirectory + "/" + outputBelow;
    report.target = work.outputFolderPath + "/" + work.name;
    if (directory->error() != 0) {
        report.reason = Reason::writeDirectory(directory->error());
        return work;
    }
    work.outputFolder = copied(places.output(outputBelow));
    if (work.outputFolder.get() < 0) {
        report.reason = Reason::system(errno);
        return work;
    }
    const WriteDirectory folder(work.outputFolder.get(), work.outputFolderPath);
    if (takenTarget(report, work.name, folder, taken, failed)) return work;
    work.toDo = true;
    return work;
}

// The work on one file whose checks passed: its key, its reading, its output.
void workOn(FileWork& work, BatchDirection direction, const BatchArguments& args,
            const WriteDirectory* directory, const BatchOptions& options) {
    FileReport& report = work.report;
    if (direction == BatchDirection::check) {
        report.outcome = secureCheckFile(work.input, args.password, options, &report.reason);
        return;
    }
    const std::optional<WriteDirectory> below =
        work.outputFolder.get() >= 0
            ? std::optional<WriteDirectory>(std::in_place, work.outputFolder.get(),
                                            work.outputFolderPath)
            : std::nullopt;
    const WriteDirectory& folder = below ? *below : *directory;
    const bool encrypting = direction == BatchDirection::encrypt;
    Reason said;
    int outputError = 0;
    const OutputTarget target = folder.target(work.name, !encrypting, &outputError);
    report.outcome = encrypting ? encryptFile(work.input, args.password, target, options, said)
                                : decryptFile(work.input, args.password, target, options, said);
    report.reason = workReason(report.outcome, said, outputError, work.name, folder);
}

}  // namespace

std::vector<std::string> BatchPlan::paths() const {
    std::vector<std::string> all;
    all.reserve(files.size());
    for (const PlannedFile& file : files) all.push_back(file.path);
    return all;
}

BatchPlan planBatch(const BatchArguments& args, const BatchControl* control) {
    BatchPlan plan;
    std::vector<FileIdentity> excluded;
    struct stat st;
    if (args.recursive && !args.writeDirectory.empty() &&
        args.writeDirectory.find('\0') == std::string::npos &&
        ::stat(args.writeDirectory.c_str(), &st) == 0) {
        excluded.push_back({st.st_dev, st.st_ino});
    }
    const WalkStopped cancelled =
        control ? WalkStopped([control] { return control->cancelled(); }) : WalkStopped();
    for (const std::string& path : args.paths) {
        const bool folder = args.recursive && path.find('\0') == std::string::npos &&
                            ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folder) {
            const bool regular = path.find('\0') == std::string::npos &&
                                 ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            plan.files.push_back(
                {path, std::nullopt, {}, regular ? static_cast<std::uint64_t>(st.st_size) : 0});
            continue;
        }
        const std::size_t index = plan.folders.size();
        plan.folders.push_back({path, {st.st_dev, st.st_ino}});
        const std::string prefix = path.ends_with('/') ? path : path + "/";
        const WalkEnd end = visitFolder(
            path,
            [&](WalkEntry&& entry) {
                const std::uint64_t size = entry.size;
                plan.files.push_back({prefix + entry.relative, index, std::move(entry), size});
                return true;
            },
            excluded, cancelled);
        if (end.stopped) {
            // Nothing of a tree walked in part is kept: the paths given, each as given.
            BatchPlan stopped;
            stopped.cancelled = true;
            for (const std::string& given : args.paths) {
                stopped.files.push_back({given, std::nullopt, {}, 0});
            }
            return stopped;
        }
        if (end.error != 0) {
            plan.files.push_back(
                {path, index, {{}, Standing::directory, Reason::system(end.error), {}, 0}, 0});
        }
    }
    return plan;
}

namespace {

// The report of a batch on a cancelled plan, which never begins: nothing is opened, nothing
// written, each file not processed. The control ends as a cancelled batch's does.
BatchReport notBegun(BatchReport report, const BatchPlan& plan, const BatchOptions& options) {
    const Follower follower(options.control, std::vector<std::uint64_t>(plan.files.size()), 1);
    report.cancelled = true;
    for (const PlannedFile& file : plan.files) {
        report.files.push_back({FileOutcome::cancelled, file.path, {}});
    }
    return report;
}

// The files of a planned batch, each worked on in list order: small ones side by side (their
// reads counted whole, once each is done), a large one with the processors to itself (its reads
// counted as they go). Each file's report is kept in its place, whichever thread made it.
class PlannedRun {
public:
    PlannedRun(BatchDirection direction, const BatchArguments& args, const BatchPlan& plan,
               const BatchOptions& options, const WriteDirectory* written)
        : direction_(direction),
          args_(args),
          plan_(plan),
          options_(options),
          sideOptions_(options),
          written_(written),
          places_(plan, direction, written),
          follower_(options.control, sizesOf(plan), direction == BatchDirection::encrypt ? 2 : 1),
          files_(plan.files.size()) {
        sideOptions_.besideOthers = true;
        const unsigned threads = options.sideBySide != 0 ? options.sideBySide : processorsToRunOn();
        if (threads > 1) sideBySide_.emplace(std::min(threads, kMostSideBySide));
    }

    // Works on every file; throws std::bad_alloc when memory ran out for any, once the files
    // handed on side by side are done.
    void run() {
        try {
            for (std::size_t index = 0; index < plan_.files.size(); ++index) runOne(index);
        } catch (...) {
            sideBySide_.reset();
            throw;
        }
        sideBySide_.reset();
        if (outOfMemory_) throw std::bad_alloc();
    }

    // The files whose report was made, in their order (all of them once run() returned).
    std::vector<FileReport> reports() {
        std::vector<FileReport> reports;
        reports.reserve(files_.size());
        for (std::optional<FileReport>& file : files_) {
            if (file) reports.push_back(std::move(*file));
        }
        return reports;
    }
    bool cancelled() const { return follower_.cancelled(); }

private:
    static std::vector<std::uint64_t> sizesOf(const BatchPlan& plan) {
        std::vector<std::uint64_t> sizes;
        sizes.reserve(plan.files.size());
        for (const PlannedFile& file : plan.files) sizes.push_back(file.size);
        return sizes;
    }

    std::shared_ptr<FileWork> prepare(const PlannedFile& file) {
        return std::make_shared<FileWork>(
            file.folder ? prepareFound(file, direction_, args_, written_, places_)
                        : preparePath(file.path, direction_, args_, written_));
    }

    void runOne(std::size_t index) {
        const PlannedFile& file = plan_.files[index];
        if (!follower_.begin(index)) {
            files_[index].emplace(FileReport{FileOutcome::cancelled, file.path, {}});
            return;
        }
        std::shared_ptr<FileWork> work = prepare(file);
        // A target that a file still in the works writes too (two inputs of one name): once that
        // file is done, this one finds its target as it would one after another.
        if (sideBySide_ && work->toDo && !work->report.target.empty() &&
            !claimed_.insert(work->report.target).second) {
            sideBySide_->waitForAll();
            work = prepare(file);
        }
        if (sideBySide_ && (!work->toDo || file.size <= kSideBySideLargest)) {
            sideBySide_->run([this, index, work] { besideOthers(index, *work); });
            return;
        }
        if (sideBySide_) sideBySide_->waitForAll();
        if (work->toDo) workOn(*work, direction_, args_, written_, options_);
        settle(index, work->report);
        follower_.end();
    }

    // A small file in a thread of the side by side ones.
    void besideOthers(std::size_t index, FileWork& work) {
        try {
            // Once cancelled, a file not begun is not begun.
            const bool stopped = options_.control && options_.control->cancelled();
            if (work.toDo && !stopped) workOn(work, direction_, args_, written_, sideOptions_);
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
        settle(index, work.report);
        follower_.endSideBySide(index);
    }

    // The file's outcome as the control leaves it, kept in its place.
    void settle(std::size_t index, FileReport& done) {
        done.outcome = follower_.settle(done.outcome);
        // A file the cancel stopped failed for no reason of its own.
        if (done.outcome == FileOutcome::cancelled && direction_ != BatchDirection::check) {
            done.reason = {};
        }
        files_[index].emplace(std::move(done));
    }

    const BatchDirection direction_;
    const BatchArguments& args_;
    const BatchPlan& plan_;
    const BatchOptions& options_;
    BatchOptions sideOptions_;
    const WriteDirectory* written_;
    FolderPlaces places_;
    Follower follower_;
    std::vector<std::optional<FileReport>> files_;
    std::unordered_set<std::string> claimed_;  // the targets of the files handed on
    std::atomic<bool> outOfMemory_{false};
    std::optional<SideBySide> sideBySide_;  // last: its threads end before what they use goes
};

}  // namespace

BatchReport runPlannedBatch(BatchDirection direction, const BatchArguments& args,
                            const BatchPlan& plan, const BatchOptions& options) {
    BatchReport report;
    report.direction = direction;
    if (!passwordLengthFits(args.password)) {
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    if (plan.cancelled) return notBegun(std::move(report), plan, options);
    std::optional<WriteDirectory> directory;
    std::optional<PlannedRun> run;
    try {
        if (direction != BatchDirection::check) {
            directory.emplace(args.writeDirectory);
            report.writeDirectoryError = directory->error();
            directory->removeLeftovers();
        }
        run.emplace(direction, args, plan, options, directory ? &*directory : nullptr);
        run->run();
        report.files = run->reports();
        report.cancelled = run->cancelled();
    } catch (const std::bad_alloc&) {
        // The files done so far, in their order.
        report.whole = BatchReport::Whole::faulted;
        report.files = run ? run->reports() : std::vector<FileReport>();
    }
    return report;
}

namespace {

// A batch in either direction: each path in list order, followed through the control.
BatchReport runBatch(BatchDirection direction, const BatchArguments& args,
                     const BatchOptions& options) {
    if (!passwordLengthFits(args.password)) {
        BatchReport report;
        report.direction = direction;
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    BatchPlan plan;
    try {
        plan = planBatch(args, options.control);
    } catch (const std::bad_alloc&) {
        BatchReport report;
        report.direction = direction;
        report.whole = BatchReport::Whole::faulted;
        return report;
    }
    return runPlannedBatch(direction, args, plan, options);
}

}  // namespace

BatchReport encryptFiles(BatchArguments args, const BatchOptions& options) {
    return runBatch(BatchDirection::encrypt, args, options);
}

BatchReport decryptFiles(BatchArguments args, const BatchOptions& options) {
    return runBatch(BatchDirection::decrypt, args, options);
}

namespace {

FileOutcome encryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why) {
    bool keyMade = false;
    try {
        const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
        if (!keyAndMod) return FileOutcome::notStarted;
        keyMade = true;
        const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
        return iv && encryptFileStream(input, keyAndMod->key, keyAndMod->mod, *iv, target,
                                       streamOptions(options, &why))
                   ? FileOutcome::encrypted
                   : FileOutcome::encryptFailed;
    } catch (const std::bad_alloc&) {
        why = Reason::system(ENOMEM);
        // Without a key, as for a key that could not be made, the report says nothing of the
        // file; the reason is kept for those who show it.
        return keyMade ? FileOutcome::encryptFailed : FileOutcome::notStarted;
    }
}

FileOutcome decryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why) {
    OutputTarget privateTarget = target;
    privateTarget.ownerOnly = true;
    try {
        return decryptionOutcome(decryptFileStream(input, keyFromPassword(password), privateTarget,
                                                   streamOptions(options, &why)),
                                 BatchDirection::decrypt);
    } catch (const std::bad_alloc&) {
        why = Reason::system(ENOMEM);
        return FileOutcome::decryptFailed;
    }
}

// Running out of memory is kept with the target's errors, for those who call one file alone.
FileOutcome keepingMemoryError(FileOutcome outcome, const Reason& why, const OutputTarget& target) {
    if (why == Reason::system(ENOMEM) && target.error && *target.error == 0) {
        *target.error = ENOMEM;
    }
    return outcome;
}

}  // namespace

FileOutcome decryptionOutcome(DecryptOutcome outcome, BatchDirection direction) {
    const bool checked = direction == BatchDirection::check;
    switch (outcome.kind()) {
        case DecryptOutcome::misfit:
            return FileOutcome(outcome.check());
        case DecryptOutcome::match:
            return checked ? FileOutcome::checkedMatch : FileOutcome::decryptedMatch;
        case DecryptOutcome::mismatch:
            return checked ? FileOutcome::checkedMismatch : FileOutcome::decryptedMismatch;
        case DecryptOutcome::passwordLength:
        case DecryptOutcome::failed:
            break;
    }
    return checked ? FileOutcome::checkFailed : FileOutcome::decryptFailed;
}

FileOutcome secureEncryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                              const BatchOptions& options) {
    Reason why;
    return keepingMemoryError(encryptFile(input, password, target, options, why), why, target);
}

FileOutcome secureDecryptFile(const InputPath& input, TextView password, const OutputTarget& target,
                              const BatchOptions& options) {
    Reason why;
    return keepingMemoryError(decryptFile(input, password, target, options, why), why, target);
}

}  // namespace pelvar
