// The one UTF-8 decoder: strict, and the same whatever the pieces its bytes come in.
#include <pelvar/utf8.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <pelvar/text.h>

namespace {

using pelvar::Utf8Character;
using pelvar::Utf8Decoder;

// What decoding found, at byte offsets of the whole: a character, ill-formed bytes, or the start
// of a character cut off by the end.
struct Piece {
    // The order has to match the names in operator<<, which indexes its array with this value.
    enum Kind { character, illFormed, cut };
    Kind kind;
    std::size_t begin;
    std::size_t end;
    // Stays 0 for the other two kinds, because the defaulted comparison includes it.
    char32_t codePoint = 0;
    bool operator==(const Piece&) const = default;
};

// Short builders for the three kinds keep the table below readable; offsets are half-open, so C(1,
// 3, 0xE9) covers bytes 1 and 2.
Piece C(std::size_t begin, std::size_t end, char32_t codePoint) {
    return {Piece::character, begin, end, codePoint};
}
Piece Bad(std::size_t begin, std::size_t end) {
    return {Piece::illFormed, begin, end};
}
Piece Cut(std::size_t begin, std::size_t end) {
    return {Piece::cut, begin, end};
}

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    static const char* const kKinds[] = {"character", "ill-formed", "cut"};
    os << kKinds[p.kind] << " [" << p.begin << ", " << p.end << ")";
    if (p.kind == Piece::character) os << " U+" << std::hex << std::uint32_t(p.codePoint);
    // Sets the stream back to decimal, or the offsets of the next piece would print in hex.
    return os << std::dec;
}

// Only a view: the bytes must outlive the span.
std::span<const std::uint8_t> asBytes(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Chooses what the callback in decode returns: true lets feed go on, false makes it return after
// that character, and the loop then feeds the rest.
enum class Stop { never, afterEachCharacter };

// Feeds `bytes` in pieces that end at `cuts` (ascending offsets) and at the end, and goes on
// after ill-formed bytes, as a reader that shows them does.
std::vector<Piece> decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
                          Stop stop = Stop::never) {
    // One decoder lives through all the pieces, since it holds the start of a character that the
    // next piece completes.
    Utf8Decoder decoder;
    std::vector<Piece> found;
    const auto feedPiece = [&](std::size_t begin, std::size_t end) {
        while (begin < end) {
            const Utf8Decoder::Fed fed = decoder.feed(
                asBytes(bytes.substr(begin, end - begin)), [&](const Utf8Character& c) {
                    // The offsets from feed count from the start of the bytes passed, but a
                    // character may have begun in an earlier piece. For C2 80 cut at 1, the second
                    // piece has begin 1, end 1 and length 2, which gives [0, 2).
                    found.push_back(C(begin + c.end - c.length, begin + c.end, c.codePoint));
                    return stop == Stop::never;
                });
            // The ill-formed bytes are the last ones before the point reached, and they too can
            // reach back into an earlier piece.
            if (!fed.wellFormed())
                found.push_back(Bad(begin + fed.taken - fed.illFormed, begin + fed.taken));
            // This may add 0. When F0 9F 98 is held and a new piece starts with 'A', the three
            // bytes are reported as ill-formed before 'A' is taken. The loop still ends, because
            // the decoder no longer holds them the next time round.
            begin += fed.taken;
        }
    };
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        feedPiece(from, cut);
        from = cut;
    }
    feedPiece(from, bytes.size());
    // Bytes still held after the last piece are a character that the end cut off; they are always
    // the final bytes of the input.
    if (decoder.held() > 0) found.push_back(Cut(bytes.size() - decoder.held(), bytes.size()));
    return found;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Piece> pieces;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Streaming : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Streaming, FindsTheSameInEverySplit) {
    const Case& c = GetParam();
    const std::size_t n = c.bytes.size();
    // The uncut input is asserted first: if that is wrong already, the many splits would only
    // repeat the failure.
    ASSERT_EQ(decode(c.bytes, {}), c.pieces);
    ASSERT_EQ(decode(c.bytes, {}, Stop::afterEachCharacter), c.pieces);
    for (std::size_t first = 0; first <= n; ++first) {
        EXPECT_EQ(decode(c.bytes, {first}), c.pieces) << "cut at " << first;
        // Begins at first, so equal cuts, and cuts at 0 or n, add empty pieces to the mix. The 12
        // bytes of the longest row give 91 pairs.
        for (std::size_t second = first; second <= n; ++second) {
            EXPECT_EQ(decode(c.bytes, {first, second}), c.pieces)
                << "cut at " << first << " and " << second;
        }
    }
    // Cuts at 0 to n - 1 make an empty piece and then one byte at a time, the last byte being fed
    // up to the end.
    std::vector<std::size_t> everyByte(n);
    for (std::size_t i = 0; i < n; ++i) everyByte[i] = i;
    EXPECT_EQ(decode(c.bytes, everyByte), c.pieces) << "a byte at a time";
    EXPECT_EQ(decode(c.bytes, everyByte, Stop::afterEachCharacter), c.pieces)
        << "a byte at a time, stopping after each character";
}

TEST_P(Utf8Streaming, WholeTextFunctionsAgree) {
    const Case& c = GetParam();
    // A character cut off by the end counts against the whole text, as ill-formed bytes do; an
    // empty input has no pieces and is well-formed.
    const bool wellFormed = std::all_of(c.pieces.begin(), c.pieces.end(),
                                        [](const Piece& p) { return p.kind == Piece::character; });
    EXPECT_EQ(pelvar::isWellFormedUtf8(asBytes(c.bytes)), wellFormed);
    EXPECT_EQ(pelvar::decodeUtf8(c.bytes).has_value(), wellFormed);
    if (c.pieces.empty()) return;
    // The first character alone, as a caller that looks at one sees it.
    char32_t codePoint = 0;
    // Returns the length of the first character, 0 if the bytes end before it is complete, or -1
    // if they cannot begin one. The length can be compared with first.end because the first piece
    // starts at 0.
    const int length = pelvar::decodeUtf8Sequence(asBytes(c.bytes), codePoint);
    const Piece& first = c.pieces.front();
    switch (first.kind) {
        case Piece::character:
            EXPECT_EQ(length, static_cast<int>(first.end));
            EXPECT_EQ(codePoint, first.codePoint);
            break;
        case Piece::illFormed:
            EXPECT_EQ(length, -1);
            break;
        case Piece::cut:
            EXPECT_EQ(length, 0);
            break;
    }
}

// Expected extents follow one rule: bytes that could still begin a character are reported
// together, others singly. F0 9F 98 before 'A' is therefore one piece of three bytes, while E0 80
// 80 is three pieces, since 80 can never follow E0. The byte that breaks a sequence is not
// swallowed but read afresh, as '(' after C3 shows.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Streaming,
    ::testing::Values(
        Case{"empty", "", {}},
        Case{"ascii_nul_and_del",
             std::string("a\0\x7f", 3),
             {C(0, 1, 'a'), C(1, 2, 0), C(2, 3, 0x7F)}},
        Case{"two_bytes_lowest_and_highest", "\xC2\x80\xDF\xBF", {C(0, 2, 0x80), C(2, 4, 0x7FF)}},
        Case{"three_bytes_lowest", "\xE0\xA0\x80", {C(0, 3, 0x800)}},
        Case{"three_bytes_euro_and_highest",
             "\xE2\x82\xAC\xEF\xBF\xBF",
             {C(0, 3, 0x20AC), C(3, 6, 0xFFFF)}},
        Case{"byte_order_mark_is_a_character", "\xEF\xBB\xBFx", {C(0, 3, 0xFEFF), C(3, 4, 'x')}},
        Case{"around_the_surrogates",
             "\xED\x9F\xBF\xEE\x80\x80",
             {C(0, 3, 0xD7FF), C(3, 6, 0xE000)}},
        Case{"four_bytes_lowest", "\xF0\x90\x80\x80", {C(0, 4, 0x10000)}},
        Case{"four_bytes_emoji_and_highest",
             "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
             {C(0, 4, 0x1F600), C(4, 8, 0x10FFFF)}},
        Case{"scripts",
             "a\xC3\xA9\xD0\x96\xE4\xB8\x96\xF0\x9F\x98\x80",
             {C(0, 1, 'a'), C(1, 3, 0xE9), C(3, 5, 0x416), C(5, 8, 0x4E16), C(8, 12, 0x1F600)}},
        Case{"above_10FFFF", "\xF4\x90\x80\x80", {Bad(0, 1), Bad(1, 2), Bad(2, 3), Bad(3, 4)}},
        Case{"high_surrogate", "\xED\xA0\x80", {Bad(0, 1), Bad(1, 2), Bad(2, 3)}},
        Case{"low_surrogate", "\xED\xBF\xBF", {Bad(0, 1), Bad(1, 2), Bad(2, 3)}},
        Case{
            "overlong_two_bytes", "\xC0\x80\xC1\xBF", {Bad(0, 1), Bad(1, 2), Bad(2, 3), Bad(3, 4)}},
        Case{"overlong_three_bytes",
             "\xE0\x80\x80\xE0\x9F\xBF",
             {Bad(0, 1), Bad(1, 2), Bad(2, 3), Bad(3, 4), Bad(4, 5), Bad(5, 6)}},
        Case{"overlong_four_bytes",
             "\xF0\x8F\xBF\xBF",
             {Bad(0, 1), Bad(1, 2), Bad(2, 3), Bad(3, 4)}},
        Case{"leads_of_nothing",
             "\xF5\xF8\xFC\xFE\xFF",
             {Bad(0, 1), Bad(1, 2), Bad(2, 3), Bad(3, 4), Bad(4, 5)}},
        Case{"stray_continuations",
             "a\x80\xBF"
             "b",
             {C(0, 1, 'a'), Bad(1, 2), Bad(2, 3), C(3, 4, 'b')}},
        Case{"cut_two_bytes", "ab\xC3", {C(0, 1, 'a'), C(1, 2, 'b'), Cut(2, 3)}},
        Case{"cut_three_bytes", "\xE2\x82", {Cut(0, 2)}},
        Case{"cut_four_bytes", "\xF0\x9F\x98", {Cut(0, 3)}},
        Case{"ascii_in_place_of_continuation",
             "\xC3("
             "\xF0\x9F\x98"
             "A",
             {Bad(0, 1), C(1, 2, '('), Bad(2, 5), C(5, 6, 'A')}},
        Case{"lead_in_place_of_continuation",
             "\xC3\xC3\xA9\xE2\xF0\x9F\x98\x80",
             {Bad(0, 1), C(1, 3, 0xE9), Bad(3, 4), C(4, 8, 0x1F600)}},
        Case{"ill_formed_between_characters",
             "\xFF\xC3\xA9\xE2\x82",
             {Bad(0, 1), C(1, 3, 0xE9), Cut(3, 5)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every code point but the surrogates, as the encoder writes it, decodes to itself when its
// bytes come one at a time; every surrogate's three bytes are ill-formed.
TEST(Utf8Decoder, DecodesEveryCodePointByteByByte) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        pelvar::Text text;
        // The encoder would replace a surrogate, so U+FFFD only stands in here and the bytes are
        // overwritten below.
        pelvar::appendCodePoint(surrogate ? 0xFFFD : cp, text);
        std::string bytes = pelvar::encodeUtf8(text);
        if (surrogate) {
            // The plain three-byte pattern, applied by hand: D800 becomes ED A0 80.
            bytes = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                     char(0x80 | (cp & 0x3F))};
        }
        Utf8Decoder decoder;
        std::vector<char32_t> decoded;
        bool wellFormed = true;
        for (const std::uint8_t byte : asBytes(bytes)) {
            // The && stops feeding after the first ill-formed result, so a later byte cannot turn
            // the verdict back to true.
            wellFormed = wellFormed && decoder
                                           .feed(std::span(&byte, 1),
                                                 [&](const Utf8Character& c) {
                                                     decoded.push_back(c.codePoint);
                                                     // The length covers the whole character, although
                                                     // only its last byte was in the span of this call.
                                                     EXPECT_EQ(c.length, bytes.size());
                                                 })
                                           .wellFormed();
        }
        if (surrogate) {
            ASSERT_FALSE(wellFormed) << std::hex << std::uint32_t(cp);
        } else {
            // Well-formed alone would not do, as a decoder still waiting for bytes has found
            // nothing wrong either; it must also hold none.
            ASSERT_TRUE(wellFormed && decoder.betweenCharacters()) << std::hex << std::uint32_t(cp);
            ASSERT_EQ(decoded, std::vector<char32_t>{cp}) << std::hex << std::uint32_t(cp);
        }
    }
}

TEST(Utf8Decoder, TakesAsciiOnlyBetweenCharacters) {
    // The é takes offsets 16 and 17, so the trailing letters start at 18.
    const std::string text = "0123456789abcdef\xC3\xA9xyz";  // 16 ASCII bytes, é, 3 more
    Utf8Decoder decoder;
    EXPECT_EQ(decoder.takeAscii(asBytes(text)), 16u);
    // A span of 9 ends before any other byte does, so the count must stop at the span's end and
    // not only at a non-ASCII byte.
    EXPECT_EQ(decoder.takeAscii(asBytes(text).subspan(3, 9)), 9u);
    EXPECT_EQ(decoder.feed(asBytes(text).subspan(16, 1)).taken, 1u);  // the start of é
    // With the first byte of é held, the letters must be refused: taking them would pass over a
    // character that is not finished. The refusal must also leave the held byte in place, as the
    // next line checks.
    EXPECT_EQ(decoder.takeAscii(asBytes(text).subspan(18)), 0u);
    EXPECT_EQ(decoder.held(), 1u);
    EXPECT_TRUE(decoder.feed(asBytes(text).subspan(17, 1)).wellFormed());
    // The same letters are taken once the second byte has completed the é.
    EXPECT_EQ(decoder.takeAscii(asBytes(text).subspan(18)), 3u);
    EXPECT_TRUE(decoder.betweenCharacters());
}

}  // namespace
