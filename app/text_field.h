#pragma once

#include <string>
#include <string_view>

#include "notifier.h"
#include "pelvar/text.h"

// A text-entry field's model: its text (UTF-8) and its listeners, which hear every change of the
// text and every move of the cursor or selection, whether the user or the program made it.
// Setting the text it already holds notifies nobody. The text is wiped when replaced or dropped.
class TextField {
public:
    TextField() = default;
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;
    ~TextField();

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    // Replaces the text; notifies when it differs from the present one.
    void setText(std::string_view text);
    void clear() { setText({}); }
    // Reports a move of the cursor or the selection.
    void cursorMoved() { changes.notify(); }

    // The text as UTF-16, trimmed.
    pelvar::Text trimmed() const;

    Notifier changes;

private:
    std::string text_;
};

// UTF-8 <-> the program's text (UTF-16). Invalid UTF-8 becomes the empty text.
pelvar::Text toText(std::string_view utf8);
std::string toUtf8(pelvar::TextView text);
// Trims UTF-8 text with the program's one trimming.
std::string trimUtf8(std::string_view utf8);
// Overwrites a copy of a field's text with zeros and empties it.
void wipeCopy(std::string& copy) noexcept;
