#pragma once

#include <pelvar/i18n.h>

#include <string_view>

// The window's texts in the user's language (pelvar/i18n.h). A text kept as a std::string_view
// constant is a literal marked with pelvar::marked where it is defined (so its data ends in a NUL)
// and translated with this tr where it is shown.
using pelvar::marked;
using pelvar::tr;
using pelvar::trc;
using pelvar::trn;
using pelvar::i18n::fill;

inline const char* tr(std::string_view markedLiteral) {
    return pelvar::tr(markedLiteral.data());
}
