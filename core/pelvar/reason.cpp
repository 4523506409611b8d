/*
 * Sorts what stands under a name by the file type in its status, examining the name itself first
 * and following it only when it is a symbolic link.
 */
#include <pelvar/reason.h>

#include <fcntl.h>

#include <cerrno>

namespace pelvar {

Standing standingOf(mode_t mode) {
    // The mask drops the permission bits: 0100644 leaves 0100000, which is S_IFREG.
    switch (mode & S_IFMT) {
        case S_IFREG:
            return Standing::file;
        case S_IFDIR:
            return Standing::directory;
        case S_IFLNK:
            return Standing::link;
        case S_IFIFO:
            return Standing::fifo;
        case S_IFCHR:
            return Standing::characterDevice;
        case S_IFBLK:
            return Standing::blockDevice;
        case S_IFSOCK:
            return Standing::socket;
        default:
            return Standing::other;
    }
}

Standing standingAt(int directoryFd, const std::string& name) {
    struct stat st;
    // c_str() would be read only up to an embedded NUL, so "a\0b" would examine "a" instead.
    if (name.empty() || name.find('\0') != std::string::npos ||
        ::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Standing::nothing;
    }
    if (!S_ISLNK(st.st_mode)) return standingOf(st.st_mode);
    // A link: whether it leads anywhere (a link to a link to nothing leads nowhere either, nor
    // does a loop of links).
    struct stat target;
    if (::fstatat(directoryFd, name.c_str(), &target, 0) == 0) return Standing::link;
    // Other errors, such as EACCES on the way, do not prove the target missing.
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Standing::brokenLink
                                                                 : Standing::link;
}

}  // namespace pelvar
