#include "gtk/file_names.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace file_names {

namespace {

// Owns a string that GLib allocated.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using OwnedString = std::unique_ptr<char, GFreeDeleter>;

// Owns a string list that GLib allocated.
struct GStrvDeleter {
    void operator()(char** p) const { g_strfreev(p); }
};

// Owns a string that the C library allocated.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

bool isSchemeCharacter(char c) {
    return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
}

// Whether the text begins with a URI scheme and its ":" (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".").
bool hasScheme(std::string_view text) {
    if (text.empty() || !g_ascii_isalpha(text[0])) return false;
    std::size_t i = 1;
    while (i < text.size() && isSchemeCharacter(text[i])) ++i;
    return i < text.size() && text[i] == ':';
}

bool isThisMachine(const char* host) {
    return host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0 ||
           g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// The steps of a path, in their order, without the empty ones and ".".
std::vector<std::string_view> pathSteps(std::string_view path) {
    std::vector<std::string_view> steps;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!step.empty() && step != ".") steps.push_back(step);
    }
    return steps;
}

// A clean path (`last` its last step) that goes up somewhere: ".." goes up from wherever the
// folder before it really is, so the folder part is resolved on disk. When it cannot be, the file
// cannot be reached either; the clean form says so.
std::string withParentStepsResolved(const std::string& clean, std::string_view last,
                                    bool namesFolder) {
    const bool lastIsParentStep = last == "..";
    const std::string folder = lastIsParentStep ? clean : clean.substr(0, clean.rfind('/'));
    std::unique_ptr<char, FreeDeleter> real(
        realpath(folder.empty() ? "/" : folder.c_str(), nullptr));
    if (!real) return namesFolder ? clean + "/" : clean;
    std::string resolved(real.get());
    if (lastIsParentStep) return resolved == "/" ? resolved : resolved + "/";
    if (resolved != "/") resolved += "/";
    resolved.append(last);
    return namesFolder ? resolved + "/" : resolved;
}

}  // namespace

std::string displayName(std::string_view bytes) {
    const std::string name(bytes);
    OwnedString shown(g_filename_display_name(name.c_str()));
    return shown ? std::string(shown.get()) : std::string();
}

std::string displayText(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::string(text);
    }
    OwnedString valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return std::string(valid.get());
}

std::vector<std::string> parseUriList(std::string_view payload) {
    const std::string text(payload.substr(0, payload.find('\0')));
    std::unique_ptr<char*, GStrvDeleter> uris(g_uri_list_extract_uris(text.c_str()));
    std::vector<std::string> all;
    for (char** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) all.emplace_back(*uri);
    return all;
}

std::optional<std::string> localPathOfUri(std::string_view uri) {
    // A NUL would end the URI early and name another file.
    if (uri.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text(uri);
    char* host = nullptr;
    OwnedString path(g_filename_from_uri(text.c_str(), &host, nullptr));
    OwnedString hostOwner(host);
    if (!path || !isThisMachine(host)) return std::nullopt;
    return absolutePath(path.get(), "/");
}

Argument readArgument(const std::string& argument, const std::string& workingDirectory) {
    if (hasScheme(argument)) return {localPathOfUri(argument), true};
    return {absolutePath(argument, workingDirectory), false};
}

std::string absolutePath(const std::string& path, const std::string& workingDirectory) {
    const std::string joined =
        (!path.empty() && path.front() == '/') ? path : workingDirectory + "/" + path;
    // A path that ends in "/", "." or ".." names a folder: the clean form keeps a "/" at its end,
    // so that it still names nothing else.
    const std::string_view lastPart = std::string_view(joined).substr(joined.rfind('/') + 1);
    const bool namesFolder = lastPart.empty() || lastPart == "." || lastPart == "..";
    const std::vector<std::string_view> steps = pathSteps(joined);
    std::string clean;
    for (const auto& step : steps) clean.append("/").append(step);
    if (clean.empty()) return "/";
    if (std::find(steps.begin(), steps.end(), "..") == steps.end()) {
        return namesFolder ? clean + "/" : clean;
    }
    return withParentStepsResolved(clean, steps.back(), namesFolder);
}

std::string DesktopFileNames::displayName(std::string_view bytes) const {
    return file_names::displayName(bytes);
}

std::string DesktopFileNames::displayText(std::string_view text) const {
    return file_names::displayText(text);
}

std::optional<std::string> DesktopFileNames::localPathOfUri(std::string_view uri) const {
    return file_names::localPathOfUri(uri);
}

std::optional<std::string> DesktopFileNames::pathOfArgument(
    const std::string& argument, const std::string& workingDirectory) const {
    return readArgument(argument, workingDirectory).path;
}

}  // namespace file_names
