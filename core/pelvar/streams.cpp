/*
 * Serves a list of memory pieces as one run of bytes, its position being a piece and an offset
 * within it.
 */
#include <pelvar/streams.h>

#include <algorithm>
#include <cstring>

namespace pelvar {

std::optional<std::size_t> MemorySource::read(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size() && piece_ < pieces_.size()) {
        const Bytes rest = pieces_[piece_].subspan(offset_);
        const std::size_t n = std::min(rest.size(), into.size() - done);
        // An empty piece may have a null pointer, which memcpy must not get even for zero bytes.
        if (n > 0) std::memcpy(into.data() + done, rest.data(), n);
        done += n;
        offset_ += n;
        if (offset_ == pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
    }
    return done;
}

bool MemorySource::seek(std::uint64_t offset) {
    piece_ = 0;
    offset_ = 0;
    // With pieces of 3 and 5 bytes, offset 4 is byte 1 of the second, 8 is the end, 9 fails.
    while (piece_ < pieces_.size() && offset >= pieces_[piece_].size()) {
        offset -= pieces_[piece_].size();
        ++piece_;
    }
    if (piece_ == pieces_.size()) return offset == 0;
    offset_ = static_cast<std::size_t>(offset);
    return true;
}

std::optional<std::uint64_t> MemorySource::size() const {
    std::uint64_t total = 0;
    for (const Bytes piece : pieces_) total += piece.size();
    return total;
}

}  // namespace pelvar
