#include <pelvar/output_file.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>

namespace pelvar {
namespace {

constexpr std::string_view kTemporaryPrefix = ".brimsolet-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::size_t kTemporaryDigits = 16;

std::string randomTemporaryName() {
    unsigned char bytes[kTemporaryDigits / 2] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only a collision check depends on this name; the clock is good enough as a fallback.
        const auto now = static_cast<unsigned long long>(::time(nullptr)) ^ ::getpid();
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (now >> (8 * i)) & 0xff;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string name(kTemporaryPrefix);
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name + std::string(kTemporarySuffix);
}

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    for (char c : name.substr(kTemporaryPrefix.size(), kTemporaryDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Whether `name` in the directory is still the file open as `fd` (and not another one put in
// its place, or nothing).
bool nameIsFile(int dirFd, const char* name, int fd) {
    struct stat byName, byFd;
    return ::fstatat(dirFd, name, &byName, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

bool unnamedUnsupported(int error) {
    // EISDIR: kernels older than O_TMPFILE read it as O_DIRECTORY. EOPNOTSUPP: the file system
    // has no unnamed files. EINVAL: the flag combination is not known.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The permissions that a file created with 0666 gets (0600 when `ownerOnly`): those the
// process's umask leaves. Read from /proc, since umask() can only be read by changing it, which
// other threads would see.
mode_t publishedMode(bool ownerOnly) {
    static const mode_t umask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("Umask:")) {
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
            }
        }
        return static_cast<mode_t>(0177);  // not known: private is the safe side
    }();
    return (ownerOnly ? 0600 : 0666) & ~umask;
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The directory that the target's file goes in, opened (a handle of the caller's is copied, and
// stays the caller's), and the file's name in it. -1, with errno, when the target names no file
// or its directory does not open.
int openTargetDirectory(const OutputTarget& target, std::string& name) {
    if (target.name.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    if (target.directory != AT_FDCWD) {
        name = target.name;
        if (name.empty() || name.find('/') != std::string::npos) {
            errno = EINVAL;
            return -1;
        }
        return ::fcntl(target.directory, F_DUPFD_CLOEXEC, 0);
    }
    const std::string& path = target.name;
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = EINVAL;
        return -1;
    }
    return openDirectory(directory);
}

// Whether the directory's file system can hold the name (else errno is ENAMETOOLONG): a name it
// cannot hold would only fail at the very end, after all the work.
bool nameFits(int dirFd, const std::string& name) {
    const long nameMax = ::fpathconf(dirFd, _PC_NAME_MAX);
    if (name.size() <= static_cast<std::size_t>(nameMax > 0 ? nameMax : NAME_MAX)) return true;
    errno = ENAMETOOLONG;
    return false;
}

// A new file in the directory under a hidden temporary name (set in `temporary`), private and
// locked: its descriptor, or -1 with errno.
int createTemporary(int dirFd, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = randomTemporaryName();
        Descriptor fd(
            ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // Locked before anything is written, and still under its name once locked: a batch that
        // cleans up leftovers in between has not taken it away. (Where the file system has no
        // locks at all, nobody can take the file for a leftover either.)
        const bool locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno == EWOULDBLOCK) continue;  // being removed as a leftover
        if (nameIsFile(dirFd, temporary.c_str(), fd.get())) return fd.release();
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int openDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

std::optional<OutputFile> OutputFile::create(const OutputTarget& target, Method method) {
    // Keeps the first system error for the caller, and leaves errno as it was.
    const auto failed = [&]() -> std::optional<OutputFile> {
        if (target.error && *target.error == 0) *target.error = errno;
        return std::nullopt;
    };
    std::string name;
    Descriptor dir(openTargetDirectory(target, name));
    if (dir.get() < 0 || !nameFits(dir.get(), name)) return failed();

    if (method == Method::automatic) {
        const mode_t mode = target.ownerOnly ? 0600 : 0666;
        const int fd = ::openat(dir.get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
        if (fd >= 0) {
            return OutputFile(fd, dir.release(), std::move(name), {}, target.ownerOnly,
                              target.error);
        }
        if (!unnamedUnsupported(errno)) return failed();
    }
    std::string temporary;
    const int fd = createTemporary(dir.get(), temporary);
    if (fd < 0) return failed();
    return OutputFile(fd, dir.release(), std::move(name), std::move(temporary), target.ownerOnly,
                      target.error);
}

void OutputFile::removeLeftovers(const std::string& directory) {
    const Descriptor dir(openDirectory(directory));
    if (dir.get() >= 0) removeLeftovers(dir.get());
}

void OutputFile::removeLeftovers(int directoryFd) {
    const Descriptor dir(::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
    if (dir.get() < 0) return;
    const int listFd = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name)) continue;
        Descriptor fd(::openat(dir.get(), entry->d_name,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        // A writer holds its lock until the file is published or given up; a free lock means
        // that the writer is gone.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (nameIsFile(dir.get(), entry->d_name, fd.get())) {
            ::unlinkat(dir.get(), entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

OutputFile::OutputFile(int fd, int dirFd, std::string name, std::string temporaryName,
                       bool ownerOnly, int* error)
    : fd_(fd),
      dirFd_(dirFd),
      name_(std::move(name)),
      temporaryName_(std::move(temporaryName)),
      ownerOnly_(ownerOnly),
      error_(error) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dirFd_(std::exchange(other.dirFd_, -1)),
      name_(std::move(other.name_)),
      temporaryName_(std::move(other.temporaryName_)),
      ownerOnly_(other.ownerOnly_),
      error_(other.error_),
      failed_(other.failed_),
      published_(other.published_),
      written_(other.written_),
      flushedUpTo_(other.flushedUpTo_) {}

OutputFile::~OutputFile() {
    if (dirFd_ >= 0) {
        // Removed while still locked, so that no other batch takes it for a leftover meanwhile.
        if (!published_ && !temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
        ::close(dirFd_);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write(Bytes bytes) {
    if (failed_ || published_) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return fail();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        written_ += static_cast<std::uint64_t>(n);
    }
    if (written_ - flushedUpTo_ >= kWritebackStep) startWriteback();
    return true;
}

bool OutputFile::fail() {
    if (!failed_ && error_ && *error_ == 0) *error_ = errno;
    failed_ = true;
    return false;
}

bool OutputFile::write(std::string_view bytes) {
    return write(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void OutputFile::startWriteback() {
    // Only a hint to the kernel: the final fsync is what counts.
    ::sync_file_range(fd_, static_cast<off_t>(flushedUpTo_),
                      static_cast<off_t>(written_ - flushedUpTo_), SYNC_FILE_RANGE_WRITE);
    flushedUpTo_ = written_;
}

bool OutputFile::publish() {
    if (failed_ || published_) return false;
    // A temporary file was made private; the published file gets the permissions of any file
    // the user creates, or stays private.
    if ((!temporaryName_.empty() && ::fchmod(fd_, publishedMode(ownerOnly_)) != 0) ||
        ::fsync(fd_) != 0) {
        return fail();
    }
    const bool linked = temporaryName_.empty() ? linkUnnamed() : linkTemporary();
    if (!linked) return fail();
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
