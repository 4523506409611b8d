#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// File names as they are shown, never obeyed: a name is file-system bytes and may hold anything
// but "/" and NUL, among it line feeds and the escape sequences that drive a terminal. Shown
// names keep every printable character and escape the rest, one byte at a time, so that one name
// stays on one line and nothing in it reaches a terminal as a command:
//
//   \n \t \r        line feed, tab, carriage return
//   \\              a backslash itself (so that the form can be read back without doubt)
//   \xHH            every other byte of a control character (C0, DEL, C1 such as U+009B, which
//                   is "\xc2\x9b"; the line and paragraph separators U+2028 and U+2029; the
//                   bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E and U+2066
//                   to U+2069, which would show a name's characters in another order: U+202E is
//                   "\xe2\x80\xae") and every byte that is not part of well-formed UTF-8
namespace pelvar {

enum class IllFormedBytes {
    escape,  // as \xHH (for a terminal and for scripts)
    keep,    // as they are, for a caller that shows them its own way (the window)
};

// `bytes` in the shown form above.
std::string shownName(std::string_view bytes, IllFormedBytes illFormed = IllFormedBytes::escape);

// The longest start of a shown name that is at most `limit` bytes long and ends between two
// characters: never inside a UTF-8 sequence or an escape.
std::size_t shownNameCut(std::string_view shown, std::size_t limit);

}  // namespace pelvar
