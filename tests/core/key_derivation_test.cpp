/*
 * Checks how a password and a mod become a key: the mod pads a short password, the password goes
 * into the mod at a position found from its letters and digits, and the combined text is hashed,
 * with or without a penalty. Tables test the steps one by one, then processPwHasMod is compared
 * with the same steps called by hand. The expected penalty keys come from the slow computation in
 * namespace literal, so the fast one is not its own witness. Random values are checked by
 * statistics, with bounds wide enough that chance practically never fails them.
 */
#include <pelvar/key_derivation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "literal_derivation.h"
#include "pel_var.h"

using pelvar::Text;
using pelvar::TextView;

namespace {

// The tests share this one object; since it is const, they can call only its const methods.
const Pelvar core;

// A mod as this system draws them: 50 letters and digits.
const Text kMod = u"WHfRghoVio7IwO1EjQFiSCPtjxGphlzwayqQ3XoT8bN2mKcUdE";

// Writes each byte as two digits, high half first: 0xAF becomes "af". Comparing text makes a
// mismatch readable, and the span lets the library's keys and the reference's std::array go
// through the same function.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : bytes) hex += {kDigits[b >> 4], kDigits[b & 0x0F]};
    return hex;
}

// ---- The penalty derivation against the literal whole-buffer computation ----

struct PenaltyCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores. The same goes for the names in the other tables.
    const char* name;
    // Used as it stands, with the password already in place, so these cases depend neither on the
    // padding nor on the position.
    Text keyingText;
    Text mod;
};

// GoogleTest finds this through the argument's namespace; without it a failure would show the
// struct's raw bytes.
void PrintTo(const PenaltyCase& c, std::ostream* os) {
    *os << c.name;
}

class PenaltyDerivation : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(PenaltyDerivation, EqualsTheLiteralWholeBufferRehash) {
    const PenaltyCase& c = GetParam();
    const auto fast = core.deriveWithPenalty(c.keyingText, c.mod);
    ASSERT_TRUE(fast);
    // The reference is costly: it starts from 80,000 copies of the mod, 4,000,000 code units for a
    // mod of 50, and hashes the growing buffer 50 times. Each added case takes noticeable time.
    EXPECT_EQ(hexOf(*fast), hexOf(literal::penaltyDerivation(c.keyingText, c.mod)));
}

// With an empty mod the buffer holds nothing but the passes' 64-digit hashes. In the surrogate
// case 0xD83D at the end of one copy meets 0xDE00 at the start of the next and forms U+1F600, four
// bytes in UTF-8, so encoding a single copy and repeating its bytes would give another key.
INSTANTIATE_TEST_SUITE_P(
    Mods, PenaltyDerivation,
    ::testing::Values(
        PenaltyCase{"drawn_mod", u"WHfRghoVioTr0ub4dor&3-horse7IwO1EjQ", kMod},
        PenaltyCase{"empty_mod", u"Tr0ub4dor&3-horse-and-some-more-x", u""},
        PenaltyCase{"one_unit_mod", u"k-abcdefghijklmnopqrstuvwxyz12345", u"k"},
        PenaltyCase{"non_ascii_mod", u"pässwörd-ünd-mehr-als-32-zeichen", u"ab\u00E9\u4E16😀cd"},
        // A mod that starts with a lone low surrogate and ends with a lone high one: its copies
        // join into pairs inside the buffer.
        PenaltyCase{"surrogates_pairing_across_copies", u"password-of-thirty-two-units-xyz",
                    Text{char16_t(0xDE00), u'a', u'b', char16_t(0xD83D)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Password preparation ----

struct PrepareCase {
    const char* name;
    Text password;
    Text mod;
    // Empty where the mod is too short to fill the password up to 32 code units.
    std::optional<Text> prepared;
};

void PrintTo(const PrepareCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparePassword : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PreparePassword, PadsCutsAndTrims) {
    const PrepareCase& c = GetParam();
    // Compares the optionals themselves, so an unexpected refusal and an unexpected text both fail
    // the case without a dereference.
    EXPECT_EQ(pelvar::preparePassword(c.password, c.mod), c.prepared);
}

// Parentheses make 31 copies; braces would make a text of the two units 31 and 'q'. The three
// lengths are edges: the longest that is padded, the shortest that is not, and the longest that is
// not cut.
const Text k31(31, u'q');
const Text k32(32, u'q');
const Text k100(100, u'q');

// A password of n units, n below 32, takes the first 32 - n units of the reversed mod. Sixteen
// letters with the 20-unit mod take J down to 4, leaving 0 to 3 unused. The length counts after
// trimming, so the white-space case still takes a single z. From 32 units on the mod is not needed
// and may be empty.
INSTANTIATE_TEST_SUITE_P(
    Table, PreparePassword,
    ::testing::Values(
        PrepareCase{"sixteen_takes_sixteen_reversed", u"abcdefghijklmnop", u"0123456789ABCDEFGHIJ",
                    u"abcdefghijklmnopJIHGFEDCBA987654"},
        PrepareCase{"thirty_one_takes_the_last", k31, u"xyz", k31 + u"z"},
        PrepareCase{"thirty_two_unchanged", k32, u"xyz", k32},
        PrepareCase{"hundred_unchanged", k100, u"xyz", k100},
        PrepareCase{"longer_cut_to_hundred", k100 + u"rest", u"xyz", k100},
        PrepareCase{"outer_white_space_trimmed", u"\u00A0\uFEFF\t " + k31 + u"\u3000\n", u"xyz",
                    k31 + u"z"},
        PrepareCase{"inner_white_space_kept", u"abcdefghijklmno p", u"0123456789ABCDEF",
                    u"abcdefghijklmno pFEDCBA987654321"},
        // 22 visible characters, 24 code units: eight units of padding, not ten.
        PrepareCase{"astral_counts_two", u"🔐🔑 secret phrase xyz01", u"0123456789",
                    u"🔐🔑 secret phrase xyz0198765432"},
        // Padding cuts the mod's final pair: the low half comes first, alone.
        PrepareCase{"padding_cuts_a_pair", k31, u"ab😀", k31 + Text(1, char16_t(0xDE00))},
        PrepareCase{"mod_exactly_long_enough", u"abcdefghijklmnop", u"0123456789ABCDEF",
                    u"abcdefghijklmnopFEDCBA9876543210"},
        PrepareCase{"mod_too_short", u"abcdefghijklmnop", u"0123456789ABCDE", std::nullopt},
        PrepareCase{"empty_mod_long_password", k32, u"", k32}),
    [](const auto& info) { return std::string(info.param.name); });

// Reversing by code unit swaps the halves of a pair, so the expected text has to be spelled unit
// by unit.
TEST(ReverseModForPadding, ReversesCodeUnits) {
    EXPECT_EQ(core.reverseModForPadding(u"abc😀"),
              (Text{char16_t(0xDE00), char16_t(0xD83D), u'c', u'b', u'a'}));
    EXPECT_EQ(core.reverseModForPadding(u""), u"");
}

// ---- Insertion position ----

struct PositionCase {
    const char* name;
    Text password;
    Text mod;
    // Index into the mod; 0 means a match at the front as well as no match.
    std::size_t position;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class InsertionPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(InsertionPosition, FollowsTheFirstOrSecondLetterOrDigit) {
    const PositionCase& c = GetParam();
    EXPECT_EQ(core.getPwInsertIntoModPosition(c.password, c.mod), c.position);
}

// Only ASCII letters and digits count, and letters match in either case: Q finds the q at 7 before
// the Q at 8. For "xyz" in "abcz", x and y are absent and z is not tried, which gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, InsertionPosition,
    ::testing::Values(PositionCase{"first_letter", u"Qx", u"abcdefgqQ", 7},
                      PositionCase{"upper_matches_lower", u"Q", u"abcq", 3},
                      PositionCase{"lower_matches_upper", u"q", u"abcQ", 3},
                      PositionCase{"leading_symbols_skipped", u"#!-k", u"xyzk", 3},
                      PositionCase{"second_when_first_absent", u"x-y", u"abcYy", 3},
                      PositionCase{"third_never_used", u"xyz", u"abcz", 0},
                      PositionCase{"neither_present", u"xy", u"abc", 0},
                      PositionCase{"no_letter_or_digit", u"#$%^&*()", u"abc", 0},
                      PositionCase{"digit_matches_only_itself", u"7", u"abc7", 3},
                      PositionCase{"non_ascii_letters_do_not_count", u"\u00E9\u00C9b", u"\u00E9ab",
                                   2},
                      PositionCase{"only_one_letter_absent", u"##z##", u"abc", 0},
                      PositionCase{"empty_mod", u"abc", u"", 0},
                      PositionCase{"at_index_0", u"a", u"Abc", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyingText, InsertsThePasswordAtThePosition) {
    EXPECT_EQ(pelvar::keyingText(u"PW", u"abc", 0), u"PWabc");
    EXPECT_EQ(pelvar::keyingText(u"PW", u"abc", 2), u"abPWc");
    EXPECT_EQ(pelvar::keyingText(u"PW", u"abc", 3), u"abcPW");
}

// ---- Choice of derivation ----

TEST(ProcessPwHasMod, TheVersionTagAloneSelectsThePenaltyDerivation) {
    // These 17 units take 15 of padding from the mod. The first letter, T, matches the t at index
    // 23 of kMod, so the prepared password goes in there.
    const Text password = u"Tr0ub4dor&3-horse";
    const pelvar::LockedText prepared = *pelvar::preparePassword(password, kMod);
    const pelvar::LockedText keying =
        pelvar::keyingText(prepared, kMod, core.getPwInsertIntoModPosition(prepared, kMod));

    const auto penalty = core.processPwHasMod(password, kMod, u"-01");
    ASSERT_TRUE(penalty);
    EXPECT_EQ(hexOf(*penalty), hexOf(*core.deriveWithPenalty(keying, kMod)));

    const auto plain = *pelvar::derivePlain(keying);
    // The plain key is one SHA-256 over the UTF-8 form of the keying text.
    EXPECT_EQ(hexOf(plain), hexOf(literal::sha256OfText(keying)));
    EXPECT_NE(hexOf(plain), hexOf(*penalty));
    // Near misses of "-01", among them a trailing space and a missing zero: each must give the
    // plain key rather than a failure.
    for (const TextView tag : {u"", u"-02", u"x01", u"-1", u"-01 "}) {
        const auto key = core.processPwHasMod(password, kMod, tag);
        ASSERT_TRUE(key);
        EXPECT_EQ(hexOf(*key), hexOf(plain));
    }
}

// 16 units and a mod of 15 make 31, one short of 32. Both derivations must refuse, since the
// padding comes before the choice between them.
TEST(ProcessPwHasMod, FailsWhenTheModCannotPadThePassword) {
    EXPECT_FALSE(core.processPwHasMod(u"abcdefghijklmnop", u"0123456789ABCDE", u"-01"));
    EXPECT_FALSE(core.processPwHasMod(u"abcdefghijklmnop", u"0123456789ABCDE", u""));
}

TEST(ProcessPwReturnWithMod, ReturnsANewModAndTheKeyThatDecryptionDerivesFromIt) {
    const auto first = core.processPwReturnWithMod(u"Tr0ub4dor&3-horse");
    const auto second = core.processPwReturnWithMod(u"Tr0ub4dor&3-horse");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->mod, second->mod);
    EXPECT_NE(hexOf(first->key), hexOf(second->key));
    // Only the password and the returned mod go in, as at decryption. The tag must be "-01",
    // because new keys are made with the penalty derivation.
    const auto again = core.processPwHasMod(u"Tr0ub4dor&3-horse", first->mod, u"-01");
    ASSERT_TRUE(again);
    EXPECT_EQ(hexOf(*again), hexOf(first->key));
}

// ---- Random values ----

TEST(GenerateRandomString, DrawsFiftyOfTheSixtyTwoCharactersEvenly) {
    std::map<char16_t, int> counts;
    std::set<Text> mods;
    constexpr int kMods = 400;
    for (int i = 0; i < kMods; ++i) {
        const auto mod = core.generateRandomString();
        ASSERT_TRUE(mod);
        ASSERT_EQ(mod->size(), Pelvar::modLength);
        for (const char16_t c : *mod) {
            ASSERT_NE(Pelvar::modCharacters.find(c), TextView::npos);
            ++counts[c];
        }
        mods.insert(*mod);
    }
    // With 62 to the power of 50 possible mods, a repeat among 400 points to a broken generator,
    // not to chance.
    EXPECT_EQ(mods.size(), std::size_t{kMods});
    // 20,000 draws: about 323 of each; the bounds lie some seven deviations away.
    ASSERT_EQ(counts.size(), Pelvar::modCharacters.size());
    for (const auto& [c, n] : counts) {
        EXPECT_GT(n, 200) << char(c);
        EXPECT_LT(n, 450) << char(c);
    }
}

// No number lies below 0, so that bound gives no value, while 1 leaves only 0. For 3, the chance
// that 2,000 even draws miss one of the values is negligible.
TEST(RandomBelow, StaysInRange) {
    EXPECT_FALSE(pelvar::randomBelow(0));
    EXPECT_EQ(pelvar::randomBelow(1), 0u);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto v = pelvar::randomBelow(3);
        ASSERT_TRUE(v);
        ASSERT_LT(*v, 3u);
        seen.insert(*v);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(GenerateRandomInitializationVectorBytes, DrawsFreshBytes) {
    const auto a = core.generateRandomInitializationVectorBytes();
    const auto b = core.generateRandomInitializationVectorBytes();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

}  // namespace
