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

// Why reading failed before any key was derived, or after it for the IV check.
enum class FormatFailure {
    tooShort,     // check (0): fewer than headLength code units
    noModBlock,   // check (1)
    noMarker,     // check (2)
    badIvLength,  // check (3): the IV text decodes, but not to 16 bytes
    generic,      // any other failure ("Failed to decrypt." / code 4)
};

// What the head of an encrypted text says. Indices count code units of the whole text.
struct HeadInfo {
    Text mod;
    Text versionTag;                  // "-01" or empty (or whatever three units the text carries)
    std::size_t markerIndex = 0;      // d: the IV text is [0, d)
    std::size_t ciphertextStart = 0;  // d + 16 + 5 + mod + tag + 5; may lie beyond the end
};

// Reads the head: `head` is the first min(headLength, totalLength) code units of the text and
// totalLength the length of the whole text. Checks (0), (1), the mod-block length (a block of
// fewer than three code units is a generic failure) and (2), in that order.
[[nodiscard]] std::variant<HeadInfo, FormatFailure> readHead(TextView head,
                                                             std::size_t totalLength);

// The content of the first mod block in the head (the leftmost delimiter, then the shortest run
// without LF, CR, U+2028 or U+2029, then the delimiter), or nullopt. A run that reads "fail" is
// returned as is; the caller treats it as missing.
std::optional<Text> findModBlock(TextView head);

// The same as a text: the content of the first mod block, or the literal "fail".
Text retrieveModPlus(TextView head);

// Decodes the IV text (the text up to the marker): the IV, badIvLength when it is valid Base64 of
// another length, generic when it is not valid Base64.
[[nodiscard]] std::variant<Iv, FormatFailure> decodeIv(TextView ivText);

}  // namespace pelvar
