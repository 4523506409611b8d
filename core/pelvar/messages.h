#pragma once

#include <string>
#include <string_view>

#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include <pelvar/shown_name.h>

// Every text by which the core reports what happened, made from the typed outcomes in this one
// place. UTF-8; paths stand in them as the bytes they are.
namespace pelvar::messages {

// ---- Texts ----
inline constexpr std::string_view kPasswordLength = "Nothing done, error code 000.";
inline constexpr std::string_view kEncryptFailed = "Failed to encrypt";
inline constexpr std::string_view kDecryptFailed = "Failed to decrypt.";
inline constexpr std::string_view kChecksumWarning =
    "Checksums do not match, there may be a problem.";

// The message of a text decryption that gave no text (every outcome but match and mismatch).
std::string textFailure(DecryptOutcome outcome);

// ---- File batches ----
// A batch with a password of the wrong length (the decryption's text has no full stop).
inline constexpr std::string_view kEncryptNothingDone = "Nothing done, error code 000.";
inline constexpr std::string_view kDecryptNothingDone = "Nothing done, error code 000";

// What a checked file's line says after its checksum verdict, before the file's name: the file
// was read through and decrypted, and nothing was written anywhere.
inline constexpr std::string_view kCheckedNothingWritten = " File checked, nothing written: ";

// A file's line of the report, with its line feed; empty for a file that was not started.
std::string reportLine(const FileReport& file, IllFormedBytes illFormed = IllFormedBytes::escape);

// The whole report: a line per file, or the whole batch's text.
std::string reportText(const BatchReport& report,
                       IllFormedBytes illFormed = IllFormedBytes::escape);

}  // namespace pelvar::messages
