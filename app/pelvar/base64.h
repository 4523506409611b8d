#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelvar/secure.h"

// Base64 of RFC 4648, standard alphabet, "=" padding, no line breaks. Decoding is strict: any
// character outside the alphabet (white space included), a length that is not a multiple of four,
// padding anywhere but at the end, or non-zero bits under the padding fails.
namespace pelvar {

std::string base64Encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<SecureBytes> base64Decode(std::string_view text);

// Encodes a stream of bytes piece by piece; the output equals base64Encode of the concatenation.
class Base64Encoder {
public:
    void update(std::span<const std::uint8_t> bytes, std::string& out);
    void finish(std::string& out);

private:
    std::uint8_t pending_[2]{};
    int pendingCount_ = 0;
};

// Decodes a stream of Base64 text piece by piece, with the same strictness as base64Decode.
// Once a piece fails, the decoder stays failed.
class Base64Decoder {
public:
    // Appends the decoded bytes of the complete quads seen so far to out.
    [[nodiscard]] bool update(std::string_view text, SecureBytes& out);
    // True when everything fed forms a valid Base64 text (the empty text included).
    [[nodiscard]] bool finish() const;

private:
    char quad_[4]{};
    int quadCount_ = 0;
    bool paddingSeen_ = false;
    bool failed_ = false;
};

}  // namespace pelvar
