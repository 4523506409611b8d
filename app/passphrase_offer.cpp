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
    return std::string(bits) + " bits: " + std::to_string(words_) + " words, each one of " +
           std::to_string(Pelvar().passphraseListSize()) + "; " +
           strength::timeInWords(std::exp2(bits_) * strength::kSecondsPerGuess) +
           " to guess on one processor core";
}

void PassphraseOffer::use() {
    if (shown.empty()) return;
    password_.setText(shown.text());
    check_.setText(shown.text());
    shown.clear();
}
