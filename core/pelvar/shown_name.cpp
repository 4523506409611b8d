#include <pelvar/shown_name.h>

#include <cstdint>
#include <span>

#include <pelvar/utf8.h>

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

// The characters that reorder the text around them on screen: the Arabic letter mark, the
// left-to-right and right-to-left marks, embeddings and overrides, and isolates. A name
// "invoice_<U+202E>fdp.exe" would be shown as "invoice_exe.pdf".
bool isBidirectionalControl(char32_t cp) {
    return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A well-formed character of a name, as it is shown.
void appendCharacter(std::string_view bytes, char32_t cp, std::string& out) {
    if (cp == '\n') {
        out += "\\n";
    } else if (cp == '\t') {
        out += "\\t";
    } else if (cp == '\r') {
        out += "\\r";
    } else if (cp == '\\') {
        out += "\\\\";
    } else if (isControl(cp) || isBidirectionalControl(cp)) {
        appendEscapedBytes(bytes, out);
    } else {
        out += bytes;
    }
}

// The length of the character or escape at the start of a shown name.
std::size_t unitLength(std::string_view shown) {
    if (shown[0] == '\\' && shown.size() >= 2) return shown[1] == 'x' ? 4 : 2;
    char32_t cp;
    const int n = decodeUtf8Sequence(asBytes(shown), cp);
    return n > 0 ? static_cast<std::size_t>(n) : 1;  // a byte that is not UTF-8 stands alone
}

}  // namespace

std::string shownName(std::string_view bytes, IllFormedBytes illFormed) {
    std::string out;
    out.reserve(bytes.size());
    const auto appendIllFormed = [&](std::string_view piece) {
        if (illFormed == IllFormedBytes::escape) {
            appendEscapedBytes(piece, out);
        } else {
            out += piece;
        }
    };
    Utf8Decoder utf8;
    for (std::string_view rest = bytes; !rest.empty();) {
        const Utf8Decoder::Fed fed = utf8.feed(asBytes(rest), [&](const Utf8Character& c) {
            appendCharacter(rest.substr(c.end - c.length, c.length), c.codePoint, out);
        });
        appendIllFormed(rest.substr(fed.taken - fed.illFormed, fed.illFormed));
        rest.remove_prefix(fed.taken);
    }
    appendIllFormed(bytes.substr(bytes.size() - utf8.held()));  // a character cut off by the end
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
