#pragma once

#include <optional>
#include <string>

#include <pelvar/i18n.h>
#include <pelvar/secure.h>
#include <pelvar/text.h>
#include "arguments.h"

namespace cli {

// The English text, marked for the catalogue: readPassword gives it in the user's language.
inline constexpr std::string_view kCheckMismatch =
    pelvar::marked("System requires the check to match the password to encrypt.");

// The most a password source may hold, in bytes: a password of 100 characters takes at most
// 400 bytes of UTF-8 (200 UTF-16 units, each pair of them 4 bytes), and the rest leaves ample
// room for white space around it (line feeds, a byte order mark, indentation).
inline constexpr std::size_t kPasswordSourceLimit = 4096;

// Reads the password from its source (asking on the terminal when there is none, twice when
// `askTwice`) and trims it into `password`. Returns the message when no password could be had.
// The password's bytes and every copy of it are on the secure heap.
std::optional<std::string> readPassword(const PasswordSource& source, bool askTwice,
                                        pelvar::LockedText& password);

// Reads a descriptor until end of file into `text`, decoding strict UTF-8, and no more than
// kPasswordSourceLimit bytes. Returns why that failed ("not valid UTF-8", too long, or the
// system's error text), as soon as it shows.
std::optional<std::string> readUtf8(int fd, pelvar::LockedText& text);

}  // namespace cli
