#pragma once

#include <string>
#include <string_view>

#include "pelvar/output_file.h"

// Names and report lines of the file batches. Paths are file-system bytes.
namespace pelvar {

// The whole-batch results when the password's length is out of bounds.
inline constexpr std::string_view kEncryptNothingDone = "Nothing done, error code 000.";
inline constexpr std::string_view kDecryptNothingDone = "Nothing done, error code 000";

// How a batch does its work, where it is not the default (for tests).
struct BatchOptions {
    OutputFile::Method outputMethod = OutputFile::Method::automatic;
};

// The last non-empty "/"-separated component of a path (empty when there is none).
std::string_view baseName(std::string_view path);

// The base name up to its last ".", unless that "." is its first character; ".." stays "..".
std::string_view baseNameWithoutExtension(std::string_view path);

// Where the batch writes the file made from `input`: the write directory, "/", then the base name
// with ".pelvar" added (encryption) or its last extension removed (decryption).
std::string encryptionTarget(std::string_view writeDirectory, std::string_view input);
std::string decryptionTarget(std::string_view writeDirectory, std::string_view input);

// The report lines of a file that was written.
std::string encryptedLine(std::string_view target);
std::string decryptedLine(bool checksumsMatch, std::string_view target);

}  // namespace pelvar
