#include <pelvar/text_reader.h>

#include <algorithm>
#include <cstring>

namespace pelvar {
namespace {

// Number of ASCII bytes at the start of `bytes`.
std::size_t asciiPrefix(Bytes bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && bytes[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool TextReader::advanceTo(std::uint64_t limit, Text* collect) {
    while (units_ < limit) {
        if (pos_ == length_) {
            if (!refill()) return false;
            if (pos_ == length_) return true;  // the end of the text
        }
        const Bytes rest(buffer_.data() + pos_, length_ - pos_);
        if (!collect) {
            const std::size_t ascii =
                asciiPrefix(rest.first(std::min<std::uint64_t>(rest.size(), limit - units_)));
            pos_ += ascii;
            units_ += ascii;
            if (ascii > 0) continue;
        }
        char32_t cp;
        const int n = decodeUtf8Sequence(rest, cp);
        if (n < 0) return false;
        if (n == 0) {
            // A sequence cut by the end of the buffer: read on, or it is cut for good.
            if (atEnd_ || !refill() || length_ - pos_ == rest.size()) return false;
            continue;
        }
        if (collect) {
            appendCodePoint(cp, *collect);
            unitOffsets_.push_back(offset());
            if (cp >= 0x10000) unitOffsets_.push_back(kInsidePair);
        }
        pos_ += static_cast<std::size_t>(n);
        units_ += cp >= 0x10000 ? 2 : 1;
    }
    return true;
}

bool TextReader::seekToUnit(std::uint64_t unit) {
    if (unit >= units_) return advanceTo(unit, nullptr) && units_ == unit;
    if (unit >= unitOffsets_.size() || unitOffsets_[unit] == kInsidePair) return false;
    const std::uint64_t target = unitOffsets_[unit];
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
    const std::size_t kept = length_ - pos_;
    std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
    bufferOffset_ += pos_;
    pos_ = 0;
    length_ = kept;
    if (atEnd_) return true;
    const auto n = in_.read(std::span(buffer_).subspan(kept));
    if (!n) return false;
    length_ += *n;
    if (*n == 0) atEnd_ = true;
    return true;
}

std::optional<ByteRange> trimmedUtf8(ByteSource& in) {
    WipedBytes buffer(kFileChunk);
    std::uint64_t bufferOffset = 0;
    std::size_t kept = 0;  // the start of a character cut by the end of the last read
    std::optional<std::uint64_t> first;
    std::uint64_t lastEnd = 0;
    for (;;) {
        const std::optional<std::size_t> n = in.read(std::span(buffer).subspan(kept));
        if (!n) return std::nullopt;
        const std::size_t length = kept + *n;
        std::size_t pos = 0;
        while (pos < length) {
            char32_t cp;
            const int k = decodeUtf8Sequence(Bytes(buffer.data() + pos, length - pos), cp);
            if (k < 0 || (k == 0 && *n == 0)) return std::nullopt;
            if (k == 0) break;
            if (cp >= 0x10000 || !isTrimmable(static_cast<char16_t>(cp))) {
                if (!first) first = bufferOffset + pos;
                lastEnd = bufferOffset + pos + static_cast<std::size_t>(k);
            }
            pos += static_cast<std::size_t>(k);
        }
        if (*n == 0) break;
        kept = length - pos;
        std::memmove(buffer.data(), buffer.data() + pos, kept);
        bufferOffset += pos;
    }
    if (!first) return ByteRange{};
    return ByteRange{*first, lastEnd};
}

}  // namespace pelvar
