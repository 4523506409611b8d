#include <pelvar/messages.h>

#include <pelvar/shown_name.h>

#include <cstring>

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

namespace {

std::string_view standingWords(Standing standing);

// Why a name found below a walked folder was not read, as its line says it.
std::string skippedWords(const Reason& reason) {
    switch (reason.kind()) {
        case Reason::Kind::notRegularInput:
            if (reason.standing() == Standing::link || reason.standing() == Standing::brokenLink) {
                return std::string(standingWords(reason.standing())) + " is not followed";
            }
            return std::string(standingWords(reason.standing())) + " is not read";
        case Reason::Kind::walkedBefore:
            return "a folder walked already (a loop) is not walked again";
        case Reason::Kind::writeDirectoryInTree:
            return "the write directory is not walked into";
        default:
            break;
    }
    // The system's reason goes where the other files' reasons go.
    return "could not be read";
}

}  // namespace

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
        case FileOutcome::skipped:
            return "SKIPPED, " + skippedWords(file.reason) + ": " + path + "\n";
    }
    return {};
}

namespace {

// The report, each file's line followed by what `after` adds to it.
template <class After>
std::string reportWith(const BatchReport& report, IllFormedBytes illFormed, After&& after) {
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
    for (const FileReport& file : report.files) {
        const std::string line = reportLine(file, illFormed);
        text += line;
        if (!line.empty()) after(file, text);
    }
    return text;
}

// What stands somewhere, as a reason names it.
std::string_view standingWords(Standing standing) {
    switch (standing) {
        case Standing::file:
            return "a file";
        case Standing::directory:
            return "a directory";
        case Standing::link:
            return "a symbolic link";
        case Standing::brokenLink:
            return "a broken symbolic link";
        case Standing::fifo:
            return "a named pipe (FIFO)";
        case Standing::characterDevice:
            return "a character device";
        case Standing::blockDevice:
            return "a block device";
        case Standing::socket:
            return "a socket";
        case Standing::nothing:
        case Standing::other:
            break;
    }
    return "a special file";
}

}  // namespace

std::string reportText(const BatchReport& report, IllFormedBytes illFormed) {
    return reportWith(report, illFormed, [](const FileReport&, std::string&) {});
}

std::string errorText(int error) {
    // The text of the C locale, whatever locale the program runs in: the rest is English too.
    const char* described = ::strerrordesc_np(error);
    std::string text = described ? described : "error " + std::to_string(error);
    // "Is a directory" reads "is a directory"; an initialism ("RPC struct is bad") stays.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string reasonText(const Reason& reason) {
    switch (reason.kind()) {
        case Reason::Kind::none:
            return {};
        case Reason::Kind::system:
            return errorText(reason.error());
        case Reason::Kind::readFailed:
            return "reading failed: " + errorText(reason.error());
        case Reason::Kind::writeDirectory:
            return "the write directory could not be opened: " + errorText(reason.error());
        case Reason::Kind::notRegularInput:
            return "the input is " + std::string(standingWords(reason.standing())) +
                   ", not a regular file";
        case Reason::Kind::targetTaken:
            return "the target's name is taken by " + std::string(standingWords(reason.standing()));
        case Reason::Kind::changedWhileRead:
            return "the file changed while it was read";
        case Reason::Kind::checksumMismatch:
            return "the checksums do not match: a wrong password or a damaged file";
        case Reason::Kind::wrongPassword:
            return "a wrong password or damaged data";
        case Reason::Kind::trailingLineBreaks:
            return "the file ends with line breaks, which an encrypted file does not; "
                   "brimsolet-cli decrypt-text reads such a text";
        case Reason::Kind::walkedBefore:
            return "a folder walked already (a loop), not walked again";
        case Reason::Kind::writeDirectoryInTree:
            return "the write directory, not walked";
    }
    return {};
}

const std::string& reasonSubject(const FileReport& file) {
    return file.reason.aboutTarget() ? file.target : file.path;
}

std::string reportTextWithReasons(const BatchReport& report, IllFormedBytes illFormed) {
    return reportWith(report, illFormed, [](const FileReport& file, std::string& text) {
        if (!file.reason) return;
        text += kReasonIndent;
        text += reasonText(file.reason);
        text += '\n';
    });
}

}  // namespace pelvar::messages
