#include <pelvar/shown_name.h>

#include <cstdint>
#include <span>

#include <pelvar/text.h>

namespace pelvar {
namespace {

void appendEscapedBytes(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029;
}

// The length of the character or escape at the start of a shown name.
std::size_t unitLength(std::string_view shown) {
    if (shown[0] == '\\' && shown.size() >= 2) return shown[1] == 'x' ? 4 : 2;
    char32_t cp;
    const int n = decodeUtf8Sequence(
        std::span(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size()), cp);
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

std::string shownName(std::string_view bytes, IllFormedBytes illFormed) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp;
        const int n = decodeUtf8Sequence(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), cp);
        const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 1;
        const std::string_view piece = bytes.substr(0, length);
        if (n <= 0) {
            if (illFormed == IllFormedBytes::escape) {
                appendEscapedBytes(piece, out);
            } else {
                out += piece;
            }
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (isControl(cp)) {
            appendEscapedBytes(piece, out);
        } else {
            out += piece;
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::size_t shownNameCut(std::string_view shown, std::size_t limit) {
    std::size_t at = 0;
    while (at < shown.size()) {
        const std::size_t next = at + unitLength(shown.substr(at));
        if (next > limit) break;
        at = next;
    }
    return at;
}

}  // namespace pelvar
