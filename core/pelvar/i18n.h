#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The program's texts in the user's language, through gettext under one domain for both
// programs. The English texts in the code are the source strings; a locale without a catalogue,
// and LC_ALL=C, give them unchanged. Every translated text comes back as UTF-8, whatever the
// locale's own character set.
//
// The keywords (po/CMakeLists.txt hands them to xgettext):
//   tr("text")                      the text in the user's language
//   trn("one file", "%s files", n)  the form for a count (languages have up to six)
//   trc("context", "text")          a text whose English is shared by different meanings
//   marked("text")                  marks a text for the catalogue where it is stored; tr() it
//                                   where it is shown
// A comment starting "TRANSLATORS:" just above a text goes to the translators with it.
namespace pelvar::i18n {

inline constexpr const char* kDomain = "brimsolet";

// Binds the domain to the catalogues found beside the running program (see localeDirectory)
// with UTF-8 output, and takes the locale's messages, character type and collation from the
// environment. LC_NUMERIC stays C in the process, so that parsing and the report's bytes stay
// exact; a number shown in the locale's form asks for it. Called once at start, before any
// thread.
void setUp();

// The same, with the catalogues in `directory` (tests, run from the build tree).
void setUp(const std::string& directory);

// Where the catalogues are: share/locale beside the program (the bundle), or ../share/locale
// (an installed prefix). Empty when the program's own path cannot be read.
std::string localeDirectory();

// A translated pattern with its values put in: "%s" takes the next value, "%1$s", "%2$s"... the
// value of that number (so that a translation can put them in its own order), "%%" a percent
// sign. The values are put in as they are and never read as patterns: a name holding "%s" stays
// "%s". A directive without a value, or one not of these forms, is kept as it stands.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// A number with `decimals` digits after the point, in the form of the user's locale
// (LC_NUMERIC from the environment: "2.5" in English and C, "2,5" in German), without grouping
// of thousands.
std::string decimal(double value, int decimals);

}  // namespace pelvar::i18n

namespace pelvar {

const char* tr(const char* text);
const char* trn(const char* one, const char* many, unsigned long count);
const char* trc(const char* context, const char* text);
constexpr const char* marked(const char* text) {
    return text;
}

}  // namespace pelvar
