// Every text by which the core reports what happened, exactly, made from each typed outcome: the
// file batch's lines with names in their shown form, the report's layout, the text operations'
// messages. The other tests compare outcomes; this is the one place that holds the wording.
#include <pelvar/messages.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::BatchDirection;
using pelvar::DecryptOutcome;
using pelvar::FileOutcome;
using pelvar::FileReport;
using pelvar::HeadCheck;
using pelvar::IllFormedBytes;
using Whole = pelvar::BatchReport::Whole;
namespace messages = pelvar::messages;

// A path and a target as a user's disk has them: letters of two scripts, a line feed and a byte
// that is not UTF-8.
const std::string kPath = "/in/Отчёт 写真\n\xff.pdf";
const std::string kTarget = "/out/Отчёт 写真\n\xff.pdf.pelvar";

// Each file outcome's line, given the path and the target as the line shows them.
std::vector<std::pair<FileOutcome, std::string>> expectedLines(const std::string& p,
                                                               const std::string& t) {
    return {
        {FileOutcome::notFound, "File not found: " + p + "\n"},
        {FileOutcome::skippedPelvar,
         "File has the .pelvar extension and is thus SKIPPED: " + p + "\n"},
        {FileOutcome::targetExists,
         "Target file exists in write directory, will not overwrite: " + t + "\n"},
        {FileOutcome::encrypted, "Encrypted file based on input written to " + t + "\n"},
        {FileOutcome::encryptFailed, "Error encrypting and writing " + t + "\n"},
        {FileOutcome::notStarted, ""},
        {FileOutcome::notPelvar, "File " + p + " does not have the correct .pelvar extension\n"},
        {FileOutcome::outputExists, "Output file already exists: " + t + "\n"},
        {FileOutcome(HeadCheck::length),
         "File does not fit with system (code 0), File: '" + p + "'.\n"},
        {FileOutcome(HeadCheck::modBlock),
         "File does not fit with system (code 1), File: '" + p + "'.\n"},
        {FileOutcome(HeadCheck::marker),
         "File does not fit with system (code 2), File: '" + p + "'.\n"},
        {FileOutcome(HeadCheck::ivLength),
         "File does not fit with system (code 3), File: '" + p + "'.\n"},
        {FileOutcome::decryptedMatch, "Checksums match. File decrypted and written to " + t + "\n"},
        {FileOutcome::decryptedMismatch,
         "Checksums do not match, there may be a problem. File decrypted and written to " + t +
             "\n"},
        {FileOutcome::decryptFailed, "No can do, error decrypting (code 4) " + t + "\n"},
        {FileOutcome::pathFailed, "Error filePath with " + p + ": error (2)\n"},
        {FileOutcome::checkedMatch, "Checksums match. File checked, nothing written: " + p + "\n"},
        {FileOutcome::checkedMismatch,
         "Checksums do not match, there may be a problem. File checked, nothing written: " + p +
             "\n"},
        {FileOutcome::checkFailed, "No can do, error decrypting (code 4) " + p + "\n"},
        {FileOutcome::cancelled, "Not processed, the batch was cancelled: " + p + "\n"},
        {FileOutcome::skipped, "SKIPPED, could not be read: " + p + "\n"},
    };
}

TEST(Messages, EachFileOutcomeHasItsLine) {
    const auto escaped =
        expectedLines("/in/Отчёт 写真\\n\\xff.pdf", "/out/Отчёт 写真\\n\\xff.pdf.pelvar");
    const auto kept =
        expectedLines("/in/Отчёт 写真\\n\xff.pdf", "/out/Отчёт 写真\\n\xff.pdf.pelvar");
    const std::vector<FileOutcome> every = everyFileOutcome();
    ASSERT_EQ(escaped.size(), every.size());
    for (std::size_t k = 0; k < escaped.size(); ++k) {
        const FileOutcome outcome = escaped[k].first;
        ASSERT_EQ(outcome, every[k]) << "one row per outcome, in order";
        const FileReport file{outcome, kPath, kTarget};
        EXPECT_EQ(messages::reportLine(file), escaped[k].second) << k;
        EXPECT_EQ(messages::reportLine(file, IllFormedBytes::escape), escaped[k].second) << k;
        EXPECT_EQ(messages::reportLine(file, IllFormedBytes::keep), kept[k].second) << k;
        // The system's reason for a failure is not part of the line.
        const FileReport withReason{outcome, kPath, kTarget, pelvar::Reason::system(ENOSPC)};
        EXPECT_EQ(messages::reportLine(withReason), escaped[k].second) << k;
    }
}

// A name skipped below a walked folder: its line says what it is and why it was not read; the
// system's reason, where it could not be read, goes with the other reasons.
TEST(Messages, ASkippedNamesLineSaysWhy) {
    using pelvar::Reason;
    using pelvar::Standing;
    const std::string p = "/in/Отчёт 写真\\n\\xff.pdf";
    const std::vector<std::pair<Reason, std::string>> rows = {
        {Reason::notRegularInput(Standing::link), "a symbolic link is not followed"},
        {Reason::notRegularInput(Standing::brokenLink), "a broken symbolic link is not followed"},
        {Reason::notRegularInput(Standing::fifo), "a named pipe (FIFO) is not read"},
        {Reason::notRegularInput(Standing::characterDevice), "a character device is not read"},
        {Reason::notRegularInput(Standing::blockDevice), "a block device is not read"},
        {Reason::notRegularInput(Standing::socket), "a socket is not read"},
        {Reason::walkedBefore(), "a folder walked already (a loop) is not walked again"},
        {Reason::writeDirectoryInTree(), "the write directory is not walked into"},
        {Reason::system(EACCES), "could not be read"},
    };
    for (const auto& [reason, words] : rows) {
        const FileReport file{FileOutcome::skipped, kPath, {}, reason};
        EXPECT_EQ(messages::reportLine(file), "SKIPPED, " + words + ": " + p + "\n") << words;
    }
    EXPECT_EQ(messages::reasonText(Reason::walkedBefore()),
              "a folder walked already (a loop), not walked again");
    EXPECT_EQ(messages::reasonText(Reason::writeDirectoryInTree()),
              "the write directory, not walked");
}

TEST(Messages, TheReportIsItsLinesInListOrderOrTheWholeBatchsText) {
    const std::vector<FileReport> files = {
        {FileOutcome::encrypted, "/in/a.txt", "/out/a.txt.pelvar"},
        {FileOutcome::notStarted, "/in/b.txt", "/out/b.txt.pelvar"},
        {FileOutcome::notFound, "/in/gone\t\xff", ""},
        {FileOutcome::cancelled, "/in/c.txt", ""},
    };
    const std::string lines =
        "Encrypted file based on input written to /out/a.txt.pelvar\n"
        "File not found: /in/gone\\t\\xff\n"
        "Not processed, the batch was cancelled: /in/c.txt\n";
    struct Row {
        const char* what;
        BatchDirection direction;
        Whole whole;
        std::vector<FileReport> files;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"encryption", BatchDirection::encrypt, Whole::done, files, lines},
        {"decryption", BatchDirection::decrypt, Whole::done, files, lines},
        {"no files", BatchDirection::encrypt, Whole::done, {}, ""},
        {"encryption, password length",
         BatchDirection::encrypt,
         Whole::passwordLength,
         {},
         "Nothing done, error code 000."},
        {"decryption, password length",
         BatchDirection::decrypt,
         Whole::passwordLength,
         {},
         "Nothing done, error code 000"},
        {"encryption faulted", BatchDirection::encrypt, Whole::faulted, files,
         "A log of what was processed may follow this text, but the code faulted (code 0).\n\n" +
             lines},
        {"decryption faulted", BatchDirection::decrypt, Whole::faulted, files,
         "A log of what was processed may follow this text, but the code faulted. (code 1)\n\n" +
             lines},
        {"check", BatchDirection::check, Whole::done, files, lines},
        {"check, password length",
         BatchDirection::check,
         Whole::passwordLength,
         {},
         "Nothing done, error code 000"},
        {"check faulted", BatchDirection::check, Whole::faulted, files,
         "A log of what was processed may follow this text, but the code faulted. (code 1)\n\n" +
             lines},
        {"decryption faulted before its first file",
         BatchDirection::decrypt,
         Whole::faulted,
         {},
         "A log of what was processed may follow this text, but the code faulted. (code 1)\n\n"},
    };
    for (const Row& row : rows) {
        for (const bool cancelled : {false, true}) {
            pelvar::BatchReport report;
            report.direction = row.direction;
            report.whole = row.whole;
            report.cancelled = cancelled;
            report.files = row.files;
            EXPECT_EQ(messages::reportText(report), row.text) << row.what;
            // A write directory that could not be opened is said by its files' lines alone.
            report.writeDirectoryError = EACCES;
            EXPECT_EQ(messages::reportText(report), row.text) << row.what;
        }
    }
    pelvar::BatchReport kept;
    kept.files = {{FileOutcome::notFound, "/in/gone\t\xff", ""}};
    EXPECT_EQ(messages::reportText(kept, IllFormedBytes::keep),
              "File not found: /in/gone\\t\xff\n");
}

// The errors the catalogue translates are looked up by the system's English for them: each entry
// of the table is that English, so that none goes untranslated for a changed word; and without a
// translation (the C locale here) both forms stay the system's English, errorText's in lower case.
TEST(Messages, TheCataloguesErrorsAreTheSystemsOwnWords) {
    std::set<int> seen;
    for (const messages::KnownError& known : messages::knownErrors()) {
        const char* system = ::strerrordesc_np(known.error);
        ASSERT_NE(system, nullptr) << known.error;
        EXPECT_STREQ(known.text, system) << known.error;
        EXPECT_TRUE(seen.insert(known.error).second) << known.text;
        EXPECT_EQ(messages::systemErrorText(known.error), system);
        std::string lower(system);
        if (!(lower.size() > 1 && lower[1] >= 'A' && lower[1] <= 'Z')) {
            lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        }
        EXPECT_EQ(messages::errorText(known.error), lower);
    }
    for (const int error : {ENOSPC, EMFILE, EACCES, ENOENT, EIO, EROFS, EDQUOT, EPIPE, ENOMEM}) {
        EXPECT_TRUE(seen.count(error)) << ::strerrordesc_np(error);
    }
    // One the system has no words for, as strerror says it in C.
    EXPECT_EQ(messages::systemErrorText(99999), "Unknown error 99999");
}

TEST(Messages, TextOperationsSayWhatWentWrong) {
    EXPECT_EQ(messages::kPasswordLength, "Nothing done, error code 000.");
    EXPECT_EQ(messages::kEncryptFailed, "Failed to encrypt");
    EXPECT_EQ(messages::kDecryptFailed, "Failed to decrypt.");
    EXPECT_EQ(messages::kChecksumWarning, "Checksums do not match, there may be a problem.");
    EXPECT_EQ(messages::kEncryptNothingDone, "Nothing done, error code 000.");
    EXPECT_EQ(messages::kDecryptNothingDone, "Nothing done, error code 000");
    const std::vector<std::pair<DecryptOutcome, std::string_view>> failures = {
        {DecryptOutcome::passwordLength, "Nothing done, error code 000."},
        {DecryptOutcome(HeadCheck::length), "Input does not fit with system (0)"},
        {DecryptOutcome(HeadCheck::modBlock), "Input text does not fit with system. (1)"},
        {DecryptOutcome(HeadCheck::marker), "Input text does not fit with system. (2)"},
        {DecryptOutcome(HeadCheck::ivLength), "Input text does not fit with system. (3)"},
        {DecryptOutcome::failed, "Failed to decrypt."},
        // Not failures: a caller asking anyway is told of no decrypted text.
        {DecryptOutcome::match, "Failed to decrypt."},
        {DecryptOutcome::mismatch, "Failed to decrypt."},
    };
    for (const auto& [outcome, text] : failures) {
        EXPECT_EQ(messages::textFailure(outcome), text) << ::testing::PrintToString(outcome);
    }
}

// Why a file failed, in words as they stand after its name: each kind of reason, each thing that
// can stand at a path, the system's errors in English whatever the locale.
TEST(Messages, EachReasonHasItsWords) {
    using pelvar::Reason;
    using pelvar::Standing;
    const std::vector<std::pair<Reason, std::string>> rows = {
        {Reason(), ""},
        {Reason::system(ENOSPC), "no space left on device"},
        {Reason::system(EACCES), "permission denied"},
        {Reason::system(EMFILE), "too many open files"},
        {Reason::system(ENOMEM), "cannot allocate memory"},
        {Reason::system(EFBIG), "file too large"},
        // An initialism keeps its capitals; an error the system has no words for, its number.
        {Reason::system(EDOTDOT), "RFS specific error"},
        {Reason::system(9999), "error 9999"},
        {Reason::readFailed(EIO), "reading failed: input/output error"},
        {Reason::writeDirectory(ENOENT),
         "the write directory could not be opened: no such file or directory"},
        {Reason::notRegularInput(Standing::directory),
         "the input is a directory, not a regular file"},
        {Reason::notRegularInput(Standing::fifo),
         "the input is a named pipe (FIFO), not a regular file"},
        {Reason::notRegularInput(Standing::characterDevice),
         "the input is a character device, not a regular file"},
        {Reason::notRegularInput(Standing::blockDevice),
         "the input is a block device, not a regular file"},
        {Reason::notRegularInput(Standing::socket), "the input is a socket, not a regular file"},
        {Reason::notRegularInput(Standing::brokenLink),
         "the input is a broken symbolic link, not a regular file"},
        {Reason::notRegularInput(Standing::other),
         "the input is a special file, not a regular file"},
        {Reason::targetTaken(Standing::directory), "the target's name is taken by a directory"},
        {Reason::targetTaken(Standing::link), "the target's name is taken by a symbolic link"},
        {Reason::targetTaken(Standing::brokenLink),
         "the target's name is taken by a broken symbolic link"},
        {Reason::targetTaken(Standing::fifo), "the target's name is taken by a named pipe (FIFO)"},
        {Reason::targetTaken(Standing::file), "the target's name is taken by a file"},
        {Reason::changedWhileRead(), "the file changed while it was read"},
        {Reason::checksumMismatch(),
         "the checksums do not match: a wrong password or a damaged file"},
        {Reason::wrongPassword(), "a wrong password or damaged data"},
        {Reason::trailingLineBreaks(),
         "the file ends with line breaks, which an encrypted file does not; brimsolet-cli "
         "decrypt-text reads such a text"},
    };
    for (const auto& [reason, words] : rows) {
        EXPECT_EQ(messages::reasonText(reason), words) << ::testing::PrintToString(reason);
    }
    // A reason is about the input's name, but for what stands at the target.
    const FileReport taken{FileOutcome::encryptFailed, kPath, kTarget,
                           Reason::targetTaken(Standing::directory)};
    EXPECT_EQ(messages::reasonSubject(taken), kTarget);
    const FileReport refused{FileOutcome::encryptFailed, kPath, kTarget,
                             Reason::notRegularInput(Standing::fifo)};
    EXPECT_EQ(messages::reasonSubject(refused), kPath);
}

// The window's report: the report's own lines as they are, each failed file's reason indented on
// the line under its own; a file without a line has no reason shown, one without a reason nothing
// under its line.
TEST(Messages, TheWindowsReportHasEachReasonUnderItsFilesLine) {
    using pelvar::Reason;
    using pelvar::Standing;
    pelvar::BatchReport report;
    report.direction = BatchDirection::encrypt;
    report.files = {
        {FileOutcome::encrypted, "/in/a.txt", "/out/a.txt.pelvar"},
        {FileOutcome::encryptFailed, kPath, kTarget, Reason::targetTaken(Standing::brokenLink)},
        {FileOutcome::notStarted, "/in/b.txt", "/out/b.txt.pelvar", Reason::system(ENOMEM)},
        {FileOutcome::notFound, "/in/папка", "", Reason::notRegularInput(Standing::directory)},
        {FileOutcome::targetExists, "/in/c.txt", "/out/c.txt.pelvar"},
        {FileOutcome::encryptFailed, "/in/d.txt", "/out/d.txt.pelvar", Reason::system(ENOSPC)},
    };
    const std::string expected =
        "Encrypted file based on input written to /out/a.txt.pelvar\n"
        "Error encrypting and writing /out/Отчёт 写真\\n\xff.pdf.pelvar\n"
        "    the target's name is taken by a broken symbolic link\n"
        "File not found: /in/папка\n"
        "    the input is a directory, not a regular file\n"
        "Target file exists in write directory, will not overwrite: /out/c.txt.pelvar\n"
        "Error encrypting and writing /out/d.txt.pelvar\n"
        "    no space left on device\n";
    EXPECT_EQ(messages::reportTextWithReasons(report, IllFormedBytes::keep), expected);
    // Without the reasons' lines, the report is the one brimsolet-cli writes, byte for byte.
    std::string lines;
    std::istringstream in(expected);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(messages::kReasonIndent)) lines += line + "\n";
    }
    EXPECT_EQ(lines, messages::reportText(report, IllFormedBytes::keep));
    // The whole batch's texts as in the report.
    report.whole = Whole::faulted;
    EXPECT_EQ(
        messages::reportTextWithReasons(report, IllFormedBytes::keep),
        "A log of what was processed may follow this text, but the code faulted (code 0).\n\n" +
            expected);
    report.whole = Whole::passwordLength;
    EXPECT_EQ(messages::reportTextWithReasons(report), "Nothing done, error code 000.");
}

// The window's batch calls return the report of the batch with bytes that are not UTF-8 kept
// for the window to show its own way, control characters escaped.
TEST(Messages, TheWindowGetsTheBatchReportWithIllFormedBytesKept) {
    TempDir dir;
    for (const char* d : {"in", "out", "back"}) fs::create_directory(dir / d);
    const std::string name = "Отчёт\n\xff.txt";
    writeFile(dir / ("in/" + name), "content");
    const std::string& D = dir.path();
    const pelvar::Text password(u"a password for the window's reports");

    const Pelvar::BatchResult encryption =
        Pelvar().encryptBatch({{dir / ("in/" + name), dir / "in/missing"}, password, dir / "out"});
    EXPECT_EQ(encryption.report, "Encrypted file based on input written to " + D +
                                     "/out/Отчёт\\n\xff.txt.pelvar\nFile not found: " + D +
                                     "/in/missing\n");
    EXPECT_TRUE(encryption.notProcessed.empty());
    EXPECT_EQ(Pelvar().decryptFiles({{dir / ("out/" + name + ".pelvar")}, password, dir / "back"}),
              "Checksums match. File decrypted and written to " + D + "/back/Отчёт\\n\xff.txt\n");
    const Pelvar::BatchResult check =
        Pelvar().checkBatch({{dir / ("out/" + name + ".pelvar")}, password, {}});
    EXPECT_EQ(check.report, "Checksums match. File checked, nothing written: " + D +
                                "/out/Отчёт\\n\xff.txt.pelvar\n");
    EXPECT_EQ(Pelvar().encryptFiles({{dir / ("in/" + name)}, pelvar::Text(15, u'p'), dir / "out"}),
              "Nothing done, error code 000.");
    EXPECT_EQ(Pelvar().secureEncryptFile(dir / ("in/" + name), password,
                                         dir / ("back/" + name + ".pelvar")),
              "Encrypted file based on input written to " + D + "/back/Отчёт\\n\xff.txt.pelvar\n");
    EXPECT_EQ(Pelvar().secureDecryptFile(dir / ("in/" + name), password, dir / "back/again"),
              "File does not fit with system (code 0), File: '" + D + "/in/Отчёт\\n\xff.txt'.\n");
}

}  // namespace
}  // namespace files_test
