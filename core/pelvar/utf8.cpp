/*
 * Adds a fast ASCII scan to the decoder and wraps it for callers that decode a single piece.
 */
#include <pelvar/utf8.h>

#include <cstring>

namespace pelvar {

std::size_t Utf8Decoder::takeAscii(std::span<const std::uint8_t> bytes) {
    if (held_ != 0) return 0;
    std::size_t i = 0;
    // A byte of 80 or above has its top bit set, so one mask tests eight bytes; the byte loop then
    // finds the exact end.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && bytes[i] < 0x80) ++i;
    return i;
}

bool isWellFormedUtf8(std::span<const std::uint8_t> bytes) {
    return forEachUtf8Character(bytes, [](const Utf8Character&) {});
}

int decodeUtf8Sequence(std::span<const std::uint8_t> bytes, char32_t& codePoint) {
    Utf8Decoder decoder;
    int length = 0;
    const Utf8Decoder::Fed fed = decoder.feed(bytes, [&](const Utf8Character& character) {
        codePoint = character.codePoint;
        length = static_cast<int>(character.length);
        return false;  // the first character alone
    });
    // length is still 0 when no character was completed: E2 82 gives 0, while E2 41 gives -1.
    return fed.wellFormed() ? length : -1;
}

}  // namespace pelvar
