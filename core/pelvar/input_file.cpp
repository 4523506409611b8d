/*
 * Opens a regular file and serves it as a byte source that can be rewound. open examines the name,
 * opens it, then examines the descriptor, and a file that passes both looks becomes an InputFile
 * owning that descriptor. read and seek move its one file offset and record failures through fail,
 * whose first error stays for error() to report.
 */
#include <pelvar/input_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pelvar {

std::optional<InputFile> InputFile::open(const InputPath& input, Reason* why) {
    const auto refuse = [why](Reason reason) -> std::optional<InputFile> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::string& path = input.name;
    // c_str() would end at an embedded null, and a different, shorter name would be opened.
    if (path.find('\0') != std::string::npos) return refuse(Reason::system(EINVAL));
    // In a folder the name itself, never where a link leads.
    const bool inFolder = input.identity.has_value();
    const int noLink = inFolder ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat st;
    if (::fstatat(input.folder, path.c_str(), &st, noLink) != 0) {
        return refuse(Reason::system(errno));
    }
    if (!S_ISREG(st.st_mode)) return refuse(Reason::notRegularInput(standingOf(st.st_mode)));
    // Not blocked by a FIFO put in the file's place meanwhile, nor made a controlling terminal.
    const int fd =
        ::openat(input.folder, path.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (inFolder ? O_NOFOLLOW : 0));
    if (fd < 0) return refuse(Reason::system(errno));
    // The name may have come to mean something else since fstatat; fstat tells what was really
    // opened.
    const bool examined = ::fstat(fd, &st) == 0;
    // Kept because close may change errno.
    const int error = errno;
    if (!examined || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(examined ? Reason::notRegularInput(standingOf(st.st_mode))
                               : Reason::system(error));
    }
    if (inFolder && (st.st_dev != input.identity->device || st.st_ino != input.identity->inode)) {
        // Another file came to stand under the name since the walk found it.
        ::close(fd);
        return refuse(Reason::changedWhileRead());
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(fd, static_cast<std::uint64_t>(st.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), error_(other.error()) {}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// A short count means the end of the file: with 10 bytes left and a span of 16, a read of 10 is
// followed by one of 0, and the result is 10.
std::optional<std::size_t> InputFile::read(std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::read(fd_, into.data() + done, into.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool InputFile::seek(std::uint64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset)) {
        return true;
    }
    // fail must not be handed 0, which error() would report as no failure.
    return fail(errno != 0 ? errno : EIO);
}

// The size is asked afresh and pread leaves the file offset alone; an empty file answers false.
bool InputFile::endsWithLineBreak() const {
    struct stat st;
    unsigned char last = 0;
    return ::fstat(fd_, &st) == 0 && st.st_size > 0 &&
           ::pread(fd_, &last, 1, st.st_size - 1) == 1 && (last == '\n' || last == '\r');
}

bool InputFile::fail(int error) {
    int none = 0;
    // The exchange succeeds only while error_ is 0, so a later failure does not replace the first.
    error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
    return false;
}

}  // namespace pelvar
