#pragma once

#include <string_view>

#include "pelvar/file_cipher.h"

// The texts by which the text operations report what happened, in UTF-8.
namespace pelvar::messages {

inline constexpr std::string_view kPasswordLength = "Nothing done, error code 000.";
inline constexpr std::string_view kEncryptFailed = "Failed to encrypt";
inline constexpr std::string_view kDecryptFailed = "Failed to decrypt.";
inline constexpr std::string_view kChecksumWarning =
    "Checksums do not match, there may be a problem.";

// The message of a text decryption that gave no text (every outcome but match and mismatch).
constexpr std::string_view textFailure(DecryptOutcome outcome) {
    switch (outcome) {
        case DecryptOutcome::tooShort:
            return "Input does not fit with system (0)";
        case DecryptOutcome::noModBlock:
            return "Input text does not fit with system. (1)";
        case DecryptOutcome::noMarker:
            return "Input text does not fit with system. (2)";
        case DecryptOutcome::badIvLength:
            return "Input text does not fit with system. (3)";
        default:
            return kDecryptFailed;
    }
}

}  // namespace pelvar::messages
