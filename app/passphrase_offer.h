#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text_field.h"
#include "translated.h"

// "Suggest a passphrase" beside the password fields: a passphrase drawn for the user to see large
// enough to copy by hand, with its strength, drawn again on request, and put into both password
// fields by "Use it". The passphrase shown lives in a password field's model (on the secure
// heap), emptied when it is used or dropped.
class PassphraseOffer {
public:
    static constexpr std::string_view buttonLabel = marked("Suggest a passphrase");
    static constexpr std::string_view title = marked("Suggested passphrase");
    static constexpr std::string_view useLabel = marked("Use it");
    static constexpr std::string_view againLabel = marked("Another");
    static constexpr std::string_view cancelLabel = marked("Cancel");
    static constexpr std::string_view advice = marked(
        "Random words are easy to type and to remember, and hard to guess. Write it down or "
        "learn it before you use it: nobody can recover a lost password.");
    static constexpr std::string_view failedText =
        marked("No passphrase could be drawn: the system's random source gave nothing.");

    PassphraseOffer(TextField& password, TextField& check);
    PassphraseOffer(const PassphraseOffer&) = delete;
    PassphraseOffer& operator=(const PassphraseOffer&) = delete;

    // The passphrase on offer; empty before the first draw, after a failed one, and once used or
    // dropped.
    TextField shown{TextField::Holds::password};
    // Draws a new passphrase into `shown`; false (and `shown` empty) when none could be drawn.
    bool draw();
    // "77.5 bits: 6 words, each one of 7776; more than a billion years to guess on one processor
    // core"; empty while nothing is on offer.
    std::string strengthLine() const;
    // Both password fields get the passphrase on offer, which is then dropped.
    void use();
    // Empties `shown`.
    void drop() { shown.clear(); }

private:
    TextField& password_;
    TextField& check_;
    double bits_ = 0;
    std::size_t words_ = 0;
};
