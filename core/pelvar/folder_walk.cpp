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

// The names in an open folder but "." and "..", in byte order, or why there are none: the
// system's error, or a stop asked for while they were read.
struct FolderNames {
    std::vector<std::string> names;
    int error = 0;
    bool stopped = false;
};

FolderNames namesIn(int fd, const WalkStopped& stopped) {
    FolderNames read;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        read.error = errno;
        return read;
    }
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        read.error = errno;
        ::close(copy);
        return read;
    }
    // The copy shares its offset with `fd`: read from the start, whoever read it before.
    ::rewinddir(dir);
    try {
        for (;;) {
            // A folder of millions of names is left as soon as the walk is to stop.
            if (stopped && stopped()) {
                read.stopped = true;
                break;
            }
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                read.error = errno;
                break;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") read.names.emplace_back(name);
        }
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
    if (read.error != 0 || read.stopped) {
        read.names.clear();
        return read;
    }
    // std::string compares as unsigned bytes.
    std::sort(read.names.begin(), read.names.end());
    return read;
}

// A folder on the walk's way down: its names, the next one to look at, and where its part of the
// relative path starts.
struct Frame {
    OwnedDescriptor fd;  // none when closed to save descriptors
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

namespace {

// One walk under way: the folders on its way down, the folders walked, the relative path of the
// folder it is in, and how it ended.
class Walker {
public:
    Walker(const WalkVisitor& visit, std::span<const FileIdentity> excluded,
           const WalkStopped& stopped)
        : visit_(visit), excluded_(excluded), stopped_(stopped) {}

    // Starts in the root folder, open as `root` (`st` its status); false when the walk is over
    // already (its end says why).
    bool start(OwnedDescriptor root, const struct stat& st) {
        FolderNames names = namesIn(root.get(), stopped_);
        if (names.error != 0 || names.stopped) {
            end_.error = names.error;
            end_.stopped = names.stopped;
            return false;
        }
        stack_.push_back({std::move(root), identityOf(st), std::move(names.names), 0, 0});
        visited_.insert({st.st_dev, st.st_ino});
        return true;
    }

    // One step: the next name looked at, or a folder whose names are all done left; false once
    // the walk is over, at its end or stopped.
    bool step() {
        if (stack_.empty()) return false;
        if (stack_.back().next == stack_.back().names.size()) return leaveFolder();
        if (stopNow()) return false;
        return lookAt(stack_.back());
    }

    WalkEnd end() const { return end_; }

private:
    // Hands an entry on; false once the walk is to stop.
    bool found(WalkEntry&& entry) {
        if (visit_(std::move(entry))) return true;
        end_.stopped = true;
        return false;
    }

    bool stopNow() {
        if (!stopped_ || !stopped_()) return false;
        end_.stopped = true;
        return true;
    }

    // Backs up: the folder above is opened again through ".." if it was closed, and must be the
    // folder the walk left; where it cannot be, its other names are skipped with the reason.
    bool leaveFolder() {
        const OwnedDescriptor left = std::move(stack_.back().fd);
        prefix_.resize(stack_.back().prefixLength);
        stack_.pop_back();
        if (stack_.empty() || stack_.back().fd.get() >= 0) return true;
        Frame& above = stack_.back();
        above.fd = OwnedDescriptor(openChild(left.get(), ".."));
        int error = errno;
        struct stat st;
        if (above.fd.get() >= 0 &&
            (::fstat(above.fd.get(), &st) != 0 || identityOf(st) != above.identity)) {
            above.fd.reset();
            error = ESTALE;
        }
        if (above.fd.get() >= 0) return true;
        // Its other names cannot be reached the way the walk found them.
        for (; above.next < above.names.size(); ++above.next) {
            if (stopNow()) return false;
            if (!found({prefix_ + above.names[above.next],
                        Standing::nothing,
                        Reason::system(error),
                        {},
                        0})) {
                return false;
            }
        }
        return true;
    }

    // Looks at the next name of the folder on top: an entry handed on, or a folder gone into.
    bool lookAt(Frame& top) {
        const int fd = top.fd.get();
        const std::string& name = top.names[top.next++];
        WalkEntry entry{prefix_ + name, Standing::nothing, {}, {}, 0};
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entry.reason = Reason::system(errno);
            return found(std::move(entry));
        }
        entry.standing = standingOf(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            entry.identity = identityOf(st);
            entry.size = static_cast<std::uint64_t>(st.st_size);
            return found(std::move(entry));
        }
        if (S_ISLNK(st.st_mode)) entry.standing = standingAt(fd, name);
        if (!S_ISDIR(st.st_mode)) {
            entry.reason = Reason::notRegularInput(entry.standing);
            return found(std::move(entry));
        }
        if (std::find(excluded_.begin(), excluded_.end(), identityOf(st)) != excluded_.end()) {
            entry.reason = Reason::writeDirectoryInTree();
            return found(std::move(entry));
        }
        if (visited_.contains({st.st_dev, st.st_ino})) {
            entry.reason = Reason::walkedBefore();
            return found(std::move(entry));
        }
        OwnedDescriptor child(openChild(fd, name.c_str()));
        FolderNames names;
        struct stat opened;
        if (child.get() < 0 || ::fstat(child.get(), &opened) != 0) {
            names.error = errno;
        } else if (identityOf(opened) != identityOf(st)) {
            names.error = ESTALE;  // another folder came to stand under the name meanwhile
        } else {
            names = namesIn(child.get(), stopped_);
        }
        if (names.stopped) {
            end_.stopped = true;
            return false;
        }
        if (names.error != 0) {
            entry.reason = Reason::system(names.error);
            return found(std::move(entry));
        }
        visited_.insert({st.st_dev, st.st_ino});
        const std::size_t prefixLength = prefix_.size();
        prefix_ += name;
        prefix_ += '/';
        // `top` and `name` are not used past here: the stack may move.
        stack_.push_back(
            {std::move(child), identityOf(st), std::move(names.names), 0, prefixLength});
        // Few descriptors open, however deep: the shallowest open one is closed.
        if (stack_.size() > kOpenFolders) stack_[stack_.size() - kOpenFolders - 1].fd.reset();
        return true;
    }

    const WalkVisitor& visit_;
    std::span<const FileIdentity> excluded_;
    const WalkStopped& stopped_;
    std::vector<Frame> stack_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::string prefix_;
    WalkEnd end_;
};

}  // namespace

WalkEnd visitFolder(const std::string& path, const WalkVisitor& visit,
                    std::span<const FileIdentity> excluded, const WalkStopped& stopped) {
    if (path.find('\0') != std::string::npos) return {EINVAL, false};
    OwnedDescriptor root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (root.get() < 0 || ::fstat(root.get(), &st) != 0) return {errno, false};
    Walker walker(visit, excluded, stopped);
    if (walker.start(std::move(root), st)) {
        while (walker.step()) {
        }
    }
    return walker.end();
}

FolderWalk walkFolder(const std::string& path, std::span<const FileIdentity> excluded,
                      const WalkStopped& stopped) {
    FolderWalk walk;
    const WalkEnd end = visitFolder(
        path,
        [&walk](WalkEntry&& entry) {
            walk.entries.push_back(std::move(entry));
            return true;
        },
        excluded, stopped);
    walk.error = end.error;
    walk.stopped = end.stopped;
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
