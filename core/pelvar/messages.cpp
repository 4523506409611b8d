#include <pelvar/messages.h>

#include <pelvar/shown_name.h>

namespace pelvar::messages {

std::string_view textFailure(DecryptOutcome outcome) {
    switch (outcome) {
        case DecryptOutcome::passwordLength:
            return kPasswordLength;
        case DecryptOutcome::tooShort:
            return "Input does not fit with system (0)";
        case DecryptOutcome::noModBlock:
            return "Input text does not fit with system. (1)";
        case DecryptOutcome::noMarker:
            return "Input text does not fit with system. (2)";
        case DecryptOutcome::badIvLength:
            return "Input text does not fit with system. (3)";
        case DecryptOutcome::failed:
        case DecryptOutcome::match:
        case DecryptOutcome::mismatch:
            break;
    }
    return kDecryptFailed;
}

std::string reportLine(const FileReport& file, IllFormedBytes illFormed) {
    // Shown, never obeyed: a name holds no line feed or terminal command once it is in a line.
    const std::string path = shownName(file.path, illFormed);
    const std::string target = shownName(file.target, illFormed);
    const auto misfit = [&](char code) {
        return std::string("File does not fit with system (code ") + code + "), File: '" + path +
               "'.\n";
    };
    switch (file.outcome) {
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
        case FileOutcome::tooShort:
            return misfit('0');
        case FileOutcome::noModBlock:
            return misfit('1');
        case FileOutcome::noMarker:
            return misfit('2');
        case FileOutcome::badIvLength:
            return misfit('3');
        case FileOutcome::decryptedMatch:
            return "Checksums match. File decrypted and written to " + target + "\n";
        case FileOutcome::decryptedMismatch:
            return std::string(kChecksumWarning) + " File decrypted and written to " + target +
                   "\n";
        case FileOutcome::decryptFailed:
            return "No can do, error decrypting (code 4) " + target + "\n";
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
