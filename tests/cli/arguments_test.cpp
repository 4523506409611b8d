// The command line's grammar: what parses into what, and what is a usage error.
#include "arguments.h"

#include <gtest/gtest.h>

namespace {

using cli::Command;

// The arguments come without the program name, so the first one is the command. The result is a
// variant: an invocation, a help or version request, or a usage error. The views point into string
// literals, which outlive the vector destroyed on return.
auto parse(std::vector<std::string_view> args) {
    return cli::parseArguments(args);
}

TEST(Arguments, ParsesEachCommand) {
    struct Row {
        std::vector<std::string_view> args;
        Command command;
        std::optional<std::string> file;
        // An optional keeps "no descriptor given" apart from descriptor 0, which is a valid
        // number.
        std::optional<int> fd;
        // Empty stands for "not given"; the two cannot be confused, since an empty directory on
        // the command line is a usage error.
        std::string writeDirectory;
        std::vector<std::string> files;
    };
    // Values are taken both as the next argument and after "=". Options may stand between files:
    // "a --write-dir w b" gives the files a and b. After "--" even "--x" and "-b.PELVAR" are
    // files, while a lone "-" is a file without it.
    const std::vector<Row> rows = {
        {{"encrypt-text"}, Command::encryptText, {}, {}, "", {}},
        {{"decrypt-text", "--password-fd", "3"}, Command::decryptText, {}, 3, "", {}},
        {{"decrypt-text", "--password-file=p w"}, Command::decryptText, "p w", {}, "", {}},
        {{"encrypt-files", "a", "--write-dir", "w", "b"},
         Command::encryptFiles,
         {},
         {},
         "w",
         {"a", "b"}},
        {{"decrypt-files", "--password-file", "pw", "--write-dir=w", "--", "--x", "-"},
         Command::decryptFiles,
         "pw",
         {},
         "w",
         {"--x", "-"}},
        {{"encrypt-files", "--write-dir", "w", "-"}, Command::encryptFiles, {}, {}, "w", {"-"}},
        {{"verify-files", "a.pelvar", "--password-fd=4", "--", "-b.PELVAR"},
         Command::verifyFiles,
         {},
         4,
         "",
         {"a.pelvar", "-b.PELVAR"}},
    };
    for (const Row& row : rows) {
        const auto parsed = parse(row.args);
        // The assertion must come before std::get, which throws when the variant holds another
        // alternative. Naming the command in the failure is possible because no row here is empty.
        ASSERT_TRUE(std::holds_alternative<cli::Invocation>(parsed)) << row.args[0];
        const auto& invocation = std::get<cli::Invocation>(parsed);
        EXPECT_EQ(invocation.command, row.command);
        EXPECT_EQ(invocation.password.file, row.file);
        EXPECT_EQ(invocation.password.fd, row.fd);
        EXPECT_EQ(invocation.writeDirectory, row.writeDirectory);
        EXPECT_EQ(invocation.files, row.files);
    }
}

// Progress is the file commands' only: asked for, refused, or left to the terminal (none).
TEST(Arguments, ProgressBelongsToTheFileCommands) {
    // Where both options are given the later one counts: "--progress --no-progress" gives false.
    // Behind "--" the word is a file's name, so that row expects no choice at all.
    const struct {
        std::vector<std::string_view> args;
        std::optional<bool> progress;
    } rows[] = {
        {{"encrypt-files", "--write-dir", "w", "f"}, std::nullopt},
        {{"encrypt-files", "--progress", "--write-dir", "w", "f"}, true},
        {{"decrypt-files", "--write-dir", "w", "--no-progress", "f"}, false},
        {{"decrypt-files", "--write-dir", "w", "--progress", "--no-progress", "f"}, false},
        {{"decrypt-files", "--write-dir", "w", "--", "--progress"}, std::nullopt},
        {{"verify-files", "f"}, std::nullopt},
        {{"verify-files", "--progress", "f"}, true},
        {{"verify-files", "f", "--no-progress"}, false},
    };
    for (const auto& row : rows) {
        const auto parsed = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<cli::Invocation>(parsed));
        // The optionals are compared whole, so false in place of "nothing asked" fails the row.
        EXPECT_EQ(std::get<cli::Invocation>(parsed).progress, row.progress);
    }
    EXPECT_TRUE(std::holds_alternative<cli::UsageError>(parse({"encrypt-text", "--progress"})));
    EXPECT_TRUE(std::holds_alternative<cli::UsageError>(parse({"decrypt-text", "--no-progress"})));
}

TEST(Arguments, HelpWinsUntilTheFilesBegin) {
    EXPECT_TRUE(std::holds_alternative<cli::HelpRequest>(parse({"--help"})));
    // Help is found even behind a command that does not exist, so the unknown command is not
    // reported.
    EXPECT_TRUE(std::holds_alternative<cli::HelpRequest>(parse({"bogus", "-h"})));
    // Here "--help" becomes the one FILE; without it the command would be refused for having none.
    EXPECT_TRUE(std::holds_alternative<cli::Invocation>(
        parse({"encrypt-files", "--write-dir", "w", "--", "--help"})));
}

TEST(Arguments, VersionLikeHelpUntilTheFilesBegin) {
    EXPECT_TRUE(std::holds_alternative<cli::VersionRequest>(parse({"--version"})));
    EXPECT_TRUE(std::holds_alternative<cli::VersionRequest>(parse({"encrypt-text", "--version"})));
    // With both requests present and help first, help is the answer.
    EXPECT_TRUE(std::holds_alternative<cli::HelpRequest>(parse({"--help", "--version"})));
    EXPECT_TRUE(std::holds_alternative<cli::Invocation>(
        parse({"decrypt-files", "--write-dir", "w", "--", "--version"})));
}

TEST(Arguments, UsageErrors) {
    // These rows fix only that the line is refused; exact wording is compared in the tests below.
    // They cover a missing or unknown command, a FILE where none is taken, a missing, empty or
    // repeated directory, and a password source that is malformed or given twice. 99999999999 is
    // all digits but exceeds a 32-bit int, so it must be refused and not wrapped to some other
    // descriptor.
    const std::vector<std::vector<std::string_view>> rows = {
        {},
        {"encrypt"},
        {"encrypt-text", "file"},
        {"encrypt-text", "--write-dir", "w"},
        {"encrypt-files", "f"},
        {"encrypt-files", "--write-dir", "w"},
        {"encrypt-files", "--write-dir", "", "f"},
        {"encrypt-files", "--write-dir", "a", "--write-dir", "b", "f"},
        {"decrypt-text", "--password-fd", "-1"},
        {"decrypt-text", "--password-fd", "3x"},
        {"decrypt-text", "--password-fd", "99999999999"},
        {"decrypt-text", "--password-fd"},
        {"decrypt-text", "--password-file", "a", "--password-file", "b"},
        {"decrypt-text", "--password-file", "a", "--password-fd", "0"},
        {"decrypt-text", "--password", "secret"},
        {"decrypt-text", "-p"},
    };
    for (const auto& args : rows) {
        const auto parsed = parse(args);
        // The row without arguments has no last element, and calling back() on an empty vector is
        // undefined, hence the "(none)".
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed))
            << (args.empty() ? "(none)" : std::string(args.back()));
        EXPECT_FALSE(std::get<cli::UsageError>(parsed).message.empty());
    }
}

// The first thing wrong is what the message names. Only full option names are options (no
// abbreviations, no clusters of short options), and an option is named as typed up to its "=", so
// that a value given with it is never shown. Each row also runs after an error halfway through an
// argument: the parser starts afresh on each call.
TEST(Arguments, TheMessageNamesTheFirstThingWrong) {
    // Misuse of an option is reported before its value is looked at: a second "--password-fd x" is
    // one password too many, not a bad number. In "--password-file -- --help" the "--" is the
    // file's name, yet it already ends the search for help, so "--help" is an unknown option.
    // Extra arguments are counted, never quoted: in the row with three, the 3 after --password-fd
    // is that option's value and does not count. A control byte in an option's name is spelled
    // out, 0x1b as the four characters \x1b, while valid UTF-8 is kept.
    const struct {
        std::vector<std::string_view> args;
        std::string_view message;
    } rows[] = {
        {{"decrypt-text", "-xv"}, "unknown option '-xv'"},
        {{"encrypt-files", "--write", "w", "f"}, "unknown option '--write'"},
        {{"encrypt-files", "--write-dir", "w", "--prog", "f"}, "unknown option '--prog'"},
        {{"decrypt-text", "--pass=very secret words"}, "unknown option '--pass'"},
        {{"decrypt-text", "--password=very secret words"}, "unknown option '--password'"},
        {{"encrypt-files", "--progress=yes", "--write-dir", "w", "f"},
         "unknown option '--progress'"},
        {{"decrypt-text", "--=x"}, "unknown option '--'"},
        {{"decrypt-text", "-\xd0\x96\x1b"}, "unknown option '-\xd0\x96\\x1b'"},
        {{"decrypt-text", "--password-file"}, "--password-file needs a value"},
        {{"decrypt-text", "--password-file", "--", "--help"}, "unknown option '--help'"},
        {{"encrypt-text", "f", "--bogus"},
         "encrypt-text takes no further argument: 1 extra given (not shown: it may be a password)"},
        {{"decrypt-text", "correct horse battery staple"},
         "decrypt-text takes no further argument: 1 extra given (not shown: it may be a password)"},
        {{"encrypt-text", "a\x1b]2;x\x07", "--password-fd", "3", "--", "b", "-c"},
         "encrypt-text takes no further argument: 3 extra given (not shown: it may be a password)"},
        {{"encrypt-text", "--bogus", "f"}, "unknown option '--bogus'"},
        {{"encrypt-text", "--write-dir="}, "--write-dir belongs to the file commands"},
        {{"decrypt-text", "--no-progress"}, "--no-progress belongs to the file commands"},
        {{"decrypt-text", "--password-fd=x1"}, "--password-fd needs a descriptor number, not 'x1'"},
        {{"decrypt-text", "--password-fd", "3", "--password-fd", "x"},
         "give the password one way only"},
        {{"encrypt-files", "--write-dir", "w", "--write-dir="}, "--write-dir given twice"},
        {{"decrypt-files", "f", "--write-dir="}, "--write-dir needs a directory"},
        {{"decrypt-files", "f", "--", "--write-dir=w"}, "--write-dir DIR is required"},
        {{"decrypt-files", "--write-dir=w", "--"}, "no FILE given"},
        {{"verify-files", "--write-dir", "w", "f"},
         "--write-dir belongs to the file commands that write: verify-files writes nothing"},
        {{"verify-files", "--"}, "no FILE given"},
        {{"verify-files", "--password-file", "pw"}, "no FILE given"},
        {{"--write-dir=w", "encrypt-files"}, "unknown command '--write-dir=w'"},
    };
    for (const auto& row : rows) {
        const auto parsed = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed)) << row.message;
        EXPECT_EQ(std::get<cli::UsageError>(parsed).message, row.message);
        // This line needs both a file before an option and one after "--", so a position or an
        // end-of-options mark left over from the failed call would change the list of files.
        const auto next = parse({"encrypt-files", "a", "--write-dir", "w", "--", "-c"});
        ASSERT_TRUE(std::holds_alternative<cli::Invocation>(next)) << row.message;
        // The parentheses keep the preprocessor from splitting the braced list at its comma into a
        // further macro argument.
        EXPECT_EQ(std::get<cli::Invocation>(next).files, (std::vector<std::string>{"a", "-c"}));
    }
}

// suggest-password takes --words alone: a number of words whose every passphrase fits the
// password's limits, given once; no password option and no FILE.
TEST(Arguments, SuggestPasswordTakesOnlyItsWordCount) {
    // Without --words the count is 6. The bounds 5 and 10 are both accepted, and a leading zero
    // does no harm: "07" is 7.
    const struct {
        std::vector<std::string_view> args;
        std::size_t words;
    } taken[] = {
        {{"suggest-password"}, 6},
        {{"suggest-password", "--words", "5"}, 5},
        {{"suggest-password", "--words=10"}, 10},
        {{"suggest-password", "--words", "07"}, 7},
    };
    for (const auto& row : taken) {
        const auto parsed = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<cli::Invocation>(parsed)) << row.args.back();
        EXPECT_EQ(std::get<cli::Invocation>(parsed).command, Command::suggestPassword);
        EXPECT_EQ(std::get<cli::Invocation>(parsed).words, row.words);
    }
    // Shared by the rows whose value is a number outside the bounds, whichever side it lies on.
    const std::string range =
        "--words takes 5 to 10: fewer words may make a passphrase shorter than 16 characters, "
        "more may make one longer than 100";
    // Digits alone decide which message a bad value gets. 184467440737095516160 is ten times 2 to
    // the 64th and would wrap to 0 in 64 bits, but it is still a number, so it gets the range
    // message. "-6", " 6", "6x" and the empty value are not plain digits; strtoul would accept the
    // sign and the leading space, so a parser built on it needs its own check. A bare "8" is not
    // read as a count but refused as an extra argument.
    const struct {
        std::vector<std::string_view> args;
        std::string message;
    } refused[] = {
        {{"suggest-password", "--words", "4"}, range},
        {{"suggest-password", "--words", "11"}, range},
        {{"suggest-password", "--words", "0"}, range},
        {{"suggest-password", "--words", "184467440737095516160"}, range},
        {{"suggest-password", "--words", "-6"}, "--words needs a number of words, not '-6'"},
        {{"suggest-password", "--words=6x"}, "--words needs a number of words, not '6x'"},
        {{"suggest-password", "--words="}, "--words needs a number of words, not ''"},
        {{"suggest-password", "--words", " 6"}, "--words needs a number of words, not ' 6'"},
        {{"suggest-password", "--words"}, "--words needs a value"},
        {{"suggest-password", "--words", "6", "--words", "7"}, "--words given twice"},
        {{"suggest-password", "--password-fd", "3"},
         "--password-fd does not belong to suggest-password, which reads no password and no FILE"},
        {{"suggest-password", "--progress"},
         "--progress does not belong to suggest-password, which reads no password and no FILE"},
        {{"suggest-password", "8"},
         "suggest-password takes no further argument: 1 extra given (not shown: it may be a "
         "password)"},
        {{"encrypt-text", "--words", "6"}, "--words belongs to suggest-password"},
        {{"verify-files", "--words=6", "f"}, "--words belongs to suggest-password"},
    };
    for (const auto& row : refused) {
        const auto parsed = parse(row.args);
        ASSERT_TRUE(std::holds_alternative<cli::UsageError>(parsed)) << row.message;
        // The whole text is compared, so any change to the parser's wording has to be made in
        // these rows too.
        EXPECT_EQ(std::get<cli::UsageError>(parsed).message, row.message);
    }
}

}  // namespace
