#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a listed name stands for, with symbolic links followed.
enum class EntryKind { directory, file, other };

// One entry of a directory listing: its full path, its name (the path's last component) and kind.
struct DirEntry {
    std::string path;
    std::size_t nameStart = 0;  // where the name begins inside path
    EntryKind kind = EntryKind::other;

    std::string_view name() const { return std::string_view(path).substr(nameStart); }
};

// Lists the immediate entries of a directory ("." and ".." left out). Symbolic links are
// followed: a link to a directory is a directory, to a file a file, a dangling one other; devices,
// pipes and sockets are other. Only links and entries of unknown type cost a stat. Each path is
// the directory path, one "/" unless it already ends in one, then the name.
// nullopt when the directory cannot be opened or read.
std::optional<std::vector<DirEntry>> listDirectory(const std::string& directory);

// Whether a comes before b, comparing the names as UTF-16 code units (what the screen calls
// character codes): case-sensitive, no natural numbers. Names are UTF-8 bytes; byte order agrees
// with code-unit order except between characters beyond U+FFFF and those from U+E000 to U+FFFF.
bool nameLess(std::string_view a, std::string_view b);

// Sorts entries by name with nameLess; directories and files mixed.
void sortByName(std::vector<DirEntry>& entries);

// Drops the entries whose name begins with "."; the others keep their order.
void dropHidden(std::vector<DirEntry>& entries);

// The listing as the browser shows it: listed, hidden entries dropped unless asked for, sorted.
std::optional<std::vector<DirEntry>> loadListing(const std::string& directory, bool showHidden);

// The last component of a path: what follows its last "/" (the whole path when it has none).
std::string_view lastComponent(std::string_view path);

// The parent of a path: trailing "/" removed, then the last component with the separators before
// it. A path with one component below the root has the root "/" as parent, and so has "/".
// A relative path with a single component has the empty text as parent.
std::string parentDirectory(std::string_view path);
