#include "passphrase_offer.h"

#include <cmath>
#include <cstdio>

#include "password_strength.h"
#include "pel_var.h"

PassphraseOffer::PassphraseOffer(TextField& password, TextField& check)
    : password_(password), check_(check) {}

bool PassphraseOffer::draw() {
    std::optional<Pelvar::Passphrase> drawn = Pelvar().suggestPassphrase();
    if (!drawn) {
        shown.clear();
        return false;
    }
    shown.setText(drawn->text.view());
    bits_ = drawn->bits;
    words_ = drawn->words;
    return true;
}

std::string PassphraseOffer::strengthLine() const {
    if (shown.empty()) return {};
    char bits[32];
    std::snprintf(bits, sizeof bits, "%.1f", bits_);
    // TRANSLATORS: the passphrase's strength in bits, how many words it has, how many words the
    // list it was drawn from holds, and the time to guess it ("about 3 centuries").
    return fill(trn("%1$s bits: %2$s word, each one of %3$s; %4$s to guess on one processor core",
                    "%1$s bits: %2$s words, each one of %3$s; %4$s to guess on one processor core",
                    static_cast<unsigned long>(words_)),
                {bits, std::to_string(words_), std::to_string(Pelvar().passphraseListSize()),
                 strength::timeInWords(std::exp2(bits_) * strength::kSecondsPerGuess)});
}

void PassphraseOffer::use() {
    if (shown.empty()) return;
    password_.setText(shown.text());
    check_.setText(shown.text());
    shown.clear();
}
