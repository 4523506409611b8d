#include "arguments.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string>
#include <vector>

#include <pelvar/constants.h>
#include <pelvar/i18n.h>
#include <pelvar/shown_name.h>

namespace cli {

using pelvar::marked;
using pelvar::tr;
using pelvar::trn;
using pelvar::i18n::fill;

const std::string_view kVersion = "brimsolet-cli " BRIMSOLET_VERSION "\n";

namespace {

// The help in sections, each a text of the catalogue, joined by empty lines.
constexpr const char* kHelpSections[] = {
    // TRANSLATORS: the help (brimsolet-cli --help), one text per section. Keep as they are the
    // command
    // and option names, the metavariables (PATH, N, DIR, FILE, NAME, FOLDER), the extension .pelvar
    // and the lines of the usage; translate the messages quoted the way the program says them.
    marked(R"(brimsolet-cli: encrypt and decrypt texts and files with a password, in the encrypted
text format of brimsolet (files get the extension .pelvar).
)"),
    // TRANSLATORS: the help's usage: translate "Usage:", "text" and "encrypted text" only.
    marked(R"(Usage:
  brimsolet-cli encrypt-text  [--password-file PATH | --password-fd N]   < text
  brimsolet-cli decrypt-text  [--password-file PATH | --password-fd N]   < encrypted text
  brimsolet-cli encrypt-files [--password-file PATH | --password-fd N]
                              [--[no-]progress] --write-dir DIR FILE...
  brimsolet-cli decrypt-files [--password-file PATH | --password-fd N]
                              [--[no-]progress] --write-dir DIR FILE...
  brimsolet-cli verify-files  [--password-file PATH | --password-fd N]
                              [--[no-]progress] FILE...
  brimsolet-cli suggest-password [--words N]
  brimsolet-cli --help | -h
  brimsolet-cli --version
)"),
    marked(R"(The password (never taken from the command line itself):
  --password-file PATH   the whole file, UTF-8
  --password-fd N        everything read from descriptor N until end of file
  (neither)              asked on the terminal with echo off; encryption asks twice, and a
                         difference gives "System requires the check to match the password
                         to encrypt."
  White space at both ends of the password is removed (a final line feed, for instance).
  16 to 100 characters are accepted (characters beyond U+FFFF count as two); a password of
  another length gives "Nothing done, error code 000." and a line that says this rule. A
  file or descriptor may hold at most 4096 bytes; a longer source, or one that is not UTF-8,
  is refused as soon as that shows (/dev/zero or an endless pipe at once).
)"),
    marked(R"(Commands:
  encrypt-text   Reads all of standard input as UTF-8 text and writes the encrypted text and
                 one line feed. White space at both ends of the text is not kept.
  decrypt-text   Reads an encrypted text from standard input (white space around it is
                 ignored) and writes the decrypted text exactly, with nothing added.
  encrypt-files  Writes DIR/NAME.pelvar for each FILE. Files whose names end in ".pelvar"
                 (in exactly these letters) are skipped.
  decrypt-files  Writes DIR/NAME for each FILE whose name ends in ".pelvar" (in any letter
                 case), NAME being the file's name without its last extension.
  verify-files   Checks each FILE whose name ends in ".pelvar" (in any letter case) and
                 writes nothing anywhere (no file, no temporary file): each FILE is read and
                 decrypted to its end as decrypt-files does it, its checksums compared, and
                 its content kept nowhere. A FILE checked gets "Checksums match." or
                 "Checksums do not match, there may be a problem.", then "File checked,
                 nothing written: FILE"; the other lines are decrypt-files' for the same
                 FILE, naming FILE where decrypt-files names its target.
  suggest-password
                 Suggests a passphrase: N words (6 unless --words says otherwise, 5 to 10)
                 drawn at random from the EFF's list of 7776 words with libcrypto's random
                 source, joined by single spaces, so that it always has 16 to 100
                 characters. Writes the passphrase and a line feed to standard output, and
                 its strength to standard error: "77.5 bits: 6 words, each one of 7776".
                 "brimsolet-cli suggest-password > FILE" so makes a password file for
                 --password-file. The bits hold against someone who knows how it was made;
                 each costs a guess (see SECURITY.md).
  Input files are only read, and must be regular files (not pipes or devices). Nothing is
  ever written over an existing file: each new file appears under its name only once it is
  complete, or not at all. DIR is opened once, when the batch starts: renaming or replacing
  it meanwhile changes nothing about where the files go. Decrypted files are readable and
  writable by their owner only (0600, less the umask); encrypted files get 0666, less the
  umask. The batch writes its report, one line per FILE, to standard output; where the
  system gave a reason for a failed file, "brimsolet-cli: FILE: reason" (such as "no space
  left on device" or "too many open files") follows on standard error. Put "--" before
  FILEs that begin with "-".
)"),
    marked(R"(Names:
  File names are shown, never obeyed: in the report, the progress line and messages, each
  control character (C0, DEL, C1, U+2028, U+2029), each bidirectional control (U+061C,
  U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, which would show a name's characters
  in another order) and each byte that is not UTF-8 is escaped, so that one FILE is always
  one report line: \n (line feed), \t (tab), \r (carriage return), \\ (a backslash), and
  \xHH for any other such byte (U+009B is \xc2\x9b, U+202E is \xe2\x80\xae). The progress
  line cuts long names between characters only.
)"),
    marked(R"(File command options:
  --progress             show the batch's progress on standard error: the file being done,
                         a bar, the bytes done of all and the time left (the default when
                         standard error is a terminal)
  --no-progress          do not show it
  -r, --recursive        walk each FILE that is a folder: every regular file below it,
                         hidden ones included, is done in turn (depth first, each folder's
                         names in byte order), its output at the same place below
                         DIR/FOLDER, FOLDER being the folder's name: encrypting ~/photos
                         into /b writes /b/photos/2024/a.jpg.pelvar, decrypting /b/photos
                         into /r writes /r/photos/2024/a.jpg. The folders are made as
                         needed (decrypted ones readable by their owner only, 0700 less
                         the umask). Symbolic links are not followed, and FIFOs, devices
                         and sockets not read: each gets the line "SKIPPED, ...: NAME",
                         which says why. A folder met again (a bind mount that loops) and
                         DIR itself are not walked into. Without -r, a FILE that is a
                         folder is reported as not found.
  Ctrl+C (SIGINT), SIGTERM or SIGHUP (a closed terminal, a dropped SSH session) stops a
  batch cleanly: the file being written is abandoned and nothing appears under its name (the
  file being checked is left unchecked), the files done stay, the report has a line for each
  file not done, and the exit status is 1.
  A closed standard error only stops the progress line, and one that takes nothing for now
  (a pipe nobody reads, a terminal stopped with Ctrl+S) holds nothing up: the line's updates
  are dropped meanwhile. A closed standard output fails the command (exit status 1) without
  stopping the batch.
)"),
    marked(R"(Security (SECURITY.md says more):
  The content is safe under a strong password, and only under one: a guess costs an attacker
  of one text about 11 microseconds of one core (the program's 2.7 ms key derivation mostly
  hashes bytes that do not depend on the password), so a password of words and dates falls
  fast; six random words (suggest-password) hold. The inner checksum finds damage and wrong
  passwords but is not an authentication tag: do not run decrypt-text as a service for texts
  that others send. File names, sizes and times are not hidden.
)"),
    marked(R"(Exit status:
  0  done: the text was encrypted or decrypted, or every FILE was written (and, when
     decrypting, its checksums match); verify-files: every FILE is intact (its checksums
     match)
  1  failure: for texts, the message goes to standard error; for files, the report on
     standard output tells which FILE failed and why (verify-files: which FILE is not
     intact)
  2  usage error
  3  decrypt-text only: the text was decrypted and written to standard output, but its
     checksums do not match; "Checksums do not match, there may be a problem." goes to
     standard error
)"),
};

}  // namespace

std::string usageLine() {
    // TRANSLATORS: printed after a usage error. Translate "usage:" and "(see --help)" only.
    return std::string(pelvar::tr(
               "usage: brimsolet-cli "
               "{encrypt-text|decrypt-text|encrypt-files|decrypt-files|verify-files} "
               "[--password-file PATH | --password-fd N] [[--write-dir DIR] [--[no-]progress] "
               "FILE...]   | brimsolet-cli suggest-password [--words N]   (see --help)")) +
           "\n";
}

std::string helpText() {
    std::string text;
    for (const char* section : kHelpSections) {
        if (!text.empty()) text += '\n';
        text += pelvar::tr(section);
    }
    return text;
}

namespace {

using Parsed = std::variant<Invocation, HelpRequest, VersionRequest, UsageError>;
using Failure = std::optional<std::string>;  // why the command line is refused; none: not refused

// A command line as far as it has been read.
struct Reading {
    std::string_view commandName;
    Invocation invocation;
    bool fileCommand = false;
    bool writes = false;  // a file command that writes files: it needs a write directory
    std::optional<std::string> writeDirectory;
    std::size_t extra = 0;  // arguments that a text command does not take
    bool suggests = false;  // suggest-password, which reads no password
    bool wordsGiven = false;
};

std::optional<Command> commandNamed(std::string_view name) {
    if (name == "encrypt-text") return Command::encryptText;
    if (name == "decrypt-text") return Command::decryptText;
    if (name == "encrypt-files") return Command::encryptFiles;
    if (name == "decrypt-files") return Command::decryptFiles;
    if (name == "verify-files") return Command::verifyFiles;
    if (name == "suggest-password") return Command::suggestPassword;
    return std::nullopt;
}

std::optional<int> descriptorNumber(std::string_view text) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
    return n;
}

Failure passwordNotGivenYet(const Reading& reading) {
    if (reading.invocation.password.file || reading.invocation.password.fd) {
        return tr("give the password one way only");
    }
    return std::nullopt;
}

// The commands that take an option.
enum class TakenBy {
    everyCommand,
    fileCommands,         // encrypt-files, decrypt-files, verify-files
    writingFileCommands,  // encrypt-files, decrypt-files
    suggestPassword,
};

// One option of the commands: its name after "--", whether a value follows it ("--name VALUE" or
// "--name=VALUE"), which commands take it, and what it does.
struct OptionRow {
    const char* name;
    bool takesValue;
    TakenBy takenBy;
    Failure (*take)(Reading& reading, std::string_view value);
};

// A number of words for --words, or why it is refused.
Failure takeWords(Reading& reading, std::string_view value) {
    if (reading.wordsGiven) return tr("--words given twice");
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error == std::errc::result_out_of_range) n = pelvar::kPassphraseMaxWords + 1;
    if ((error != std::errc() && error != std::errc::result_out_of_range) ||
        end != value.data() + value.size()) {
        // TRANSLATORS: %s is what was given instead of a number.
        return fill(tr("--words needs a number of words, not '%s'"), {pelvar::shownName(value)});
    }
    if (n < pelvar::kPassphraseMinWords || n > pelvar::kPassphraseMaxWords) {
        // TRANSLATORS: the numbers are the fewest and most words (5, 10), then the fewest and
        // most characters of a password (16, 100).
        return fill(tr("--words takes %s to %s: fewer words may make a passphrase shorter than %s "
                       "characters, more may make one longer than %s"),
                    {std::to_string(pelvar::kPassphraseMinWords),
                     std::to_string(pelvar::kPassphraseMaxWords),
                     std::to_string(pelvar::kMinPasswordLength),
                     std::to_string(pelvar::kMaxPasswordLength)});
    }
    reading.invocation.words = n;
    reading.wordsGiven = true;
    return std::nullopt;
}

const OptionRow kOptions[] = {
    {"password-file", true, TakenBy::everyCommand,
     [](Reading& reading, std::string_view value) -> Failure {
         if (Failure failure = passwordNotGivenYet(reading)) return failure;
         reading.invocation.password.file = std::string(value);
         return std::nullopt;
     }},
    {"password-fd", true, TakenBy::everyCommand,
     [](Reading& reading, std::string_view value) -> Failure {
         if (Failure failure = passwordNotGivenYet(reading)) return failure;
         const std::optional<int> fd = descriptorNumber(value);
         if (!fd) {
             // TRANSLATORS: %s is what was given instead of a number.
             return fill(tr("--password-fd needs a descriptor number, not '%s'"),
                         {pelvar::shownName(value)});
         }
         reading.invocation.password.fd = *fd;
         return std::nullopt;
     }},
    {"write-dir", true, TakenBy::writingFileCommands,
     [](Reading& reading, std::string_view value) -> Failure {
         if (reading.writeDirectory) return tr("--write-dir given twice");
         if (value.empty()) return tr("--write-dir needs a directory");
         reading.writeDirectory = std::string(value);
         return std::nullopt;
     }},
    {"progress", false, TakenBy::fileCommands,
     [](Reading& reading, std::string_view /*value*/) -> Failure {
         reading.invocation.progress = true;
         return std::nullopt;
     }},
    {"no-progress", false, TakenBy::fileCommands,
     [](Reading& reading, std::string_view /*value*/) -> Failure {
         reading.invocation.progress = false;
         return std::nullopt;
     }},
    {"recursive", false, TakenBy::fileCommands,
     [](Reading& reading, std::string_view /*value*/) -> Failure {
         reading.invocation.recursive = true;
         return std::nullopt;
     }},
    {"words", true, TakenBy::suggestPassword, takeWords},
};

// What getopt_long returns for a row: past every value it returns of its own, and one value per
// row, so that it never takes two rows for one.
constexpr int kFirstRowValue = 256;

// kOptions as getopt_long's table, ended by a row of zeros.
const option* longOptions() {
    static const auto table = [] {
        std::array<option, std::size(kOptions) + 1> options{};
        for (std::size_t i = 0; i < std::size(kOptions); ++i) {
            options[i] = {kOptions[i].name,
                          kOptions[i].takesValue ? required_argument : no_argument, nullptr,
                          kFirstRowValue + static_cast<int>(i)};
        }
        return options;
    }();
    return table.data();
}

// The one short option, "-r", and the row it stands for.
constexpr char kRecursiveShort = 'r';
constexpr std::string_view kRecursiveShortName = "-r";

// The row of an option named in full (or "-r"), or null.
const OptionRow* optionNamed(std::string_view name) {
    if (name == kRecursiveShortName) name = "--recursive";
    if (!name.starts_with("--")) return nullptr;
    for (const OptionRow& row : kOptions) {
        if (name.substr(2) == row.name) return &row;
    }
    return nullptr;
}

// --help (-h) and --version win over anything before a "--", even over a command line that makes
// no sense.
std::optional<Parsed> helpOrVersion(std::span<const std::string_view> args) {
    for (std::string_view arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return HelpRequest{};
        if (arg == "--version") return VersionRequest{};
    }
    return std::nullopt;
}

void takeFile(Reading& reading, std::string_view file) {
    if (reading.fileCommand) {
        reading.invocation.files.emplace_back(file);
    } else {
        ++reading.extra;
    }
}

// Arguments that a text command does not take, counted and never shown: one of them may well be
// the password itself, typed where the command line keeps it for others to see.
Failure extraArguments(const Reading& reading) {
    if (reading.extra == 0) return std::nullopt;
    // TRANSLATORS: the first %s is the command (encrypt-text), the second how many arguments
    // were given beyond it.
    return fill(
        trn("%s takes no further argument: %s extra given (not shown: it may be a password)",
            "%s takes no further argument: %s extra given (not shown: it may be a password)",
            reading.extra),
        {reading.commandName, std::to_string(reading.extra)});
}

// An option that getopt_long returned (`found`: a row's value, '?' or ':'), as typed in `arg`.
// Only full names are options: getopt_long also takes an unambiguous abbreviation, and "-x..." as
// short options, which are unknown options here. Errors name the option as typed up to its "=",
// so that a value given with it (a password perhaps) is never shown.
Failure takeOption(Reading& reading, int found, std::string_view arg, const char* value) {
    const std::string_view name = arg.substr(0, arg.find('='));
    const OptionRow* row = optionNamed(name);
    if (found == '?' || row == nullptr ||
        (found == kRecursiveShort && arg != kRecursiveShortName)) {
        return fill(tr("unknown option '%s'"), {pelvar::shownName(name)});
    }
    // TRANSLATORS: %s is an option (--password-fd).
    if (found == ':') return fill(tr("%s needs a value"), {name});
    if (row->takenBy == TakenBy::suggestPassword || reading.suggests) {
        // TRANSLATORS: %s is an option (--words); suggest-password is a command.
        if (!reading.suggests) return fill(tr("%s belongs to suggest-password"), {name});
        if (row->takenBy != TakenBy::suggestPassword) {
            // TRANSLATORS: %s is an option (--progress); FILE as in the help.
            return fill(tr("%s does not belong to suggest-password, which reads no password and "
                           "no FILE"),
                        {name});
        }
        return row->take(reading, value == nullptr ? "" : value);
    }
    if (row->takenBy != TakenBy::everyCommand && !reading.fileCommand) {
        // TRANSLATORS: %s is an option (--write-dir).
        return fill(tr("%s belongs to the file commands"), {name});
    }
    if (row->takenBy == TakenBy::writingFileCommands && !reading.writes) {
        // TRANSLATORS: %s is an option (--write-dir); verify-files is a command.
        return fill(tr("%s belongs to the file commands that write: verify-files writes nothing"),
                    {name});
    }
    return row->take(reading, value == nullptr ? "" : value);
}

// The arguments as getopt_long takes them: NUL-terminated copies, the command in the place of the
// program's name.
class ArgumentVector {
public:
    explicit ArgumentVector(std::span<const std::string_view> args)
        : copies_(args.begin(), args.end()) {
        for (std::string& copy : copies_) pointers_.push_back(copy.data());
        pointers_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(copies_.size()); }
    char** data() { return pointers_.data(); }
    std::string_view operator[](int i) const { return copies_[static_cast<std::size_t>(i)]; }

private:
    std::vector<std::string> copies_;
    std::vector<char*> pointers_;
};

// Reads the options and FILEs that follow the command, in their order; the first error ends it.
// Extra arguments of a text command are counted on until then, and named as the first error when
// one came before it.
Failure readAfterCommand(Reading& reading, std::span<const std::string_view> args) {
    ArgumentVector argv(args);
    // "-": each argument that is not an option is returned in its place (as 1), whatever
    // POSIXLY_CORRECT says, and nothing is reordered; ":": a missing value is ':'. getopt_long
    // keeps its state in globals: optind 0 starts it afresh, and opterr 0 keeps its messages.
    optind = 0;
    opterr = 0;
    while (true) {
        // The argument that getopt_long reads next: it never stops inside one here, since the
        // first error ends the reading.
        const int at = std::max(optind, 1);
        const int found = getopt_long(argv.count(), argv.data(), "-:r", longOptions(), nullptr);
        if (found == -1) break;
        if (found == 1) {
            takeFile(reading, optarg);
        } else if (Failure failure = takeOption(reading, found, argv[at], optarg)) {
            return reading.extra > 0 ? extraArguments(reading) : failure;
        }
    }
    // After a "--": FILEs only.
    for (int i = optind; i < argv.count(); ++i) takeFile(reading, argv[i]);
    return extraArguments(reading);
}

}  // namespace

Parsed parseArguments(std::span<const std::string_view> args) {
    if (std::optional<Parsed> request = helpOrVersion(args)) return *request;
    if (args.empty()) return UsageError{tr("no command given")};
    const std::optional<Command> command = commandNamed(args[0]);
    if (!command) {
        return UsageError{fill(tr("unknown command '%s'"), {pelvar::shownName(args[0])})};
    }

    Reading reading;
    reading.commandName = args[0];
    reading.invocation.command = *command;
    reading.writes = *command == Command::encryptFiles || *command == Command::decryptFiles;
    reading.fileCommand = reading.writes || *command == Command::verifyFiles;
    reading.suggests = *command == Command::suggestPassword;
    if (Failure failure = readAfterCommand(reading, args)) return UsageError{std::move(*failure)};
    if (reading.writes && !reading.writeDirectory) {
        return UsageError{tr("--write-dir DIR is required")};
    }
    if (reading.fileCommand && reading.invocation.files.empty()) {
        return UsageError{tr("no FILE given")};
    }
    if (reading.writeDirectory) {
        reading.invocation.writeDirectory = std::move(*reading.writeDirectory);
    }
    return std::move(reading.invocation);
}

}  // namespace cli
