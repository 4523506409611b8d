#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include <pelvar/secure.h>
#include <pelvar/text.h>
#include "notifier.h"

// A text-entry field's model: its text (UTF-8) and its listeners, which hear every change of the
// text and every move of the cursor or selection, whether the user or the program made it.
// Setting the text it already holds notifies nobody. The text is kept in storage that is wiped
// when it is replaced or dropped: on the secure heap for a field that holds a password, on the
// standard heap for one that holds a text (which can be of any size).
class TextField {
public:
    enum class Holds { text, password };

    explicit TextField(Holds holds = Holds::text);
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    bool holdsPassword() const { return std::holds_alternative<pelvar::LockedUtf8>(text_); }
    std::string_view text() const;
    bool empty() const { return text().empty(); }
    // Replaces the text; notifies when it differs from the present one.
    void setText(std::string_view utf8);
    // The same, taking over the storage of `utf8` (valid UTF-8) without a copy where the field
    // holds a text (a password field copies it into its own storage).
    void takeText(pelvar::WipedUtf8&& utf8);
    // The same from a text (UTF-16), encoded straight into the field's storage.
    void setText(pelvar::TextView text);
    void clear() { setText(std::string_view()); }
    // Reports a move of the cursor or the selection.
    void cursorMoved() { changes.notify(); }

    // The text as UTF-16, trimmed (invalid UTF-8 gives the empty text): of a text field, of a
    // password field (on the secure heap), and the trimmed text as UTF-8.
    pelvar::WipedText trimmedText() const;
    pelvar::LockedText trimmedPassword() const;
    pelvar::WipedUtf8 trimmedUtf8() const;
    // The trimmed UTF-16 of any UTF-8 text, as trimmedText() makes it of the field's.
    static pelvar::WipedText trimmedTextOf(std::string_view utf8);
    // Whether trimmedText() is not empty (valid UTF-8 with a character that is not trimmed),
    // without making it.
    bool hasTrimmedText() const;
    // Counts the changes of the text: equal counts, the same text.
    std::uint64_t revision() const { return revision_; }

    Notifier changes;

private:
    std::variant<pelvar::WipedUtf8, pelvar::LockedUtf8> text_;
    std::uint64_t revision_ = 0;
};
