/*
 * Turns a password into a verdict: zxcvbn's guess count in bits picks the level, and two to that
 * power times the cost of one guess gives a time in words. Meter runs this once when built and
 * again whenever its field reports a change, and it notifies only when the estimate differs from
 * the last.
 */
#include "password_strength.h"

#include <zxcvbn.h>

#include <array>
#include <cmath>
#include <cstdio>

#include <pelvar/secure.h>

#include "translated.h"

namespace strength {

// Each limit belongs to the level above it: 54.9 bits is weak, 55 is fair.
Level levelOf(double bits) {
    if (bits < 40) return Level::veryWeak;
    if (bits < 55) return Level::weak;
    if (bits < 70) return Level::fair;
    if (bits < 85) return Level::strong;
    return Level::veryStrong;
}

std::string_view levelName(Level level) {
    switch (level) {
        case Level::none:
            return "";
        case Level::veryWeak:
            return tr("Very weak");
        case Level::weak:
            return tr("Weak");
        case Level::fair:
            return tr("Fair");
        case Level::strong:
            return tr("Strong");
        case Level::veryStrong:
            return tr("Very strong");
    }
    return "";
}

// Rests on the order of the enumerators, none as 0 up to veryStrong as 5; a level added there
// shifts these values and needs kMeterMaximum changed too.
int meterValue(Level level) {
    return static_cast<int>(level);
}

namespace {

// "about 3 hours", "about 1 hour": the count rounded, in the form the language gives that count
// (English: the singular for one).
std::string about(double count, const char* (*pattern)(unsigned long)) {
    // The same rounded number picks the plural form and fills the text, so 1.4 hours reads "about
    // 1 hour".
    const long long n = std::llround(count);
    return fill(pattern(static_cast<unsigned long>(n)), {std::to_string(n)});
}

}  // namespace

std::string timeInWords(double seconds) {
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, year = 365.25 * day;
    if (!(seconds >= 1)) return tr("less than a second");  // also NaN
    // The limits from here to the centuries sit where rounding would reach the next unit: 59.4
    // seconds reads 59 seconds, while 59.5 is 0.99 minutes and reads 1 minute, never "60 seconds".
    if (seconds < 59.5) {
        return about(seconds,
                     [](unsigned long n) { return trn("about %s second", "about %s seconds", n); });
    }
    if (seconds < 59.5 * minute) {
        return about(seconds / minute,
                     [](unsigned long n) { return trn("about %s minute", "about %s minutes", n); });
    }
    if (seconds < 23.5 * hour) {
        return about(seconds / hour,
                     [](unsigned long n) { return trn("about %s hour", "about %s hours", n); });
    }
    if (seconds < 30.5 * day) {
        return about(seconds / day,
                     [](unsigned long n) { return trn("about %s day", "about %s days", n); });
    }
    if (seconds < 11.5 * year / 12) {
        return about(seconds / (year / 12),
                     [](unsigned long n) { return trn("about %s month", "about %s months", n); });
    }
    if (seconds < 99.5 * year) {
        return about(seconds / year,
                     [](unsigned long n) { return trn("about %s year", "about %s years", n); });
    }
    if (seconds < 9.5e3 * year) {
        return about(seconds / (100 * year), [](unsigned long n) {
            return trn("about %s century", "about %s centuries", n);
        });
    }
    if (seconds < 1e6 * year) return tr("thousands of years");
    if (seconds < 1e9 * year) return tr("millions of years");
    return tr("more than a billion years");
}

Estimate estimate(std::string_view password) {
    Estimate result;
    // Without this an empty field would go on to be rated; it keeps level none and an empty
    // verdict.
    if (password.empty()) return result;
    {
        // zxcvbn reads a C string: a copy on the secure heap, wiped with what the estimate left on
        // the stack.
        const pelvar::WipeStackOnExit wipe;
        // Declared after the wipe, so it is destroyed before the wipe runs.
        pelvar::LockedUtf8 copy;
        // Room for the text and its terminator at once, so the buffer need not grow while it holds
        // the password.
        copy.reserve(password.size() + 1);
        copy.append(password);
        copy.push_back('\0');
        result.bits = ZxcvbnMatch(copy.data(), nullptr, nullptr);
    }
    result.level = levelOf(result.bits);
    // For 40 bits: about 1.1e12 guesses at 10 µs are 1.1e7 seconds, so "Weak" and "about 4
    // months".
    result.seconds = std::exp2(result.bits) * kSecondsPerGuess;
    // TRANSLATORS: a password's strength ("Weak") and the time to guess it ("about 3 days").
    result.verdict = fill(tr("%1$s: %2$s to guess on one processor core"),
                          {levelName(result.level), timeInWords(result.seconds)});
    return result;
}

// The direct update covers text already in the field, for which no change will be reported.
Meter::Meter(TextField& password) : password_(password) {
    subscription_ = password_.changes.listen([this] { update(); });
    update();
}

void Meter::update() {
    Estimate next = estimate(password_.text());
    if (next == estimate_) return;
    // Compared before estimate_ is replaced. Both notifiers fire after the replacement, so their
    // listeners read the new estimate from current().
    const bool newLevel = next.level != estimate_.level;
    estimate_ = std::move(next);
    changed.notify();
    if (newLevel && estimate_.level != Level::none) levelChanged.notify();
}

}  // namespace strength
