#include "directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Owns an open directory stream.
class DirHandle {
public:
    explicit DirHandle(const std::string& path) : dir_(opendir(path.c_str())) {}
    ~DirHandle() {
        if (dir_ != nullptr) closedir(dir_);
    }
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

EntryKind kindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISREG(mode)) return EntryKind::file;
    return EntryKind::other;
}

// Kind of an entry, following links; only links and unknown types are looked up.
EntryKind classify(int dirFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR:
            return EntryKind::directory;
        case DT_REG:
            return EntryKind::file;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st {};
            if (fstatat(dirFd, entry.d_name, &st, 0) != 0) return EntryKind::other;
            return kindOfMode(st.st_mode);
        }
        default:
            return EntryKind::other;
    }
}

// Lead bytes of the UTF-8 forms that order differently as UTF-16: four-byte forms (beyond
// U+FFFF, surrogate pairs in UTF-16) and three-byte forms of U+E000 to U+FFFF.
bool isSupplementaryLead(unsigned char b) {
    return b >= 0xF0 && b <= 0xF4;
}
bool isHighBmpLead(unsigned char b) {
    return b == 0xEE || b == 0xEF;
}

}  // namespace

std::optional<std::vector<DirEntry>> listDirectory(const std::string& directory) {
    DirHandle dir(directory);
    if (dir.get() == nullptr) return std::nullopt;
    const int fd = dirfd(dir.get());
    const std::string prefix =
        (!directory.empty() && directory.back() == '/') ? directory : directory + "/";

    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return std::nullopt;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        DirEntry& out = entries.emplace_back();
        out.path.reserve(prefix.size() + std::strlen(name));
        out.path.append(prefix).append(name);
        out.nameStart = prefix.size();
        out.kind = classify(fd, *entry);
    }
    return entries;
}

bool nameLess(std::string_view a, std::string_view b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (mismatch.second == b.end()) return false;  // b is a prefix of a, or equal
    if (mismatch.first == a.end()) return true;    // a is a proper prefix of b
    const auto x = static_cast<unsigned char>(*mismatch.first);
    const auto y = static_cast<unsigned char>(*mismatch.second);
    // A surrogate pair (beyond U+FFFF) sorts before U+E000..U+FFFF in UTF-16.
    if (isSupplementaryLead(x) && isHighBmpLead(y)) return true;
    if (isHighBmpLead(x) && isSupplementaryLead(y)) return false;
    return x < y;
}

void sortByName(std::vector<DirEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return nameLess(a.name(), b.name()); });
}

void dropHidden(std::vector<DirEntry>& entries) {
    std::erase_if(entries, [](const DirEntry& e) { return e.name().starts_with('.'); });
}

std::optional<std::vector<DirEntry>> loadListing(const std::string& directory, bool showHidden) {
    auto entries = listDirectory(directory);
    if (!entries) return std::nullopt;
    // Dropping first sorts fewer names; the outcome is the same as sorting first.
    if (!showHidden) dropHidden(*entries);
    sortByName(*entries);
    return entries;
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parentDirectory(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    path = path.substr(0, slash);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path.empty() ? "/" : std::string(path);
}
