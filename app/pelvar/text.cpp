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

Unit unitAt(TextView text, std::size_t i) {
    const char16_t u = text[i];
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        return {0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
    }
    if (isHighSurrogate(u) || isLowSurrogate(u)) return {0xFFFD, 1};
    return {u, 1};
}

std::size_t utf8Length(std::uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

std::optional<Text> decodeUtf8(std::string_view bytes) {
    Text out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte, which rules out
        // overlong forms, surrogates and code points above U+10FFFF.
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;
        std::uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return std::nullopt;
        }
        if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return std::nullopt;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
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

bool isTrimmable(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

TextView trim(TextView text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimmable(text[begin])) ++begin;
    while (end > begin && isTrimmable(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

Text fromAscii(std::string_view ascii) {
    return Text(ascii.begin(), ascii.end());
}

}  // namespace pelvar
