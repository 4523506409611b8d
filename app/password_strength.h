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

// The cost of one guess to someone who attacks an encrypted text, on one processor core. The
// program pays about 2.7 ms for a key (`build/bench/core/bench_core
// --benchmark_filter=DeriveWithPenalty`: 2.67 to 2.82 ms of CPU time, Release build, on the
// project's 2-core AMD EPYC with SHA instructions; 2.57 ms in bench/README.md), but the
// derivation's 4,000,000 bytes come first and hold only the text's mod, so an attacker hashes
// them once per text and copies that running hash for each guess. A guess then costs the
// keying text's hash and the 50 passes' small additions: 11 µs of CPU time measured by
// `--benchmark_filter=GuessWithTheTextsPrefixReused` on the same machine (median of 10), with
// libcrypto's generic calls. Rounded down to 10 µs, so that the times shown never flatter a
// password; a tuned program, many cores or a graphics card guess many times faster.
inline constexpr double kSecondsPerGuess = 10e-6;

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
