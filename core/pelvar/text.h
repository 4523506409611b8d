#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pelvar/utf8.h>

// Text as the program sees it: UTF-16 code units. Every length, index and substring of a text
// counts code units; a text becomes bytes by UTF-8.
namespace pelvar {

using Text = std::u16string;
using TextView = std::u16string_view;

inline bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends a code point as one or two UTF-16 code units to a text (Text, WipedText, LockedText).
template <class Out>
void appendCodePoint(char32_t codePoint, Out& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    }
}

// Strict UTF-8 decoding (utf8.h), appended to `out`: overlong forms, encoded surrogates, code
// points above U+10FFFF and truncated sequences all fail (no replacement characters). A byte-order
// mark is kept (U+FEFF). The room for the result is made at once, so a secret is never moved on the
// way.
template <class Out>
[[nodiscard]] bool appendDecodedUtf8(std::string_view bytes, Out& out) {
    out.reserve(out.size() + bytes.size());
    return forEachUtf8Character(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
        [&](const Utf8Character& character) { appendCodePoint(character.codePoint, out); });
}

// The same into a new text, for texts that are not secret.
[[nodiscard]] std::optional<Text> decodeUtf8(std::string_view bytes);

namespace detail {
// The code point that starts at text[i] (U+FFFD for a lone surrogate) and the units it takes.
struct CodeUnitRun {
    char32_t codePoint;
    std::size_t units;
};
CodeUnitRun codePointAt(TextView text, std::size_t i);
std::size_t utf8Length(TextView text);
}  // namespace detail

// UTF-8 encoding, appended to `out` (a string or a byte vector, wiped or not); a lone surrogate
// (one without its partner) encodes as U+FFFD (EF BF BD). The exact room is made first, so the
// result is never moved while it is filled.
template <class Out>
void appendUtf8(TextView text, Out& out) {
    using Byte = typename Out::value_type;
    out.reserve(out.size() + detail::utf8Length(text));
    for (std::size_t i = 0; i < text.size();) {
        const detail::CodeUnitRun u = detail::codePointAt(text, i);
        const char32_t cp = u.codePoint;
        if (cp < 0x80) {
            out.push_back(Byte(cp));
        } else if (cp < 0x800) {
            out.push_back(Byte(0xC0 | (cp >> 6)));
            out.push_back(Byte(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(Byte(0xE0 | (cp >> 12)));
            out.push_back(Byte(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(Byte(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(Byte(0xF0 | (cp >> 18)));
            out.push_back(Byte(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(Byte(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(Byte(0x80 | (cp & 0x3F)));
        }
        i += u.units;
    }
}

std::string encodeUtf8(TextView text);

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
