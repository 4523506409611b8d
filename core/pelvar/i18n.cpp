/*
 * Connects the program to gettext and formats translated text for display. setUp takes the locale
 * from the environment and binds the catalogue directory; tr, trn and trc then look texts up in
 * that one domain, so it has to run before them. fill puts values into a pattern already
 * translated, and decimal borrows the user's separator for a single number.
 */
#include <pelvar/i18n.h>

#include <langinfo.h>
#include <libintl.h>
#include <unistd.h>

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pelvar::i18n {

void setUp() {
    setUp(localeDirectory());
}

void setUp(const std::string& directory) {
    // Messages in the user's language, and the character type and collation that go with it;
    // numbers, money and times stay C (see the header).
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_COLLATE, "");
    // An empty directory leaves gettext's own default in place.
    if (!directory.empty()) bindtextdomain(kDomain, directory.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string localeDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path inBundle = folder / "share" / "locale";
    // For /opt/x/bin/prog this tries /opt/x/bin/share/locale, then settles for /opt/x/share/locale
    // without testing that it exists.
    if (std::filesystem::is_directory(inBundle, error)) return inBundle.string();
    return (folder.parent_path() / "share" / "locale").string();
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    const std::vector<std::string_view> given(values);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        const char c = pattern[i + 1];
        if (c == '%') {
            out += '%';
            ++i;
        } else if (c == 's' && next < given.size()) {
            out += given[next++];
            ++i;
        } else if (c >= '1' && c <= '9' && i + 3 < pattern.size() && pattern[i + 2] == '$' &&
                   pattern[i + 3] == 's' && static_cast<std::size_t>(c - '1') < given.size()) {
            // A numbered directive leaves `next` alone: "%2$s of %1$s" with "a" and "b" gives "b
            // of a".
            out += given[static_cast<std::size_t>(c - '1')];
            i += 3;
        } else {
            // Just the percent sign is written; the character after it goes through the loop as
            // ordinary text, so "%d" comes out whole.
            out += '%';
        }
    }
    return out;
}

std::string decimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string out(text);
    // The locale's decimal separator, read without changing the process's own numbers.
    const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (numeric == static_cast<locale_t>(nullptr)) return out;
    // Copied because the pointer belongs to the locale object freed next.
    const std::string separator = nl_langinfo_l(RADIXCHAR, numeric);
    freelocale(numeric);
    const std::size_t point = out.find('.');
    if (point != std::string::npos && !separator.empty()) out.replace(point, 1, separator);
    return out;
}

}  // namespace pelvar::i18n

namespace pelvar {

const char* tr(const char* text) {
    return dgettext(i18n::kDomain, text);
}

const char* trn(const char* one, const char* many, unsigned long count) {
    return dngettext(i18n::kDomain, one, many, count);
}

const char* trc(const char* context, const char* text) {
    // gettext's own form of a text with a context: the context, EOT, the text.
    std::string key = std::string(context) + '\004' + text;
    // Without a translation dgettext returns the very pointer it was given, so comparing pointers
    // detects that; returning `found` then would show the context and point into the destroyed
    // `key`.
    const char* found = dgettext(i18n::kDomain, key.c_str());
    return found == key.c_str() ? text : found;
}

}  // namespace pelvar
