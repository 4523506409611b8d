#include "suggest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include <pelvar/passphrase.h>
#include <pelvar/secure.h>
#include <pelvar/wordlist.h>
#include "commands.h"
#include "progress.h"

namespace cli {
namespace {

// "77.5 bits: 6 words, each one of 7776".
std::string strengthLine(const pelvar::Passphrase& passphrase) {
    char bits[32];
    std::snprintf(bits, sizeof bits, "%.1f", passphrase.bits);
    return std::string(bits) + " bits: " + std::to_string(passphrase.words) +
           " words, each one of " + std::to_string(pelvar::passphraseWordList().size()) + "\n";
}

}  // namespace

int suggestPassword(std::size_t words) {
    auto drawn = pelvar::suggestPassphrase(words);
    if (auto* failure = std::get_if<pelvar::PassphraseFailure>(&drawn)) {
        standard_error::write(*failure == pelvar::PassphraseFailure::randomSourceFailed
                                  ? "brimsolet-cli: the random source gave nothing\n"
                                  : "brimsolet-cli: no passphrase of that many words\n");
        return kExitFailed;
    }
    auto& passphrase = std::get<pelvar::Passphrase>(drawn);
    // The line in one write, from the secure heap.
    pelvar::LockedUtf8 line;
    line.reserve(passphrase.text.size() + 1);
    line.append(passphrase.text);
    line.push_back('\n');
    if (!writeAll(STDOUT_FILENO, line.view())) {
        standard_error::write("brimsolet-cli: cannot write to standard output: " +
                              std::string(std::strerror(errno)) + "\n");
        return kExitFailed;
    }
    standard_error::write(strengthLine(passphrase));
    return kExitDone;
}

}  // namespace cli
