#pragma once

#include <optional>
#include <string>

#include "arguments.h"
#include "pelvar/secure.h"
#include "pelvar/text.h"

namespace cli {

inline constexpr std::string_view kCheckMismatch =
    "System requires the check to match the password to encrypt.";

// Reads the password from its source (asking on the terminal when there is none, twice when
// `askTwice`) and trims it into `password`. Returns the message when no password could be had.
// The password's bytes and every copy of it are on the secure heap.
std::optional<std::string> readPassword(const PasswordSource& source, bool askTwice,
                                        pelvar::LockedText& password);

// Reads a descriptor until end of file into `text`, decoding strict UTF-8. Returns why that
// failed ("not valid UTF-8" or the system's error text).
std::optional<std::string> readUtf8(int fd, pelvar::LockedText& text);

}  // namespace cli
