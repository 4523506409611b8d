#pragma once

#include <span>
#include <string_view>

// The word list of suggested passphrases: the EFF's large list of 7,776 words
// (core/wordlist/README.md), in its order, made into a table by the build.
namespace pelvar {

std::span<const std::string_view> passphraseWordList() noexcept;

}  // namespace pelvar
