#include <pelvar/i18n.h>

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <system_error>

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
    if (!directory.empty()) bindtextdomain(kDomain, directory.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string localeDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path folder = program.parent_path();
    const std::filesystem::path inBundle = folder / "share" / "locale";
    if (std::filesystem::is_directory(inBundle, error)) return inBundle.string();
    return (folder.parent_path() / "share" / "locale").string();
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
    const char* found = dgettext(i18n::kDomain, key.c_str());
    return found == key.c_str() ? text : found;
}

}  // namespace pelvar
