#include <pelvar/folder_walk.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <utility>

namespace pelvar {
namespace {

// Folders kept open at once by a walk or a cursor, however deep the tree: the deeper ones; a
// shallower one is opened again when the walk comes back to it.
constexpr std::size_t kOpenFolders = 16;

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

// The names in an open folder but "." and "..", in byte order; nullopt with errno when it cannot
// be read.
std::optional<std::vector<std::string>> namesIn(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return std::nullopt;
    }
    // The copy shares its offset with `fd`: read from the start, whoever read it before.
    ::rewinddir(dir);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    // std::string compares as unsigned bytes.
    std::sort(names.begin(), names.end());
    return names;
}

// A folder on the walk's way down: its names, the next one to look at, and where its part of the
// relative path starts.
struct Frame {
    int fd = -1;  // -1 when closed to save descriptors
    FileIdentity identity;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::size_t prefixLength = 0;  // the relative path's length before this folder's names
};

// Opens the folder `name` in `parent`, never through a link.
int openChild(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

void OwnedDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string_view folderOf(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view leafOf(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

FolderWalk walkFolder(const std::string& path, std::span<const FileIdentity> excluded) {
    FolderWalk walk;
    if (path.find('\0') != std::string::npos) {
        walk.error = EINVAL;
        return walk;
    }
    std::vector<Frame> stack;
    const auto closeAll = [&stack] {
        for (const Frame& frame : stack) {
            if (frame.fd >= 0) ::close(frame.fd);
        }
    };
    try {
        const int root = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (root < 0 || ::fstat(root, &st) != 0) {
            walk.error = errno;
            if (root >= 0) ::close(root);
            return walk;
        }
        stack.push_back({root, identityOf(st), {}, 0, 0});
        std::optional<std::vector<std::string>> rootNames = namesIn(root);
        if (!rootNames) {
            walk.error = errno;
            closeAll();
            return walk;
        }
        stack.back().names = std::move(*rootNames);
        std::set<std::pair<dev_t, ino_t>> visited{{st.st_dev, st.st_ino}};
        const auto isExcluded = [&](FileIdentity id) {
            return std::find(excluded.begin(), excluded.end(), id) != excluded.end();
        };
        std::string prefix;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.names.size()) {
                // Back up: the folder above is opened again through ".." if it was closed, and
                // must be the folder the walk left.
                const int fd = top.fd;
                prefix.resize(top.prefixLength);
                stack.pop_back();
                if (!stack.empty() && stack.back().fd < 0) {
                    Frame& above = stack.back();
                    above.fd = openChild(fd, "..");
                    int error = errno;
                    if (above.fd >= 0 &&
                        (::fstat(above.fd, &st) != 0 || identityOf(st) != above.identity)) {
                        ::close(above.fd);
                        above.fd = -1;
                        error = ESTALE;
                    }
                    if (above.fd < 0) {
                        // Its other names cannot be reached the way the walk found them.
                        for (; above.next < above.names.size(); ++above.next) {
                            walk.entries.push_back({prefix + above.names[above.next],
                                                    Standing::nothing,
                                                    Reason::system(error),
                                                    {},
                                                    0});
                        }
                    }
                }
                ::close(fd);
                continue;
            }
            const std::string& name = top.names[top.next++];
            WalkEntry entry{prefix + name, Standing::nothing, {}, {}, 0};
            if (::fstatat(top.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entry.reason = Reason::system(errno);
                walk.entries.push_back(std::move(entry));
                continue;
            }
            entry.standing = standingOf(st.st_mode);
            if (S_ISREG(st.st_mode)) {
                entry.identity = identityOf(st);
                entry.size = static_cast<std::uint64_t>(st.st_size);
                walk.entries.push_back(std::move(entry));
                continue;
            }
            if (S_ISLNK(st.st_mode)) entry.standing = standingAt(top.fd, name);
            if (!S_ISDIR(st.st_mode)) {
                entry.reason = Reason::notRegularInput(entry.standing);
                walk.entries.push_back(std::move(entry));
                continue;
            }
            if (isExcluded(identityOf(st))) {
                entry.reason = Reason::writeDirectoryInTree();
                walk.entries.push_back(std::move(entry));
                continue;
            }
            if (visited.contains({st.st_dev, st.st_ino})) {
                entry.reason = Reason::walkedBefore();
                walk.entries.push_back(std::move(entry));
                continue;
            }
            const int child = openChild(top.fd, name.c_str());
            std::optional<std::vector<std::string>> names;
            struct stat opened;
            int error = 0;
            if (child < 0 || ::fstat(child, &opened) != 0) {
                error = errno;
            } else if (identityOf(opened) != identityOf(st)) {
                error = ESTALE;  // another folder came to stand under the name meanwhile
            } else if (!(names = namesIn(child))) {
                error = errno;
            }
            if (error != 0) {
                if (child >= 0) ::close(child);
                entry.reason = Reason::system(error);
                walk.entries.push_back(std::move(entry));
                continue;
            }
            visited.insert({st.st_dev, st.st_ino});
            const std::size_t prefixLength = prefix.size();
            prefix += name;
            prefix += '/';
            stack.push_back({child, identityOf(st), std::move(*names), 0, prefixLength});
            // Few descriptors open, however deep: the shallowest open one is closed.
            if (stack.size() > kOpenFolders) {
                Frame& shallow = stack[stack.size() - kOpenFolders - 1];
                if (shallow.fd >= 0) {
                    ::close(shallow.fd);
                    shallow.fd = -1;
                }
            }
        }
    } catch (...) {
        closeAll();
        throw;
    }
    return walk;
}

FolderCursor::FolderCursor(int root, mode_t makeMode) : root_(root), makeMode_(makeMode) {}

FolderCursor::~FolderCursor() {
    for (const Link& link : chain_) {
        if (link.fd >= 0) ::close(link.fd);
    }
}

int FolderCursor::open(int parent, const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    int fd = openChild(parent, name.c_str());
    if (fd < 0 && errno == ENOENT && makeMode_ != 0) {
        if (::mkdirat(parent, name.c_str(), makeMode_) != 0 && errno != EEXIST) return -1;
        fd = openChild(parent, name.c_str());
    }
    // A folder that cannot be read may still be searched, and files made in it.
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    return fd;
}

int FolderCursor::fdAt(std::size_t depth) {
    if (depth == 0) return root_;
    if (chain_[depth - 1].fd >= 0) return chain_[depth - 1].fd;
    // Opened again from the deepest folder above it that is still open.
    std::size_t open = depth - 1;
    while (open > 0 && chain_[open - 1].fd < 0) --open;
    for (; open < depth; ++open) {
        const int parent = open == 0 ? root_ : chain_[open - 1].fd;
        chain_[open].fd = this->open(parent, chain_[open].name);
        if (chain_[open].fd < 0) return -1;
        keepFew();
    }
    return chain_[depth - 1].fd;
}

void FolderCursor::keepFew() {
    std::size_t openCount = 0;
    for (std::size_t i = chain_.size(); i-- > 0;) {
        if (chain_[i].fd < 0) continue;
        if (++openCount > kOpenFolders) {
            ::close(chain_[i].fd);
            chain_[i].fd = -1;
        }
    }
}

int FolderCursor::reach(std::string_view relative) {
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', at), relative.size());
        if (slash > at) names.push_back(relative.substr(at, slash - at));
        at = slash + 1;
    }
    std::size_t common = 0;
    while (common < names.size() && common < chain_.size() &&
           chain_[common].name == names[common]) {
        ++common;
    }
    while (chain_.size() > common) {
        if (chain_.back().fd >= 0) ::close(chain_.back().fd);
        chain_.pop_back();
    }
    for (std::size_t i = common; i < names.size(); ++i) {
        const int parent = fdAt(chain_.size());
        if (parent < 0) return -1;
        chain_.push_back({std::string(names[i]), -1});
        chain_.back().fd = open(parent, chain_.back().name);
        if (chain_.back().fd < 0) {
            const int error = errno;
            chain_.pop_back();
            errno = error;
            return -1;
        }
        keepFew();
    }
    return fdAt(chain_.size());
}

}  // namespace pelvar
