#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include <pelvar/crypto.h>
#include <pelvar/text.h>

// The encrypted text format: Base64 IV, marker, mod block (delimiter, mod, version tag,
// delimiter), Base64 ciphertext. Writing and reading of everything before the ciphertext.
namespace pelvar {

// Everything an encrypted text holds before its ciphertext, for a new mod and IV:
// Base64(iv) + marker + delimiter + mod + version tag + delimiter. ASCII only.
std::string writeHead(const Iv& iv, TextView mod);

// The checks an encrypted text's head must pass, in the order they are made. A text that fails one
// is reported under the check's number, its value here: "(code 0)" to "(code 3)" in a file
// batch's report, "(0)" to "(3)" in a text decryption's message. Any other failure of the head (a
// mod block too short for its version tag, an IV text that is not Base64) is decryption's plain
// failure ("Failed to decrypt.", "(code 4)" in a report). A new check is added here, and the
// outcomes that carry a failed check (DecryptOutcome, FileOutcome) and their messages follow.
enum class HeadCheck {
    length,    // (0) at least headLength code units
    modBlock,  // (1) a mod block in the head (findModBlock) that does not read "fail"
    marker,    // (2) the marker that ends the IV text
    ivLength,  // (3) the IV text, valid Base64, decodes to 16 bytes (checked once a key is made)
};

// The number under which a failed check is reported.
constexpr int checkNumber(HeadCheck check) {
    return static_cast<int>(check);
}

// Why reading failed: the check that failed, or none for any other failure.
struct FormatFailure {
    std::optional<HeadCheck> check;
    bool operator==(const FormatFailure&) const = default;
};

// What the head of an encrypted text says. Indices count code units of the whole text.
struct HeadInfo {
    Text mod;
    Text versionTag;                  // "-01" or empty (or whatever three units the text carries)
    std::size_t markerIndex = 0;      // d: the IV text is [0, d)
    std::size_t ciphertextStart = 0;  // d + 16 + 5 + mod + tag + 5; may lie beyond the end
};

// Reads the head: `head` is the first min(headLength, totalLength) code units of the text and
// totalLength the length of the whole text. Checks the length, the mod block, the mod block's own
// length (a block of fewer than three code units fails without a check) and the marker, in that
// order.
[[nodiscard]] std::variant<HeadInfo, FormatFailure> readHead(TextView head,
                                                             std::size_t totalLength);

// The content of the first mod block in the head (the leftmost delimiter, then the shortest run
// without LF, CR, U+2028 or U+2029, then the delimiter), or nullopt. A run that reads "fail" is
// returned as is; the caller treats it as missing.
std::optional<Text> findModBlock(TextView head);

// The same as a text: the content of the first mod block, or the literal "fail".
Text retrieveModPlus(TextView head);

// Decodes the IV text (the text up to the marker): the IV, the failed check ivLength when it is
// valid Base64 of another length, a failure without a check when it is not valid Base64.
[[nodiscard]] std::variant<Iv, FormatFailure> decodeIv(TextView ivText);

}  // namespace pelvar
