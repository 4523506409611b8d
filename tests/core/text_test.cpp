/*
 * Pins the conversions between UTF-8 bytes and UTF-16 texts, and the trimming of white space,
 * mostly with tables whose rows become tests of their own. The two directions differ in how they
 * meet bad input: decoding refuses ill-formed bytes and gives no text, while encoding always gives
 * bytes and puts U+FFFD in place of an unpaired surrogate. A round trip therefore restores
 * well-formed text only. The trimming tests check both sides of its set: the units it must remove
 * and close neighbours it must keep.
 */
#include <pelvar/text.h>

#include <gtest/gtest.h>

#include <string>

using pelvar::Text;

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::optional<Text> text;  // nullopt: must be rejected
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

// Comparing optionals covers acceptance and refusal in one line: nullopt equals only nullopt, so
// the empty input, which expects an empty text, fails if it is refused.
TEST_P(Utf8Decoding, DecodesStrictly) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(pelvar::decodeUtf8(c.bytes), c.text);
}

// The refused rows sit right beside accepted ones: ED 9F BF is U+D7FF, while ED A0 80 would be the
// surrogate U+D800; F4 8F BF BF is U+10FFFF, while F4 90 80 80 would be 0x110000. The row with a
// NUL passes its length, since the constructors would otherwise stop there.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    ::testing::Values(Utf8Case{"empty", "", Text()},
                      Utf8Case{"ascii_with_nul", std::string("a\0b", 3), Text(u"a\0b", 3)},
                      Utf8Case{"two_bytes", "\xC3\xBC", Text(u"\u00FC")},
                      Utf8Case{"smallest_two_bytes", "\xC2\x80", Text(u"\u0080")},
                      Utf8Case{"three_bytes", "\xE4\xB8\x96", Text(u"\u4E16")},
                      Utf8Case{"byte_order_mark_kept", "\xEF\xBB\xBFx", Text(u"\uFEFFx")},
                      Utf8Case{"last_before_surrogates", "\xED\x9F\xBF", Text(u"\uD7FF")},
                      Utf8Case{"first_after_surrogates", "\xEE\x80\x80", Text(u"\uE000")},
                      Utf8Case{"astral_becomes_pair", "\xF0\x9F\x98\x80", Text(u"\U0001F600")},
                      Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", Text(u"\U0010FFFF")},
                      Utf8Case{"overlong_two", "\xC0\x80", std::nullopt},
                      Utf8Case{"overlong_two_c1", "\xC1\xBF", std::nullopt},
                      Utf8Case{"overlong_three", "\xE0\x9F\xBF", std::nullopt},
                      Utf8Case{"overlong_four", "\xF0\x8F\xBF\xBF", std::nullopt},
                      Utf8Case{"encoded_high_surrogate", "\xED\xA0\x80", std::nullopt},
                      Utf8Case{"encoded_low_surrogate", "\xED\xBF\xBF", std::nullopt},
                      Utf8Case{"above_10FFFF", "\xF4\x90\x80\x80", std::nullopt},
                      Utf8Case{"f5_lead", "\xF5\x80\x80\x80", std::nullopt},
                      Utf8Case{"ff_byte", "a\xFF", std::nullopt},
                      Utf8Case{"lone_continuation", "\x80", std::nullopt},
                      Utf8Case{"truncated_at_end", "ab\xE2\x82", std::nullopt},
                      Utf8Case{"missing_continuation", "\xE2\x82x", std::nullopt},
                      Utf8Case{"ascii_in_place_of_continuation", "\xC3(", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    Text text;
    std::string bytes;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Encoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Utf8Encoding, EncodesLoneSurrogatesAsReplacement) {
    EXPECT_EQ(pelvar::encodeUtf8(GetParam().text), GetParam().bytes);
}

// A high surrogate pairs only with the low one right after it. In two_highs_then_low the first
// D83D is replaced, and the second joins DE00 as U+1F600. Where a letter 'a' follows an escape,
// the literal is split, because 'a' would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Encoding,
    ::testing::Values(
        EncodeCase{"pair", Text(u"\U0001F510"), "\xF0\x9F\x94\x90"},
        EncodeCase{"lone_high_at_end", Text(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
        EncodeCase{"lone_low_at_start", Text(1, char16_t(0xDE00)) + u"a",
                   "\xEF\xBF\xBD"
                   "a"},
        EncodeCase{"high_then_ascii", Text{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
        EncodeCase{"reversed_pair", Text{char16_t(0xDE00), char16_t(0xD83D)},
                   "\xEF\xBF\xBD\xEF\xBF\xBD"},
        EncodeCase{"two_highs_then_low", Text{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
                   "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        EncodeCase{"bmp_edges", Text(u"\u007F\u0080\u07FF\u0800\uFFFF"),
                   "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, WellFormedTextSurvivesTheRoundTrip) {
    const Text text = u"Grüße, 世界 😀 \u2028 \U0010FFFF end";
    EXPECT_EQ(pelvar::decodeUtf8(pelvar::encodeUtf8(text)), text);
}

TEST(Trim, RemovesEveryTrimmableUnitFromBothEndsAndNothingInside) {
    // All 26 units stand on each end, so one comparison tests them all: trimming would stop at a
    // unit it did not know and leave it in the result.
    const Text trimmable =
        u"\u0009\u000A\u000B\u000C\u000D\u0020\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004"
        u"\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF";
    // Begins and ends with a letter, so the trimmable units between them must survive.
    const Text inner = u"a \u00A0\t\uFEFF b";
    EXPECT_EQ(pelvar::trim(trimmable + inner + trimmable), inner);
    EXPECT_EQ(pelvar::trim(trimmable), u"");
}

TEST(Trim, KeepsLookAlikesThatAreNotInTheSet) {
    // Neighbours of the set's ranges and other invisible characters stay.
    for (const char16_t unit :
         {u'\u0008', u'\u000E', u'\u001F', u'\u0084', u'\u00A1', u'\u180E', u'\u1FFF', u'\u200B',
          u'\u200C', u'\u2027', u'\u202A', u'\u2060', u'\u3001', u'\uFEFE', u'\uFFFE', u'\0'}) {
        // Built by count, so that the NUL is a real unit of the text and not the end of a literal.
        // Having the unit on both ends catches a wrong removal from either.
        const Text text = Text(1, unit) + u"x" + Text(1, unit);
        EXPECT_EQ(pelvar::trim(text), text) << std::hex << int(unit);
    }
}

}  // namespace
