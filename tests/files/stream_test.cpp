// Streaming encryption and decryption give what handling the whole file in memory gives.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include <pelvar/base64.h>
#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include <pelvar/text_cipher.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::BatchArguments;
using pelvar::DecryptOutcome;
using pelvar::FileOutcome;
using pelvar::HeadCheck;
using pelvar::Text;
using pelvar::TextView;

// 40 code units: no padding from the mod, so any mod, even an empty one, makes a key.
constexpr TextView kLongPassword = u"a long password that needs no padding at";
// 20 code units: needs 12 characters of the mod.
constexpr TextView kShortPassword = u"twenty units exactly";

// What the batch reports for one file, and the bytes it wrote (if any).
struct FileResult {
    FileLine file;
    std::optional<std::string> written;
};

FileResult decryptOne(const TempDir& dir, std::string_view bytes, TextView password) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    const std::string input = dir / "case.pelvar";
    writeFile(input, bytes);
    const std::vector<FileLine> files =
        fileLines(pelvar::decryptFiles({{input}, Text(password), dir / "out"}));
    if (files.size() != 1) throw std::runtime_error("a batch of one file reported another count");
    FileResult result{files.front(), std::nullopt};
    if (fs::exists(dir / "out/case")) result.written = readFile(dir / "out/case");
    return result;
}

// The file outcome that the text operation's outcome stands for, for a text that trimming does
// not change: the reading steps are the same, only the content is decoded as UTF-8 on top.
void expectSameAsText(const TempDir& dir, const std::string& bytes, TextView password,
                      const std::string& what) {
    SCOPED_TRACE(what);
    const FileResult result = decryptOne(dir, bytes, password);
    const std::string input = dir / "case.pelvar";
    const std::string target = dir / "out/case";
    EXPECT_EQ(result.file.path, input);
    EXPECT_EQ(result.file.target, target);
    const std::optional<Text> text = pelvar::decodeUtf8(bytes);
    if (!text) {
        EXPECT_EQ(result.file.outcome, FileOutcome::decryptFailed);
        EXPECT_FALSE(result.written);
        return;
    }
    ASSERT_EQ(pelvar::trim(*text).size(), text->size()) << "case not usable";

    const pelvar::TextDecryption decryption = pelvar::decryptText(*text, password);
    const std::string content(decryption.content.begin(), decryption.content.end());
    switch (decryption.outcome.kind()) {
        case DecryptOutcome::match:
            EXPECT_EQ(result.file.outcome, FileOutcome::decryptedMatch);
            EXPECT_EQ(result.written, content);
            break;
        case DecryptOutcome::mismatch:
            EXPECT_EQ(result.file.outcome, FileOutcome::decryptedMismatch);
            EXPECT_EQ(result.written, content);
            break;
        case DecryptOutcome::misfit:
            EXPECT_EQ(result.file.outcome, FileOutcome(decryption.outcome.check()));
            break;
        case DecryptOutcome::failed:
            // Either nothing could be decrypted, or the content is not UTF-8 (which only the
            // text operation cares about).
            if (result.written) {
                EXPECT_FALSE(pelvar::decodeUtf8(*result.written));
            } else {
                EXPECT_EQ(result.file.outcome, FileOutcome::decryptFailed);
            }
            break;
        case DecryptOutcome::passwordLength:
            ADD_FAILURE() << "the test's passwords have a length in bounds";
            break;
    }
    if (!result.written) {
        EXPECT_TRUE(entries(dir / "out").empty());
    }
}

// The rounds of the damaged texts' test, in parts that run as tests of their own beside each
// other: every part draws the same damage, round by round, and decrypts the texts of its rounds.
constexpr int kDamageRounds = 1500;

struct RoundRange {
    const char* name;
    int begin;
    int end;
};

void PrintTo(const RoundRange& r, std::ostream* os) {
    *os << r.name;
}

class DamagedTexts : public ::testing::TestWithParam<RoundRange> {};

// Random damage to valid texts, mostly in the part before the ciphertext, where the reading
// steps decide most; the oracle is the text operation on the same text.
TEST_P(DamagedTexts, GiveWhatTheWholeTextGives) {
    const std::vector<std::pair<Text, TextView>> bases = {
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx", kLongPassword},
        {u"shortmod", kLongPassword},
        {u"mod\u00e9with\U0001F600astral\u00e9and\u00e9more", kLongPassword},
        {u"", kLongPassword},
        {u"ABCDEFGHIJKLMNOPQRST", kShortPassword},
    };
    const std::vector<std::string> tokens = {"A",
                                             "/",
                                             "+",
                                             "=",
                                             "*",
                                             ":",
                                             "-",
                                             "_",
                                             "*:-:*",
                                             "have_a_nice_day=",
                                             "-01",
                                             "\n",
                                             "\r",
                                             " ",
                                             "\xc3\xa9",
                                             "\xf0\x9f\x98\x80",
                                             "\xe2\x80\xa8",
                                             "\xff",
                                             "\xc0\x80",
                                             "\xed\xa0\x80",
                                             "\xf0\x9f",
                                             "fail"};
    std::mt19937 random(20240611);
    const auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    TempDir dir(true);
    int usable = 0;
    for (int round = 0; round < kDamageRounds; ++round) {
        const auto& [mod, password] = bases[below(bases.size())];
        std::string content = round % 3 == 0 ? std::string(below(200), 'x') : "caf\xc3\xa9 ok";
        std::string bytes = olderFormText(password, mod, content, round % 7 == 0);
        const int damages = 1 + static_cast<int>(below(3));
        for (int k = 0; k < damages; ++k) {
            // Three times in four near the front (head, IV, mod block), else anywhere.
            const std::size_t span =
                below(4) ? std::min<std::size_t>(bytes.size(), 260) : bytes.size();
            const std::size_t at = below(span + 1);
            switch (below(4)) {
                case 0:
                    bytes.replace(at, std::min<std::size_t>(1, bytes.size() - at),
                                  tokens[below(tokens.size())]);
                    break;
                case 1:
                    bytes.insert(at, tokens[below(tokens.size())]);
                    break;
                case 2:
                    bytes.erase(at, 1 + below(30));
                    break;
                default:
                    if (below(4) == 0) bytes.resize(at);
                    break;
            }
        }
        const std::optional<Text> text = pelvar::decodeUtf8(bytes);
        if (text && pelvar::trim(*text).size() != text->size()) continue;
        ++usable;
        if (round < GetParam().begin || round >= GetParam().end) continue;
        expectSameAsText(dir, bytes, password, "round " + std::to_string(round));
        if (HasFailure()) break;
    }
    EXPECT_GT(usable, 1000);
}

INSTANTIATE_TEST_SUITE_P(Rounds, DamagedTexts,
                         ::testing::Values(RoundRange{"rounds_0_to_499", 0, 500},
                                           RoundRange{"rounds_500_to_999", 500, 1000},
                                           RoundRange{"rounds_1000_to_1499", 1000, kDamageRounds}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the ciphertext starts, counted in code units, when characters beyond U+FFFF (two code
// units, four bytes) come before it, and where the head ends (115 code units).
TEST(StreamDecryption, CodeUnitPositionsAroundAstralCharacters) {
    const std::string astral = "\xf0\x9f\x98\x80";
    const std::string valid = olderFormText(kLongPassword, u"0123456789", "content");
    const std::string iv = valid.substr(0, 24);
    const std::string cipher = valid.substr(valid.find("*:-:*", 45) + 5);
    const std::string iv15 = pelvar::base64Encode(std::vector<std::uint8_t>(15, 7));
    const std::string marker = "have_a_nice_day=";
    struct Case {
        std::string what;
        std::string bytes;
        FileOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"plain", valid, FileOutcome::decryptedMatch},
        {"astral characters in the mod",
         olderFormText(kLongPassword, u"01\U0001F600234\U0001F600", "content"),
         FileOutcome::decryptedMatch},
        // Text between the marker and its mod block: the ciphertext then starts inside the
        // block, here inside the mod's last character.
        {"start inside a pair", iv + marker + "xxxxxx*:-:*abc" + astral + "*:-:*" + cipher,
         FileOutcome::decryptFailed},
        {"start on a pair", iv + marker + "xxxxxxx*:-:*abc" + astral + "*:-:*" + cipher,
         FileOutcome::decryptFailed},
        {"empty ciphertext", iv + marker + "*:-:*" + std::string(65, 'm') + "*:-:*",
         FileOutcome::decryptFailed},
        {"IV of 15 bytes", iv15 + marker + "*:-:*" + std::string(60, 'm') + "*:-:*" + cipher,
         FileOutcome(HeadCheck::ivLength)},
        {"IV of 15 bytes, ill-formed behind the head",
         iv15 + marker + "*:-:*" + std::string(60, 'm') + "*:-:*" + cipher + "\xc0\xaf" + cipher,
         FileOutcome::decryptFailed},
        // The head's last code unit is the first half of a pair, inside an unclosed mod block.
        {"head ends inside a pair",
         iv + marker + "*:-:*" + std::string(69, 'm') + astral + "*:-:*" + cipher,
         FileOutcome(HeadCheck::modBlock)},
        {"head ends behind a pair",
         iv + marker + "*:-:*" + std::string(68, 'm') + astral + "*:-:*" + cipher,
         FileOutcome(HeadCheck::modBlock)},
        {"mod block closes at the head's end",
         olderFormText(kLongPassword, Text(63, u'm') + u"\U0001F600", "content"),
         FileOutcome::decryptedMatch},
    };
    TempDir dir;
    for (const Case& c : cases) {
        expectSameAsText(dir, c.bytes, kLongPassword, c.what);
        EXPECT_EQ(decryptOne(dir, c.bytes, kLongPassword).file.outcome, c.outcome) << c.what;
    }
}

// A format check's verdict stands only for a file that is UTF-8 throughout, wherever the
// ill-formed bytes are, the boundaries of the reading buffer included.
TEST(StreamDecryption, IllFormedUtf8AnywhereFailsEvenAFormatCheck) {
    struct Case {
        std::string sequence;
        bool wellFormed;
    };
    const std::vector<Case> sequences = {
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xed\x9f\xbf", true},
        {"\xef\xbf\xbf", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xc2\x80", true},
        {"\xc0\x80", false},
        {"\xc1\xbf", false},
        {"\xe0\x80\x80", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xf5\x80\x80\x80", false},
        {"\x80", false},
        {"\xfe", false},
        {"\xe2\x82", false},
        {"\xe2\x28\xa1", false},
        {"\xf0\x9f\x98", false},
    };
    // 120 characters without a mod block (check 1), followed by filler up to an offset.
    const std::string front(120, 'x');
    const std::vector<std::size_t> offsets = {0, 1000, pelvar::kFileChunk - 2,
                                              pelvar::kFileChunk - 1, pelvar::kFileChunk};
    TempDir dir(true);
    const std::string input = dir / "case.pelvar";
    const std::string target = dir / "out/case";
    for (const Case& c : sequences) {
        for (std::size_t offset : offsets) {
            for (bool atEnd : {false, true}) {
                std::string bytes = front + std::string(offset, 'y') + c.sequence;
                if (!atEnd) bytes += "tail";
                SCOPED_TRACE(::testing::PrintToString(c.sequence) + " at " +
                             std::to_string(offset) + (atEnd ? " (end)" : ""));
                const FileLine expected{
                    c.wellFormed ? FileOutcome(HeadCheck::modBlock) : FileOutcome::decryptFailed,
                    input, target};
                EXPECT_EQ(decryptOne(dir, bytes, kLongPassword).file, expected);
            }
        }
    }
    // Too short (check 0) and ill-formed: the ill-formed bytes decide.
    const FileLine failed{FileOutcome::decryptFailed, input, target};
    EXPECT_EQ(decryptOne(dir, "short\xff", kLongPassword).file, failed);
    // Ill-formed bytes inside the ciphertext of an otherwise valid text.
    std::string valid = olderFormText(kLongPassword, u"0123456789", std::string(5000, 'z'));
    valid[valid.size() - 100] = '\xff';
    EXPECT_EQ(decryptOne(dir, valid, kLongPassword).file, failed);
}

// The length of an encrypted file of n content bytes: head (103), then Base64 of the ciphertext.
std::uintmax_t encryptedSize(std::uintmax_t n) {
    const std::uintmax_t cipher = 16 * ((32 + n) / 16 + 1);
    return 103 + 4 * ((cipher + 2) / 3);
}

TEST(StreamEncryption, RoundTripsAcrossBlockAndBufferBoundaries) {
    const std::vector<std::size_t> sizes = {0,
                                            1,
                                            15,
                                            16,
                                            17,
                                            31,
                                            32,
                                            33,
                                            pelvar::kFileChunk - 1,
                                            pelvar::kFileChunk,
                                            pelvar::kFileChunk + 1,
                                            2 * pelvar::kFileChunk + 7};
    TempDir dir;
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "enc");
    fs::create_directories(dir / "dec");
    std::mt19937 random(7);
    BatchArguments encryption{{}, Text(kLongPassword), dir / "enc"};
    BatchArguments decryption{{}, Text(kLongPassword), dir / "dec"};
    std::vector<FileLine> expectedEnc, expectedDec;
    std::vector<std::string> contents;
    for (std::size_t size : sizes) {
        std::string content(size, '\0');
        for (char& c : content) c = static_cast<char>(random());
        const std::string name = "f" + std::to_string(size) + ".bin";
        writeFile(dir / ("plain/" + name), content);
        contents.push_back(content);
        encryption.paths.push_back(dir / ("plain/" + name));
        decryption.paths.push_back(dir / ("enc/" + name + ".pelvar"));
        expectedEnc.push_back(
            {FileOutcome::encrypted, dir / ("plain/" + name), dir / ("enc/" + name + ".pelvar")});
        expectedDec.push_back({FileOutcome::decryptedMatch, dir / ("enc/" + name + ".pelvar"),
                               dir / ("dec/" + name)});
    }
    ASSERT_EQ(fileLines(pelvar::encryptFiles(std::move(encryption))), expectedEnc);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::string name = "f" + std::to_string(sizes[k]) + ".bin";
        EXPECT_EQ(fs::file_size(dir / ("enc/" + name + ".pelvar")), encryptedSize(sizes[k]));
    }
    ASSERT_EQ(fileLines(pelvar::decryptFiles(std::move(decryption))), expectedDec);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::string name = "f" + std::to_string(sizes[k]) + ".bin";
        EXPECT_EQ(readFile(dir / ("dec/" + name)), contents[k]) << name;
    }
}

// A file encrypted by the batch is an encrypted text like any other: the text operation opens
// it, and two encryptions of one file differ.
TEST(StreamEncryption, WritesTheEncryptedTextFormat) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    writeFile(dir / "note.txt",
              "Gr\xc3\xbc\xc3\x9f"
              "e \xf0\x9f\x98\x80");
    for (const char* out : {"a", "b"}) {
        ASSERT_EQ(
            fileLines(pelvar::encryptFiles({{dir / "note.txt"}, Text(kLongPassword), dir / out})),
            (std::vector<FileLine>{
                {FileOutcome::encrypted, dir / "note.txt", dir / out + "/note.txt.pelvar"}}));
    }
    const std::string first = readFile(dir / "a/note.txt.pelvar");
    const std::string second = readFile(dir / "b/note.txt.pelvar");
    EXPECT_NE(first, second);
    for (const std::string& encrypted : {first, second}) {
        const auto result = Pelvar().secureJustDecryptText({utf16(encrypted), Text(kLongPassword)});
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(pelvar::encodeUtf8(result[0]),
                  "Gr\xc3\xbc\xc3\x9f"
                  "e \xf0\x9f\x98\x80");
    }
}

// What happens between the two passes over the input: a change of the content fails the file,
// and a file that appears at the target stays as it is.
TEST(StreamEncryption, ChangesBetweenThePassesFailTheFile) {
    const Pelvar core;
    const auto keyAndMod = core.processPwReturnWithMod(kLongPassword);
    ASSERT_TRUE(keyAndMod);
    const pelvar::Iv iv{};
    // Three pieces of the pipeline, each of its own letter, so that moving bytes changes them.
    const std::string content = std::string(pelvar::kFileChunk, 'a') +
                                std::string(pelvar::kFileChunk, 'b') +
                                std::string(pelvar::kFileChunk, 'c');
    const auto rewrite = [](const TempDir& d, std::uint64_t at, const std::string& bytes) {
        std::fstream file(d / "in.txt", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        std::vector<std::string> expectedEntries;
    };
    const std::vector<Case> cases = {
        {"nothing changes", [](const TempDir&) {}, {"in.txt.pelvar"}},
        {"content appended",
         [](const TempDir& d) { std::ofstream(d / "w/../in.txt", std::ios::app) << "more"; },
         {}},
        {"content rewritten, same length",
         [](const TempDir& d) {
             writeFile(d / "in.txt", std::string(3 * pelvar::kFileChunk, 'b'));
         },
         {}},
        {"last byte changed",
         [&](const TempDir& d) { rewrite(d, 3 * pelvar::kFileChunk - 1, "C"); },
         {}},
        {"first byte changed", [&](const TempDir& d) { rewrite(d, 0, "A"); }, {}},
        {"two pieces swapped",
         [&](const TempDir& d) {
             rewrite(d, 0,
                     content.substr(pelvar::kFileChunk, pelvar::kFileChunk) +
                         content.substr(0, pelvar::kFileChunk));
         },
         {}},
        {"last byte cut off",
         [](const TempDir& d) { fs::resize_file(d / "in.txt", 3 * pelvar::kFileChunk - 1); },
         {}},
        {"file appears at the target",
         [](const TempDir& d) { writeFile(d / "w/in.txt.pelvar", "theirs"); },
         {"in.txt.pelvar"}},
        {"directory appears at the target",
         [](const TempDir& d) { fs::create_directory(d / "w/in.txt.pelvar"); },
         {"in.txt.pelvar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "w");
        writeFile(dir / "in.txt", content);
        const bool written = pelvar::encryptFileStream(dir / "in.txt", keyAndMod->key,
                                                       keyAndMod->mod, iv, dir / "w/in.txt.pelvar",
                                                       {.afterFirstPass = [&] { c.change(dir); }});
        EXPECT_EQ(written, std::string(c.what) == "nothing changes");
        EXPECT_EQ(entries(dir / "w"), c.expectedEntries);
        if (std::string(c.what) == "file appears at the target") {
            EXPECT_EQ(readFile(dir / "w/in.txt.pelvar"), "theirs");
        }
    }
}

}  // namespace
}  // namespace files_test
