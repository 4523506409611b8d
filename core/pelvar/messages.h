#pragma once

#include <span>
#include <string>
#include <string_view>

#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include <pelvar/i18n.h>
#include <pelvar/reason.h>
#include <pelvar/shown_name.h>

// Every text by which the core reports what happened, made from the typed outcomes in this one
// place. UTF-8; paths stand in them as the bytes they are. The functions give the texts in the
// user's language (pelvar/i18n.h): in English, byte for byte as below, under LC_ALL=C and an
// English locale. The constants are the English texts, marked for the catalogue: tr() them where
// they are shown.
namespace pelvar::messages {

// ---- Texts ----
inline constexpr std::string_view kPasswordLength = marked("Nothing done, error code 000.");
inline constexpr std::string_view kEncryptFailed = marked("Failed to encrypt");
inline constexpr std::string_view kDecryptFailed = marked("Failed to decrypt.");
inline constexpr std::string_view kChecksumWarning =
    marked("Checksums do not match, there may be a problem.");

// The message of a text decryption that gave no text (every outcome but match and mismatch).
std::string textFailure(DecryptOutcome outcome);

// ---- File batches ----
// A batch with a password of the wrong length (the decryption's text has no full stop).
inline constexpr std::string_view kEncryptNothingDone = marked("Nothing done, error code 000.");
inline constexpr std::string_view kDecryptNothingDone = marked("Nothing done, error code 000");

// What a checked file's line says after its checksum verdict, before the file's name: the file
// was read through and decrypted, and nothing was written anywhere.
inline constexpr std::string_view kCheckedNothingWritten = " File checked, nothing written: ";

// A file's line of the report, with its line feed; empty for a file that was not started.
std::string reportLine(const FileReport& file, IllFormedBytes illFormed = IllFormedBytes::escape);

// The whole report: a line per file, or the whole batch's text.
std::string reportText(const BatchReport& report,
                       IllFormedBytes illFormed = IllFormedBytes::escape);

// ---- Why files failed ----
// The system's text for an error (errno), as it stands inside a sentence: in English lower case
// ("no space left on device"), whatever the system's own messages are; in the user's language
// where the catalogue has the error (the common ones of files, folders and streams), English
// otherwise.
std::string errorText(int error);

// The same as the system writes it on its own (capitalised in English: "No space left on
// device"), for a message that puts it after a colon.
std::string systemErrorText(int error);

// The errors whose texts the catalogue holds, each with the system's English for it.
struct KnownError {
    int error;
    const char* text;
};
std::span<const KnownError> knownErrors();

// Why a file failed, in words as they stand inside a sentence (lower case, no full stop); empty
// for no reason. Names no file: see reasonSubject.
std::string reasonText(const Reason& reason);

// The name a file's reason is about: the target for a taken target, the input otherwise.
const std::string& reasonSubject(const FileReport& file);

// What the window puts before a reason, on the line under its file's own line.
inline constexpr std::string_view kReasonIndent = "    ";

// The report as the window shows it: the report above, with each file's reason on a line of its
// own under the file's line, indented. A file without a line (not started) shows no reason.
std::string reportTextWithReasons(const BatchReport& report,
                                  IllFormedBytes illFormed = IllFormedBytes::escape);

}  // namespace pelvar::messages
