#include "pelvar/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

using pelvar::SecureBytes;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

std::vector<std::uint8_t> randomData(std::size_t n, std::mt19937& rng) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// libcrypto's encoder, as an independent reference for valid output.
std::string referenceEncode(const std::vector<std::uint8_t>& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(Base64, KnownAnswers) {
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
        EXPECT_EQ(pelvar::base64Decode(one).has_value(), (v & 0x0F) == 0) << one;
        EXPECT_EQ(pelvar::base64Decode(two).has_value(), (v & 0x03) == 0) << two;
    }
}

TEST(Base64, OneBadCharacterAnywhereFails) {
    std::mt19937 rng(11);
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
            const std::size_t piece = std::min<std::size_t>(rng() % 8, data.size() - at);
            encoder.update(std::span(data).subspan(at, piece), encoded);
            at += piece;
        }
        encoder.finish(encoded);
        ASSERT_EQ(encoded, whole);

        SecureBytes decoded;
        pelvar::Base64Decoder decoder;
        for (std::size_t at = 0; at < whole.size();) {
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
        for (std::size_t split = 0; split <= text.size(); ++split) {
            SecureBytes out;
            pelvar::Base64Decoder decoder;
            const bool first = decoder.update(text.substr(0, split), out);
            const bool second = decoder.update(text.substr(split), out);
            EXPECT_FALSE(first && second && decoder.finish()) << text << " @" << split;
            EXPECT_FALSE(decoder.update("Zm9v", out));
            EXPECT_FALSE(decoder.finish());
        }
    }
}

TEST(Base64Stream, EmptyInputIsValidAndAnUnfinishedQuadIsNot) {
    SecureBytes out;
    pelvar::Base64Decoder empty;
    EXPECT_TRUE(empty.finish());
    pelvar::Base64Decoder partial;
    EXPECT_TRUE(partial.update("Zm9", out));
    EXPECT_FALSE(partial.finish());
}

}  // namespace
