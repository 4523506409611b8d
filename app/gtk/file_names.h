#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit.h"

// File names and paths as the file screen shows them and as other programs hand them over, with
// GLib's file-name and URI helpers. A name is any bytes but "/" and NUL: the screen keeps those
// bytes as they are and hands them on unchanged; only what it shows is made readable text, the
// way the desktop shows names (GLib's display names).
namespace file_names {

// The text shown for a file name or path: the name itself when it is valid UTF-8, otherwise what
// GLib's display names make of it (bytes that are no text become U+FFFD).
std::string displayName(std::string_view bytes);

// Valid UTF-8 for a text that carries names inside it (a batch report): every invalid sequence
// becomes U+FFFD, everything else stays.
std::string displayText(std::string_view text);

// The URIs of a text/uri-list payload, in order, with comment lines, blank lines and the
// surrounding white space of each line left out. The bytes of each URI are kept as sent; the
// payload ends at its first NUL, if any.
std::vector<std::string> parseUriList(std::string_view payload);

// The local path that a file:// URI names (escapes decoded into bytes), or none when the URI is
// not a file:// URI of this machine or is malformed.
std::optional<std::string> localPathOfUri(std::string_view uri);

// What a program argument names, the way desktop programs read "program FILE...": an argument
// that starts with a URI scheme ("file:", "sftp:", ...) is a URI, anything else a path, relative
// ones taken from `workingDirectory`.
struct Argument {
    // The local path; none for a URI that names no local file.
    std::optional<std::string> path;
    // Whether the argument was a URI.
    bool uri = false;
};
Argument readArgument(const std::string& argument, const std::string& workingDirectory);

// The screens' file names on the functions above.
class DesktopFileNames : public toolkit::FileNames {
public:
    std::string displayName(std::string_view bytes) const override;
    std::string displayText(std::string_view text) const override;
    std::optional<std::string> localPathOfUri(std::string_view uri) const override;
    std::optional<std::string> pathOfArgument(const std::string& argument,
                                              const std::string& workingDirectory) const override;
};

// An absolute path for `path` that names the same file: relative paths are joined to
// `workingDirectory`; "//" and "." are dropped; when ".." occurs, the folder part is resolved on
// disk (symbolic links followed, as the kernel would) and the last component kept as it is.
std::string absolutePath(const std::string& path, const std::string& workingDirectory);

}  // namespace file_names
