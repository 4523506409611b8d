// The file batches of Pelvar: each input file is encrypted or decrypted as a stream into a new
// file of the write directory, and every file adds one line to the batch report.
#include "pelvar/file_batch.h"

#include <sys/stat.h>

#include <algorithm>

#include "pel_var.h"
#include "pelvar/file_cipher.h"

namespace pelvar {
namespace {

const std::string kExtension = encodeUtf8(Pelvar::extension);

bool passwordLengthFits(TextView password) {
    return password.size() >= Pelvar::minPwLength && password.size() <= Pelvar::maxPwLength;
}

std::string describeFile(const std::string& path) {
    return "File: '" + path + "'";
}

std::string decryptionLine(DecryptOutcome outcome, const std::string& input,
                           const std::string& target) {
    const auto misfit = [&](char code) {
        return std::string("File does not fit with system (code ") + code + "), " +
               describeFile(input) + ".\n";
    };
    switch (outcome) {
        case DecryptOutcome::tooShort:
            return misfit('0');
        case DecryptOutcome::noModBlock:
            return misfit('1');
        case DecryptOutcome::noMarker:
            return misfit('2');
        case DecryptOutcome::badIvLength:
            return misfit('3');
        case DecryptOutcome::match:
            return decryptedLine(true, target);
        case DecryptOutcome::mismatch:
            return decryptedLine(false, target);
        case DecryptOutcome::failed:
            break;
    }
    return "No can do, error decrypting (code 4) " + target + "\n";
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
    target += kExtension;
    return target;
}

std::string decryptionTarget(std::string_view writeDirectory, std::string_view input) {
    std::string target(writeDirectory);
    target += '/';
    target += baseNameWithoutExtension(input);
    return target;
}

std::string encryptedLine(std::string_view target) {
    return "Encrypted file based on input written to " + std::string(target) + "\n";
}

std::string decryptedLine(bool checksumsMatch, std::string_view target) {
    return std::string(checksumsMatch ? "Checksums match."
                                      : "Checksums do not match, there may be a problem.") +
           " File decrypted and written to " + std::string(target) + "\n";
}

}  // namespace pelvar

using namespace pelvar;

std::string Pelvar::encryptFiles(BatchArguments args, const BatchOptions& options) const {
    if (!passwordLengthFits(args.password)) return std::string(kEncryptNothingDone);
    std::string report;
    try {
        OutputFile::removeLeftovers(args.writeDirectory);
        for (const std::string& path : args.paths) {
            if (!checkFileExists(path)) {
                report += "File not found: " + path + "\n";
                continue;
            }
            if (path.ends_with(kExtension)) {
                report += "File has the .pelvar extension and is thus SKIPPED: " + path + "\n";
                continue;
            }
            const std::string target = encryptionTarget(args.writeDirectory, path);
            if (checkFileExists(target)) {
                report +=
                    "Target file exists in write directory, will not overwrite: " + target + "\n";
                continue;
            }
            if (const auto line = secureEncryptFile(path, args.password, target, options)) {
                report += *line;
            }
        }
    } catch (...) {
        return "A log of what was processed may follow this text, but the code faulted (code "
               "0).\n\n" +
               report;
    }
    return report;
}

std::string Pelvar::decryptFiles(BatchArguments args, const BatchOptions& options) const {
    if (!passwordLengthFits(args.password)) return std::string(kDecryptNothingDone);
    std::string report;
    try {
        OutputFile::removeLeftovers(args.writeDirectory);
        for (const std::string& path : args.paths) {
            std::string target;
            try {
                if (!checkFileExists(path)) {
                    report += "File not found: " + path + "\n";
                    continue;
                }
                if (!isPelvar(path)) {
                    report += "File " + path + " does not have the correct .pelvar extension\n";
                    continue;
                }
                target = decryptionTarget(args.writeDirectory, path);
                if (checkFileExists(target)) {
                    report += "Output file already exists: " + target + "\n";
                    continue;
                }
            } catch (...) {
                report += "Error filePath with " + path + ": error (2)\n";
                continue;
            }
            const auto line = secureDecryptFile(path, args.password, target, options);
            report += line ? *line : "Error decrypting and writing " + target + ": error (1)\n";
        }
    } catch (...) {
        return "A log of what was processed may follow this text, but the code faulted. (code "
               "1)\n\n" +
               report;
    }
    return report;
}

std::optional<std::string> Pelvar::secureEncryptFile(const std::string& input, TextView password,
                                                     const std::string& target,
                                                     const BatchOptions& options) const {
    std::optional<KeyAndMod> keyAndMod;
    try {
        keyAndMod = processPwReturnWithMod(password);
    } catch (...) {
    }
    if (!keyAndMod) return std::nullopt;
    bool written = false;
    try {
        const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
        written = iv && encryptFileStream(input, keyAndMod->key, keyAndMod->mod, *iv, target, {},
                                          options.outputMethod);
    } catch (...) {
    }
    return written ? encryptedLine(target) : "Error encrypting and writing " + target + "\n";
}

std::optional<std::string> Pelvar::secureDecryptFile(const std::string& input, TextView password,
                                                     const std::string& target,
                                                     const BatchOptions& options) const {
    DecryptOutcome outcome = DecryptOutcome::failed;
    try {
        outcome = decryptFileStream(
            input,
            [&](const HeadInfo& head) {
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            target, options.outputMethod);
    } catch (...) {
    }
    return decryptionLine(outcome, input, target);
}

bool Pelvar::isPelvar(std::string_view path) const {
    const std::string_view extension = kExtension;
    return path.size() >= extension.size() &&
           std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                      [](char e, char c) { return e == (c >= 'A' && c <= 'Z' ? c + 32 : c); });
}

bool Pelvar::checkFileExists(const std::string& path) const {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}
