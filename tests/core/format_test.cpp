/*
 * Tests how the head of an encrypted text is found, split, refused and written. Small helpers
 * build a head from a chosen block, pad it to a realistic length and hand readHead its first part
 * together with the full length, as two separate inputs. Refusals are compared by which numbered
 * check failed, or by a failure that carries no check, so the order of the checks is part of what
 * is tested.
 */
#include <pelvar/format.h>

#include <gtest/gtest.h>

#include "pel_var.h"

using pelvar::FormatFailure;
using pelvar::HeadCheck;
using pelvar::HeadInfo;
using pelvar::Text;

namespace pelvar {
// Lives in the type's own namespace because GoogleTest finds it by argument-dependent lookup; a
// failed comparison then shows the check's number.
void PrintTo(const FormatFailure& failure, std::ostream* out) {
    *out << (failure.check ? "check " + std::to_string(checkNumber(*failure.check)) : "no check");
}
}  // namespace pelvar

namespace {

const Pelvar core;
// A failure that is none of the head's checks.
const FormatFailure kOtherFailure{};

// ---- The mod block ----

struct ModBlockCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    Text head;
    // "fail" stands for no block found, so a block that really contains "fail" looks the same to
    // the caller.
    Text result;
};

void PrintTo(const ModBlockCase& c, std::ostream* os) {
    *os << c.name;
}

class RetrieveModPlus : public ::testing::TestWithParam<ModBlockCase> {};

TEST_P(RetrieveModPlus, FindsTheLeftmostShortestBlockOnOneLine) {
    EXPECT_EQ(core.retrieveModPlus(GetParam().head), GetParam().result);
}

// In "overlapping_delimiters" the text has 9 units while two delimiters need 10, so they cannot
// share a star. In "line_feed_moves_the_start" the first run crosses a line end, so the match
// starts at the second delimiter and gives "c".
INSTANTIATE_TEST_SUITE_P(
    Table, RetrieveModPlus,
    ::testing::Values(ModBlockCase{"plain", u"iv==marker*:-:*abc-01*:-:*rest", u"abc-01"},
                      ModBlockCase{"shortest_run", u"*:-:*a*:-:*b*:-:*", u"a"},
                      ModBlockCase{"empty_run", u"x*:-:**:-:*y", u""},
                      ModBlockCase{"no_closing_delimiter", u"*:-:*abc", u"fail"},
                      ModBlockCase{"overlapping_delimiters", u"*:-:*:-:*", u"fail"},
                      ModBlockCase{"nothing", u"no block here", u"fail"},
                      ModBlockCase{"case_sensitive_literal", u"*:-:*abc*:-:+", u"fail"},
                      ModBlockCase{"line_feed_moves_the_start", u"*:-:*a\nb*:-:*c*:-:*", u"c"},
                      ModBlockCase{"carriage_return", u"*:-:*a\rb*:-:*", u"fail"},
                      ModBlockCase{"line_separator", u"*:-:*a\u2028b*:-:*", u"fail"},
                      ModBlockCase{"paragraph_separator", u"*:-:*a\u2029b*:-:*", u"fail"},
                      ModBlockCase{"other_white_space_allowed", u"*:-:*a\t\u0085\u00A0 b*:-:*",
                                   u"a\t\u0085\u00A0 b"},
                      ModBlockCase{"astral_inside", u"*:-:*ab😀cd*:-:*", u"ab😀cd"},
                      ModBlockCase{"fail_is_returned_as_read", u"*:-:*fail*:-:*", u"fail"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reading the head ----

// An encrypted text's first part as this system writes it, with a chosen block content.
Text headWith(const Text& block) {
    return u"kSNUIWAsKZ1tcdPGhD7/Eg==have_a_nice_day=*:-:*" + block + u"*:-:*";
}

std::variant<HeadInfo, FormatFailure> read(const Text& text) {
    // The cut is clamped to shorter texts, while the full size goes along separately for the
    // length check.
    return pelvar::readHead(pelvar::TextView(text).substr(0, Pelvar::headLength), text.size());
}

Text padded(Text text, std::size_t length = 200) {
    // Only ever lengthens: a text above `length` keeps its size. The default of 200 clears the
    // minimum of 115 units.
    text.resize(std::max(length, text.size()), u'A');
    return text;
}

TEST(ReadHead, SplitsModAndVersionTag) {
    const struct {
        Text block, mod, tag;
    } cases[] = {
        {u"0123456789-01", u"0123456789", u"-01"},
        {u"0123456789-02", u"0123456789", u"-02"},  // read as a tag, selects the plain key
        {u"0123456789", u"0123456789", u""},        // the older form
        {u"-01", u"", u"-01"},
        {u"abc", u"abc", u""},
        {u"a-01x", u"a-01x", u""},
    };
    for (const auto& c : cases) {
        const auto head = read(padded(headWith(c.block)));
        ASSERT_TRUE(std::holds_alternative<HeadInfo>(head))
            << std::string(c.block.begin(), c.block.end());
        const HeadInfo& info = std::get<HeadInfo>(head);
        EXPECT_EQ(info.mod, c.mod);
        EXPECT_EQ(info.versionTag, c.tag);
        EXPECT_EQ(info.markerIndex, 24u);
        // IV text, marker, delimiter, block, delimiter: the block "0123456789-01" gives 24 + 16 +
        // 5 + 13 + 5 = 63.
        EXPECT_EQ(info.ciphertextStart, 24u + 16 + 5 + c.block.size() + 5);
    }
}

TEST(ReadHead, ChecksInOrder) {
    // Several texts break more than one rule, which fixes the order: length, then a readable
    // block, then the block's minimum of three units, then the marker. "short" also lacks a block,
    // yet reports length. In "block_beyond_head" the closing delimiter ends at unit 163, outside
    // the part that read() passes on.
    const Text good = padded(headWith(u"0123456789-01"));
    const Text noMarker = padded(u"kSNUIWAsKZ1tcdPGhD7/Eg==have_a_nice_day!*:-:*0123456789*:-:*");
    const Text shortBlockNoMarker = padded(u"kSNUIWAsKZ1tcdPGhD7/Eg==*:-:*ab*:-:*");
    const struct {
        const char* name;
        Text text;
        FormatFailure failure;
    } cases[] = {
        {"114_units", good.substr(0, 114), FormatFailure{HeadCheck::length}},
        {"short_without_block", u"short", FormatFailure{HeadCheck::length}},
        {"no_block", padded(u"kSNUIWAsKZ1tcdPGhD7/Eg==have_a_nice_day="),
         FormatFailure{HeadCheck::modBlock}},
        {"block_reads_fail", padded(headWith(u"fail")), FormatFailure{HeadCheck::modBlock}},
        {"block_beyond_head", padded(Text(60, u'A') + headWith(Text(50, u'm') + u"-01")),
         FormatFailure{HeadCheck::modBlock}},
        {"block_under_three", padded(headWith(u"ab")), kOtherFailure},
        {"block_under_three_before_marker_check", shortBlockNoMarker, kOtherFailure},
        {"no_marker", noMarker, FormatFailure{HeadCheck::marker}},
    };
    for (const auto& c : cases) {
        const auto head = read(c.text);
        ASSERT_TRUE(std::holds_alternative<FormatFailure>(head)) << c.name;
        EXPECT_EQ(std::get<FormatFailure>(head), c.failure) << c.name;
    }
    // 115 units is the shortest text accepted, one more than the first case above.
    EXPECT_TRUE(std::holds_alternative<HeadInfo>(read(good.substr(0, 115))));
}

TEST(DecodeIv, SixteenBytesOrCheckThreeOrGeneric) {
    const auto iv = pelvar::decodeIv(u"AAECAwQFBgcICQoLDA0ODw==");
    ASSERT_TRUE(std::holds_alternative<pelvar::Iv>(iv));
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(std::get<pelvar::Iv>(iv)[i], i);

    // Valid base64 of the wrong size fails the IV length check, the empty text included, since it
    // decodes to zero bytes. Malformed base64 fails without a check. The two entries with
    // non-ASCII units are still 24 units long, so their length alone cannot give them away.
    const struct {
        Text text;
        FormatFailure failure;
    } cases[] = {
        {u"XD4e4oX/KdCieZzwM28/", FormatFailure{HeadCheck::ivLength}},      // 15 bytes
        {u"AAECAwQFBgcICQoLDA0ODxA=", FormatFailure{HeadCheck::ivLength}},  // 17 bytes
        {u"", FormatFailure{HeadCheck::ivLength}},
        {u"AAECAwQFBgcICQoLDA0ODw=", kOtherFailure},
        {u" AAECAwQFBgcICQoLDA0ODw==", kOtherFailure},
        {u"AAECAwQFBgcICQoLDA0ODw\u00E9=", kOtherFailure},
        {Text(u"AAECAwQFBgcICQoLDA0OD") + char16_t(0xD800) + u"==", kOtherFailure},
    };
    for (const auto& c : cases) {
        const auto result = pelvar::decodeIv(c.text);
        ASSERT_TRUE(std::holds_alternative<FormatFailure>(result));
        EXPECT_EQ(std::get<FormatFailure>(result), c.failure);
    }
}

TEST(WriteHead, LaysOutIvMarkerAndModBlock) {
    pelvar::Iv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(i);
    // Passed without a version tag; writeHead adds the "-01" itself.
    const Text mod(Pelvar::modLength, u'M');
    const std::string head = pelvar::writeHead(iv, mod);
    EXPECT_EQ(head,
              "AAECAwQFBgcICQoLDA0ODw==have_a_nice_day=*:-:*" + std::string(50, 'M') + "-01*:-:*");
    // 24 + 16 + 5 + 50 + 3 + 5 = 103.
    EXPECT_EQ(head.size(), 103u);
}

}  // namespace
