#include <pelvar/file_batch.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include <pelvar/batch_follower.h>
#include <pelvar/constants.h>
#include <pelvar/file_cipher.h>
#include <pelvar/input_file.h>
#include <pelvar/key_derivation.h>

namespace pelvar {
namespace {

const std::string kExtensionBytes = encodeUtf8(kExtension);

FileOutcome fileOutcome(DecryptOutcome outcome) {
    switch (outcome.kind()) {
        case DecryptOutcome::misfit:
            return FileOutcome(outcome.check());
        case DecryptOutcome::match:
            return FileOutcome::decryptedMatch;
        case DecryptOutcome::mismatch:
            return FileOutcome::decryptedMismatch;
        case DecryptOutcome::passwordLength:
        case DecryptOutcome::failed:
            break;
    }
    return FileOutcome::decryptFailed;
}

// The batch's write directory, opened once at its start (for search only where it cannot be
// read); every file of the batch is checked, made and published in it through this handle.
class WriteDirectory {
public:
    explicit WriteDirectory(const std::string& path) : path_(path) {
        if (path.find('\0') != std::string::npos) return;
        fd_ = openDirectory(path);
        if (fd_ < 0) error_ = errno;
    }
    ~WriteDirectory() {
        if (fd_ >= 0) ::close(fd_);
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

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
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

FileOutcome encryptFile(const std::string& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why);
FileOutcome decryptFile(const std::string& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why);

// One path of an encryption batch: the checks, then the file.
FileReport encryptOne(const std::string& path, const BatchArguments& args,
                      const WriteDirectory& directory, const BatchOptions& options) {
    if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}, missingReason(path)};
    if (path.ends_with(kExtensionBytes)) return {FileOutcome::skippedPelvar, path, {}};
    const std::string name = std::string(baseName(path)) + kExtensionBytes;
    FileReport report{FileOutcome::notStarted, path, encryptionTarget(args.writeDirectory, path)};
    if (takenTarget(report, name, directory, FileOutcome::targetExists,
                    FileOutcome::encryptFailed)) {
        return report;
    }
    if (const Reason refused = inputRefusal(path)) {
        report.outcome = FileOutcome::encryptFailed;
        report.reason = refused;
        return report;
    }
    Reason said;
    int outputError = 0;
    report.outcome = encryptFile(path, args.password, directory.target(name, false, &outputError),
                                 options, said);
    report.reason = workReason(report.outcome, said, outputError, name, directory);
    return report;
}

// One path of a decryption batch: the checks, then the file.
FileReport decryptOne(const std::string& path, const BatchArguments& args,
                      const WriteDirectory& directory, const BatchOptions& options) {
    FileReport report{FileOutcome::decryptFailed, path, {}};
    std::string name;
    try {
        if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}, missingReason(path)};
        if (!isPelvar(path)) return {FileOutcome::notPelvar, path, {}};
        name = std::string(baseNameWithoutExtension(path));
        report.target = decryptionTarget(args.writeDirectory, path);
        if (takenTarget(report, name, directory, FileOutcome::outputExists,
                        FileOutcome::decryptFailed)) {
            return report;
        }
    } catch (const std::bad_alloc&) {
        // The path could not even be taken apart.
        return {FileOutcome::pathFailed, path, {}, Reason::system(ENOMEM)};
    }
    if (const Reason refused = inputRefusal(path)) {
        report.reason = refused;
        return report;
    }
    Reason said;
    int outputError = 0;
    report.outcome =
        decryptFile(path, args.password, directory.target(name, true, &outputError), options, said);
    report.reason = workReason(report.outcome, said, outputError, name, directory);
    return report;
}

// A batch in either direction: each path in list order, followed through the control.
BatchReport runBatch(BatchDirection direction, const BatchArguments& args,
                     const BatchOptions& options) {
    const bool encrypting = direction == BatchDirection::encrypt;
    BatchReport report;
    report.direction = direction;
    if (!passwordLengthFits(args.password)) {
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    try {
        const WriteDirectory directory(args.writeDirectory);
        report.writeDirectoryError = directory.error();
        directory.removeLeftovers();
        // Encryption reads each file twice.
        Follower follower(options.control, args.paths, encrypting ? 2 : 1);
        for (std::size_t index = 0; index < args.paths.size(); ++index) {
            const std::string& path = args.paths[index];
            if (!follower.begin(index)) {
                report.files.push_back({FileOutcome::cancelled, path, {}});
                continue;
            }
            report.files.push_back(encrypting ? encryptOne(path, args, directory, options)
                                              : decryptOne(path, args, directory, options));
            FileReport& file = report.files.back();
            file.outcome = follower.settle(file.outcome);
            // A file the cancel stopped failed for no reason of its own.
            if (file.outcome == FileOutcome::cancelled) file.reason = {};
            follower.end();
        }
        report.cancelled = follower.cancelled();
    } catch (const std::bad_alloc&) {
        report.whole = BatchReport::Whole::faulted;
    }
    return report;
}

}  // namespace

BatchReport encryptFiles(BatchArguments args, const BatchOptions& options) {
    return runBatch(BatchDirection::encrypt, args, options);
}

BatchReport decryptFiles(BatchArguments args, const BatchOptions& options) {
    return runBatch(BatchDirection::decrypt, args, options);
}

namespace {

FileOutcome encryptFile(const std::string& input, TextView password, const OutputTarget& target,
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

FileOutcome decryptFile(const std::string& input, TextView password, const OutputTarget& target,
                        const BatchOptions& options, Reason& why) {
    OutputTarget privateTarget = target;
    privateTarget.ownerOnly = true;
    try {
        return fileOutcome(decryptFileStream(
            input,
            [&](const HeadInfo& head) {
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            privateTarget, streamOptions(options, &why)));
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

FileOutcome secureEncryptFile(const std::string& input, TextView password,
                              const OutputTarget& target, const BatchOptions& options) {
    Reason why;
    return keepingMemoryError(encryptFile(input, password, target, options, why), why, target);
}

FileOutcome secureDecryptFile(const std::string& input, TextView password,
                              const OutputTarget& target, const BatchOptions& options) {
    Reason why;
    return keepingMemoryError(decryptFile(input, password, target, options, why), why, target);
}

}  // namespace pelvar
