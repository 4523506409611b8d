#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Text as the program sees it: UTF-16 code units. Every length, index and substring of a text
// counts code units; a text becomes bytes by UTF-8.
namespace pelvar {

using Text = std::u16string;
using TextView = std::u16string_view;

// Strict UTF-8 decoding: overlong forms, encoded surrogates, code points above U+10FFFF and
// truncated sequences all fail (no replacement characters). A byte-order mark is kept (U+FEFF).
[[nodiscard]] std::optional<Text> decodeUtf8(std::string_view bytes);

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4) with its code point,
// 0 when the bytes are a well-formed beginning that needs more bytes, -1 when they are
// ill-formed (overlong forms, surrogates, values above U+10FFFF, stray continuation bytes).
[[nodiscard]] int decodeUtf8Sequence(std::span<const std::uint8_t> bytes, char32_t& codePoint);

// Appends a code point as one or two UTF-16 code units.
void appendCodePoint(char32_t codePoint, Text& out);

// UTF-8 encoding; a lone surrogate (one without its partner) encodes as U+FFFD (EF BF BD).
std::string encodeUtf8(TextView text);
void appendUtf8(TextView text, std::string& out);

inline bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether a code unit is one of the white-space characters that trimming removes.
bool isTrimmable(char16_t unit);

// The program's one trimming: removes trimmable code units from both ends, nothing else.
TextView trim(TextView text);

// Where the trimmed text lies in UTF-8 bytes: [begin, end) as byte offsets (begin == end for a
// text of white space only).
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// A text of ASCII characters (for the format's constants and the like).
Text fromAscii(std::string_view ascii);

}  // namespace pelvar
