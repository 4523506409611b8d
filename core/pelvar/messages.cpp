#include <pelvar/messages.h>

#include <pelvar/shown_name.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pelvar::messages {

using i18n::fill;

std::string textFailure(DecryptOutcome outcome) {
    switch (outcome.kind()) {
        case DecryptOutcome::passwordLength:
            return tr(kPasswordLength.data());
        case DecryptOutcome::misfit: {
            const std::string number = std::to_string(checkNumber(outcome.check()));
            // A text too short to hold a head has a wording of its own.
            const char* pattern =
                outcome.check() == HeadCheck::length
                    // TRANSLATORS: %s is the number of the check that failed (0 to 3).
                    ? tr("Input does not fit with system (%s)")
                    // TRANSLATORS: %s is the number of the check that failed (0 to 3).
                    : tr("Input text does not fit with system. (%s)");
            return fill(pattern, {number});
        }
        case DecryptOutcome::failed:
        case DecryptOutcome::match:
        case DecryptOutcome::mismatch:
            break;
    }
    return tr(kDecryptFailed.data());
}

namespace {

// What stands somewhere, as a reason names it: as the subject of a sentence ("a symbolic link is
// not followed", "the input is a directory") or after "taken by".
enum class Role : std::uint8_t { subject, takenBy };
std::string standingWords(Standing standing, Role role);

// Why a name found below a walked folder was not read, as its line says it.
std::string skippedWords(const Reason& reason) {
    switch (reason.kind()) {
        case Reason::Kind::notRegularInput: {
            const std::string what = standingWords(reason.standing(), Role::subject);
            if (reason.standing() == Standing::link || reason.standing() == Standing::brokenLink) {
                // TRANSLATORS: %s is what stands under a name: "a symbolic link", "a broken
                // symbolic link". Follows "SKIPPED, ".
                return fill(tr("%s is not followed"), {what});
            }
            // TRANSLATORS: %s is what stands under a name: "a named pipe (FIFO)", "a socket", "a
            // character device"... Follows "SKIPPED, ".
            return fill(tr("%s is not read"), {what});
        }
        case Reason::Kind::walkedBefore:
            return tr("a folder walked already (a loop) is not walked again");
        case Reason::Kind::writeDirectoryInTree:
            return tr("the write directory is not walked into");
        default:
            break;
    }
    // The system's reason goes where the other files' reasons go.
    return tr("could not be read");
}

// A report line: the translated pattern with the name put in, the line ended.
std::string line(const char* pattern, std::string_view value) {
    return fill(pattern, {value}) + "\n";
}

}  // namespace

// The report's lines, one per file of a batch; each %s a file's name or path as given, or as
// written.
std::string reportLine(const FileReport& file, IllFormedBytes illFormed) {
    // Shown, never obeyed: a name holds no line feed or terminal command once it is in a line.
    const std::string path = shownName(file.path, illFormed);
    const std::string target = shownName(file.target, illFormed);
    switch (file.outcome.kind()) {
        case FileOutcome::notFound:
            return line(tr("File not found: %s"), path);
        case FileOutcome::skippedPelvar:
            return line(tr("File has the .pelvar extension and is thus SKIPPED: %s"), path);
        case FileOutcome::targetExists:
            return line(tr("Target file exists in write directory, will not overwrite: %s"),
                        target);
        case FileOutcome::encrypted:
            return line(tr("Encrypted file based on input written to %s"), target);
        case FileOutcome::encryptFailed:
            return line(tr("Error encrypting and writing %s"), target);
        case FileOutcome::notStarted:
            return {};
        case FileOutcome::notPelvar:
            return line(tr("File %s does not have the correct .pelvar extension"), path);
        case FileOutcome::outputExists:
            return line(tr("Output file already exists: %s"), target);
        case FileOutcome::misfit:
            // TRANSLATORS: the first %s is the number of the check that failed (0 to 3), the
            // second the file's name.
            return fill(tr("File does not fit with system (code %s), File: '%s'."),
                        {std::to_string(checkNumber(file.outcome.check())), path}) +
                   "\n";
        case FileOutcome::decryptedMatch:
            return line(tr("Checksums match. File decrypted and written to %s"), target);
        case FileOutcome::decryptedMismatch:
            return line(tr("Checksums do not match, there may be a problem. File decrypted and "
                           "written to %s"),
                        target);
        case FileOutcome::decryptFailed:
            return line(tr("No can do, error decrypting (code 4) %s"), target);
        case FileOutcome::checkedMatch:
            return line(tr("Checksums match. File checked, nothing written: %s"), path);
        case FileOutcome::checkedMismatch:
            return line(tr("Checksums do not match, there may be a problem. File checked, nothing "
                           "written: %s"),
                        path);
        case FileOutcome::checkFailed:
            return line(tr("No can do, error decrypting (code 4) %s"), path);
        case FileOutcome::pathFailed:
            return line(tr("Error filePath with %s: error (2)"), path);
        case FileOutcome::cancelled:
            return line(tr("Not processed, the batch was cancelled: %s"), path);
        case FileOutcome::skipped:
            // TRANSLATORS: the first %s says why ("a symbolic link is not followed"), the second
            // is the name.
            return fill(tr("SKIPPED, %s: %s"), {skippedWords(file.reason), path}) + "\n";
    }
    return {};
}

namespace {

// The report, each file's line followed by what `after` adds to it.
template <class After>
std::string reportWith(const BatchReport& report, IllFormedBytes illFormed, After&& after) {
    const bool encrypting = report.direction == BatchDirection::encrypt;
    if (report.whole == BatchReport::Whole::passwordLength) {
        return tr(encrypting ? kEncryptNothingDone.data() : kDecryptNothingDone.data());
    }
    std::string text;
    if (report.whole == BatchReport::Whole::faulted) {
        text = encrypting ? tr("A log of what was processed may follow this text, but the code "
                               "faulted (code 0).")
                          : tr("A log of what was processed may follow this text, but the code "
                               "faulted. (code 1)");
        text += "\n\n";
    }
    for (const FileReport& file : report.files) {
        const std::string shown = reportLine(file, illFormed);
        text += shown;
        if (!shown.empty()) after(file, text);
    }
    return text;
}

std::string standingWords(Standing standing, Role role) {
    // Two forms of each, by their contexts: the subject of "%s is not read" and of "the input is
    // %s, not a regular file"; and what follows "the target's name is taken by".
    const bool subject = role == Role::subject;
    switch (standing) {
        case Standing::file:
            return subject ? trc("what stands under a name, as a subject", "a file")
                           : trc("what stands under a name, after: taken by", "a file");
        case Standing::directory:
            return subject ? trc("what stands under a name, as a subject", "a directory")
                           : trc("what stands under a name, after: taken by", "a directory");
        case Standing::link:
            return subject ? trc("what stands under a name, as a subject", "a symbolic link")
                           : trc("what stands under a name, after: taken by", "a symbolic link");
        case Standing::brokenLink:
            return subject
                       ? trc("what stands under a name, as a subject", "a broken symbolic link")
                       : trc("what stands under a name, after: taken by", "a broken symbolic link");
        case Standing::fifo:
            return subject
                       ? trc("what stands under a name, as a subject", "a named pipe (FIFO)")
                       : trc("what stands under a name, after: taken by", "a named pipe (FIFO)");
        case Standing::characterDevice:
            return subject ? trc("what stands under a name, as a subject", "a character device")
                           : trc("what stands under a name, after: taken by", "a character device");
        case Standing::blockDevice:
            return subject ? trc("what stands under a name, as a subject", "a block device")
                           : trc("what stands under a name, after: taken by", "a block device");
        case Standing::socket:
            return subject ? trc("what stands under a name, as a subject", "a socket")
                           : trc("what stands under a name, after: taken by", "a socket");
        case Standing::nothing:
        case Standing::other:
            break;
    }
    return subject ? trc("what stands under a name, as a subject", "a special file")
                   : trc("what stands under a name, after: taken by", "a special file");
}

// The errors of files, folders and streams that a user may meet, each as the system's English
// says it: the catalogue holds their translations (the system's own translations, where it has
// them, are not used: they are not always there, and the rest of a line is ours).
constexpr KnownError kKnownErrors[] = {
    {EPERM, marked("Operation not permitted")},
    {ENOENT, marked("No such file or directory")},
    {EINTR, marked("Interrupted system call")},
    {EIO, marked("Input/output error")},
    {ENXIO, marked("No such device or address")},
    {EBADF, marked("Bad file descriptor")},
    {EAGAIN, marked("Resource temporarily unavailable")},
    {ENOMEM, marked("Cannot allocate memory")},
    {EACCES, marked("Permission denied")},
    {EBUSY, marked("Device or resource busy")},
    {EEXIST, marked("File exists")},
    {EXDEV, marked("Invalid cross-device link")},
    {ENODEV, marked("No such device")},
    {ENOTDIR, marked("Not a directory")},
    {EISDIR, marked("Is a directory")},
    {EINVAL, marked("Invalid argument")},
    {ENFILE, marked("Too many open files in system")},
    {EMFILE, marked("Too many open files")},
    {ETXTBSY, marked("Text file busy")},
    {EFBIG, marked("File too large")},
    {ENOSPC, marked("No space left on device")},
    {ESPIPE, marked("Illegal seek")},
    {EROFS, marked("Read-only file system")},
    {EMLINK, marked("Too many links")},
    {EPIPE, marked("Broken pipe")},
    {ENAMETOOLONG, marked("File name too long")},
    {ENOLCK, marked("No locks available")},
    {ENOTEMPTY, marked("Directory not empty")},
    {ELOOP, marked("Too many levels of symbolic links")},
    {EOVERFLOW, marked("Value too large for defined data type")},
    {EILSEQ, marked("Invalid or incomplete multibyte or wide character")},
    {EOPNOTSUPP, marked("Operation not supported")},
    {ENOTCONN, marked("Transport endpoint is not connected")},
    {ETIMEDOUT, marked("Connection timed out")},
    {EHOSTDOWN, marked("Host is down")},
    {ESTALE, marked("Stale file handle")},
    {EREMOTEIO, marked("Remote I/O error")},
    {EDQUOT, marked("Disk quota exceeded")},
    {ECANCELED, marked("Operation canceled")},
};

// The system's English for an error, and its translation when the catalogue has one (null
// otherwise).
std::pair<std::string, const char*> describe(int error) {
    const char* described = ::strerrordesc_np(error);
    if (described == nullptr) return {"Unknown error " + std::to_string(error), nullptr};
    const char* translated = tr(described);
    return {described, translated == described ? nullptr : translated};
}

}  // namespace

std::span<const KnownError> knownErrors() {
    return kKnownErrors;
}

std::string reportText(const BatchReport& report, IllFormedBytes illFormed) {
    return reportWith(report, illFormed, [](const FileReport&, std::string&) {});
}

std::string errorText(int error) {
    // The text of the C locale, whatever locale the program runs in, unless the catalogue has it.
    const char* described = ::strerrordesc_np(error);
    if (described != nullptr) {
        const char* translated = tr(described);
        if (translated != described) return translated;
    }
    std::string text = described ? described : "error " + std::to_string(error);
    // "Is a directory" reads "is a directory"; an initialism ("RPC struct is bad") stays.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string systemErrorText(int error) {
    auto [english, translated] = describe(error);
    return translated ? std::string(translated) : english;
}

std::string reasonText(const Reason& reason) {
    switch (reason.kind()) {
        case Reason::Kind::none:
            return {};
        case Reason::Kind::system:
            return errorText(reason.error());
        case Reason::Kind::readFailed:
            // TRANSLATORS: %s is the system's reason, such as "input/output error".
            return fill(tr("reading failed: %s"), {errorText(reason.error())});
        case Reason::Kind::writeDirectory:
            // TRANSLATORS: %s is the system's reason, such as "permission denied".
            return fill(tr("the write directory could not be opened: %s"),
                        {errorText(reason.error())});
        case Reason::Kind::notRegularInput:
            // TRANSLATORS: %s is what the input is: "a directory", "a named pipe (FIFO)"...
            return fill(tr("the input is %s, not a regular file"),
                        {standingWords(reason.standing(), Role::subject)});
        case Reason::Kind::targetTaken:
            // TRANSLATORS: %s is what stands under the name the output would get: "a directory",
            // "a symbolic link"...
            return fill(tr("the target's name is taken by %s"),
                        {standingWords(reason.standing(), Role::takenBy)});
        case Reason::Kind::changedWhileRead:
            return tr("the file changed while it was read");
        case Reason::Kind::checksumMismatch:
            return tr("the checksums do not match: a wrong password or a damaged file");
        case Reason::Kind::wrongPassword:
            return tr("a wrong password or damaged data");
        case Reason::Kind::trailingLineBreaks:
            // TRANSLATORS: "brimsolet-cli decrypt-text" is a command, kept as it is.
            return tr(
                "the file ends with line breaks, which an encrypted file does not; "
                "brimsolet-cli decrypt-text reads such a text");
        case Reason::Kind::walkedBefore:
            return tr("a folder walked already (a loop), not walked again");
        case Reason::Kind::writeDirectoryInTree:
            return tr("the write directory, not walked");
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
