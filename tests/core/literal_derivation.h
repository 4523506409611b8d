#pragma once

#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <pelvar/text.h>

// The penalty derivation written the obvious way: the whole buffer held as one growing text,
// encoded and hashed anew in every pass. Slow; the reference the fast derivation must equal.
namespace literal {

inline std::array<std::uint8_t, 32> sha256OfText(std::u16string_view text) {
    const std::string bytes = pelvar::encodeUtf8(text);
    std::array<std::uint8_t, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    return digest;
}

inline std::u16string hexText(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    for (const std::uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

inline std::array<std::uint8_t, 32> penaltyDerivation(std::u16string_view keyingText,
                                                      std::u16string_view mod) {
    std::u16string h = hexText(sha256OfText(keyingText));
    std::u16string buffer;
    for (int i = 0; i < 80000; ++i) buffer += mod;
    for (int pass = 0; pass < 50; ++pass) {
        buffer += h;
        buffer += mod;
        h = hexText(sha256OfText(buffer));
    }
    return sha256OfText(h);
}

}  // namespace literal
