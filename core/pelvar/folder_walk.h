#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pelvar/reason.h>

// Folders walked for a batch, and the folders below a directory reached again one name at a time:
// nothing is found or opened through a symbolic link, and every folder is opened relative to the
// one that holds it, so that a name swapped on the way cannot lead the walk elsewhere.
namespace pelvar {

// A file's identity on its file system.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// One name found below a walked folder: a regular file to work on, or something skipped and why.
struct WalkEntry {
    std::string relative;  // below the folder, its components separated by "/"
    // What stands there: `file` for a regular file; anything else is skipped, `reason` says why.
    Standing standing = Standing::nothing;
    // For what is skipped: what it is (Reason::notRegularInput: a link, a FIFO, a device, a
    // socket), a folder walked already (a loop) or the write directory, or the system's error
    // for a folder that could not be opened or read.
    Reason reason;
    FileIdentity identity;   // a regular file's, as the walk found it
    std::uint64_t size = 0;  // a regular file's, as the walk found it
};

// Asked by a walk before each name it looks at, and while it reads a folder's names: true stops
// the walk there (a cancel, or a window that no longer needs it, from another thread). An empty
// function never stops it.
using WalkStopped = std::function<bool()>;

// Takes each entry of a walk as it is found; false stops the walk after that entry.
using WalkVisitor = std::function<bool(WalkEntry&&)>;

// How a walk that handed out its entries one at a time ended.
struct WalkEnd {
    int error = 0;  // errno: the folder itself could not be opened or read (nothing visited then)
    // Stopped before its end (by its visitor or by its `stopped`): the entries visited are the
    // first ones only, and nothing can be told of the rest.
    bool stopped = false;
};

// Walks the folder at `path` (a link given as the path itself is followed, as for a file given),
// handing each entry to `visit` as it is found, and keeps none of them: depth first, each
// folder's names in byte order. Below it no link is followed and no special file opened; a folder
// is walked once only, however often it is met (a bind mount that loops), and a folder whose
// identity is in `excluded` (the write directory) is not walked into. The walk is iterative and
// keeps few descriptors open, however deep the tree; what it holds is the names of the folders
// on its way down (one folder's at a time, per level) and the identities of the folders walked.
WalkEnd visitFolder(const std::string& path, const WalkVisitor& visit,
                    std::span<const FileIdentity> excluded = {}, const WalkStopped& stopped = {});

// Everything below one folder, depth first, each folder's names in byte order.
struct FolderWalk {
    std::vector<WalkEntry> entries;
    int error = 0;  // errno: the folder itself could not be opened or read (no entries then)
    // Stopped by `stopped` before its end: `entries` are the first ones found only.
    bool stopped = false;
};

// The same walk, every entry kept (visitFolder).
FolderWalk walkFolder(const std::string& path, std::span<const FileIdentity> excluded = {},
                      const WalkStopped& stopped = {});

// A descriptor owned, closed when dropped; -1 for none.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    ~OwnedDescriptor() { reset(); }

    int get() const { return fd_; }
    void reset();

private:
    int fd_ = -1;
};

// The folder part of a relative path ("a/b" of "a/b/c"; empty for "c") and its last name.
std::string_view folderOf(std::string_view relative);
std::string_view leafOf(std::string_view relative);

// The folders below a directory, reached by their relative paths one name at a time, links not
// followed, and made where missing when the cursor makes them. The chain of the last folder
// reached stays open (up to a few descriptors), so that reaching it or a near one again costs
// a few calls.
class FolderCursor {
public:
    // `root` stays the caller's, open as long as the cursor is used. `makeMode`: the permissions
    // of the folders made (less the umask); 0 makes none.
    FolderCursor(int root, mode_t makeMode);
    ~FolderCursor();
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // The folder at `relative` (empty: the root), open for reading where it can be: the cursor's
    // descriptor, good until the next call; -1 with errno when it cannot be reached (ELOOP or
    // ENOTDIR where a link or a file stands in the way).
    int reach(std::string_view relative);

private:
    struct Link {
        std::string name;
        int fd = -1;  // -1: closed to save descriptors, opened again when needed
    };
    int open(int parent, const std::string& name);
    int fdAt(std::size_t depth);  // the descriptor of chain_[depth - 1], the root for 0
    void keepFew();

    int root_;
    mode_t makeMode_;
    std::vector<Link> chain_;
};

}  // namespace pelvar
