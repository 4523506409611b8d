#pragma once

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// File names as real users' disks hold them: many scripts, marks, bytes that are no UTF-8 at all,
// control characters, a leading dash and a name of the longest length Linux allows (255 bytes).
// Each comes with the text the screen shows for it (GLib's display name) and the form its lists
// draw and screen readers hear (the report's: control characters escaped too).
namespace odd_names {

struct Name {
    const char* what;         // for test messages
    std::string bytes;        // the name on disk
    std::string shown;        // what the screen shows (GLib's display name)
    std::string listed = {};  // the display name with its control characters escaped
};

// Invalid UTF-8 is shown with U+FFFD in place of each byte that is no text.
inline const std::string replacement = "\xEF\xBF\xBD";

inline const std::vector<Name>& all() {
    static const std::vector<Name> names = [] {
        std::string longest;
        for (int i = 0; i < 125; ++i) longest += "\xC3\xBC";  // ü, two bytes each
        longest += "x.txt";                                   // 255 bytes in all
        std::vector<Name> list = {
            {"accented Latin", "résumé.txt", ""},
            {"Cyrillic", "Отчёт.pdf", ""},
            {"CJK", "写真.jpg", ""},
            {"emoji", "\xF0\x9F\x98\x80 party.txt", ""},
            {"Arabic", "تقرير.txt", ""},
            {"Hebrew", "דוח.txt", ""},
            {"combining marks", "e\xCC\x81te\xCC\x81.txt", ""},
            {"invalid byte", "bad\xFF.bin", "bad" + replacement + ".bin"},
            {"lone continuation byte",
             "lone\x80"
             "cont.txt",
             "lone" + replacement + "cont.txt"},
            {"overlong slash", "over\xC0\xAFslash.txt",
             "over" + replacement + replacement + "slash.txt"},
            {"newline inside", "new\nline.txt", "", "new\\nline.txt"},
            {"tab inside", "tab\there.txt", "", "tab\\there.txt"},
            {"leading dash", "-leading-dash.txt", ""},
            {"URI characters", "100% sure #1?.txt", ""},
            {"255 bytes", longest, ""},
        };
        for (auto& name : list) {
            if (name.shown.empty()) name.shown = name.bytes;
            if (name.listed.empty()) name.listed = name.shown;
        }
        return list;
    }();
    return names;
}

// A file:// URI for an absolute path, every byte but the unreserved ones and "/" escaped (as
// file managers send them).
inline std::string uriOf(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-._~/", c) != nullptr) {
            uri += c;
        } else {
            uri.append({'%', hex[byte >> 4], hex[byte & 0xF]});
        }
    }
    return uri;
}

}  // namespace odd_names
