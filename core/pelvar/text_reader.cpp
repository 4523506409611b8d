/*
 * Moves through a source by three linked positions: pos_ in the buffer, the buffer's own offset in
 * the source, and the UTF-16 units counted. advanceTo drives the decoder and calls refill once the
 * buffer is used up; collecting on the way records the offsets that seekToUnit needs to go back.
 * trimmedUtf8 works apart from this, in one pass with its own buffer.
 */
#include <pelvar/text_reader.h>

#include <algorithm>
#include <cstring>

namespace pelvar {

bool TextReader::advanceTo(std::uint64_t limit, Text* collect) {
    while (units_ < limit) {
        if (pos_ == length_) {
            if (!refill()) return fail(utf8_.held());
            if (pos_ == length_) return utf8_.betweenCharacters() || fail(utf8_.held());  // the end
        }
        const Bytes rest(buffer_.data() + pos_, length_ - pos_);
        if (!collect) {
            // An ASCII byte is one code unit, so capping the bytes keeps the count from passing
            // `limit`.
            const std::size_t ascii =
                utf8_.takeAscii(rest.first(std::min<std::uint64_t>(rest.size(), limit - units_)));
            pos_ += ascii;
            units_ += ascii;
            if (ascii > 0) continue;
        }
        const Utf8Decoder::Fed fed = utf8_.feed(rest, [&](const Utf8Character& character) {
            if (collect) collectCharacter(character, *collect);
            units_ += character.units();
            return units_ < limit;
        });
        // pos_ may move only now: collectCharacter adds character.end to the offset where this
        // piece began.
        pos_ += fed.taken;
        if (!fed.wellFormed()) return fail(fed.illFormed);
    }
    return true;
}

bool TextReader::fail(std::size_t unread) {
    pos_ -= unread;
    utf8_.reset();
    return false;
}

void TextReader::collectCharacter(const Utf8Character& character, Text& collect) {
    appendCodePoint(character.codePoint, collect);
    // The start may lie in an earlier piece: with this piece at offset 100, a 3-byte character
    // whose end is 2 started at 99.
    unitOffsets_.push_back(offset() + character.end - character.length);
    if (character.units() == 2) unitOffsets_.push_back(kInsidePair);
}

bool TextReader::seekToUnit(std::uint64_t unit) {
    // A surrogate pair can carry units_ one past `unit`, and the text can end short of it; the
    // comparison rejects both.
    if (unit >= units_) return advanceTo(unit, nullptr) && units_ == unit;
    if (unit >= unitOffsets_.size() || unitOffsets_[unit] == kInsidePair) return false;
    const std::uint64_t target = unitOffsets_[unit];
    utf8_.reset();
    if (target >= bufferOffset_) {
        pos_ = static_cast<std::size_t>(target - bufferOffset_);
    } else {
        if (!in_.seek(target)) return false;
        bufferOffset_ = target;
        pos_ = length_ = 0;
        atEnd_ = false;
    }
    units_ = unit;
    return true;
}

bool TextReader::refill() {
    // Held bytes lie before pos_ and move along: with pos_ and length_ at 1000 and 2 bytes held,
    // both become 2 and bufferOffset_ grows by 998, so offset() is unchanged.
    const std::size_t from = pos_ - utf8_.held();
    const std::size_t kept = length_ - from;
    std::memmove(buffer_.data(), buffer_.data() + from, kept);
    bufferOffset_ += from;
    pos_ -= from;
    length_ = kept;
    if (atEnd_) return true;
    const auto n = in_.read(std::span(buffer_).subspan(kept));
    if (!n) return false;
    length_ += *n;
    if (*n == 0) atEnd_ = true;
    return true;
}

std::optional<ByteRange> trimmedUtf8(ByteSource& in) {
    WipedBuffer buffer(kFileChunk);
    Utf8Decoder utf8;
    std::uint64_t bufferOffset = 0;  // where in the source the bytes in the buffer start
    std::optional<std::uint64_t> first;
    std::uint64_t lastEnd = 0;
    for (;;) {
        const std::optional<std::size_t> n = in.read(buffer);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        const Utf8Decoder::Fed fed =
            utf8.feed(Bytes(buffer.data(), *n), [&](const Utf8Character& character) {
                // Pairs are tested first because the cast would cut U+10020 down to U+0020, a
                // space.
                if (character.units() == 2 ||
                    !isTrimmable(static_cast<char16_t>(character.codePoint))) {
                    if (!first) first = bufferOffset + character.end - character.length;
                    lastEnd = bufferOffset + character.end;
                }
            });
        if (!fed.wellFormed()) return std::nullopt;
        bufferOffset += *n;
    }
    if (!utf8.betweenCharacters()) return std::nullopt;  // a character cut off by the end
    if (!first) return ByteRange{};
    return ByteRange{*first, lastEnd};
}

}  // namespace pelvar
