#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <variant>

#include <pelvar/constants.h>
#include <pelvar/file_batch.h>
#include <pelvar/file_check.h>
#include <pelvar/format.h>
#include <pelvar/i18n.h>
#include <pelvar/messages.h>
#include <pelvar/shown_name.h>
#include <pelvar/streams.h>
#include <pelvar/text_cipher.h>
#include <pelvar/text_reader.h>
#include <pelvar/utf8.h>
#include "password.h"
#include "progress.h"
#include "suggest.h"

namespace cli {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

using pelvar::Bytes;
using pelvar::DecryptOutcome;
using pelvar::LockedText;
using pelvar::Text;
using pelvar::TextView;
using pelvar::tr;
using pelvar::WipedBytes;
using pelvar::i18n::fill;
namespace messages = pelvar::messages;

std::string_view asChars(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Standard error is written so that, full, it never keeps a stopped batch from ending
// (progress.h).
void complain(std::string_view message) {
    standard_error::write("brimsolet-cli: " + std::string(message) + "\n");
}

// A standard stream that could not be written or read, with the system's reason.
std::string cannotWrite(int error) {
    // TRANSLATORS: %s is the system's reason ("No space left on device").
    return fill(tr("cannot write to standard output: %s"), {messages::systemErrorText(error)});
}
std::string standardInputFailed(int error) {
    // TRANSLATORS: %s is the system's reason ("Input/output error").
    return fill(tr("standard input: %s"), {messages::systemErrorText(error)});
}

// A message of the core, as it stands (translated already), on a line of its own on standard
// error.
int fail(std::string_view message) {
    standard_error::write(std::string(message) + "\n");
    return kExitFailed;
}

// Writes a result to standard output, which fails the command when it cannot be written.
bool output(std::string_view bytes) {
    if (writeAll(STDOUT_FILENO, bytes)) return true;
    complain(cannotWrite(errno));
    return false;
}

// Standard output as the place where an encrypted text is written while it is made.
class StandardOutput final : public pelvar::ByteSink {
public:
    bool write(Bytes bytes) override {
        if (!failed_ && !writeAll(STDOUT_FILENO, asChars(bytes))) {
            failed_ = true;
            error_ = errno;
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    bool failed_ = false;
    int error_ = 0;
};

bool isEncryption(Command command) {
    return command == Command::encryptText || command == Command::encryptFiles;
}

// All of standard input, in pieces of memory that never move to grow and are wiped when freed:
// a text takes its own size in memory once, and no more.
class InputPieces {
public:
    // Reads one more piece, full unless the input ends first; false on a read error.
    bool readPiece(int fd) {
        WipedBytes piece(pelvar::kFileChunk);
        std::size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n = ::read(fd, piece.data() + done, piece.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) {
                ended_ = true;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        piece.resize(done);
        if (done > 0) pieces_.push_back(std::move(piece));
        return true;
    }
    bool readAll(int fd) {
        while (!ended_) {
            if (!readPiece(fd)) return false;
        }
        return true;
    }

    // The bytes from `begin` to `end`, as views into the pieces.
    std::vector<Bytes> range(std::uint64_t begin, std::uint64_t end) const {
        std::vector<Bytes> views;
        std::uint64_t at = 0;
        for (const WipedBytes& piece : pieces_) {
            const std::uint64_t from = std::max(begin, at), to = std::min(end, at + piece.size());
            if (from < to) views.push_back(Bytes(piece).subspan(from - at, to - from));
            at += piece.size();
        }
        return views;
    }
    std::vector<Bytes> all() const { return range(0, UINT64_MAX); }

private:
    std::vector<WipedBytes> pieces_;
    bool ended_ = false;
};

// The verdict on an encrypted text that its first piece already gives: when the first 115
// characters after the leading white space have no mod block, no marker, or a mod block too
// short for a version tag, the text fails whatever follows, and the rest is not read.
std::optional<DecryptOutcome> headVerdict(Bytes prefix) {
    constexpr std::size_t kLook = 64 * 1024;
    prefix = prefix.first(std::min(prefix.size(), kLook));
    Text text;  // the start of an encrypted text: nothing secret
    // A character cut by the end of what is looked at is left out; ill-formed bytes give no
    // verdict here, as the whole input is refused later.
    pelvar::Utf8Decoder utf8;
    const pelvar::Utf8Decoder::Fed fed = utf8.feed(prefix, [&](const pelvar::Utf8Character& c) {
        pelvar::appendCodePoint(c.codePoint, text);
    });
    if (!fed.wellFormed()) return std::nullopt;
    TextView t = text;
    while (!t.empty() && pelvar::isTrimmable(t.front())) t.remove_prefix(1);
    // The trimmed text is at least 115 characters long once something not trimmed follows.
    bool longEnough = false;
    for (std::size_t i = pelvar::kHeadLength - 1; i < t.size() && !longEnough; ++i) {
        longEnough = !pelvar::isTrimmable(t[i]);
    }
    if (!longEnough) return std::nullopt;
    const auto head = pelvar::readHead(t.substr(0, pelvar::kHeadLength), pelvar::kHeadLength);
    const pelvar::FormatFailure* failure = std::get_if<pelvar::FormatFailure>(&head);
    if (!failure) return std::nullopt;
    return failure->check ? DecryptOutcome(*failure->check) : DecryptOutcome::failed;
}

// A password of a length the format does not take: the core's message, as it stands, and then
// the rule it breaks, which that message does not say (of the password itself, no more than
// whether it is empty, too short or too long).
int refuseLength(std::string_view message, const LockedText& password) {
    fail(message);
    const std::string least = std::to_string(pelvar::kMinPasswordLength);
    const std::string most = std::to_string(pelvar::kMaxPasswordLength);
    // TRANSLATORS: the numbers are the fewest and most characters of a password (16, 100).
    const char* rule = password.empty()
                           ? tr("the password is empty: it must be %s to %s characters "
                                "of UTF-8 (characters beyond U+FFFF count as two), "
                                "white space at both ends not counted")
                       : password.size() < pelvar::kMinPasswordLength
                           // TRANSLATORS: the numbers are as above.
                           ? tr("the password is too short: it must be %s to %s characters of "
                                "UTF-8 (characters beyond U+FFFF count as two), white space at "
                                "both ends not counted")
                           // TRANSLATORS: the numbers are as above.
                           : tr("the password is too long: it must be %s to %s characters of "
                                "UTF-8 (characters beyond U+FFFF count as two), white space at "
                                "both ends not counted");
    complain(fill(rule, {least, most}));
    return kExitFailed;
}

int runText(Command command, const LockedText& password) {
    const bool encrypting = command == Command::encryptText;
    if (!pelvar::passwordLengthFits(password)) {
        return refuseLength(tr(messages::kPasswordLength.data()), password);
    }
    InputPieces input;
    if (!input.readPiece(STDIN_FILENO)) {
        complain(standardInputFailed(errno));
        return kExitFailed;
    }
    if (!encrypting) {
        const std::vector<Bytes> first = input.all();
        if (const auto verdict = headVerdict(first.empty() ? Bytes() : first.front())) {
            return fail(messages::textFailure(*verdict));
        }
    }
    if (!input.readAll(STDIN_FILENO)) {
        complain(standardInputFailed(errno));
        return kExitFailed;
    }
    pelvar::MemorySource whole(input.all());
    const std::optional<pelvar::ByteRange> trimmed = pelvar::trimmedUtf8(whole);
    if (!trimmed) {
        // TRANSLATORS: said of standard input, which is neither text nor encrypted text.
        complain(tr("standard input: not valid UTF-8"));
        return kExitFailed;
    }
    pelvar::MemorySource text(input.range(trimmed->begin, trimmed->end));
    if (encrypting) {
        StandardOutput out;
        if (!pelvar::encryptUtf8Text(text, password, out)) {
            if (!out.failed()) return fail(tr(messages::kEncryptFailed.data()));
            complain(cannotWrite(out.error()));
            return kExitFailed;
        }
        return output("\n") ? kExitDone : kExitFailed;
    }
    const pelvar::TextDecryption decryption = pelvar::decryptUtf8Text(text, password);
    switch (decryption.outcome.kind()) {
        case DecryptOutcome::match:
            return output(asChars(decryption.content)) ? kExitDone : kExitFailed;
        case DecryptOutcome::mismatch:
            if (!output(asChars(decryption.content))) return kExitFailed;
            fail(tr(messages::kChecksumWarning.data()));
            return kExitChecksumMismatch;
        default:
            return fail(messages::textFailure(decryption.outcome));
    }
}

// The way of a file command.
pelvar::BatchDirection directionOf(Command command) {
    if (command == Command::encryptFiles) return pelvar::BatchDirection::encrypt;
    if (command == Command::verifyFiles) return pelvar::BatchDirection::check;
    return pelvar::BatchDirection::decrypt;
}

// The batch of a file command.
pelvar::BatchReport runFiles(Command command, pelvar::BatchArguments args,
                             const pelvar::BatchOptions& options) {
    if (command == Command::encryptFiles) return pelvar::encryptFiles(std::move(args), options);
    if (command == Command::verifyFiles) return pelvar::checkFiles(std::move(args), options);
    return pelvar::decryptFiles(std::move(args), options);
}

int runBatch(const Invocation& invocation, const LockedText& password) {
    pelvar::BatchArguments args;
    args.paths = invocation.files;
    args.password = password;
    args.writeDirectory = invocation.writeDirectory;
    args.recursive = invocation.recursive;
    pelvar::BatchControl control;
    pelvar::BatchOptions options;
    options.control = &control;
    // Until the report is out: a signal that comes late only cancels what is already over.
    const CancelOnSignals cancelOnSignals(control);
    const bool showProgress = invocation.progress.value_or(::isatty(STDERR_FILENO) == 1);
    pelvar::BatchReport report;
    if (!pelvar::passwordLengthFits(password)) {
        std::optional<ProgressLine> progress;
        if (showProgress) progress.emplace(control, invocation.files);
        report = runFiles(invocation.command, std::move(args), options);
    } else {
        // The folders walked first, so that the progress line knows every file's name; a signal
        // during the walk ends it, and the batch then processes nothing.
        const pelvar::BatchPlan plan = pelvar::planBatch(args, &control);
        std::optional<ProgressLine> progress;
        if (showProgress) progress.emplace(control, plan.paths());
        report = pelvar::runPlannedBatch(directionOf(invocation.command), args, plan, options);
    }
    const std::string text = messages::reportText(report);
    if (report.whole == pelvar::BatchReport::Whole::passwordLength) {
        return refuseLength(text, password);
    }
    const bool reported = output(text);
    // Why files failed, each under the name it is about: the report's lines read alike for a
    // wrong password and for a file the system refused (no room, too many open files). The write
    // directory's reason is said once, not for each file it failed.
    if (report.writeDirectoryError != 0) {
        // TRANSLATORS: the first %s is the write directory's path, the second the system's
        // reason ("permission denied").
        complain(fill(tr("the write directory %s: %s"),
                      {pelvar::shownName(invocation.writeDirectory),
                       messages::errorText(report.writeDirectoryError)}));
    }
    for (const pelvar::FileReport& file : report.files) {
        if (!file.reason || file.reason.kind() == pelvar::Reason::Kind::writeDirectory) continue;
        // A name skipped below a folder: its line says why, but for the system's reason.
        if (file.outcome == pelvar::FileOutcome::skipped &&
            file.reason.kind() != pelvar::Reason::Kind::system) {
            continue;
        }
        // TRANSLATORS: a file's name, then why it failed ("a wrong password or damaged data").
        complain(fill(tr("%s: %s"), {pelvar::shownName(messages::reasonSubject(file)),
                                     messages::reasonText(file.reason)}));
    }
    if (report.whole == pelvar::BatchReport::Whole::faulted) complain(messages::errorText(ENOMEM));
    if (!reported) return kExitFailed;
    // Done when every file was written (and, decrypting, its checksums match), or checked and
    // found intact.
    const bool allDone =
        report.whole == pelvar::BatchReport::Whole::done &&
        std::all_of(report.files.begin(), report.files.end(), [](const pelvar::FileReport& f) {
            return f.outcome == pelvar::FileOutcome::encrypted ||
                   f.outcome == pelvar::FileOutcome::decryptedMatch ||
                   f.outcome == pelvar::FileOutcome::checkedMatch;
        });
    return allDone ? kExitDone : kExitFailed;
}

}  // namespace

int run(const Invocation& invocation) try {
    // What the command's own work left on the stack (its cipher calls wipe after themselves).
    const pelvar::WipeStackOnExit wipeStackOnExit;
    if (invocation.command == Command::suggestPassword) return suggestPassword(invocation.words);
    LockedText password;
    if (const auto failure =
            readPassword(invocation.password, isEncryption(invocation.command), password)) {
        if (*failure == tr(kCheckMismatch.data())) return fail(*failure);
        complain(*failure);
        return kExitFailed;
    }
    switch (invocation.command) {
        case Command::encryptText:
        case Command::decryptText:
            return runText(invocation.command, password);
        case Command::encryptFiles:
        case Command::decryptFiles:
        case Command::verifyFiles:
            return runBatch(invocation, password);
        case Command::suggestPassword:
            break;  // above: no password read
    }
    return kExitUsage;
} catch (const std::bad_alloc&) {
    // Said as it is: a failure text would read like a wrong password or a damaged file.
    complain(tr("out of memory"));
    return kExitFailed;
}

}  // namespace cli
