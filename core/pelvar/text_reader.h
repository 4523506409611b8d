#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <pelvar/secure.h>
#include <pelvar/streams.h>
#include <pelvar/text.h>
#include <pelvar/utf8.h>

namespace pelvar {

// Reads a source as UTF-8 text, character by character where it matters and in bulk elsewhere,
// counting UTF-16 code units; the source from a given code unit on can then be taken as raw
// bytes. Reads of any size, however short, give the same result.
class TextReader {
public:
    explicit TextReader(ByteSource& in) : in_(in), buffer_(kFileChunk) {}

    // Code units read so far.
    std::uint64_t units() const { return units_; }

    // Reads whole characters until at least `limit` code units have been read or the text
    // ends, appending them to `collect` when given (whose characters can be gone back to with
    // seekToUnit). False on ill-formed UTF-8 or a read error.
    [[nodiscard]] bool advanceTo(std::uint64_t limit, Text* collect);

    // Reads to the end; false when anything on the way is not well-formed UTF-8.
    [[nodiscard]] bool advanceToEnd() {
        return advanceTo(std::numeric_limits<std::uint64_t>::max(), nullptr);
    }

    // Goes to the start of code unit `unit`, forward by reading or back into what was collected.
    // False when the text ends before it, `unit` is the second half of a surrogate pair (whose
    // first half would be cut off), or reading fails.
    [[nodiscard]] bool seekToUnit(std::uint64_t unit);

    // Hands the rest of the source, from the present position, to `sink` piece by piece, as raw
    // bytes. False when a read fails or `sink` returns false.
    template <class Sink>
    [[nodiscard]] bool forEachRest(Sink&& sink) {
        for (;;) {
            if (pos_ < length_ && !sink(Bytes(buffer_.data() + pos_, length_ - pos_))) {
                return false;
            }
            pos_ = length_;
            if (atEnd_) return true;
            if (!refill()) return false;
        }
    }

private:
    static constexpr std::uint64_t kInsidePair = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t offset() const { return bufferOffset_ + pos_; }
    // Fails where the last `unread` bytes taken begin: a character cut off or ill-formed, which
    // reading on meets again.
    bool fail(std::size_t unread);
    // Appends a character read from the bytes at pos_ on, and where its code units start.
    void collectCharacter(const Utf8Character& character, Text& collect);
    // Keeps the unread bytes and those of a character begun (whose start a seek back may want),
    // and reads more behind them.
    bool refill();

    ByteSource& in_;
    WipedBuffer buffer_;
    std::uint64_t bufferOffset_ = 0;  // where in the source the buffer starts
    std::size_t pos_ = 0;
    std::size_t length_ = 0;
    bool atEnd_ = false;  // the source said it has nothing more
    Utf8Decoder utf8_;    // holds the bytes of a character cut by the end of the buffer
    std::uint64_t units_ = 0;
    std::vector<std::uint64_t> unitOffsets_;  // source offset of each collected code unit
};

// Reads UTF-8 text to its end and says where the trimmed text lies in it; nullopt when the bytes
// are not well-formed UTF-8 or cannot be read.
[[nodiscard]] std::optional<ByteRange> trimmedUtf8(ByteSource& in);

}  // namespace pelvar
