/*
 * Encrypts or decrypts a list of files one after another into a write directory and reports the
 * outcome per path. Both batches refuse a password of unfit length before touching the disk,
 * remove leftovers, then run path checks that can settle a file without deriving a key. Paths that
 * pass go to secureEncryptFile or secureDecryptFile, which join key derivation to the streaming
 * cipher. Running out of memory in that work costs one file; in the loop's own bookkeeping it can
 * end the batch as faulted.
 */
#include "pelvar/file_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "pelvar/constants.h"
#include "pelvar/file_cipher.h"
#include "pelvar/key_derivation.h"

namespace pelvar {
namespace {

const std::string kExtensionBytes = encodeUtf8(kExtension);

FileOutcome fileOutcome(DecryptOutcome outcome) {
    switch (outcome) {
        case DecryptOutcome::tooShort:
            return FileOutcome::tooShort;
        case DecryptOutcome::noModBlock:
            return FileOutcome::noModBlock;
        case DecryptOutcome::noMarker:
            return FileOutcome::noMarker;
        case DecryptOutcome::badIvLength:
            return FileOutcome::badIvLength;
        case DecryptOutcome::match:
            return FileOutcome::decryptedMatch;
        // A mismatch still leaves a published target: decryptFileStream compares the checksums
        // only after all content has been written.
        case DecryptOutcome::mismatch:
            return FileOutcome::decryptedMismatch;
        case DecryptOutcome::passwordLength:
        case DecryptOutcome::failed:
            break;
    }
    // Standing after the switch instead of in a default case, this lets the compiler warn when a
    // new DecryptOutcome is not handled.
    return FileOutcome::decryptFailed;
}

}  // namespace

// The result is a view into path. For "/a/b//" the last non-slash is at 3 and the slash before it
// at 2, so substr(3, 1) gives "b".
std::string_view baseName(std::string_view path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return {};
    const std::size_t slash = path.find_last_of('/', end);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

std::string_view baseNameWithoutExtension(std::string_view path) {
    const std::string_view name = baseName(path);
    // Without this test the last dot, at index 1, would cut ".." down to ".".
    if (name == "..") return name;
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The input's directory is dropped, so "a/x.txt" and "b/x.txt" share one target; the existence
// check in encryptFiles keeps the later one from replacing a finished first.
std::string encryptionTarget(std::string_view writeDirectory, std::string_view input) {
    std::string target(writeDirectory);
    target += '/';
    target += baseName(input);
    target += kExtensionBytes;
    return target;
}

// Only the last extension goes, so "x.txt.pelvar" becomes "x.txt" again.
std::string decryptionTarget(std::string_view writeDirectory, std::string_view input) {
    std::string target(writeDirectory);
    target += '/';
    target += baseNameWithoutExtension(input);
    return target;
}

// The size test must come first, or path.end() minus the extension length would point before the
// path. Only the path's letters are folded ('P' is 80, plus 32 gives 'p'), so "x.PELVAR" passes
// here, while the exact comparison in encryptFiles does not skip it.
bool isPelvar(std::string_view path) {
    const std::string_view extension = kExtensionBytes;
    return path.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                      [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

bool checkFileExists(const std::string& path) {
    struct stat st;
    // c_str() would end at an embedded NUL and stat would look at a different, shorter path. A
    // failed stat of any kind counts as absent, and so does a directory.
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

BatchReport encryptFiles(BatchArguments args, const BatchOptions& options) {
    BatchReport report;
    report.direction = BatchDirection::encrypt;
    if (!passwordLengthFits(args.password)) {
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    try {
        OutputFile::removeLeftovers(args.writeDirectory);
        for (const std::string& path : args.paths) {
            if (!checkFileExists(path)) {
                report.files.push_back({FileOutcome::notFound, path, {}});
                continue;
            }
            if (path.ends_with(kExtensionBytes)) {
                report.files.push_back({FileOutcome::skippedPelvar, path, {}});
                continue;
            }
            std::string target = encryptionTarget(args.writeDirectory, path);
            if (checkFileExists(target)) {
                report.files.push_back({FileOutcome::targetExists, path, std::move(target)});
                continue;
            }
            // This value is what gets reported if secureEncryptFile throws, which bad_alloc can
            // make it do only during key derivation.
            FileOutcome outcome = FileOutcome::notStarted;
            try {
                outcome = secureEncryptFile(path, args.password, target, options);
            } catch (const std::bad_alloc&) {
                // Not even a key: as for a key that could not be made, nothing is said.
            }
            report.files.push_back({outcome, path, std::move(target)});
        }
    } catch (const std::bad_alloc&) {
        // Entries recorded so far stay in the report, so it may hold fewer files than there were
        // paths.
        report.whole = BatchReport::Whole::faulted;
    }
    return report;
}

BatchReport decryptFiles(BatchArguments args, const BatchOptions& options) {
    BatchReport report;
    report.direction = BatchDirection::decrypt;
    if (!passwordLengthFits(args.password)) {
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    try {
        OutputFile::removeLeftovers(args.writeDirectory);
        for (const std::string& path : args.paths) {
            std::string target;
            // Running out of memory in these checks fails just this path. If recording that fails
            // too, the outer handler ends the batch.
            try {
                if (!checkFileExists(path)) {
                    report.files.push_back({FileOutcome::notFound, path, {}});
                    continue;
                }
                if (!isPelvar(path)) {
                    report.files.push_back({FileOutcome::notPelvar, path, {}});
                    continue;
                }
                target = decryptionTarget(args.writeDirectory, path);
                if (checkFileExists(target)) {
                    report.files.push_back({FileOutcome::outputExists, path, std::move(target)});
                    continue;
                }
            } catch (const std::bad_alloc&) {
                report.files.push_back({FileOutcome::pathFailed, path, {}});
                continue;
            }
            const FileOutcome outcome = secureDecryptFile(path, args.password, target, options);
            report.files.push_back({outcome, path, std::move(target)});
        }
    } catch (const std::bad_alloc&) {
        report.whole = BatchReport::Whole::faulted;
    }
    return report;
}

FileOutcome secureEncryptFile(const std::string& input, TextView password,
                              const std::string& target, const BatchOptions& options) {
    // Left outside the try so that bad_alloc reaches encryptFiles and is reported as notStarted,
    // the same as a missing key. Once a key exists, failures become encryptFailed.
    const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
    if (!keyAndMod) return FileOutcome::notStarted;
    try {
        const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
        return iv && encryptFileStream(input, keyAndMod->key, keyAndMod->mod, *iv, target, {},
                                       options.outputMethod)
                   ? FileOutcome::encrypted
                   : FileOutcome::encryptFailed;
    } catch (const std::bad_alloc&) {
        return FileOutcome::encryptFailed;
    }
}

FileOutcome secureDecryptFile(const std::string& input, TextView password,
                              const std::string& target, const BatchOptions& options) {
    try {
        return fileOutcome(decryptFileStream(
            input,
            [&](const HeadInfo& head) {
                // The key depends on values stored in the file's head, so decryptFileStream calls
                // back once the head has parsed; a file without a valid head costs no derivation.
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            target, options.outputMethod));
    } catch (const std::bad_alloc&) {
        return FileOutcome::decryptFailed;
    }
}

}  // namespace pelvar
