#include "password_strength.h"

#include <zxcvbn.h>

#include <array>
#include <cmath>
#include <cstdio>

#include <pelvar/secure.h>

namespace strength {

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
            return "Very weak";
        case Level::weak:
            return "Weak";
        case Level::fair:
            return "Fair";
        case Level::strong:
            return "Strong";
        case Level::veryStrong:
            return "Very strong";
    }
    return "";
}

int meterValue(Level level) {
    return static_cast<int>(level);
}

namespace {

// "about 3 hours", "about 1 hour": the count rounded, the unit in the singular for one.
std::string about(double count, std::string_view unit, std::string_view units) {
    const long long n = std::llround(count);
    return "about " + std::to_string(n) + " " + std::string(n == 1 ? unit : units);
}

}  // namespace

std::string timeInWords(double seconds) {
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, year = 365.25 * day;
    if (!(seconds >= 1)) return "less than a second";  // also NaN
    if (seconds < 59.5) return about(seconds, "second", "seconds");
    if (seconds < 59.5 * minute) return about(seconds / minute, "minute", "minutes");
    if (seconds < 23.5 * hour) return about(seconds / hour, "hour", "hours");
    if (seconds < 30.5 * day) return about(seconds / day, "day", "days");
    if (seconds < 11.5 * year / 12) return about(seconds / (year / 12), "month", "months");
    if (seconds < 99.5 * year) return about(seconds / year, "year", "years");
    if (seconds < 9.5e3 * year) return about(seconds / (100 * year), "century", "centuries");
    if (seconds < 1e6 * year) return "thousands of years";
    if (seconds < 1e9 * year) return "millions of years";
    return "more than a billion years";
}

Estimate estimate(std::string_view password) {
    Estimate result;
    if (password.empty()) return result;
    {
        // zxcvbn reads a C string: a copy on the secure heap, wiped with what the estimate left on
        // the stack.
        const pelvar::WipeStackOnExit wipe;
        pelvar::LockedUtf8 copy;
        copy.reserve(password.size() + 1);
        copy.append(password);
        copy.push_back('\0');
        result.bits = ZxcvbnMatch(copy.data(), nullptr, nullptr);
    }
    result.level = levelOf(result.bits);
    result.seconds = std::exp2(result.bits) * kSecondsPerGuess;
    result.verdict = std::string(levelName(result.level)) + ": " + timeInWords(result.seconds) +
                     " to guess on one processor core";
    return result;
}

Meter::Meter(TextField& password) : password_(password) {
    subscription_ = password_.changes.listen([this] { update(); });
    update();
}

void Meter::update() {
    Estimate next = estimate(password_.text());
    if (next == estimate_) return;
    const bool newLevel = next.level != estimate_.level;
    estimate_ = std::move(next);
    changed.notify();
    if (newLevel && estimate_.level != Level::none) levelChanged.notify();
}

}  // namespace strength
