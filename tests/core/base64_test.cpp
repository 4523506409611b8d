/*
 * Checks base64 encoding and strict decoding, both whole and in pieces, with libcrypto's encoder
 * as the outside reference. The first tests run with whichever code is selected at that moment.
 * The Base64Codes tests pin the portable or the vector code through a scope guard and require both
 * to give the same bytes and the same refusals. The selection outlives a single call, so it is
 * shared by the tests and put back when a guard's scope ends. Random input comes from generators
 * with fixed seeds, so a failing case comes back on the next run.
 */
#include <pelvar/base64.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using pelvar::WipedBytes;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> randomData(std::size_t n, std::mt19937& rng) {
    std::vector<std::uint8_t> data(n);
    // Keeps the low 8 bits of each generator output, so n bytes take n draws and the data depends
    // on how often the caller has drawn before.
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// libcrypto's encoder, as an independent reference for valid output.
std::string referenceEncode(const std::vector<std::uint8_t>& data) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes at the end: 4 bytes give 4 * 2 + 1 = 9.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    // The returned count leaves out the NUL, so this cuts it off; otherwise no comparison with the
    // library's output could succeed.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(Base64, KnownAnswers) {
    // The lengths cover no padding, one "=" and two. The last row reaches the two symbols of the
    // alphabet: FB FF BF splits into the sextets 62, 63, 62, 63, which is "+/+/".
    const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                   {"f", "Zg=="},
                                                                   {"fo", "Zm8="},
                                                                   {"foo", "Zm9v"},
                                                                   {"foob", "Zm9vYg=="},
                                                                   {"fooba", "Zm9vYmE="},
                                                                   {"foobar", "Zm9vYmFy"},
                                                                   {"\xFB\xFF\xBF", "+/+/"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(pelvar::base64Encode(bytesOf(plain)), encoded);
        const auto decoded = pelvar::base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
}

TEST(Base64, MatchesTheReferenceAndRoundTripsForEveryLengthUpTo300) {
    std::mt19937 rng(7);
    // Lengths 0 to 300 pass through each remainder modulo 3 about a hundred times, the empty input
    // included.
    for (std::size_t n = 0; n <= 300; ++n) {
        const auto data = randomData(n, rng);
        const std::string encoded = pelvar::base64Encode(data);
        ASSERT_EQ(encoded, referenceEncode(data)) << n;
        const auto decoded = pelvar::base64Decode(encoded);
        ASSERT_TRUE(decoded) << n;
        ASSERT_TRUE(std::equal(decoded->begin(), decoded->end(), data.begin(), data.end())) << n;
    }
}

TEST(Base64, RejectsEverythingButStrictStandardBase64) {
    // Covers missing, surplus and misplaced padding, white space, the URL-safe symbols and bytes
    // above 0x7F. "Zh==" and "Zm9=" have the right shape but leave bits set under the padding. The
    // last entry gives its length of 8 because a view made from the bare literal would stop at the
    // first NUL and be the valid "Zm9v".
    const std::string_view rejected[] = {"Zg",           "Zg=",
                                         "Zg===",        "Z===",
                                         "====",         "Z",
                                         "Zh==",         "Zm9=",
                                         "Zm8=Zm8=",     "Zg==Zg==",
                                         "Zm9v=",        "Zm9vY===",
                                         "Z=g=",         "=Zg=",
                                         "Zg=a",         " Zm9v",
                                         "Zm9v ",        "Zm 9v",
                                         "Zm9v\n",       "Zm9v\r\nYg==",
                                         "Zm9v\t",       "Zm-_",
                                         "Zm9v.",        "Zm9v\x80",
                                         "Zm9v\xC3\xA9", std::string_view("Zm9v\0\0\0\0", 8)};
    for (const std::string_view text : rejected) {
        EXPECT_FALSE(pelvar::base64Decode(text)) << '"' << text << '"';
    }
}

TEST(Base64, RejectsTheBitsUnderThePadding) {
    // "xY==" keeps only the top two bits of Y, "xyZ=" the top four of Z: any other bit set fails.
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int v = 0; v < 64; ++v) {
        const std::string one = std::string("A") + kAlphabet[v] + "==";
        const std::string two = std::string("AA") + kAlphabet[v] + "=";
        // One byte needs 8 of the 12 bits in two characters, so the low 4 bits of v must be zero:
        // only 0, 16, 32 and 48 (A, Q, g, w) pass. Two bytes need 16 of 18 bits, so each fourth v
        // passes.
        EXPECT_EQ(pelvar::base64Decode(one).has_value(), (v & 0x0F) == 0) << one;
        EXPECT_EQ(pelvar::base64Decode(two).has_value(), (v & 0x03) == 0) << two;
    }
}

TEST(Base64, OneBadCharacterAnywhereFails) {
    std::mt19937 rng(11);
    // 60 bytes divide by three, so the text has no padding of its own. An "=" put at the last
    // index still forms a well-shaped ending; it is refused only if the character before it has
    // one of its low two bits set, which the seed decides.
    const std::string good = pelvar::base64Encode(randomData(60, rng));  // 80 characters
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (const char bad : {'=', ' ', '\n', '-', '_', '\0', '\x7F', '\xFF'}) {
            std::string text = good;
            text[i] = bad;
            EXPECT_FALSE(pelvar::base64Decode(text)) << i << ' ' << int(bad);
        }
    }
}

TEST(Base64Stream, PiecesGiveTheSameResultAsTheWhole) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        const auto data = randomData(rng() % 500, rng);
        const std::string whole = pelvar::base64Encode(data);

        std::string encoded;
        pelvar::Base64Encoder encoder;
        for (std::size_t at = 0; at < data.size();) {
            // Pieces of 0 to 7 bytes: an empty update must change nothing, and the others leave
            // groups of three unfinished between calls. The output is appended to one string
            // throughout.
            const std::size_t piece = std::min<std::size_t>(rng() % 8, data.size() - at);
            encoder.update(std::span(data).subspan(at, piece), encoded);
            at += piece;
        }
        // Writes out the one or two bytes still pending, with their padding; without it the text
        // would lack its end whenever the size is no multiple of three.
        encoder.finish(encoded);
        ASSERT_EQ(encoded, whole);

        WipedBytes decoded;
        pelvar::Base64Decoder decoder;
        for (std::size_t at = 0; at < whole.size();) {
            // Pieces of 0 to 10 characters cut through groups of four, so the decoder has to carry
            // a partial group from one call to the next.
            const std::size_t piece = std::min<std::size_t>(rng() % 11, whole.size() - at);
            ASSERT_TRUE(decoder.update(std::string_view(whole).substr(at, piece), decoded));
            at += piece;
        }
        ASSERT_TRUE(decoder.finish());
        ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin(), data.end()));
    }
}

TEST(Base64Stream, DecoderRejectsWhatTheWholeDecoderRejectsAndStaysFailed) {
    const std::string_view cases[] = {"Zg==Zg==", "Zm9vYmFy\nZm9v", "Zm9vYg=", "Zm9vYh=="};
    for (const std::string_view text : cases) {
        // Split 0 and split text.size() make one of the two updates empty, so the fault is also
        // met in a single piece.
        for (std::size_t split = 0; split <= text.size(); ++split) {
            WipedBytes out;
            pelvar::Base64Decoder decoder;
            const bool first = decoder.update(text.substr(0, split), out);
            // Called even when the first update failed, so a decoder that has already refused is
            // fed again before the checks below.
            const bool second = decoder.update(text.substr(split), out);
            EXPECT_FALSE(first && second && decoder.finish()) << text << " @" << split;
            // A valid group on its own, refused here because the failure sticks, whether it came
            // from an update or from finish().
            EXPECT_FALSE(decoder.update("Zm9v", out));
            EXPECT_FALSE(decoder.finish());
        }
    }
}

TEST(Base64Stream, EmptyInputIsValidAndAnUnfinishedQuadIsNot) {
    WipedBytes out;
    pelvar::Base64Decoder empty;
    EXPECT_TRUE(empty.finish());
    pelvar::Base64Decoder partial;
    // Three characters may still become a full group, so update accepts them; only finish() can
    // tell that the fourth never came.
    EXPECT_TRUE(partial.update("Zm9", out));
    EXPECT_FALSE(partial.finish());
}

// ---- The vector code against the portable code ----

// Runs the codec with one code for the life of the scope.
class WithCode {
public:
    // The code in use is recorded in the initializer list, before the body selects another; the
    // other order would make the destructor restore the wrong one.
    explicit WithCode(pelvar::Base64Code code) : before_(pelvar::base64Code()) {
        // Keeps what the selection reports, which can differ from the request; inUse() lets a test
        // skip when the vector code was not taken.
        in_use_ = pelvar::selectBase64Code(code);
    }
    // Also runs when an ASSERT or a skip returns early from a test. Nested guards end in reverse
    // order, so each finds the selection it has to undo.
    ~WithCode() { pelvar::selectBase64Code(before_); }
    bool inUse(pelvar::Base64Code code) const { return in_use_ == code; }

private:
    pelvar::Base64Code before_;
    pelvar::Base64Code in_use_;
};

// Byte counts at and around the vector code's widths (24 bytes in, 32 characters out per block,
// a block's loads reaching 28 bytes), beside every count up to 100.
std::vector<std::size_t> lengthsAroundTheLanes() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    for (const std::size_t lane : {120, 128, 168, 192, 256, 384, 1000, 4096}) {
        // The smallest lane is 120, so the unsigned subtraction cannot wrap. 120 and 128 overlap
        // in 123 to 125, which only repeats those lengths.
        for (std::size_t n = lane - 5; n <= lane + 5; ++n) lengths.push_back(n);
    }
    return lengths;
}

struct Decoded {
    bool ok = false;
    WipedBytes bytes;
    // Compares both the verdict and the bytes, so two refusals are equal only if both leave
    // `bytes` empty.
    bool operator==(const Decoded&) const = default;
};

// Decodes whole and, when `split` is given, in two pieces with the streaming decoder.
Decoded decodeWith(pelvar::Base64Code code, std::string_view text,
                   std::optional<std::size_t> split = std::nullopt) {
    const WithCode with(code);
    Decoded decoded;
    // Tests whether a split was given, not its value: a split of 0 still goes through the
    // streaming decoder.
    if (!split) {
        auto whole = pelvar::base64Decode(text);
        decoded.ok = whole.has_value();
        if (whole) decoded.bytes = std::move(*whole);
        return decoded;
    }
    pelvar::Base64Decoder decoder;
    decoded.ok = decoder.update(text.substr(0, *split), decoded.bytes) &&
                 decoder.update(text.substr(*split), decoded.bytes) && decoder.finish();
    // Pieces decoded before the failure may already be in the output; dropping them makes refusals
    // compare equal however far each code got.
    if (!decoded.ok) decoded.bytes.clear();
    return decoded;
}

TEST(Base64Codes, TheVectorCodeIsUsedWhereTheProcessorHasIt) {
    // Reads the selection without a guard, so it holds only while the tests before it restore what
    // they change.
    EXPECT_EQ(pelvar::base64Code(), __builtin_cpu_supports("avx2") ? pelvar::Base64Code::vector
                                                                   : pelvar::Base64Code::portable);
}

TEST(Base64Codes, BothEncodeAndDecodeEveryLengthAroundTheLanesAlike) {
    // The temporary guard ends with the condition, so the earlier selection is back before the
    // loop starts.
    if (!WithCode(pelvar::Base64Code::vector).inUse(pelvar::Base64Code::vector)) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(21);
    for (const std::size_t n : lengthsAroundTheLanes()) {
        const auto data = randomData(n, rng);
        const std::string expected = referenceEncode(data);
        for (const auto code : {pelvar::Base64Code::portable, pelvar::Base64Code::vector}) {
            const WithCode with(code);
            ASSERT_EQ(pelvar::base64Encode(data), expected) << n << " code " << int(code);
            // In pieces that leave one or two bytes pending before each vector run.
            std::string pieces;
            pelvar::Base64Encoder encoder;
            for (std::size_t at = 0; at < data.size();) {
                // Both codes draw from the same generator in turn, so they get different cuts of
                // the same data, each 1 to 70 bytes long.
                const std::size_t piece = std::min<std::size_t>(1 + rng() % 70, data.size() - at);
                encoder.update(std::span(data).subspan(at, piece), pieces);
                at += piece;
            }
            encoder.finish(pieces);
            ASSERT_EQ(pieces, expected) << n << " code " << int(code);
            const auto decoded = pelvar::base64Decode(expected);
            ASSERT_TRUE(decoded) << n;
            ASSERT_TRUE(std::equal(decoded->begin(), decoded->end(), data.begin(), data.end()));
        }
    }
}

TEST(Base64Codes, BothRefuseEveryByteOutsideTheAlphabetAtEveryPosition) {
    if (!WithCode(pelvar::Base64Code::vector).inUse(pelvar::Base64Code::vector)) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    // A view leaves out the literal's closing NUL, so byte 0 counts as outside the alphabet and is
    // tried too.
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(5);
    // Texts of 4 to 136 characters: one to several vector blocks, a portable tail, padded ends.
    for (std::size_t chars = 4; chars <= 136; chars += 4) {
        for (const std::size_t pad : {0, 1, 2}) {
            // Chosen so that each pad gives exactly `chars` characters: 136 gives 102, 101 or 100
            // bytes, with no, one or two "=" at the end.
            const std::size_t bytes = chars / 4 * 3 - pad;
            const std::string good = pelvar::base64Encode(randomData(bytes, rng));
            ASSERT_EQ(good.size(), chars);
            for (std::size_t at = 0; at < chars; ++at) {
                for (int value = 0; value < 256; ++value) {
                    const char bad = static_cast<char>(value);
                    if (kAlphabet.find(bad) != std::string_view::npos) continue;
                    std::string text = good;
                    text[at] = bad;
                    // The portable result is the yardstick, since some "=" near the end may
                    // decode; there the bytes have to match as well.
                    const Decoded portable = decodeWith(pelvar::Base64Code::portable, text);
                    ASSERT_EQ(decodeWith(pelvar::Base64Code::vector, text), portable)
                        << chars << " characters, " << value << " at " << at;
                    // Only an "=" that makes or moves the padding at the end can be good.
                    if (bad != '=' || at + 2 < chars) {
                        ASSERT_FALSE(portable.ok)
                            << chars << " characters, " << value << " at " << at;
                    }
                }
            }
        }
    }
}

TEST(Base64Codes, BothRefuseTheBitsUnderThePaddingAfterVectorBlocks) {
    if (!WithCode(pelvar::Base64Code::vector).inUse(pelvar::Base64Code::vector)) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Multiples of four, so the last group stays aligned. With 28 the padded group completes the
    // first 32 characters; with 32 it starts right after them.
    for (const std::size_t prefix : {28, 32, 60, 64, 96}) {
        const std::string head(prefix, 'Q');
        for (int v = 0; v < 64; ++v) {
            const std::string one = head + "A" + kAlphabet[v] + "==";
            const std::string two = head + "AA" + kAlphabet[v] + "=";
            for (const auto code : {pelvar::Base64Code::portable, pelvar::Base64Code::vector}) {
                EXPECT_EQ(decodeWith(code, one).ok, (v & 0x0F) == 0) << one;
                EXPECT_EQ(decodeWith(code, two).ok, (v & 0x03) == 0) << two;
            }
        }
    }
}

TEST(Base64Codes, BothDecodeInPiecesAlikeAtEverySplit) {
    if (!WithCode(pelvar::Base64Code::vector).inUse(pelvar::Base64Code::vector)) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(9);
    const std::string good = pelvar::base64Encode(randomData(100, rng));  // 136 characters
    std::string bad = good;
    // Index 70 is the third character of the 18th group, well past the first 32-character block.
    bad[70] = '.';
    std::string padded = good;
    padded[good.size() - 1] = '=';
    // The doubled text has padding in its middle, and split 136 ends the first piece right on it.
    // Only agreement between the two codes is asked for here, not a given verdict.
    for (const std::string& text : {good, bad, padded, good + good}) {
        for (std::size_t split = 0; split <= text.size(); ++split) {
            ASSERT_EQ(decodeWith(pelvar::Base64Code::vector, text, split),
                      decodeWith(pelvar::Base64Code::portable, text, split))
                << text << " @" << split;
        }
    }
}

}  // namespace
