#include <pelvar/passphrase.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include <pelvar/constants.h>
#include <pelvar/crypto.h>
#include <pelvar/wordlist.h>

namespace pelvar {

double passphraseBits(std::size_t words) noexcept {
    return static_cast<double>(words) * std::log2(static_cast<double>(passphraseWordList().size()));
}

std::variant<Passphrase, PassphraseFailure> suggestPassphrase(std::size_t words) {
    if (words < kPassphraseMinWords || words > kPassphraseMaxWords) {
        return PassphraseFailure::wordCountOutOfRange;
    }
    // The draws (the words' places in the list) are as secret as the words.
    const WipeStackOnExit wipe;
    const std::span<const std::string_view> list = passphraseWordList();
    Passphrase passphrase;
    // Room for the longest passphrase, so that appending never moves (and so copies) the words.
    passphrase.text.reserve(kMaxPasswordLength);
    for (std::size_t i = 0; i < words; ++i) {
        const std::optional<std::uint32_t> draw =
            randomBelow(static_cast<std::uint32_t>(list.size()));
        if (!draw) return PassphraseFailure::randomSourceFailed;
        if (i > 0) passphrase.text.push_back(kPassphraseSeparator);
        passphrase.text.append(list[*draw]);
    }
    passphrase.words = words;
    passphrase.bits = passphraseBits(words);
    return passphrase;
}

}  // namespace pelvar
