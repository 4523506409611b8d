#include <pelvar/messages.h>

#include <pelvar/shown_name.h>

namespace pelvar::messages {

std::string textFailure(DecryptOutcome outcome) {
    switch (outcome.kind()) {
        case DecryptOutcome::passwordLength:
            return std::string(kPasswordLength);
        case DecryptOutcome::misfit: {
            // A text too short to hold a head has a wording of its own.
            const std::string text = outcome.check() == HeadCheck::length
                                         ? "Input does not fit with system ("
                                         : "Input text does not fit with system. (";
            return text + std::to_string(checkNumber(outcome.check())) + ")";
        }
        case DecryptOutcome::failed:
        case DecryptOutcome::match:
        case DecryptOutcome::mismatch:
            break;
    }
    return std::string(kDecryptFailed);
}

std::string reportLine(const FileReport& file, IllFormedBytes illFormed) {
    // Shown, never obeyed: a name holds no line feed or terminal command once it is in a line.
    const std::string path = shownName(file.path, illFormed);
    const std::string target = shownName(file.target, illFormed);
    switch (file.outcome.kind()) {
        case FileOutcome::notFound:
            return "File not found: " + path + "\n";
        case FileOutcome::skippedPelvar:
            return "File has the .pelvar extension and is thus SKIPPED: " + path + "\n";
        case FileOutcome::targetExists:
            return "Target file exists in write directory, will not overwrite: " + target + "\n";
        case FileOutcome::encrypted:
            return "Encrypted file based on input written to " + target + "\n";
        case FileOutcome::encryptFailed:
            return "Error encrypting and writing " + target + "\n";
        case FileOutcome::notStarted:
            return {};
        case FileOutcome::notPelvar:
            return "File " + path + " does not have the correct .pelvar extension\n";
        case FileOutcome::outputExists:
            return "Output file already exists: " + target + "\n";
        case FileOutcome::misfit:
            return std::string("File does not fit with system (code ") +
                   std::to_string(checkNumber(file.outcome.check())) + "), File: '" + path + "'.\n";
        case FileOutcome::decryptedMatch:
            return "Checksums match. File decrypted and written to " + target + "\n";
        case FileOutcome::decryptedMismatch:
            return std::string(kChecksumWarning) + " File decrypted and written to " + target +
                   "\n";
        case FileOutcome::decryptFailed:
            return "No can do, error decrypting (code 4) " + target + "\n";
        case FileOutcome::checkedMatch:
            return "Checksums match." + std::string(kCheckedNothingWritten) + path + "\n";
        case FileOutcome::checkedMismatch:
            return std::string(kChecksumWarning) + std::string(kCheckedNothingWritten) + path +
                   "\n";
        case FileOutcome::checkFailed:
            return "No can do, error decrypting (code 4) " + path + "\n";
        case FileOutcome::pathFailed:
            return "Error filePath with " + path + ": error (2)\n";
        case FileOutcome::cancelled:
            return "Not processed, the batch was cancelled: " + path + "\n";
    }
    return {};
}

std::string reportText(const BatchReport& report, IllFormedBytes illFormed) {
    const bool encrypting = report.direction == BatchDirection::encrypt;
    if (report.whole == BatchReport::Whole::passwordLength) {
        return std::string(encrypting ? kEncryptNothingDone : kDecryptNothingDone);
    }
    std::string text;
    if (report.whole == BatchReport::Whole::faulted) {
        text = encrypting ? "A log of what was processed may follow this text, but the code "
                            "faulted (code 0).\n\n"
                          : "A log of what was processed may follow this text, but the code "
                            "faulted. (code 1)\n\n";
    }
    for (const FileReport& file : report.files) text += reportLine(file, illFormed);
    return text;
}

}  // namespace pelvar::messages
