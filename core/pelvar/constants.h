#pragma once

#include <cstddef>
#include <string_view>

// The fixed values of the encrypted text format and the password's limits: the one home of each.
// Texts are UTF-16, as every text of the program; lengths count UTF-16 code units.
namespace pelvar {

inline constexpr std::u16string_view kExtension = u".pelvar";        // added to encrypted files
inline constexpr std::u16string_view kMarker = u"have_a_nice_day=";  // after the Base64 IV
inline constexpr std::u16string_view kModDelimiter = u"*:-:*";  // opens and closes the mod block
inline constexpr std::size_t kIvLength = 16;                    // bytes of an IV
inline constexpr std::size_t kModLength = 50;                   // characters of a drawn mod
// Characters at the start of an encrypted text searched for the mod block and the marker; also
// the shortest encrypted text.
inline constexpr std::size_t kHeadLength = 115;
inline constexpr std::u16string_view kModCharacters =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::u16string_view kVersionTag = u"-01";  // selects the penalty derivation
inline constexpr std::size_t kMinPasswordLength = 16;
inline constexpr std::size_t kMaxPasswordLength = 100;

// The one check of a password's length (of the trimmed password, as every caller hands it).
constexpr bool passwordLengthFits(std::u16string_view password) {
    return password.size() >= kMinPasswordLength && password.size() <= kMaxPasswordLength;
}

}  // namespace pelvar
