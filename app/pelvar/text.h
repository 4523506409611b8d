#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text as the program sees it: UTF-16 code units. Every length, index and substring of a text
// counts code units; a text becomes bytes by UTF-8.
namespace pelvar {

using Text = std::u16string;
using TextView = std::u16string_view;

// Strict UTF-8 decoding: overlong forms, encoded surrogates, code points above U+10FFFF and
// truncated sequences all fail (no replacement characters). A byte-order mark is kept (U+FEFF).
std::optional<Text> decodeUtf8(std::string_view bytes);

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

// A text of ASCII characters (for the format's constants and the like).
Text fromAscii(std::string_view ascii);

}  // namespace pelvar
