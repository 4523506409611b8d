#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <pelvar/crypto.h>

using pelvar::ContentFingerprint;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fingerprint of `content` fed in pieces of the given sizes (the last one repeated).
std::optional<ContentFingerprint::Tag> tagOf(ContentFingerprint& fingerprint, const Bytes& content,
                                             std::vector<std::size_t> pieces = {}) {
    if (!fingerprint.restart()) return std::nullopt;
    std::span<const std::uint8_t> rest(content);
    for (std::size_t i = 0; !rest.empty(); ++i) {
        const std::size_t size =
            pieces.empty() ? rest.size()
                           : std::min(rest.size(), pieces[std::min(i, pieces.size() - 1)]);
        if (!fingerprint.update(rest.first(size))) return std::nullopt;
        rest = rest.subspan(size);
    }
    return fingerprint.finish();
}

// A file's worth of bytes that differ from block to block.
Bytes sample(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// However the bytes are cut into pieces, the same content under one key gives the same tag.
TEST(ContentFingerprint, SameContentSameTagHoweverFed) {
    ContentFingerprint fingerprint;
    const Bytes content = sample(3 * 65536 + 17);
    const auto whole = tagOf(fingerprint, content);
    ASSERT_TRUE(whole);
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {15}, {16}, {17}, {65535, 1}, {1, 65536}, {65536 + 16}, {content.size() - 1}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.front());
        EXPECT_EQ(tagOf(fingerprint, content, cut), whole);
    }
}

// Every kind of change a file can undergo between two reads changes the tag.
TEST(ContentFingerprint, EveryChangeChangesTheTag) {
    const Bytes content = sample(4 * 4096);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    const std::vector<Case> cases = {
        {"first bit flipped", [](Bytes& b) { b.front() ^= 1; }},
        {"a middle byte changed", [](Bytes& b) { b[b.size() / 2] += 1; }},
        {"last bit flipped", [](Bytes& b) { b.back() ^= 0x80; }},
        {"a zero byte appended", [](Bytes& b) { b.push_back(0); }},
        {"the last byte removed", [](Bytes& b) { b.pop_back(); }},
        {"truncated to a block", [](Bytes& b) { b.resize(16); }},
        {"two blocks swapped",
         [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 16, b.begin() + 16); }},
        {"two pieces swapped",
         [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 4096, b.begin() + 4096); }},
        {"emptied", [](Bytes& b) { b.clear(); }},
    };
    ContentFingerprint fingerprint;
    const auto original = tagOf(fingerprint, content);
    ASSERT_TRUE(original);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = content;
        c.change(changed);
        const auto tag = tagOf(fingerprint, changed);
        ASSERT_TRUE(tag);
        EXPECT_NE(tag, original);
    }
    // Nothing and one zero byte: both are shorter than a block.
    EXPECT_NE(tagOf(fingerprint, Bytes{}), tagOf(fingerprint, Bytes{0}));
}

// Each fingerprint draws a key of its own: the tags of one content under two keys differ, so no
// one can prepare a change that keeps the tag without knowing the key.
TEST(ContentFingerprint, EachHasAKeyOfItsOwn) {
    const Bytes content = sample(1000);
    ContentFingerprint one, two;
    const auto a = tagOf(one, content), b = tagOf(two, content);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

// Used out of turn, it fails instead of giving a tag of something else.
TEST(ContentFingerprint, FailsOutOfTurn) {
    ContentFingerprint fingerprint;
    const Bytes content = sample(100);
    EXPECT_FALSE(fingerprint.update(content));  // not started
    EXPECT_FALSE(fingerprint.finish());
    ASSERT_TRUE(fingerprint.restart());
    ASSERT_TRUE(fingerprint.update(content));
    ASSERT_TRUE(fingerprint.finish());
    EXPECT_FALSE(fingerprint.update(content));  // finished
    EXPECT_FALSE(fingerprint.finish());
}

}  // namespace
