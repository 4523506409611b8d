/*
 * Converts text between UTF-16 code units and UTF-8 bytes, and trims white space. Decoding takes
 * one sequence at a time through decodeUtf8Sequence and appendCodePoint, and gives up at the first
 * bad one. Encoding walks the text twice with unitAt, once to measure and once to write, and
 * replaces a lone surrogate instead of failing.
 */
#include "pelvar/text.h"

#include <algorithm>
#include <cstdint>

namespace pelvar {
namespace {

// The code point that starts at text[i] (U+FFFD for a lone surrogate) and the code units it takes.
struct Unit {
    std::uint32_t codePoint;
    std::size_t units;
};

// `i` must be below text.size(). The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600
// and 2 units.
Unit unitAt(TextView text, std::size_t i) {
    const char16_t u = text[i];
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        return {0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
    }
    if (isHighSurrogate(u) || isLowSurrogate(u)) return {0xFFFD, 1};
    return {u, 1};
}

// The limits must match the branches of appendUtf8, which reserves by this count.
std::size_t utf8Length(std::uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

// `bytes` must not be empty, since its first byte is read unchecked; `codePoint` is written only
// when the result is positive.
int decodeUtf8Sequence(std::span<const std::uint8_t> bytes, char32_t& codePoint) {
    const std::uint8_t b0 = bytes[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    std::uint8_t low = 0x80, high = 0xBF;  // the range allowed for the second byte
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits two bytes; E0 A0 80 is U+0800, the first that needs
        // three.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    char32_t cp = b0 & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        // Tested byte by byte, so a bad byte wins over a missing one: E0 80 gives -1, while E0 A0
        // gives 0.
        if (static_cast<std::size_t>(k) >= bytes.size()) return 0;
        const std::uint8_t b = bytes[k];
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    codePoint = cp;
    return length;
}

void appendCodePoint(char32_t codePoint, Text& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        out.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    }
}

std::optional<Text> decodeUtf8(std::string_view bytes) {
    Text out;
    // Enough for any input: sequences of one to three bytes give one code unit, and four bytes
    // give two.
    out.reserve(bytes.size());
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size());
    while (!rest.empty()) {
        char32_t cp;
        const int n = decodeUtf8Sequence(rest, cp);
        if (n <= 0) return std::nullopt;  // ill-formed, or cut off by the end
        appendCodePoint(cp, out);
        rest = rest.subspan(static_cast<std::size_t>(n));
    }
    return out;
}

void appendUtf8(TextView text, std::string& out) {
    // Reserve the exact size first: the buffer never moves while it is filled, so wiping the
    // result wipes every copy of a secret.
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const Unit u = unitAt(text, i);
        total += utf8Length(u.codePoint);
        i += u.units;
    }
    out.reserve(out.size() + total);
    for (std::size_t i = 0; i < text.size();) {
        const Unit u = unitAt(text, i);
        const std::uint32_t cp = u.codePoint;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
        i += u.units;
    }
}

std::string encodeUtf8(TextView text) {
    std::string out;
    appendUtf8(text, out);
    return out;
}

// No surrogate is in the list, so trimming by single code units never splits a pair.
bool isTrimmable(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// The result is a view into the caller's characters and must not outlive them. For white space
// only, `begin` reaches the end and the view is empty.
TextView trim(TextView text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimmable(text[begin])) ++begin;
    while (end > begin && isTrimmable(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Widens each char to one code unit without decoding, so it suits bytes below 0x80 only.
Text fromAscii(std::string_view ascii) {
    return Text(ascii.begin(), ascii.end());
}

}  // namespace pelvar
