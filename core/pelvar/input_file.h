#pragma once

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <pelvar/folder_walk.h>
#include <pelvar/reason.h>
#include <pelvar/streams.h>

namespace pelvar {

// Where an input file is: a path (a link at its end followed, as for a file given by name), or a
// name in a folder that is already open, a link there not followed and the file the very one a
// walk found (its identity). Made from a string, it is that path.
struct InputPath {
    InputPath(std::string path) : name(std::move(path)) {}  // NOLINT: a path is an input
    InputPath(const char* path) : name(path) {}             // NOLINT: a path is an input
    InputPath(int folderFd, std::string fileName, FileIdentity found)
        : folder(folderFd), name(std::move(fileName)), identity(found) {}

    int folder = AT_FDCWD;  // not owned; with a folder, `name` is one component
    std::string name;
    std::optional<FileIdentity> identity;  // with a folder only
};

// A regular file opened read-only. Other kinds (pipes, devices, directories) are refused: they
// can be neither read twice nor read to an end that is known in advance.
class InputFile final : public ByteSource {
public:
    // nullopt when the path cannot be opened or is not a regular file; `why` then says which
    // (the system's error, or what the path is), when given. A path that is no regular file is
    // refused before it is opened (opening a device may start something), and again once open.
    // In a folder, the file must be the one found there (else Reason::changedWhileRead).
    static std::optional<InputFile> open(const InputPath& path, Reason* why = nullptr);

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

    // The system's error (errno) of the first read or seek that failed, 0 while none has. Either
    // thread of a stream cipher may read; this is asked once the stream is over.
    int error() const { return error_.load(std::memory_order_relaxed); }

    // Whether the file ends, as it is now, with a line feed or a carriage return; read where it
    // ends, wherever the file was read up to.
    bool endsWithLineBreak() const;

private:
    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    bool fail(int error);

    int fd_;
    std::uint64_t size_;
    std::atomic<int> error_{0};
};

}  // namespace pelvar
