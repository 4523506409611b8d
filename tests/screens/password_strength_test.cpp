// The password panel's strength meter and "Suggest a passphrase", without a display: zxcvbn's
// estimate turned into a verdict and a time, the moments screen readers are to hear it, and the
// passphrase on offer put into both password fields.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "common.h"
#include "fake_toolkit.h"
#include "password_strength.h"
#include "pel_var.h"
#include "screen_head.h"

namespace {

using strength::Level;

// A row holds no bits or seconds: the test takes those from the estimate and checks that they
// agree with each other.
struct Rated {
    const char* password;
    Level level;
};

// Real passwords of each kind, as zxcvbn (Debian 12's libzxcvbn) rates them.
TEST(PasswordStrength, RatesWhatPeopleTypeAsAGuesserWould) {
    // Length alone earns nothing: sixteen equal letters and the eighteen characters of
    // "password1234567890" rate below the eleven of "Tr0ub4dor&3". The last row adds text whose
    // characters take several bytes in UTF-8.
    const Rated rows[] = {
        {"H3llo123", Level::veryWeak},
        {"password1234567890", Level::veryWeak},
        {"aaaaaaaaaaaaaaaa", Level::veryWeak},
        {"qwertyuiopasdfgh", Level::veryWeak},
        {"ILoveMyDog2024!!", Level::veryWeak},
        {"Tr0ub4dor&3", Level::weak},
        {"correct horse battery staple", Level::strong},
        {"xK9#mP2vL8qR4wZ7", Level::veryStrong},
        {"unbraided shrine sublime unpaved recent tigress", Level::veryStrong},
        {"Schöne Grüße aus Köln, 世界 😊 und Ωμέγα", Level::veryStrong},
    };
    for (const Rated& row : rows) {
        SCOPED_TRACE(row.password);
        const strength::Estimate estimate = strength::estimate(row.password);
        EXPECT_EQ(estimate.level, row.level) << estimate.bits << " bits";
        // Level, seconds and verdict must all follow from the one number of bits, so the meter
        // cannot show a level that contradicts its time.
        EXPECT_EQ(estimate.level, strength::levelOf(estimate.bits));
        EXPECT_DOUBLE_EQ(estimate.seconds, std::exp2(estimate.bits) * strength::kSecondsPerGuess);
        EXPECT_EQ(estimate.verdict, std::string(strength::levelName(row.level)) + ": " +
                                        strength::timeInWords(estimate.seconds) +
                                        " to guess on one processor core");
    }
    // An empty password is a case of its own: levelOf(0) is veryWeak, so none has to come from the
    // missing text and not from the bits.
    EXPECT_EQ(strength::estimate("").level, Level::none);
    EXPECT_EQ(strength::estimate("").verdict, "");
}

TEST(PasswordStrength, TimesAreAtThisFormatsCostPerGuess) {
    // zxcvbn: about 2,700 guesses, at 10 µs each; a dictionary password of 16 characters,
    // about 2^39 guesses: two months on one core.
    EXPECT_EQ(strength::estimate("H3llo123").verdict,
              "Very weak: less than a second to guess on one processor core");
    // 2^39 guesses at 10 µs are about 5.5 million seconds, or 64 days; at 30.4 days a month that
    // is 2.1, shown as 2. The level stays very weak because 39 bits lie below the 40 where weak
    // begins.
    EXPECT_EQ(strength::estimate("ILoveMyDog2024!!").verdict,
              "Very weak: about 2 months to guess on one processor core");
}

TEST(PasswordStrength, EverySuggestedPassphraseRatesStrongOrAbove) {
    for (int i = 0; i < 200; ++i) {
        auto drawn = Pelvar().suggestPassphrase();
        // Must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(drawn);
        // The draw is random and its rating varies with the words, so the test sets a lower bound.
        // The comparison relies on the levels being declared in rising order.
        EXPECT_GE(strength::estimate(drawn->text.view()).level, Level::strong)
            << drawn->text.view();
    }
}

TEST(PasswordStrength, LevelsStepEveryFifteenBitsFromForty) {
    // Each threshold is tried from both sides and belongs to the upper level: 39.99 is still
    // veryWeak, 40 is already weak.
    const struct {
        double bits;
        Level level;
    } rows[] = {{0, Level::veryWeak},     {39.99, Level::veryWeak}, {40, Level::weak},
                {54.99, Level::weak},     {55, Level::fair},        {69.99, Level::fair},
                {70, Level::strong},      {84.99, Level::strong},   {85, Level::veryStrong},
                {1000, Level::veryStrong}};
    for (const auto& row : rows) EXPECT_EQ(strength::levelOf(row.bits), row.level) << row.bits;
    EXPECT_EQ(strength::meterValue(Level::none), 0);
    EXPECT_EQ(strength::meterValue(Level::veryStrong), strength::kMeterMaximum);
}

TEST(PasswordStrength, TimesInWords) {
    constexpr double hour = 3600, day = 86400, year = 365.25 * day;
    // Rounding comes before the choice of unit: 59.6 seconds round to 60 and so read as 1 minute,
    // and 250 years are 2.5 centuries, shown as 3. Below one second nothing is rounded up, so 0.99
    // stays "less than a second". NAN and INFINITY must still give words, at the short and the
    // long end.
    const struct {
        double seconds;
        const char* words;
    } rows[] = {
        {0, "less than a second"},
        {0.99, "less than a second"},
        {NAN, "less than a second"},
        {1, "about 1 second"},
        {59.4, "about 59 seconds"},
        {59.6, "about 1 minute"},
        {90, "about 2 minutes"},
        {hour, "about 1 hour"},
        {23 * hour, "about 23 hours"},
        {2 * day, "about 2 days"},
        {45 * day, "about 1 month"},
        {11 * year / 12, "about 11 months"},
        {year, "about 1 year"},
        {99 * year, "about 99 years"},
        {250 * year, "about 3 centuries"},
        {5e4 * year, "thousands of years"},
        {2e7 * year, "millions of years"},
        {1e12 * year, "more than a billion years"},
        {INFINITY, "more than a billion years"},
    };
    for (const auto& row : rows) EXPECT_EQ(strength::timeInWords(row.seconds), row.words);
}

// Typed key by key: a new estimate at each key, the level's moments only when it changes.
TEST(StrengthMeter, TellsTheVerdictOncePerChangeOfLevelNotOnEveryKey) {
    TextField password{TextField::Holds::password};
    strength::Meter meter(password);
    std::vector<std::string> told;
    std::vector<Level> levels;
    int estimates = 0;
    auto changed = meter.changed.listen([&] { ++estimates; });
    // The verdict is read inside the callback, so the meter must have stored its new estimate
    // before it signals the change of level.
    auto level = meter.levelChanged.listen([&] { told.push_back(meter.current().verdict); });
    const std::string typed = "unbraided shrine sublime unpaved recent tigress";
    std::vector<std::string> expected;
    for (std::size_t n = 1; n <= typed.size(); ++n) {
        password.setText(typed.substr(0, n));
        const Level now = strength::estimate(typed.substr(0, n)).level;
        // The first key counts as a change too, because the meter starts without a level.
        if (levels.empty() || levels.back() != now) {
            levels.push_back(now);
            expected.push_back(meter.current().verdict);
        }
        // Compared at each key, even where the level stands still: bits and time must keep up
        // although nothing is announced.
        EXPECT_EQ(meter.current(), strength::estimate(typed.substr(0, n)));
    }
    EXPECT_EQ(told, expected);
    EXPECT_GE(told.size(), 3u);
    // The text has 47 characters, so at most 10 announcements pass.
    EXPECT_LT(told.size(), typed.size() / 4);
    EXPECT_GT(estimates, static_cast<int>(told.size()));
    // A move of the cursor is no new estimate.
    const int before = estimates;
    password.cursorMoved();
    EXPECT_EQ(estimates, before);
    // Emptied: the meter goes to none without a word, and the next key is told again.
    password.clear();
    EXPECT_EQ(meter.current().level, Level::none);
    EXPECT_EQ(told.size(), expected.size());
    password.setText("H");
    // Stops here if nothing was added, as back() would then compare an old verdict.
    ASSERT_EQ(told.size(), expected.size() + 1);
    EXPECT_EQ(told.back(), meter.current().verdict);
}

// The head is built from the kit's context and the common state, so both must be declared before
// it; they are also destroyed after it. Each test gets a new fixture, and with it process-wide
// values at their start.
struct OfferTest : testing::Test {
    fake::Toolkit kit;
    Common common;
    ScreenHead head{kit.context, common, toolkit::ScreenKind::Text};
};

TEST_F(OfferTest, UseItFillsBothFieldsWithAPasswordTheWindowTakes) {
    // The secure heap has to run before a passphrase is drawn, or the check of where its text is
    // stored below could not hold.
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    head.initState({}, {});
    EXPECT_EQ(head.passphrase.strengthLine(), "");
    ASSERT_TRUE(head.passphrase.draw());
    // A copy, because use() empties the offer and the fields are compared with it afterwards.
    const std::string shown(head.passphrase.shown.text());
    EXPECT_TRUE(CRYPTO_secure_allocated(head.passphrase.shown.text().data()));
    // Six words of 7776 give 6 × log2(7776), about 77.5 bits. The count comes from the way of
    // drawing, not from zxcvbn's view of the text. At 10 µs a guess that is some 70 billion years.
    EXPECT_EQ(head.passphrase.strengthLine(),
              "77.5 bits: 6 words, each one of 7776; more than a billion years to guess on one "
              "processor core");
    // Drawing only shows the passphrase; the fields change when it is used.
    EXPECT_TRUE(head.password.empty());
    head.passphrase.use();
    EXPECT_EQ(head.password.text(), shown);
    EXPECT_EQ(head.check.text(), shown);
    EXPECT_TRUE(head.passphrase.shown.empty());
    EXPECT_EQ(head.passwordFailure(true, "length"), std::nullopt);
    EXPECT_GE(head.strength.current().level, Level::strong);
    head.dispose({});
}

TEST_F(OfferTest, TenThousandPassphrasesAllDifferentAndAllTakenByTheWindow) {
    head.initState({}, {});
    std::set<std::string> seen;
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_TRUE(head.passphrase.draw());
        const std::string shown(head.passphrase.shown.text());
        head.passphrase.use();
        ASSERT_EQ(head.passwordFailure(true, "length"), std::nullopt) << shown;
        // insert() reports false for a text already in the set. With 7776^6 possible passphrases,
        // a repeat among ten thousand points to a broken draw, not to chance.
        EXPECT_TRUE(seen.insert(shown).second) << "drawn twice: " << shown;
    }
    head.dispose({});
}

TEST_F(OfferTest, DroppedOrIdleTheOfferIsEmptiedAndTheFieldsKeepTheirText) {
    head.initState({}, {});
    head.password.setText("my own password, typed");
    ASSERT_TRUE(head.passphrase.draw());
    head.passphrase.drop();
    EXPECT_TRUE(head.passphrase.shown.empty());
    EXPECT_EQ(head.password.text(), "my own password, typed");
    head.passphrase.use();  // nothing on offer: nothing changes
    EXPECT_EQ(head.password.text(), "my own password, typed");
    // An hour without activity empties what is on offer along with the passwords.
    ASSERT_TRUE(head.passphrase.draw());
    // Sets the clock directly, so no timer ticks and the check below is the one called by hand.
    // The extra millisecond puts the idle time past the limit.
    kit.clock.now += ScreenHead::inactivityLimitMs + 1;
    head.inactivityCheck();
    EXPECT_TRUE(head.passphrase.shown.empty());
    EXPECT_TRUE(head.password.empty());
    head.dispose({});
}

}  // namespace
