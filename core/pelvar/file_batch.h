#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelvar/batch_control.h>
#include <pelvar/file_cipher.h>
#include <pelvar/folder_walk.h>
#include <pelvar/format.h>
#include <pelvar/input_file.h>
#include <pelvar/output_file.h>
#include <pelvar/reason.h>
#include <pelvar/secure.h>
#include <pelvar/text.h>

// The file batches: each input file is encrypted or decrypted as a stream into a new file of the
// write directory, one after another in list order, and each gets one outcome in the report.
// Paths are file-system bytes, kept exactly as given.
namespace pelvar {

// The argument list of a batch: input paths in processing order, the password (trimmed by the
// caller, on the secure heap), the write directory; whether a folder among the paths is walked
// (every file below it done, its output at the same place below the write directory's folder of
// the same name) or, as by default, reported as no file.
struct BatchArguments {
    std::vector<std::string> paths;
    LockedText password;
    std::string writeDirectory;
    bool recursive = false;
};

// How a batch does its work, where it is not the default: followed and stoppable through a
// control; the way new files are written (for tests).
struct BatchOptions {
    OutputFile::Method outputMethod = OutputFile::Method::automatic;
    BatchControl* control = nullptr;
    // How many small files (kSideBySideLargest bytes or less) are worked on side by side at
    // most; 0: one per processor this process may run on; 1: one after another.
    unsigned sideBySide = 0;
    // Set by the batch for a file worked on side by side with others: its reads count toward the
    // control's progress whole, once it is done, not as they go; and it is done in one thread, the
    // others keeping the processors busy.
    bool besideOthers = false;
};

// The largest file worked on side by side with others: below it, the key made for each file
// takes most of a file's time, which one file's two threads cannot spread over more processors.
// A larger file has the processors to itself, in two threads (pelvar/relay.h). The memory of a
// file in the works is a few times its size, so that the files side by side stay within a few
// MiB each.
inline constexpr std::uint64_t kSideBySideLargest = std::uint64_t{256} << 10;

// What became of one input path: its kind and, for a misfit, the check that failed.
class FileOutcome {
public:
    enum class Kind {
        notFound,  // no file at the path
        // Encryption
        skippedPelvar,  // the path ends in ".pelvar" (letter case respected)
        targetExists,   // something stands at the target
        encrypted,      // written
        encryptFailed,  // reading, encrypting or writing failed
        notStarted,     // no key could be made: the report says nothing of the file
        // Decryption
        notPelvar,          // the path does not end in ".pelvar" in any letter case
        outputExists,       // something stands at the target
        misfit,             // a check of the head failed (check() says which): nothing written
        decryptedMatch,     // written, checksums match
        decryptedMismatch,  // written, checksums differ
        decryptFailed,      // anything else: nothing written
        pathFailed,         // the path could not be examined or the target not built
        // Checking (pelvar/file_check.h): decrypted into nothing, nothing written anywhere
        checkedMatch,     // read to its end, checksums match
        checkedMismatch,  // read to its end, checksums differ
        checkFailed,      // anything else (a wrong password, damaged or cut data)
        // Both
        cancelled,  // not processed, or abandoned half-way: the batch was cancelled
        // Folders walked (recursive batches)
        skipped,  // found below a folder and not read: its reason says what it is and why
    };
    using enum Kind;

    // Any kind but misfit, which is made from its check.
    constexpr FileOutcome(Kind kind) : kind_(kind) {}
    constexpr explicit FileOutcome(HeadCheck failed) : kind_(misfit), check_(failed) {}

    constexpr Kind kind() const { return kind_; }
    // The check that failed, for a misfit.
    constexpr HeadCheck check() const { return check_; }

    bool operator==(const FileOutcome&) const = default;

private:
    Kind kind_;
    HeadCheck check_ = {};
};

struct FileReport {
    FileOutcome outcome;
    std::string path;
    std::string target;  // empty where the outcome came before there was one, and in a check
    // Why the file failed, where its line does not say it all: the system's reason (the input
    // could not be opened or read, no room, too many open files, out of memory), what the input
    // is when it is no regular file (a directory, a FIFO, a device), what stands at the target
    // when it is not a plain file, the input changed while it was read, a wrong password or
    // damaged data, checksums that differ. None for a file written whole, not processed because
    // of a cancel, not found at all, or refused by its name alone.
    Reason reason = {};
};

// Which way a batch goes; a check decrypts and writes nothing.
enum class BatchDirection { encrypt, decrypt, check };

// A file's outcome from its decryption's: in a decryption's terms, or a check's (decrypted into
// nothing). Not for encryption.
[[nodiscard]] FileOutcome decryptionOutcome(DecryptOutcome outcome, BatchDirection direction);

// One file of a batch as planned before any work: a path given, or a name found below a folder
// given to a recursive batch.
struct PlannedFile {
    // As reported: the path given, or the folder's path, "/", the name's path below it.
    std::string path;
    // For a name found below a folder: the folder (of BatchPlan::folders) and what the walk found.
    std::optional<std::size_t> folder;
    WalkEntry found;
    std::uint64_t size = 0;  // a regular file's, for the progress
};

// A folder walked for a batch: its path as given and the identity it had.
struct PlannedFolder {
    std::string path;
    FileIdentity identity;
};

// The files of a batch, in the order they are done and reported: each path given in turn, a
// folder (recursive batches) as everything below it, depth first and by name (folder_walk.h).
struct BatchPlan {
    std::vector<PlannedFolder> folders;
    std::vector<PlannedFile> files;
    // Cancelled while its folders were walked: `files` are then the paths given, each once as
    // given, none of them walked, and a batch run on the plan processes none of them.
    bool cancelled = false;

    // Each file's path as reported, in order.
    std::vector<std::string> paths() const;
};

// Plans a batch: walks the folders of a recursive batch (the write directory, when it lies
// below one, is not walked into). A walk stops as soon as `control` is cancelled: the plan is
// then a cancelled one (BatchPlan::cancelled), never a part of a tree.
[[nodiscard]] BatchPlan planBatch(const BatchArguments& args,
                                  const BatchControl* control = nullptr);

// The report of a batch, in list order.
struct BatchReport {
    enum class Whole {
        done,            // every path has its outcome
        passwordLength,  // nothing done: the password's length is out of bounds
        faulted,         // stopped by running out of memory: the files so far only
    };
    // The batch was cancelled: the files not done have the outcome `cancelled`.
    bool cancelled = false;
    BatchDirection direction = BatchDirection::encrypt;
    Whole whole = Whole::done;
    // Why the write directory could not be opened (errno), 0 when it was: the files that then
    // failed for that reason have it as theirs (`Reason::Kind::writeDirectory`).
    int writeDirectoryError = 0;
    std::vector<FileReport> files;
};

// A batch opens its write directory once, at its start, and makes, checks and publishes every
// file in that directory, whatever is renamed or put in its place meanwhile; before its first
// file, it removes the temporary files that killed batches left there. Before the work on a file
// (the key, the reading), it checks that nothing stands at its target (links not followed) and
// that the input is a regular file. Decrypted files are readable and writable by their owner only
// (0600, less the umask); encrypted files get the permissions of any new file (0666, less the
// umask).
// Why an input path was not found as a file: a directory or a link to nothing stands there, or
// the system would not say (a folder on the way that cannot be searched); none where nothing is
// there at all.
Reason missingReason(const std::string& path);
// An input that is no regular file (a FIFO, a device, a socket), refused before any work: a FIFO
// would block, a device may never end. None for a regular file, or where nothing can be found.
Reason inputRefusal(const std::string& path);

[[nodiscard]] BatchReport encryptFiles(BatchArguments args, const BatchOptions& options = {});
[[nodiscard]] BatchReport decryptFiles(BatchArguments args, const BatchOptions& options = {});
// The same for a batch planned beforehand (planBatch, for a caller that shows the files first).
// A cancelled plan's batch opens nothing: each of its files is reported not processed.
[[nodiscard]] BatchReport runPlannedBatch(BatchDirection direction, const BatchArguments& args,
                                          const BatchPlan& plan, const BatchOptions& options = {});

// One file; the target has been checked not to exist. A decrypted file is private (see above)
// also where the target does not say so.
[[nodiscard]] FileOutcome secureEncryptFile(const InputPath& input, TextView password,
                                            const OutputTarget& target,
                                            const BatchOptions& options = {});
[[nodiscard]] FileOutcome secureDecryptFile(const InputPath& input, TextView password,
                                            const OutputTarget& target,
                                            const BatchOptions& options = {});

// True when the path ends with ".pelvar", letter case ignored.
bool isPelvar(std::string_view path);
// True when a file (not a directory) exists at the path.
bool checkFileExists(const std::string& path);

// The last non-empty "/"-separated component of a path (empty when there is none).
std::string_view baseName(std::string_view path);

// The base name up to its last ".", unless that "." is its first character; ".." stays "..".
std::string_view baseNameWithoutExtension(std::string_view path);

// Where the batch writes the file made from `input`: the write directory, "/", then the base name
// with ".pelvar" added (encryption) or its last extension removed (decryption).
std::string encryptionTarget(std::string_view writeDirectory, std::string_view input);
std::string decryptionTarget(std::string_view writeDirectory, std::string_view input);

}  // namespace pelvar
