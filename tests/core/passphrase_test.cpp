/*
 * Checks the word list, the passphrases drawn from it and the refusal of word counts outside the
 * limits. The list's shortest and longest words are tied to the password limits, so a changed list
 * or limit shows up here. Drawn passphrases are split back into words, looked up in the list and
 * put through the same decoding, trimming and length check as a typed password. Counts over many
 * draws then show whether the whole list is in use.
 */
#include <pelvar/passphrase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <pelvar/constants.h>
#include <pelvar/text.h>
#include <pelvar/wordlist.h>

namespace {

using pelvar::Passphrase;
using pelvar::PassphraseFailure;

// The returned views point into the given text, which must outlive them. Empty text gives one
// empty word, and a doubled separator gives an empty word between its neighbours, so both show up
// in the word count or the lookup.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(pelvar::kPassphraseSeparator, start);
        // After the last separator space is npos, and substr cuts the huge count down to the rest
        // of the text.
        words.push_back(text.substr(start, space - start));
        if (space == std::string_view::npos) return words;
        start = space + 1;
    }
}

// An ASSERT cannot be used in a function that returns a value, so a refusal is recorded as a
// failure and an empty passphrase goes back to the caller.
Passphrase draw(std::size_t words) {
    auto drawn = pelvar::suggestPassphrase(words);
    if (!std::holds_alternative<Passphrase>(drawn)) {
        ADD_FAILURE() << "no passphrase of " << words << " words";
        return {};
    }
    return std::get<Passphrase>(std::move(drawn));
}

// Whether the window and brimsolet-cli take it as a password: both decode it as strict UTF-8,
// trim it and check its length in UTF-16 code units.
bool takenAsPassword(std::string_view utf8) {
    const std::optional<pelvar::Text> text = pelvar::decodeUtf8(utf8);
    if (!text) return false;
    const pelvar::TextView trimmed = pelvar::trim(*text);
    // The sizes must be equal because a password that trimming shortens would not be the text that
    // was suggested.
    return trimmed.size() == text->size() && pelvar::passwordLengthFits(trimmed);
}

TEST(WordList, HoldsDistinctWordsOfTheLengthsTheWordCountsRestOn) {
    const auto list = pelvar::passphraseWordList();
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_EQ(list.front(), "abacus");
    EXPECT_EQ(list.back(), "zoom");
    EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), list.size());
    std::size_t shortest = 100, longest = 0;
    for (std::string_view word : list) {
        EXPECT_EQ(word.find(pelvar::kPassphraseSeparator), std::string_view::npos) << word;
        // With ASCII letters and hyphens only, a word's bytes equal its UTF-16 code units, so the
        // sums below may use byte lengths against limits counted in code units.
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || c == '-';
        })) << word;
        shortest = std::min(shortest, word.size());
        longest = std::max(longest, word.size());
    }
    // The fewest words of the shortest length and the most of the longest still fit the
    // password's limits.
    constexpr std::size_t lo = pelvar::kPassphraseMinWords, hi = pelvar::kPassphraseMaxWords;
    // n words need n - 1 separators, hence the added lo - 1 here and the added hi for hi + 1 words
    // below.
    EXPECT_GE(lo * shortest + lo - 1, pelvar::kMinPasswordLength);
    EXPECT_LE(hi * longest + hi - 1, pelvar::kMaxPasswordLength);
    // One word fewer could fall short, one more could run over.
    EXPECT_LT((lo - 1) * shortest + lo - 2, pelvar::kMinPasswordLength);
    EXPECT_GT((hi + 1) * longest + hi, pelvar::kMaxPasswordLength);
}

TEST(Passphrase, TenThousandDrawsAreAllDifferentPasswordsOfListedWords) {
    const auto list = pelvar::passphraseWordList();
    const std::set<std::string_view> listed(list.begin(), list.end());
    std::set<std::string> seen;
    std::unordered_map<std::string_view, int> counts;
    constexpr std::size_t draws = 10'000, words = pelvar::kPassphraseDefaultWords;
    for (std::size_t i = 0; i < draws; ++i) {
        const Passphrase passphrase = draw(words);
        const std::string_view text = passphrase.text.view();
        ASSERT_GE(text.size(), pelvar::kMinPasswordLength) << text;
        ASSERT_LE(text.size(), pelvar::kMaxPasswordLength) << text;
        ASSERT_TRUE(takenAsPassword(text)) << text;
        const auto parts = wordsOf(text);
        ASSERT_EQ(parts.size(), words) << text;
        for (std::string_view part : parts) {
            const auto found = listed.find(part);
            ASSERT_NE(found, listed.end()) << "'" << part << "' in " << text;
            // The key is the list's own view. part points into passphrase, which is destroyed at
            // the end of each round, and would leave a dangling key in counts.
            ++counts[*found];
        }
        // At about 77.5 bits, the chance of any repeat in 10,000 draws is about 1 in 2 to the
        // power of 52.
        EXPECT_TRUE(seen.emplace(text).second) << "drawn twice: " << text;
    }
    // 60,000 words drawn: each sixteenth of the list gets its share (3,750) within five standard
    // deviations (about 5 × 59), so that no part of the list is out of reach or favoured.
    std::array<int, 16> shares{};
    // Each share covers 7776 / 16 = 486 neighbouring words: index 485 falls in share 0 and 486 in
    // share 1. A word that was never drawn is added here with a count of 0.
    for (std::size_t i = 0; i < list.size(); ++i) shares[i * 16 / list.size()] += counts[list[i]];
    const double expected = draws * words / 16.0;
    // The deviation of a binomial count: the square root of 3,750 × 15/16, about 59.3. A share may
    // thus lie between about 3,454 and 4,046.
    const double deviation = std::sqrt(expected * (1 - 1 / 16.0));
    for (std::size_t i = 0; i < shares.size(); ++i) {
        EXPECT_NEAR(shares[i], expected, 5 * deviation) << "sixteenth " << i;
    }
}

class PassphraseWords : public testing::TestWithParam<std::size_t> {};

TEST_P(PassphraseWords, FitsThePasswordRuleAndStatesItsBits) {
    const std::size_t words = GetParam();
    const double bits = words * std::log2(7776.0);  // 12.925 a word
    EXPECT_DOUBLE_EQ(pelvar::passphraseBits(words), bits);
    // Word lengths vary from draw to draw, so a single passphrase would say little about the
    // limits.
    for (int i = 0; i < 200; ++i) {
        const Passphrase passphrase = draw(words);
        EXPECT_TRUE(takenAsPassword(passphrase.text.view())) << passphrase.text.view();
        EXPECT_EQ(wordsOf(passphrase.text.view()).size(), words);
        EXPECT_EQ(passphrase.words, words);
        EXPECT_DOUBLE_EQ(passphrase.bits, bits);
    }
}

// Range leaves out its end, so the + 1 brings the largest allowed count in.
INSTANTIATE_TEST_SUITE_P(EveryAllowedCount, PassphraseWords,
                         testing::Range(pelvar::kPassphraseMinWords,
                                        pelvar::kPassphraseMaxWords + 1));

TEST(Passphrase, SixWordsCarryAbout77Bits) {
    EXPECT_NEAR(pelvar::passphraseBits(6), 77.55, 0.01);
}

class RefusedWordCount : public testing::TestWithParam<std::size_t> {};

TEST_P(RefusedWordCount, GivesTheReason) {
    const auto drawn = pelvar::suggestPassphrase(GetParam());
    // Must come first: std::get throws when the variant holds the other alternative.
    ASSERT_TRUE(std::holds_alternative<PassphraseFailure>(drawn));
    EXPECT_EQ(std::get<PassphraseFailure>(drawn), PassphraseFailure::wordCountOutOfRange);
}

// The counts just outside the two limits show that refusal starts right there; 0 and 1000 are
// extremes.
INSTANTIATE_TEST_SUITE_P(OutsideTheRange, RefusedWordCount,
                         testing::Values(0, 1, pelvar::kPassphraseMinWords - 1,
                                         pelvar::kPassphraseMaxWords + 1, 1000));

}  // namespace
