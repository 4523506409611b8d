#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pelvar/streams.h>

namespace pelvar {

// Writeback of what was written is started every this many bytes, so that the final flush does
// not find a whole large file still waiting in memory.
inline constexpr std::uint64_t kWritebackStep = std::uint64_t{16} << 20;

// Where a new file goes: a name in a directory that is already open (a batch opens its write
// directory once, so that a directory renamed or replaced meanwhile changes nothing about where
// its files go), or a path. Made from a string, it is that path.
struct OutputTarget {
    OutputTarget(std::string path) : name(std::move(path)) {}  // NOLINT: a path is a target
    OutputTarget(const char* path) : name(path) {}             // NOLINT: a path is a target
    OutputTarget(int directoryFd, std::string fileName, bool owner_only)
        : directory(directoryFd), name(std::move(fileName)), ownerOnly(owner_only) {}

    int directory = AT_FDCWD;  // not owned; with a directory, `name` is one component
    std::string name;
    // Readable and writable by its owner only (0600, less the umask), for decrypted content;
    // otherwise the permissions of any file the user creates (0666, less the umask).
    bool ownerOnly = false;
    // Where the first system error (errno) of making the file is kept, when not null: why a
    // file failed, for the user (no room, too many open files).
    int* error = nullptr;
};

// Opens a directory to make files in: for reading, or, where it cannot be read (EACCES), for search
// only (O_PATH), which still lets files be made, linked and examined in it. -1, with errno, when it
// does not open.
int openDirectory(const std::string& path);

// A new file that receives its name only once it is complete and on disk, and never takes the
// place of anything that stands under that name: until publish() succeeds nothing exists at the
// target, and a failure, a full disk or a killed process leaves nothing there.
class OutputFile final : public ByteSink {
public:
    enum class Method {
        automatic,      // an unnamed file (O_TMPFILE), else a hidden temporary name
        temporaryName,  // always the hidden temporary name (for file systems without O_TMPFILE)
    };

    // Starts a new file for `target` in the directory that holds it (the part before the last
    // "/", or the working directory). nullopt when the directory takes no new file or the name
    // is longer than the directory's file system allows; errno tells why.
    //
    // A hidden temporary file is named ".brimsolet-" + 16 hex digits + ".part", readable by its
    // owner only, and locked (flock) for as long as it is being written.
    static std::optional<OutputFile> create(const OutputTarget& target,
                                            Method method = Method::automatic);

    // Removes, in `directory`, the hidden temporary files that a writer left behind when it was
    // killed: files named as above, owned by this user, that no live process holds locked.
    // Anything else, and anything that cannot be examined, is left as it is.
    static void removeLeftovers(const std::string& directory);
    static void removeLeftovers(int directoryFd);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    // Appends bytes; false once any write has failed (the file can then no longer be published).
    bool write(Bytes bytes) override;
    [[nodiscard]] bool write(std::string_view bytes);

    // Flushes the file to disk and links it under the target name. False, with nothing created
    // at the target, when a write failed, the flush failed, or a name (file, directory, link)
    // already stands there.
    [[nodiscard]] bool publish();

private:
    OutputFile(int fd, int dirFd, std::string name, std::string temporaryName, bool ownerOnly,
               int* error);
    bool fail();
    bool linkUnnamed();
    bool linkTemporary();
    void startWriteback();

    int fd_ = -1;
    int dirFd_ = -1;
    std::string name_;           // the target's last component
    std::string temporaryName_;  // empty for an unnamed file
    bool ownerOnly_ = false;
    int* error_ = nullptr;
    bool failed_ = false;
    bool published_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t flushedUpTo_ = 0;
};

}  // namespace pelvar
