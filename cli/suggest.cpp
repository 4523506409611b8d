#include "suggest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include <pelvar/i18n.h>
#include <pelvar/messages.h>
#include <pelvar/passphrase.h>
#include <pelvar/secure.h>
#include <pelvar/wordlist.h>
#include "commands.h"
#include "progress.h"

namespace cli {
namespace {

// "77.5 bits: 6 words, each one of 7776", the number of bits in the locale's form.
std::string strengthLine(const pelvar::Passphrase& passphrase) {
    // TRANSLATORS: a passphrase's strength: its bits (77.5), its words (6) and how many words it
    // was drawn from (7776). The form goes by the number of words (5 to 10).
    return pelvar::i18n::fill(
               pelvar::trn("%s bits: %s word, each one of %s", "%s bits: %s words, each one of %s",
                           passphrase.words),
               {pelvar::i18n::decimal(passphrase.bits, 1), std::to_string(passphrase.words),
                std::to_string(pelvar::passphraseWordList().size())}) +
           "\n";
}

}  // namespace

int suggestPassword(std::size_t words) {
    auto drawn = pelvar::suggestPassphrase(words);
    if (auto* failure = std::get_if<pelvar::PassphraseFailure>(&drawn)) {
        standard_error::write("brimsolet-cli: " +
                              std::string(*failure == pelvar::PassphraseFailure::randomSourceFailed
                                              ? pelvar::tr("the random source gave nothing")
                                              : pelvar::tr("no passphrase of that many words")) +
                              "\n");
        return kExitFailed;
    }
    auto& passphrase = std::get<pelvar::Passphrase>(drawn);
    // The line in one write, from the secure heap.
    pelvar::LockedUtf8 line;
    line.reserve(passphrase.text.size() + 1);
    line.append(passphrase.text);
    line.push_back('\n');
    if (!writeAll(STDOUT_FILENO, line.view())) {
        standard_error::write("brimsolet-cli: " +
                              pelvar::i18n::fill(pelvar::tr("cannot write to standard output: %s"),
                                                 {pelvar::messages::systemErrorText(errno)}) +
                              "\n");
        return kExitFailed;
    }
    standard_error::write(strengthLine(passphrase));
    return kExitDone;
}

}  // namespace cli
