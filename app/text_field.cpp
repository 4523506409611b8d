#include "text_field.h"

#include <utility>

namespace {

// The trimmed UTF-16 of UTF-8 text, in a wiped text of the kind asked for.
template <class Out>
Out trimmedOf(std::string_view utf8) {
    Out all;
    if (!pelvar::appendDecodedUtf8(utf8, all)) return Out();
    return Out(pelvar::trim(all));
}

}  // namespace

TextField::TextField(Holds holds) {
    if (holds == Holds::password) text_.emplace<pelvar::LockedUtf8>();
}

std::string_view TextField::text() const {
    return std::visit([](const auto& text) { return std::string_view(text); }, text_);
}

void TextField::setText(std::string_view utf8) {
    if (utf8 == text()) return;
    std::visit(
        [&](auto& present) {
            // A copy first: `utf8` may be a view into the present text, which the assignment
            // wipes.
            std::remove_cvref_t<decltype(present)> next(utf8);
            present = std::move(next);
        },
        text_);
    ++revision_;
    changes.notify();
}

void TextField::takeText(pelvar::WipedUtf8&& utf8) {
    if (holdsPassword()) return setText(utf8.view());
    auto& present = std::get<pelvar::WipedUtf8>(text_);
    if (present == utf8.view()) return;
    present = std::move(utf8);
    ++revision_;
    changes.notify();
}

void TextField::setText(pelvar::TextView text) {
    bool changed = false;
    std::visit(
        [&](auto& present) {
            std::remove_cvref_t<decltype(present)> next;
            pelvar::appendUtf8(text, next);
            if (next == present) return;
            present = std::move(next);
            changed = true;
            ++revision_;
        },
        text_);
    if (changed) changes.notify();
}

pelvar::WipedText TextField::trimmedText() const {
    return trimmedOf<pelvar::WipedText>(text());
}

pelvar::WipedText TextField::trimmedTextOf(std::string_view utf8) {
    return trimmedOf<pelvar::WipedText>(utf8);
}

bool TextField::hasTrimmedText() const {
    const std::string_view utf8 = text();
    bool kept = false;
    const bool valid = pelvar::forEachUtf8Character(
        std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()),
        [&](const pelvar::Utf8Character& character) {
            // Every trimmed character lies in the Basic Multilingual Plane.
            kept = kept || character.codePoint > 0xFFFF ||
                   !pelvar::isTrimmable(static_cast<char16_t>(character.codePoint));
        });
    return valid && kept;
}

pelvar::LockedText TextField::trimmedPassword() const {
    return trimmedOf<pelvar::LockedText>(text());
}

pelvar::WipedUtf8 TextField::trimmedUtf8() const {
    pelvar::WipedUtf8 utf8;
    pelvar::appendUtf8(trimmedText(), utf8);
    return utf8;
}
