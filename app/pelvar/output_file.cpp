#include "pelvar/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

namespace pelvar {
namespace {

// Writeback of what was written is started every this many bytes, so that the final flush does
// not find a whole large file still waiting in memory.
constexpr std::uint64_t kWritebackStep = 16u << 20;

int openDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

std::string randomTemporaryName() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only a collision check depends on this name; the clock is good enough as a fallback.
        const auto now = static_cast<unsigned long long>(::time(nullptr)) ^ ::getpid();
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (now >> (8 * i)) & 0xff;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = ".brimsolet-";
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name + ".part";
}

bool unnamedUnsupported(int error) {
    // EISDIR: kernels older than O_TMPFILE read it as O_DIRECTORY. EOPNOTSUPP: the file system
    // has no unnamed files. EINVAL: the flag combination is not known.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

std::optional<OutputFile> OutputFile::create(const std::string& target, Method method) {
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty() || target.find('\0') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }

    const int dirFd = openDirectory(directory);
    if (dirFd < 0) return std::nullopt;

    if (method == Method::automatic) {
        const int fd = ::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd >= 0) return OutputFile(fd, dirFd, std::move(name), {});
        if (!unnamedUnsupported(errno)) {
            const int error = errno;
            ::close(dirFd);
            errno = error;
            return std::nullopt;
        }
    }

    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temporary = randomTemporaryName();
        const int fd =
            ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return OutputFile(fd, dirFd, std::move(name), std::move(temporary));
        if (errno != EEXIST) break;
    }
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return std::nullopt;
}

OutputFile::OutputFile(int fd, int dirFd, std::string name, std::string temporaryName)
    : fd_(fd), dirFd_(dirFd), name_(std::move(name)), temporaryName_(std::move(temporaryName)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      name_(std::move(other.name_)),
      temporaryName_(std::move(other.temporaryName_)),
      failed_(other.failed_),
      published_(other.published_),
      written_(other.written_),
      flushedUpTo_(other.flushedUpTo_) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (dirFd_ >= 0) {
        if (!published_ && !temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
        ::close(dirFd_);
    }
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (failed_ || published_) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    if (written_ - flushedUpTo_ >= kWritebackStep) startWriteback();
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    return write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void OutputFile::startWriteback() {
    // Only a hint to the kernel: the final fsync is what counts.
    ::sync_file_range(fd_, static_cast<off_t>(flushedUpTo_),
                      static_cast<off_t>(written_ - flushedUpTo_), SYNC_FILE_RANGE_WRITE);
    flushedUpTo_ = written_;
}

bool OutputFile::publish() {
    if (failed_ || published_) return false;
    if (::fsync(fd_) != 0) {
        failed_ = true;
        return false;
    }
    const bool linked = temporaryName_.empty() ? linkUnnamed() : linkTemporary();
    if (!linked) {
        failed_ = true;
        return false;
    }
    published_ = true;
    // Makes the new name itself durable; the file is complete either way, so a directory that
    // cannot be flushed (opened for search only) does not undo the publication.
    ::fsync(dirFd_);
    return true;
}

bool OutputFile::linkUnnamed() {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, dirFd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    // Without /proc: linking the descriptor itself (needs privilege on older kernels).
    return ::linkat(fd_, "", dirFd_, name_.c_str(), AT_EMPTY_PATH) == 0;
}

bool OutputFile::linkTemporary() {
    bool linked = ::linkat(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str(), 0) == 0;
    if (!linked && errno != EEXIST) {
        // File systems without hard links: a rename that refuses to replace anything.
        linked = ::renameat2(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str(),
                             RENAME_NOREPLACE) == 0;
        if (linked) return true;  // the temporary name is gone with the rename
    }
    if (linked) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    return linked;
}

}  // namespace pelvar
