#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <pelvar/secure.h>

// Where the stream ciphers read their input and write their output: files, or bytes in memory.
namespace pelvar {

using Bytes = std::span<const std::uint8_t>;

// Bytes read from a source at a time by the stream ciphers.
inline constexpr std::size_t kFileChunk = std::size_t{1} << 20;

// Bytes read in order from the start, with a way back to any earlier offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads at most into.size() bytes; fewer is allowed at any point, 0 means the end. nullopt
    // on a read error.
    [[nodiscard]] virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
    // Goes to a byte offset counted from the start; false when that cannot be done.
    [[nodiscard]] virtual bool seek(std::uint64_t offset) = 0;
    // How many bytes there are, where that is known beforehand.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

// Bytes written in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False once anything could not be written.
    [[nodiscard]] virtual bool write(Bytes bytes) = 0;
};

// Reads bytes held in memory, as one piece or as several pieces in a row. The pieces are
// borrowed: they must outlive the source and stay unchanged.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(Bytes bytes) : pieces_{bytes} {}
    explicit MemorySource(std::vector<Bytes> pieces) : pieces_(std::move(pieces)) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;
    bool seek(std::uint64_t offset) override;
    std::optional<std::uint64_t> size() const override;

private:
    std::vector<Bytes> pieces_;
    std::size_t piece_ = 0;   // the piece being read
    std::size_t offset_ = 0;  // within that piece
};

// Keeps everything written, in memory that is wiped when freed.
class MemorySink final : public ByteSink {
public:
    // Makes room for this many bytes at once, so that the memory is not moved as it fills.
    void reserve(std::uint64_t size) { bytes_.reserve(static_cast<std::size_t>(size)); }
    bool write(Bytes bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    WipedBytes& bytes() { return bytes_; }

private:
    WipedBytes bytes_;
};

}  // namespace pelvar
