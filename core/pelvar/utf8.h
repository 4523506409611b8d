#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// The program's one UTF-8 decoder: strict, and fed bytes in pieces split anywhere, so that a
// character cut by the end of one read and ended by the next is handled here and nowhere else.
namespace pelvar {

// A character that decoding has completed: its code point, where its bytes end in the piece just
// fed (one past the last) and how many they are (1 to 4; the first ones may lie in earlier pieces).
struct Utf8Character {
    char32_t codePoint;
    std::size_t end;
    std::size_t length;

    // The UTF-16 code units it takes: two (a surrogate pair) beyond U+FFFF, else one.
    std::size_t units() const { return codePoint >= 0x10000 ? 2 : 1; }
};

// Decodes strict UTF-8 from pieces that continue one another, whatever the split: it yields the
// same characters at the same places, and finds the same bytes ill-formed, as for the bytes in
// one piece. Ill-formed are overlong forms, encoded surrogates (U+D800 to U+DFFF), values above
// U+10FFFF, continuation bytes where no character continues, bytes that begin nothing (C0, C1,
// F5 to FF) and a character begun and not continued; a byte-order mark is a character (U+FEFF).
class Utf8Decoder {
public:
    // What feeding a piece came to.
    struct Fed {
        std::size_t taken = 0;      // bytes of the piece taken
        std::size_t illFormed = 0;  // the ill-formed bytes that end where `taken` ends, 0 if none
        bool wellFormed() const { return illFormed == 0; }
    };

    // Feeds a piece that continues the bytes fed before, calling onCharacter(Utf8Character) for
    // each character it completes. Stops early after a character for which onCharacter returns
    // false (where it returns bool), or at the first ill-formed bytes: a character begun and not
    // continued (the byte that does not continue it is not taken, as it may begin a character of
    // its own) or a byte that begins nothing. After those it decodes afresh. The bytes of a
    // character that the piece begins and does not end are taken and held until the next piece.
    template <class OnCharacter>
    Fed feed(std::span<const std::uint8_t> bytes, OnCharacter&& onCharacter);

    Fed feed(std::span<const std::uint8_t> bytes) {
        return feed(bytes, [](const Utf8Character&) {});
    }

    // Takes the ASCII bytes at the start of `bytes` at once, for a caller that needs only how
    // many they are: returns that number (0 inside a character, where ASCII is not taken).
    std::size_t takeAscii(std::span<const std::uint8_t> bytes);

    // The bytes held of a character begun and not yet ended: the bytes fed so far are whole
    // characters but for these last ones.
    std::size_t held() const { return held_; }
    bool betweenCharacters() const { return held_ == 0; }

    // Forgets a character begun, as before a text that starts anew.
    void reset() { held_ = 0; }

private:
    enum class Step : std::uint8_t { more, character, illFormed };
    Step take(std::uint8_t byte);
    Step begin(std::uint8_t lead);  // take() between characters

    char32_t codePoint_ = 0;
    std::uint8_t held_ = 0;    // bytes of the present character taken (0 between characters)
    std::uint8_t length_ = 0;  // bytes the present character takes
    std::uint8_t low_ = 0x80;  // the range allowed for the next byte
    std::uint8_t high_ = 0xBF;
};

// The strict rules, one byte at a time: the lead byte says the length, and narrows the range of
// the second byte where its shortest forms would be overlong (E0, F0), a surrogate (ED) or above
// U+10FFFF (F4); every later byte is a continuation byte (80 to BF).
inline Utf8Decoder::Step Utf8Decoder::begin(std::uint8_t lead) {
    if (lead < 0x80) {
        codePoint_ = lead;
        length_ = 1;
        return Step::character;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length_ = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length_ = 3;
        if (lead == 0xE0) low_ = 0xA0;
        if (lead == 0xED) high_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length_ = 4;
        if (lead == 0xF0) low_ = 0x90;
        if (lead == 0xF4) high_ = 0x8F;
    } else {
        return Step::illFormed;
    }
    codePoint_ = lead & (0x7F >> length_);
    held_ = 1;
    return Step::more;
}

inline Utf8Decoder::Step Utf8Decoder::take(std::uint8_t byte) {
    if (held_ == 0) return begin(byte);
    if (byte < low_ || byte > high_) {
        held_ = 0;
        return Step::illFormed;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    low_ = 0x80;
    high_ = 0xBF;
    if (++held_ < length_) return Step::more;
    held_ = 0;
    return Step::character;
}

template <class OnCharacter>
Utf8Decoder::Fed Utf8Decoder::feed(std::span<const std::uint8_t> bytes, OnCharacter&& onCharacter) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t heldBefore = held_;
        const Step step = take(bytes[i]);
        if (step == Step::more) continue;
        if (step == Step::illFormed) return heldBefore > 0 ? Fed{i, heldBefore} : Fed{i + 1, 1};
        const Utf8Character character{codePoint_, i + 1, length_};
        if constexpr (std::is_void_v<std::invoke_result_t<OnCharacter&, const Utf8Character&>>) {
            onCharacter(character);
        } else if (!onCharacter(character)) {
            return {i + 1, 0};
        }
    }
    return {bytes.size(), 0};
}

// Decodes bytes that are a whole text, calling onCharacter(Utf8Character) for each character up
// to the first ill-formed byte: true when all of them are well-formed UTF-8, to the end (where
// no character may be cut off).
template <class OnCharacter>
[[nodiscard]] bool forEachUtf8Character(std::span<const std::uint8_t> bytes,
                                        OnCharacter&& onCharacter) {
    static_assert(std::is_void_v<std::invoke_result_t<OnCharacter&, const Utf8Character&>>,
                  "a whole text is decoded to its end");
    Utf8Decoder decoder;
    return decoder.feed(bytes, onCharacter).wellFormed() && decoder.betweenCharacters();
}

// Whether the bytes are a whole text of well-formed UTF-8.
[[nodiscard]] bool isWellFormedUtf8(std::span<const std::uint8_t> bytes);

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4) with its code point,
// 0 when the bytes are a well-formed beginning that needs more bytes, -1 when they are
// ill-formed.
[[nodiscard]] int decodeUtf8Sequence(std::span<const std::uint8_t> bytes, char32_t& codePoint);

}  // namespace pelvar
