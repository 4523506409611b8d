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

// The texts by which text encryption says that it failed (an encrypted text never reads so).
constexpr std::array<TextView, 2> kEncryptFailures = {u"Nothing done, error code 000.",
                                                      u"Failed to encrypt"};

bool isEncryptFailure(TextView text) {
    return std::find(kEncryptFailures.begin(), kEncryptFailures.end(), text) !=
           kEncryptFailures.end();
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
        if (isEncryptFailure(result)) return fail(bytes);
        return output(bytes + "\n") ? kExitDone : kExitFailed;
    }
    Pelvar::TextDecryption decryption = core.decryptText({input, password});
    std::vector<Text>& result = decryption.texts;
    const bool failed = !decryption.decrypted;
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
