#include "commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "password.h"
#include "pel_var.h"
#include "pelvar/file_batch.h"

namespace cli {
namespace {

using pelvar::Text;
using pelvar::TextView;

// The texts by which the text operations say that they failed. A decrypted text that reads
// exactly like one of them cannot be told apart and counts as a failure.
constexpr std::array<TextView, 2> kEncryptFailures = {u"Nothing done, error code 000.",
                                                      u"Failed to encrypt"};
constexpr std::array<TextView, 6> kDecryptFailures = {
    u"Nothing done, error code 000.",
    u"Input does not fit with system (0)",
    u"Input text does not fit with system. (1)",
    u"Input text does not fit with system. (2)",
    u"Input text does not fit with system. (3)",
    u"Failed to decrypt.",
};

template <std::size_t N>
bool isOneOf(TextView text, const std::array<TextView, N>& texts) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void complain(std::string_view message) {
    writeAll(STDERR_FILENO, "brimsolet-cli: " + std::string(message) + "\n");
}

// A message of the core, as it stands, on a line of its own on standard error.
int fail(std::string_view message) {
    writeAll(STDERR_FILENO, std::string(message) + "\n");
    return kExitFailed;
}

// Writes a result to standard output, which fails the command when it cannot be written.
bool output(std::string_view bytes) {
    if (writeAll(STDOUT_FILENO, bytes)) return true;
    complain("cannot write to standard output: " + std::string(std::strerror(errno)));
    return false;
}

bool isEncryption(Command command) {
    return command == Command::encryptText || command == Command::encryptFiles;
}

int runText(Command command, Text& password) {
    Text input;
    pelvar::WipeOnExit wipeInput(input);
    if (const std::optional<std::string> failure = readUtf8(STDIN_FILENO, input)) {
        complain("standard input: " + *failure);
        return kExitFailed;
    }
    const Pelvar core;
    if (command == Command::encryptText) {
        const Text result = core.secureJustEncryptText({input, password});
        const std::string bytes = pelvar::encodeUtf8(result);
        if (isOneOf(result, kEncryptFailures)) return fail(bytes);
        return output(bytes + "\n") ? kExitDone : kExitFailed;
    }
    std::vector<Text> result = core.secureJustDecryptText({input, password});
    const bool failed = result.size() == 1 && isOneOf(result.front(), kDecryptFailures);
    const bool mismatch = result.size() == 2;
    std::string text = pelvar::encodeUtf8(result.front());
    pelvar::WipeOnExit wipeText(text);
    for (Text& t : result) pelvar::wipe(t);
    if (failed) return fail(text);
    if (!output(text)) return kExitFailed;
    if (!mismatch) return kExitDone;
    fail("Checksums do not match, there may be a problem.");
    return kExitChecksumMismatch;
}

int runBatch(const Invocation& invocation, Text& password) {
    const bool encrypting = invocation.command == Command::encryptFiles;
    BatchArguments args;
    args.paths = invocation.files;
    args.password = password;
    args.writeDirectory = invocation.writeDirectory;
    const Pelvar core;
    const std::string report =
        encrypting ? core.encryptFiles(std::move(args)) : core.decryptFiles(std::move(args));
    if (report == (encrypting ? pelvar::kEncryptNothingDone : pelvar::kDecryptNothingDone)) {
        return fail(report);
    }
    // Every file went well exactly when the report holds nothing but success lines.
    std::string allWritten;
    for (const std::string& file : invocation.files) {
        allWritten +=
            encrypting
                ? pelvar::encryptedLine(pelvar::encryptionTarget(invocation.writeDirectory, file))
                : pelvar::decryptedLine(true,
                                        pelvar::decryptionTarget(invocation.writeDirectory, file));
    }
    if (!output(report)) return kExitFailed;
    return report == allWritten ? kExitDone : kExitFailed;
}

}  // namespace

int run(const Invocation& invocation) {
    Text password;
    pelvar::WipeOnExit wipePassword(password);
    if (const auto failure =
            readPassword(invocation.password, isEncryption(invocation.command), password)) {
        if (*failure == kCheckMismatch) return fail(*failure);
        complain(*failure);
        return kExitFailed;
    }
    switch (invocation.command) {
        case Command::encryptText:
        case Command::decryptText:
            return runText(invocation.command, password);
        case Command::encryptFiles:
        case Command::decryptFiles:
            return runBatch(invocation, password);
    }
    return kExitUsage;
}

}  // namespace cli
