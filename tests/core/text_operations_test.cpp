// The text operations end to end: the known-answer vectors, round trips, the format's layout,
// password limits, tampering and malformed input.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <set>
#include <stdexcept>

#include <pelvar/messages.h>
#include "pel_var.h"
#include "vectors.h"

using pelvar::Text;
using pelvar::TextView;

namespace {

// One instance is shared by the helpers and tests below; being const, it lets them call const
// member functions only.
const Pelvar core;

// The texts the core answers with where there is no result (their wording is pinned once, in
// tests/files/messages_test.cpp).
Text message(std::string_view utf8) {
    // The constants below are built through this before main runs, when no test can fail yet, so a
    // message that does not decode throws and ends the program at start-up.
    const auto text = pelvar::decodeUtf8(utf8);
    if (!text) throw std::runtime_error("a message that is not UTF-8");
    return *text;
}
// Lets a test name the outcome it expects and look its text up, so that a changed wording needs no
// change here.
Text failure(pelvar::DecryptOutcome outcome) {
    return message(pelvar::messages::textFailure(outcome));
}
const Text kLengthError = message(pelvar::messages::kPasswordLength);
const Text kDecryptFailed = message(pelvar::messages::kDecryptFailed);
const Text kChecksumWarning = message(pelvar::messages::kChecksumWarning);
// 17 code units, just inside the accepted range of 16 to 100 that the PasswordLength table checks,
// so tests that use it get past the length check.
const Text kPassword = u"Tr0ub4dor&3-horse";

// Copies each wiped text into an ordinary one, so that the results can be compared and printed by
// the assertions after the core's own objects are gone. One element is a decrypted text or a
// message; a second one is the checksum warning.
std::vector<Text> decrypt(const Text& encrypted, const Text& password = kPassword) {
    std::vector<Text> texts;
    for (const pelvar::WipedText& text : core.secureJustDecryptText({encrypted, password})) {
        texts.emplace_back(text.view());
    }
    return texts;
}

// A password of a rejected length gives the length message in place of an encrypted text, which
// PasswordLength relies on.
Text encrypt(const Text& plain, const Text& password = kPassword) {
    return core.secureJustEncryptText({plain, password});
}

std::string ascii(TextView text) {
    std::string out;
    // Writes exactly one char for each code unit, with '?' for those outside ASCII, so offsets in
    // the result are also offsets in the text. openIndependently needs this for its fixed
    // positions.
    for (const char16_t u : text) out += u < 0x80 ? char(u) : '?';
    return out;
}

// ---- Known-answer vectors ----

using test_vectors::VectorRow;

// A text column of the vectors as a text.
Text fromUtf8(const std::string& bytes) {
    const auto text = pelvar::decodeUtf8(bytes);
    // Thrown within a test body, so GoogleTest reports it as the failure of that one vector.
    if (!text) throw std::runtime_error("vector column is not UTF-8");
    return *text;
}

const std::vector<VectorRow>& vectors() {
    // A function-local static is loaded at the first call, so it does not matter whether the suite
    // instantiation or a test asks for the rows first.
    static const std::vector<VectorRow> rows = test_vectors::loadVectors();
    return rows;
}

class KnownAnswer : public ::testing::TestWithParam<VectorRow> {};

TEST_P(KnownAnswer, DecryptsAsTheVectorSays) {
    const VectorRow& row = GetParam();
    const std::vector<Text> result = decrypt(fromUtf8(row.input), fromUtf8(row.password));
    // Has to be an ASSERT, because the next lines index the result and a wrong count could put
    // them past its end.
    ASSERT_EQ(result.size(), row.resultCount);
    EXPECT_EQ(result[0], fromUtf8(row.textResult));
    if (row.resultCount == 2) {
        EXPECT_EQ(result[1], kChecksumWarning);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, KnownAnswer, ::testing::ValuesIn(vectors()),
                         test_vectors::testName);

// A decrypted text that reads exactly like a message is still a decrypted text, and a message
// is never taken for one.
TEST(DecryptionOutcome, TellsADecryptedTextFromAMessage) {
    struct Case {
        Text input;
        bool decrypted;
        Text first;
    };
    // The first two rows encrypt the messages themselves: the text alone cannot tell them from a
    // failure, so the decrypted flag has to. The last two are no encrypted texts: 114 units fail
    // the length check, while 200 pass it and fail at the mod block.
    const Case cases[] = {
        {encrypt(Text(kDecryptFailed)), true, Text(kDecryptFailed)},
        {encrypt(Text(kLengthError)), true, Text(kLengthError)},
        {encrypt(u"plain"), true, u"plain"},
        {Text(114, u'x'), false, failure(pelvar::DecryptOutcome(pelvar::HeadCheck::length))},
        {Text(200, u'x'), false, failure(pelvar::DecryptOutcome(pelvar::HeadCheck::modBlock))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.first));
        const Pelvar::TextDecryption result = core.decryptText({c.input, kPassword});
        EXPECT_EQ(result.decrypted, c.decrypted);
        ASSERT_EQ(result.texts.size(), 1u);
        EXPECT_EQ(result.texts[0], c.first);
    }
    // This password has 17 units, so it passes the length check and fails later, while the 5 units
    // of the next one are refused by the check itself. Both must leave the flag false.
    EXPECT_FALSE(core.decryptText({encrypt(u"plain"), u"a wrong password!"}).decrypted);
    EXPECT_FALSE(core.decryptText({encrypt(u"plain"), u"short"}).decrypted);
}

TEST(KnownAnswerFile, HoldsEveryCase) {
    // Rows lost from the vectors would just mean fewer KnownAnswer tests and no failure, so a
    // minimum count is pinned here.
    EXPECT_GE(vectors().size(), 36u);
}

// ---- An independent writer and reader of the format (libcrypto directly, fixed positions) ----

std::string base64(const std::vector<unsigned char>& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes after them. The resize to its return value drops that NUL: 16 bytes
    // need 24 + 1 and keep 24.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                               static_cast<int>(bytes.size())));
    return out;
}

std::vector<unsigned char> unbase64(const std::string& text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of three and has
    // to be cut by the number of '=' signs. The 24 characters of an IV give 18, less 2, which is
    // 16 bytes.
    const std::size_t pads = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - pads);
    return out;
}

// Runs AES-256-CBC in one pass in either direction, with the PKCS#7 padding that EVP applies by
// default. An empty result stands for failure, such as bad padding on decryption.
std::vector<unsigned char> aes(bool encrypt, const pelvar::LockedBytes& key,
                               const std::vector<unsigned char>& iv,
                               const std::vector<unsigned char>& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds up to 16 bytes on encryption, so the output needs more room than the input.
    std::vector<unsigned char> out(in.size() + 32);
    int n = 0, tail = 0;
    const bool ok =
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) &&
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) &&
        EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    // The context is freed before the result is looked at, so the early return on failure does not
    // leak it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    out.resize(static_cast<std::size_t>(n) + static_cast<std::size_t>(tail));
    return out;
}

// An encrypted text for the given mod and version tag (empty tag: the older form).
Text sealIndependently(const Text& password, const Text& mod, const Text& tag,
                       const std::string& content) {
    // The key comes from the core's own derivation; the IV, checksum, padding, base64 and
    // positions are what is built here without it.
    const auto key = core.processPwHasMod(password, mod, tag);
    std::vector<unsigned char> iv(16), plaintext(32);
    // A formula in place of random bytes (5, 22, 39, up to 260, which wraps to 4) makes the sealed
    // text the same in each run. Tests that expect exactly kDecryptFailed under a wrong key need
    // that: about one wrong decryption in 256 ends in valid padding by chance, and the outcome
    // could then differ.
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(17 * i + 5);
    SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(),
           plaintext.data());
    // The plaintext is the 32-byte SHA-256 of the content followed by the content, so even an
    // empty content fills two blocks before padding.
    plaintext.insert(plaintext.end(), content.begin(), content.end());
    const std::string text = base64(iv) + "have_a_nice_day=*:-:*" + ascii(mod) + ascii(tag) +
                             "*:-:*" + base64(aes(true, *key, iv, plaintext));
    return Text(text.begin(), text.end());
}

// The content of an encrypted text as this system writes it, or nullopt when its checksum fails.
std::optional<std::string> openIndependently(const Text& encrypted, const Text& password) {
    const std::string text = ascii(encrypted);
    // The positions add up as 24 for the IV, 21 for the marker, 50 for the mod, then 8 for the tag
    // and separator, so the ciphertext starts at 103. The size is tested first because substr
    // throws when its start lies past the end.
    if (text.size() < 103 || text.substr(24, 21) != "have_a_nice_day=*:-:*" ||
        text.substr(95, 8) != "-01*:-:*") {
        return std::nullopt;
    }
    const auto key = core.processPwHasMod(password, encrypted.substr(45, 50), u"-01");
    const auto plaintext =
        aes(false, *key, unbase64(text.substr(0, 24)), unbase64(text.substr(103)));
    // Also catches the empty vector that aes returns on failure, and keeps the digest pointer
    // arithmetic below within the buffer.
    if (plaintext.size() < 32) return std::nullopt;
    unsigned char digest[32];
    SHA256(plaintext.data() + 32, plaintext.size() - 32, digest);
    if (!std::equal(digest, digest + 32, plaintext.begin())) return std::nullopt;
    return std::string(plaintext.begin() + 32, plaintext.end());
}

// A mod of 50 letters and digits, as this system draws them.
const Text kOlderMod = u"XPBwvWcna5pGuFNYKcfiGuL3BzjG7R6pGpZkq0Ow1ZyxDzl6Vp";

// ---- Round trips and layout ----

struct RoundTripCase {
    // Doubles as the suffix of the generated test's name, so it must be unique in its table and
    // hold only letters, digits and underscores.
    const char* name;
    Text plain;
    Text decrypted;  // the trimmed text
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecryptsToTheTrimmedTextInAFixedLayout) {
    const RoundTripCase& c = GetParam();
    const Text encrypted = encrypt(c.plain);

    const std::string content = pelvar::encodeUtf8(c.decrypted);
    // Padding always adds 1 to 16 bytes to the 32-byte checksum and the content. With 15 bytes of
    // content, 47 become 48; with 16, 48 become 64, because a full block is added. The base64 part
    // then has 64 or 88 characters.
    const std::size_t cipherBytes = 16 * ((32 + content.size()) / 16 + 1);
    EXPECT_EQ(encrypted.size(), 103 + 4 * ((cipherBytes + 2) / 3));
    for (const char16_t u : encrypted) ASSERT_TRUE(u > 0x20 && u < 0x7F) << int(u);
    // The two '=' belong to the IV: 16 bytes take 22 significant base64 characters and two of
    // padding, so they end at offset 24, right where the marker starts.
    EXPECT_EQ(encrypted.substr(22, 23), u"==have_a_nice_day=*:-:*");
    EXPECT_EQ(encrypted.substr(95, 8), u"-01*:-:*");

    // The text is read back twice, by the core and by the reader above, so a mistake the core made
    // alike in writing and reading would still show.
    EXPECT_EQ(decrypt(encrypted), std::vector<Text>{c.decrypted});
    EXPECT_EQ(openIndependently(encrypted, kPassword), content);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", u"", u""},
        RoundTripCase{"white_space_only", u" \t\n\u00A0\uFEFF\u3000 ", u""},
        RoundTripCase{"outer_white_space_dropped", u"\n  Attack at dawn.\u2029 ",
                      u"Attack at dawn."},
        RoundTripCase{"inner_lines_kept", u"line one\r\n\tline two\n", u"line one\r\n\tline two"},
        RoundTripCase{"unicode", u"Grüße, 世界 😀 \U0010FFFF", u"Grüße, 世界 😀 \U0010FFFF"},
        RoundTripCase{"fifteen_bytes", u"0123456789abcde", u"0123456789abcde"},
        RoundTripCase{"sixteen_bytes", u"0123456789abcdef", u"0123456789abcdef"},
        RoundTripCase{"long", Text(100000, u'\u00E9'), Text(100000, u'\u00E9')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncryptText, EmptyTextGivesTheShortestEncryptedText) {
    // Checksum and padding make 48 bytes, which are 64 base64 characters, after the 103 characters
    // in front of them.
    EXPECT_EQ(encrypt(u"").size(), 167u);
}

TEST(EncryptText, TwoEncryptionsDifferAndBothDecrypt) {
    const Text a = encrypt(u"same text");
    const Text b = encrypt(u"same text");
    EXPECT_NE(a.substr(0, 24), b.substr(0, 24));    // IV
    EXPECT_NE(a.substr(45, 50), b.substr(45, 50));  // mod
    EXPECT_EQ(decrypt(a), std::vector<Text>{u"same text"});
    EXPECT_EQ(decrypt(b), std::vector<Text>{u"same text"});
}

TEST(DecryptText, ReadsTextsOfAnIndependentWriterInBothForms) {
    const Text penalty = sealIndependently(kPassword, kOlderMod, u"-01", "new form");
    const Text older = sealIndependently(kPassword, kOlderMod, u"", "older form");
    EXPECT_EQ(decrypt(penalty), std::vector<Text>{u"new form"});
    EXPECT_EQ(decrypt(older), std::vector<Text>{u"older form"});
    // The same mod under the other derivation gives another key.
    Text retagged = older;
    // The older form has only the five-character separator at offset 95. Replacing it with tag and
    // separator gives a well-formed newer text with the same mod, IV and ciphertext, so only the
    // key derivation differs.
    retagged.replace(95, 5, u"-01*:-:*");
    EXPECT_EQ(decrypt(retagged), std::vector<Text>{Text(kDecryptFailed)});
}

TEST(DecryptText, PastedTextWithSurroundingWhiteSpaceOrInnerBreak) {
    const Text encrypted = sealIndependently(kPassword, kOlderMod, u"", "pasted");
    EXPECT_EQ(decrypt(u" \n\t\u00A0" + encrypted + u"\r\n\u2029"), std::vector<Text>{u"pasted"});
    // A break moves everything after it by one unit, so the check that notices it first depends on
    // where it falls. Each of these outcomes is accepted, but not a decrypted text.
    const std::set<Text> messages = {kDecryptFailed,
                                     failure(pelvar::DecryptOutcome(pelvar::HeadCheck::modBlock)),
                                     failure(pelvar::DecryptOutcome(pelvar::HeadCheck::marker)),
                                     failure(pelvar::DecryptOutcome(pelvar::HeadCheck::ivLength))};
    // Starts at 1 because a break at 0 would be outer white space and be trimmed away. The text
    // has 164 units, so steps of 7 try 24 positions, from 1 to 162.
    for (std::size_t at = 1; at < encrypted.size(); at += 7) {
        Text broken = encrypted;
        broken.insert(at, u"\n");
        const auto result = decrypt(broken);
        ASSERT_EQ(result.size(), 1u) << at;
        EXPECT_TRUE(messages.count(result[0])) << at << ": " << ascii(result[0]);
    }
}

TEST(DecryptText, WrongPasswordFails) {
    const Text encrypted = sealIndependently(kPassword, kOlderMod, u"", "secret");
    EXPECT_EQ(decrypt(encrypted, kPassword + u"!"), std::vector<Text>{Text(kDecryptFailed)});
}

// ---- Password limits, as passed (before trimming), in code units ----

struct PasswordCase {
    const char* name;
    Text password;
    bool accepted;
};

void PrintTo(const PasswordCase& c, std::ostream* os) {
    *os << c.name;
}

class PasswordLength : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordLength, IsCheckedOnTheTextAsPassedInBothDirections) {
    const PasswordCase& c = GetParam();
    const Text encrypted = encrypt(u"limits", c.password);
    // Sealed under kPassword, not the case's password, so it can never open: an accepted password
    // must get as far as a failed decryption, a rejected one must stop at the length message.
    const std::vector<Text> decrypted =
        decrypt(sealIndependently(kPassword, kOlderMod, u"", "x"), c.password);
    if (c.accepted) {
        EXPECT_EQ(decrypt(encrypted, c.password), std::vector<Text>{u"limits"});
        EXPECT_EQ(decrypted, std::vector<Text>{Text(kDecryptFailed)});
    } else {
        EXPECT_EQ(encrypted, kLengthError);
        EXPECT_EQ(decrypted, std::vector<Text>{Text(kLengthError)});
    }
}

// Both limits are tried on either side, 15 and 16, 100 and 101. The astral rows rule out other
// measures: eight emoji pass though they are only 8 characters, and seven with a letter fail at 15
// units though they are 29 bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordLength,
    ::testing::Values(PasswordCase{"empty", u"", false},
                      PasswordCase{"fifteen", Text(15, u'a'), false},
                      PasswordCase{"sixteen", Text(16, u'a'), true},
                      PasswordCase{"hundred", Text(100, u'a'), true},
                      PasswordCase{"hundred_one", Text(101, u'a'), false},
                      // 14 characters and two spaces: counted before trimming.
                      PasswordCase{"sixteen_with_outer_spaces", u" abcdefghijklmn ", true},
                      // 8 astral characters are 16 code units, 7 are 14.
                      PasswordCase{"eight_astral", u"😀😀😀😀😀😀😀😀", true},
                      PasswordCase{"seven_astral_and_one", u"😀😀😀😀😀😀😀a", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Tampering and malformed input ----

TEST(DecryptText, AlteredIvOrCiphertextNeverLeavesTheVerdictHolding) {
    const Text encrypted = sealIndependently(kPassword, kOlderMod, u"",
                                             "a reasonably long message for the boundary checks");
    std::vector<std::size_t> positions;
    // Offsets 22 to 99, the IV's padding, the marker, the mod and the separator, are left alone.
    // Offset 21 is the subtle one: its 'A' becomes 'B', which changes only bits that belong to no
    // IV byte, and the text must still not pass.
    for (std::size_t i = 0; i < 22; ++i) positions.push_back(i);                  // IV characters
    for (std::size_t i = 100; i < encrypted.size(); ++i) positions.push_back(i);  // ciphertext
    for (const std::size_t at : positions) {
        Text altered = encrypted;
        // Picks a letter that differs from the present one, so each round really alters the text.
        altered[at] = altered[at] == u'A' ? u'B' : u'A';
        const auto result = decrypt(altered);
        const bool failed = result == std::vector<Text>{Text(kDecryptFailed)};
        // In CBC a changed IV alters only the first 16 plaintext bytes, which are half of the
        // checksum. Padding and content stay intact, so the text may come back, but only along
        // with the warning.
        const bool warned = result.size() == 2 && result[1] == kChecksumWarning;
        EXPECT_TRUE(failed || warned) << at << ": " << ascii(result[0]);
    }
}

// The rounds of the malformed input test, in parts that run as tests of their own beside each
// other: every part draws the same texts, round by round, and decrypts those of its rounds.
constexpr int kMalformedRounds = 3000;

// A half-open range of rounds, from begin up to but not including end.
struct RoundRange {
    const char* name;
    int begin;
    int end;
};

void PrintTo(const RoundRange& r, std::ostream* os) {
    *os << r.name;
}

class DecryptMalformedText : public ::testing::TestWithParam<RoundRange> {};

// Random damage to valid texts (older form: a cheap key) and random texts: always one of the
// defined outcomes, never a crash.
TEST_P(DecryptMalformedText, GivesAResultAndNeverCrashes) {
    const Text base = sealIndependently(kPassword, kOlderMod, u"", "fuzz me, if you can");
    // Parts of the format, white space and units that upset a parser. The lone surrogates are
    // built from numbers because a string literal cannot name them with an escape.
    const std::vector<Text> pieces = {u"*:-:*",
                                      u"have_a_nice_day=",
                                      u"-01",
                                      u"=",
                                      u"==",
                                      u"\n",
                                      u"\u2028",
                                      u"😀",
                                      Text(1, char16_t(0xD800)),
                                      Text(1, char16_t(0xDC00)),
                                      u"fail",
                                      u" ",
                                      u"\uFEFF"};
    // The fixed seed makes the texts repeat from run to run, so the round number printed on a
    // failure is enough to find the text again.
    std::mt19937 rng(2024);
    for (int round = 0; round < kMalformedRounds; ++round) {
        // One round in ten starts from nothing and so yields mostly random text; the others damage
        // a valid one.
        Text text = round % 10 == 0 ? Text() : base;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The end of the text is a possible position too, so that insertions can append; the
            // replacing case below skips it.
            const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            switch (rng() % 4) {
                case 0:
                    if (at < text.size()) text[at] = static_cast<char16_t>(rng() % 0x10000);
                    break;
                case 1:
                    text.erase(std::min(at, text.size()), rng() % 40);
                    break;
                case 2:
                    text.insert(at, pieces[rng() % pieces.size()]);
                    break;
                default:
                    text.insert(at, Text(rng() % 200, static_cast<char16_t>(u'A' + rng() % 26)));
                    break;
            }
        }
        // Skipped only after the edits, because they draw from the generator. Skipping sooner
        // would shift the sequence, and round 1500 would get another text in the second part than
        // in a run of all rounds.
        if (round < GetParam().begin || round >= GetParam().end) continue;
        const auto result = decrypt(text);
        ASSERT_TRUE(result.size() == 1 || (result.size() == 2 && result[1] == kChecksumWarning))
            << round;
    }
}

// The ranges must meet without gaps and together cover all rounds. The last one ends at the
// constant, so raising that lengthens the last part.
INSTANTIATE_TEST_SUITE_P(Rounds, DecryptMalformedText,
                         ::testing::Values(RoundRange{"rounds_0_to_999", 0, 1000},
                                           RoundRange{"rounds_1000_to_1999", 1000, 2000},
                                           RoundRange{"rounds_2000_to_2999", 2000,
                                                      kMalformedRounds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
