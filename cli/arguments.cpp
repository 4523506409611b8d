#include "arguments.h"

#include <charconv>

#include <pelvar/shown_name.h>

namespace cli {

const std::string_view kUsageLine =
    "usage: brimsolet-cli {encrypt-text|decrypt-text|encrypt-files|decrypt-files} "
    "[--password-file PATH | --password-fd N] [--write-dir DIR [--[no-]progress] FILE...]   "
    "(see --help)\n";

const std::string_view kVersion = "brimsolet-cli " BRIMSOLET_VERSION "\n";

const std::string_view kHelp =
    R"(brimsolet-cli: encrypt and decrypt texts and files with a password, in the encrypted
text format of brimsolet (files get the extension .pelvar).

Usage:
  brimsolet-cli encrypt-text  [PASSWORD]                          < text on stdin
  brimsolet-cli decrypt-text  [PASSWORD]                          < encrypted text on stdin
  brimsolet-cli encrypt-files [PASSWORD] --write-dir DIR FILE...
  brimsolet-cli decrypt-files [PASSWORD] --write-dir DIR FILE...
  brimsolet-cli --help | -h
  brimsolet-cli --version

PASSWORD (never taken from the command line itself):
  --password-file PATH   the whole file, UTF-8
  --password-fd N        everything read from descriptor N until end of file
  (neither)              asked on the terminal with echo off; encryption asks twice, and a
                         difference gives "System requires the check to match the password
                         to encrypt."
  White space at both ends of the password is removed (a final line feed, for instance).
  16 to 100 characters are accepted (characters beyond U+FFFF count as two). A file or
  descriptor may hold at most 4096 bytes; a longer source, or one that is not UTF-8, is
  refused as soon as that shows (/dev/zero or an endless pipe at once).

Commands:
  encrypt-text   Reads all of standard input as UTF-8 text and writes the encrypted text and
                 one line feed. White space at both ends of the text is not kept.
  decrypt-text   Reads an encrypted text from standard input (white space around it is
                 ignored) and writes the decrypted text exactly, with nothing added.
  encrypt-files  Writes DIR/NAME.pelvar for each FILE. Files whose names end in ".pelvar"
                 (in exactly these letters) are skipped.
  decrypt-files  Writes DIR/NAME for each FILE whose name ends in ".pelvar" (in any letter
                 case), NAME being the file's name without its last extension.
  Input files are only read, and must be regular files (not pipes or devices). Nothing is
  ever written over an existing file: each new file appears under its name only once it is
  complete, or not at all. DIR is opened once, when the batch starts: renaming or replacing
  it meanwhile changes nothing about where the files go. Decrypted files are readable and
  writable by their owner only (0600, less the umask); encrypted files get 0666, less the
  umask. The batch writes its report, one line per FILE, to standard output; where the
  system gave a reason for a failed file, "brimsolet-cli: FILE: reason" (such as "no space
  left on device" or "too many open files") follows on standard error. Put "--" before
  FILEs that begin with "-".

Names:
  File names are shown, never obeyed: in the report, the progress line and messages, each
  control character (C0, DEL, C1, U+2028, U+2029) and each byte that is not UTF-8 is
  escaped, so that one FILE is always one report line: \n (line feed), \t (tab), \r
  (carriage return), \\ (a backslash), and \xHH for any other such byte (U+009B is
  \xc2\x9b). The progress line cuts long names between characters only.

File command options:
  --progress             show the batch's progress on standard error: the file being done,
                         a bar, the bytes done of all and the time left (the default when
                         standard error is a terminal)
  --no-progress          do not show it
  Ctrl+C (SIGINT), SIGTERM or SIGHUP (a closed terminal, a dropped SSH session) stops a
  batch cleanly: the file being written is abandoned and nothing appears under its name, the
  files done stay, the report has a line for each file not done, and the exit status is 1.
  A closed standard error only stops the progress line; a closed standard output fails the
  command (exit status 1) without stopping the batch.

Exit status:
  0  done: the text was encrypted or decrypted, or every FILE was written (and, when
     decrypting, its checksums match)
  1  failure: for texts, the message goes to standard error; for files, the report on
     standard output tells which FILE failed and why
  2  usage error
  3  decrypt-text only: the text was decrypted and written to standard output, but its
     checksums do not match; "Checksums do not match, there may be a problem." goes to
     standard error
)";

namespace {

std::optional<Command> commandNamed(std::string_view name) {
    if (name == "encrypt-text") return Command::encryptText;
    if (name == "decrypt-text") return Command::decryptText;
    if (name == "encrypt-files") return Command::encryptFiles;
    if (name == "decrypt-files") return Command::decryptFiles;
    return std::nullopt;
}

bool isHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

std::optional<int> descriptorNumber(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

}  // namespace

std::variant<Invocation, HelpRequest, VersionRequest, UsageError> parseArguments(
    std::span<const std::string_view> args) {
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (isHelp(arg)) return HelpRequest{};
        if (arg == "--version") return VersionRequest{};
    }
    if (args.empty()) return UsageError{"no command given"};
    const std::optional<Command> command = commandNamed(args[0]);
    if (!command) return UsageError{"unknown command '" + pelvar::shownName(args[0]) + "'"};

    Invocation invocation;
    invocation.command = *command;
    const bool fileCommand = *command == Command::encryptFiles || *command == Command::decryptFiles;
    std::optional<std::string> writeDirectory;
    bool optionsEnded = false;

    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
            if (!fileCommand)
                return UsageError{"unexpected argument '" + pelvar::shownName(arg) + "'"};
            invocation.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--progress" || arg == "--no-progress") {
            if (!fileCommand) return UsageError{std::string(arg) + " belongs to the file commands"};
            invocation.progress = arg == "--progress";
            continue;
        }
        // An option, as "--name VALUE" or "--name=VALUE".
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name != "--password-file" && name != "--password-fd" && name != "--write-dir") {
            return UsageError{"unknown option '" + pelvar::shownName(name) + "'"};
        }
        if (!value) {
            if (i + 1 == args.size()) return UsageError{pelvar::shownName(name) + " needs a value"};
            value = args[++i];
        }
        if (name == "--write-dir") {
            if (!fileCommand) return UsageError{"--write-dir belongs to the file commands"};
            if (writeDirectory) return UsageError{"--write-dir given twice"};
            if (value->empty()) return UsageError{"--write-dir needs a directory"};
            writeDirectory = std::string(*value);
            continue;
        }
        if (invocation.password.file || invocation.password.fd) {
            return UsageError{"give the password one way only"};
        }
        if (name == "--password-file") {
            invocation.password.file = std::string(*value);
        } else if (const std::optional<int> fd = descriptorNumber(*value)) {
            invocation.password.fd = *fd;
        } else {
            return UsageError{"--password-fd needs a descriptor number, not '" +
                              pelvar::shownName(*value) + "'"};
        }
    }

    if (fileCommand) {
        if (!writeDirectory) return UsageError{"--write-dir DIR is required"};
        if (invocation.files.empty()) return UsageError{"no FILE given"};
        invocation.writeDirectory = std::move(*writeDirectory);
    }
    return invocation;
}

}  // namespace cli
