#pragma once

#include <cstddef>
#include <variant>

#include <pelvar/secure.h>

// Passphrases suggested to the user: words drawn uniformly and independently from the word list
// (pelvar/wordlist.h) with libcrypto's random source, joined by single spaces. The word counts
// allowed are those whose every draw fits the password's limits (16 to 100 characters): the
// shortest words have 3 letters and the longest 9, so 5 words take at least 19 characters and
// 10 words at most 99.
namespace pelvar {

inline constexpr std::size_t kPassphraseMinWords = 5;
inline constexpr std::size_t kPassphraseMaxWords = 10;
inline constexpr std::size_t kPassphraseDefaultWords = 6;
inline constexpr char kPassphraseSeparator = ' ';

// A suggested passphrase: on the secure heap, as every password. `bits` is its strength against
// someone who knows how it was made (the list and the word count): words × log2(list size).
struct Passphrase {
    LockedUtf8 text;
    std::size_t words = 0;
    double bits = 0;
};

// Why no passphrase was made.
enum class PassphraseFailure {
    wordCountOutOfRange,  // fewer than kPassphraseMinWords or more than kPassphraseMaxWords
    randomSourceFailed,   // libcrypto's random source gave nothing
};

// The strength of a passphrase of `words` words drawn from the list, in bits.
double passphraseBits(std::size_t words) noexcept;

// Draws a passphrase of `words` words. What the draw leaves on the stack is wiped.
std::variant<Passphrase, PassphraseFailure> suggestPassphrase(std::size_t words);

}  // namespace pelvar
