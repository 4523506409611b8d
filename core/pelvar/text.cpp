#include <pelvar/text.h>

#include <algorithm>
#include <cstdint>

namespace pelvar {
namespace detail {

CodeUnitRun codePointAt(TextView text, std::size_t i) {
    const char16_t u = text[i];
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        return {char32_t(0x10000 + ((std::uint32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00)),
                2};
    }
    if (isHighSurrogate(u) || isLowSurrogate(u)) return {0xFFFD, 1};
    return {u, 1};
}

std::size_t utf8Length(TextView text) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodeUnitRun u = codePointAt(text, i);
        total += u.codePoint < 0x80 ? 1 : u.codePoint < 0x800 ? 2 : u.codePoint < 0x10000 ? 3 : 4;
        i += u.units;
    }
    return total;
}

}  // namespace detail

int decodeUtf8Sequence(std::span<const std::uint8_t> bytes, char32_t& codePoint) {
    const std::uint8_t b0 = bytes[0];
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    int length;
    std::uint8_t low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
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
        if (static_cast<std::size_t>(k) >= bytes.size()) return 0;
        const std::uint8_t b = bytes[k];
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (b & 0x3F);
    }
    codePoint = cp;
    return length;
}

std::optional<Text> decodeUtf8(std::string_view bytes) {
    Text out;
    if (!appendDecodedUtf8(bytes, out)) return std::nullopt;
    return out;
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
