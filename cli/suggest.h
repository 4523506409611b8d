#pragma once

#include <cstddef>

namespace cli {

// suggest-password: draws a passphrase of `words` words (pelvar/passphrase.h), writes it and a
// line feed to standard output and its strength to standard error; returns the exit status.
int suggestPassword(std::size_t words);

}  // namespace cli
