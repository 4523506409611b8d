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
    // Where the file of that name goes; without a handle (the directory could not be opened)
    // the path, which then fails as the directory did.
    OutputTarget target(const std::string& name, bool ownerOnly, int* error) const {
        OutputTarget target =
            fd_ >= 0 ? OutputTarget(fd_, name, ownerOnly) : OutputTarget(path_ + "/" + name);
        target.ownerOnly = ownerOnly;
        target.error = fd_ >= 0 ? error : nullptr;  // else the directory's error says it all
        return target;
    }
    int error() const { return error_; }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

// Whether the input can be opened at all; when not, why (errno), so that a file the system
// refused is not told apart from one with a wrong password by the report line alone.
int inputError(const std::string& path) {
    errno = 0;
    if (InputFile::open(path)) return 0;
    return errno;
}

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

StreamOptions streamOptions(const BatchOptions& options) {
    return {.method = options.outputMethod, .control = options.control, .afterFirstPass = {}};
}

// A file that failed without a reason (and not because the write directory could not be opened,
// whose error says it all) gets the input's: whether the system refused to open it.
void explainFailure(FileReport& report, FileOutcome failed, const WriteDirectory& directory) {
    if (report.outcome == failed && report.error == 0 && directory.error() == 0) {
        report.error = inputError(report.path);
    }
}

// One path of an encryption batch: the checks, then the file.
FileReport encryptOne(const std::string& path, const BatchArguments& args,
                      const WriteDirectory& directory, const BatchOptions& options) {
    if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}};
    if (path.ends_with(kExtensionBytes)) return {FileOutcome::skippedPelvar, path, {}};
    const std::string name = std::string(baseName(path)) + kExtensionBytes;
    FileReport report{FileOutcome::notStarted, path, encryptionTarget(args.writeDirectory, path)};
    if (directory.holdsFile(name)) {
        report.outcome = FileOutcome::targetExists;
        return report;
    }
    report.outcome = secureEncryptFile(path, args.password,
                                       directory.target(name, false, &report.error), options);
    explainFailure(report, FileOutcome::encryptFailed, directory);
    return report;
}

// One path of a decryption batch: the checks, then the file.
FileReport decryptOne(const std::string& path, const BatchArguments& args,
                      const WriteDirectory& directory, const BatchOptions& options) {
    FileReport report{FileOutcome::decryptFailed, path, {}};
    std::string name;
    try {
        if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}};
        if (!isPelvar(path)) return {FileOutcome::notPelvar, path, {}};
        name = std::string(baseNameWithoutExtension(path));
        report.target = decryptionTarget(args.writeDirectory, path);
        if (directory.holdsFile(name)) {
            report.outcome = FileOutcome::outputExists;
            return report;
        }
    } catch (const std::bad_alloc&) {
        // The path could not even be taken apart.
        return {FileOutcome::pathFailed, path, {}, ENOMEM};
    }
    report.outcome = secureDecryptFile(path, args.password,
                                       directory.target(name, true, &report.error), options);
    explainFailure(report, FileOutcome::decryptFailed, directory);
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
            report.files.back().outcome = follower.settle(report.files.back().outcome);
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

FileOutcome secureEncryptFile(const std::string& input, TextView password,
                              const OutputTarget& target, const BatchOptions& options) {
    bool keyMade = false;
    try {
        const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
        if (!keyAndMod) return FileOutcome::notStarted;
        keyMade = true;
        const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
        return iv && encryptFileStream(input, keyAndMod->key, keyAndMod->mod, *iv, target,
                                       streamOptions(options))
                   ? FileOutcome::encrypted
                   : FileOutcome::encryptFailed;
    } catch (const std::bad_alloc&) {
        if (target.error && *target.error == 0) *target.error = ENOMEM;
        // Without a key, as for a key that could not be made, the report says nothing of the
        // file; the reason is kept for those who show it.
        return keyMade ? FileOutcome::encryptFailed : FileOutcome::notStarted;
    }
}

FileOutcome secureDecryptFile(const std::string& input, TextView password,
                              const OutputTarget& target, const BatchOptions& options) {
    OutputTarget privateTarget = target;
    privateTarget.ownerOnly = true;
    try {
        return fileOutcome(decryptFileStream(
            input,
            [&](const HeadInfo& head) {
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            privateTarget, streamOptions(options)));
    } catch (const std::bad_alloc&) {
        if (target.error && *target.error == 0) *target.error = ENOMEM;
        return FileOutcome::decryptFailed;
    }
}

}  // namespace pelvar
