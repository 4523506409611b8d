#include "text_field.h"

#include <cstring>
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
    // The same answer as trimmedText(), at the speed of a scan: runs of ASCII eight bytes at a
    // time, the runs between them (a character never spans an ASCII byte) by the strict decoder.
    const std::string_view utf8 = text();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t size = utf8.size();
    bool kept = false;
    const auto keeps = [](std::uint32_t c) {
        // Every trimmed character lies in the Basic Multilingual Plane.
        return c > 0xFFFF || !pelvar::isTrimmable(static_cast<char16_t>(c));
    };
    for (std::size_t i = 0; i < size;) {
        if (bytes[i] < 0x80 && !kept) {
            kept = keeps(bytes[i++]);
            continue;
        }
        if (bytes[i] < 0x80) {
            constexpr std::uint64_t highBits = 0x8080808080808080u;
            std::uint64_t word = 0;
            while (i + sizeof word <= size &&
                   (std::memcpy(&word, bytes + i, sizeof word), (word & highBits) == 0))
                i += sizeof word;
            while (i < size && bytes[i] < 0x80) ++i;
            continue;
        }
        std::size_t end = i;
        while (end < size && bytes[end] >= 0x80) ++end;
        if (!pelvar::forEachUtf8Character(std::span(bytes + i, end - i),
                                          [&](const pelvar::Utf8Character& character) {
                                              kept = kept || keeps(character.codePoint);
                                          }))
            return false;
        i = end;
    }
    return kept;
}

pelvar::LockedText TextField::trimmedPassword() const {
    return trimmedOf<pelvar::LockedText>(text());
}

pelvar::WipedUtf8 TextField::trimmedUtf8() const {
    pelvar::WipedUtf8 utf8;
    pelvar::appendUtf8(trimmedText(), utf8);
    return utf8;
}
