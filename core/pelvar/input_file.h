#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <pelvar/streams.h>

namespace pelvar {

// A regular file opened read-only. Other kinds (pipes, devices, directories) are refused: they
// can be neither read twice nor read to an end that is known in advance.
class InputFile final : public ByteSource {
public:
    // nullopt when the path cannot be opened or is not a regular file.
    static std::optional<InputFile> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

    // Fills `into` as far as the file goes.
    std::optional<std::size_t> read(std::span<std::uint8_t> into) override;
    bool seek(std::uint64_t offset) override;

    // The size the file had when it was opened.
    std::optional<std::uint64_t> size() const override { return size_; }

private:
    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

}  // namespace pelvar
