#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <pelvar/passphrase.h>

namespace cli {

enum class Command {
    encryptText,
    decryptText,
    encryptFiles,
    decryptFiles,
    verifyFiles,
    suggestPassword,
};

// Where the password comes from: a file, a descriptor, or (neither) the terminal.
struct PasswordSource {
    std::optional<std::string> file;
    std::optional<int> fd;
};

// A command line that makes sense.
struct Invocation {
    Command command = Command::encryptText;
    PasswordSource password;
    std::string writeDirectory;      // the file commands that write only
    std::vector<std::string> files;  // file commands only
    // File commands only: show the batch's progress on standard error; none: when standard error
    // is a terminal.
    std::optional<bool> progress;
    // File commands only: a FILE that is a folder is walked (-r, --recursive).
    bool recursive = false;
    // suggest-password only: how many words the passphrase has.
    std::size_t words = pelvar::kPassphraseDefaultWords;
};

struct HelpRequest {};

struct VersionRequest {};

struct UsageError {
    std::string message;
};

// Reads the arguments that follow the program name (main's, so none holds a NUL byte). Safe to
// call again and again, but from one thread at a time: getopt_long keeps its state in globals.
std::variant<Invocation, HelpRequest, VersionRequest, UsageError> parseArguments(
    std::span<const std::string_view> args);

// The full help text and the one-line reminder printed after a usage error, in the user's
// language; the version line.
std::string helpText();
std::string usageLine();
extern const std::string_view kVersion;

}  // namespace cli
