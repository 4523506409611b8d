/*
 * Converts between UTF-16 and UTF-8 and trims white space; encoding walks the text twice through
 * codePointAt(), first to size the room, then to fill it.
 */
#include <pelvar/text.h>

#include <algorithm>
#include <cstdint>

namespace pelvar {
namespace detail {

CodeUnitRun codePointAt(TextView text, std::size_t i) {
    const char16_t u = text[i];
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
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
        // These bounds must match the branches of appendUtf8(), or the room it reserves is no
        // longer exact.
        total += u.codePoint < 0x80 ? 1 : u.codePoint < 0x800 ? 2 : u.codePoint < 0x10000 ? 3 : 4;
        i += u.units;
    }
    return total;
}

}  // namespace detail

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

// The result points into the caller's characters, which must outlive it. No trimmable unit is a
// surrogate, so no pair is split.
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
