#pragma once

#include <string>
#include <string_view>

#include "notifier.h"
#include "text_field.h"

// How long a password would take to guess, as the password panel shows it under the password
// field: zxcvbn's estimate of the guesses an attacker needs, times this format's measured cost of
// one guess on one processor core, in words. Advice only: the password's one rule stays its
// length (16 to 100 characters), and no verdict refuses anything.
namespace strength {

// The cost of one guess: one key derivation as the format makes it for a password and a mod
// (SHA-256 over 4,000,000 bytes of the padded password, pelvar/key_derivation.h); checking a
// derived key against a text's first blocks costs next to nothing beside it. Measured with
// `build/bench/core/bench_core --benchmark_filter=DeriveWithPenalty` (Release build, one thread)
// on the project's 2-core machine (Intel Xeon, SHA instructions): 2.5 ms, the same as the
// figure in bench/README.md. Many cores, or hardware built for SHA-256, divide the time.
inline constexpr double kSecondsPerGuess = 0.0025;

// The verdicts, weakest first; `none` for an empty password.
enum class Level { none, veryWeak, weak, fair, strong, veryStrong };

struct Estimate {
    Level level = Level::none;
    double bits = 0;      // log2 of the guesses zxcvbn estimates
    double seconds = 0;   // to make that many guesses on one core
    std::string verdict;  // "Weak: about 3 days to guess on one processor core"; empty for none
    bool operator==(const Estimate&) const = default;
};

// The verdict of a password of `bits` (log2 of the guesses): below 40 bits very weak, then a
// step up at each 15 bits more (55, 70, 85).
Level levelOf(double bits);
std::string_view levelName(Level level);
// A time in words: "less than a second", "about 5 minutes", "about 3 centuries", ...
std::string timeInWords(double seconds);
// The estimate of a password given in UTF-8; copies made of it on the way are wiped.
Estimate estimate(std::string_view password);
// The meter's value for a level: 0 (none) to 5 (very strong).
int meterValue(Level level);
inline constexpr int kMeterMaximum = 5;

// Follows a password field: a new estimate after every change of its text. Screen readers are to
// hear the verdict once each time its level changes, not on every key: `levelChanged` says when.
class Meter {
public:
    explicit Meter(TextField& password);
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    const Estimate& current() const { return estimate_; }
    // Heard after each new estimate that differs from the last.
    Notifier changed;
    // Heard after `changed` when the level changed to another verdict (not to none): the moment
    // to tell screen readers the verdict.
    Notifier levelChanged;

private:
    void update();

    TextField& password_;
    Estimate estimate_;
    Notifier::Subscription subscription_;
};

}  // namespace strength
