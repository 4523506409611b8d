#pragma once

#include <string>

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

}  // namespace pelvar::i18n

namespace pelvar {

const char* tr(const char* text);
const char* trn(const char* one, const char* many, unsigned long count);
const char* trc(const char* context, const char* text);
constexpr const char* marked(const char* text) {
    return text;
}

}  // namespace pelvar
