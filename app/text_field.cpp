#include "text_field.h"

#include "pelvar/secure.h"

TextField::~TextField() {
    pelvar::wipe(text_);
}

void TextField::setText(std::string_view text) {
    if (text == text_) return;
    std::string next(text);
    pelvar::wipe(text_);
    text_ = std::move(next);
    changes.notify();
}

pelvar::Text TextField::trimmed() const {
    pelvar::Text all = toText(text_);
    pelvar::Text result(pelvar::trim(all));
    pelvar::wipe(all);
    return result;
}

pelvar::Text toText(std::string_view utf8) {
    auto decoded = pelvar::decodeUtf8(utf8);
    return decoded ? std::move(*decoded) : pelvar::Text();
}

std::string toUtf8(pelvar::TextView text) {
    return pelvar::encodeUtf8(text);
}

std::string trimUtf8(std::string_view utf8) {
    pelvar::Text all = toText(utf8);
    std::string result = toUtf8(pelvar::trim(all));
    pelvar::wipe(all);
    return result;
}

void wipeCopy(std::string& copy) noexcept {
    pelvar::wipe(copy);
}
