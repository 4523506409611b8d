// Byte for byte through both directions at every boundary of the file pipeline, with reads of
// every length, again and again, and while other threads keep the machine busy.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include <pelvar/file_cipher.h>
#include <pelvar/input_file.h>
#include <pelvar/streams.h>
#include "boundary_sizes.h"
#include "support.h"

namespace files_test {
namespace {

using pelvar::DecryptOutcome;

// One key, mod and IV for everything: the encrypted bytes of a content are then the same
// whichever way it was read, so every way can be compared with every other.
struct FixedKey {
    pelvar::LockedBytes key = pelvar::LockedBytes(pelvar::kKeyLength, 0x5a);
    pelvar::Text mod = pelvar::Text(50, u'q');
    pelvar::Iv iv{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

    pelvar::KeyForHead forHead() const {
        return [this](const pelvar::HeadInfo&) { return std::optional(key); };
    }
};

// Reads no more than the next length of a pattern at a time, as a pipe or a network file system
// may.
class ShortReadSource final : public pelvar::ByteSource {
public:
    ShortReadSource(pelvar::ByteSource& inner, std::function<std::size_t()> nextLength)
        : inner_(inner), nextLength_(std::move(nextLength)) {}

    std::optional<std::size_t> read(std::span<std::uint8_t> into) override {
        return inner_.read(into.first(std::min(into.size(), nextLength_())));
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }

private:
    pelvar::ByteSource& inner_;
    std::function<std::size_t()> nextLength_;
};

std::function<std::size_t()> lengthsOf(std::size_t length) {
    return [length] { return length; };
}

// Lengths from 1 byte to 256 KiB, mostly small.
std::function<std::size_t()> randomLengths(std::uint32_t seed) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random] {
        const int bits = std::uniform_int_distribution<int>(0, 18)((*random));
        return std::uniform_int_distribution<std::size_t>(1, std::size_t{1} << bits)(*random);
    };
}

pelvar::Bytes asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string asString(const pelvar::WipedBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string encryptInMemory(const std::string& content, const FixedKey& key,
                            std::function<std::size_t()> lengths) {
    pelvar::MemorySource memory(asBytes(content));
    ShortReadSource source(memory, std::move(lengths));
    pelvar::MemorySink sink;
    sink.reserve(encryptedLength(content.size()));
    EXPECT_TRUE(pelvar::encryptStream(source, key.key, key.mod, key.iv, sink));
    return asString(sink.bytes());
}

struct Decrypted {
    DecryptOutcome outcome;
    std::string content;
};

Decrypted decryptInMemory(const std::string& encrypted, const FixedKey& key,
                          std::function<std::size_t()> lengths) {
    pelvar::MemorySource memory(asBytes(encrypted));
    ShortReadSource source(memory, std::move(lengths));
    pelvar::MemorySink sink;
    sink.reserve(encrypted.size());
    const DecryptOutcome outcome = pelvar::decryptStream(
        source, key.forHead(), [&] { return static_cast<pelvar::ByteSink*>(&sink); });
    return {outcome, asString(sink.bytes())};
}

// Sizes in `count` parts of (nearly) equal length, in order, named NAME_part_K_of_COUNT: a long
// test's sizes become tests of their own that run beside each other.
std::vector<Boundary> inParts(const Boundary& whole, std::size_t count) {
    std::vector<Boundary> parts;
    const std::size_t total = whole.contentSizes.size();
    for (std::size_t k = 0; k < count; ++k) {
        const auto begin =
            whole.contentSizes.begin() + static_cast<std::ptrdiff_t>(total * k / count);
        const auto end =
            whole.contentSizes.begin() + static_cast<std::ptrdiff_t>(total * (k + 1) / count);
        parts.push_back(
            {whole.name + "_part_" + std::to_string(k + 1) + "_of_" + std::to_string(count),
             {begin, end},
             whole.large});
    }
    return parts;
}

// Every boundary in two parts: the lower and the upper half of its sizes.
std::vector<Boundary> boundaryParts() {
    std::vector<Boundary> parts;
    for (const Boundary& boundary : pipelineBoundaries()) {
        for (Boundary& part : inParts(boundary, 2)) parts.push_back(std::move(part));
    }
    return parts;
}

// How often each size is decrypted. A sanitizer sees a race between the two threads on one pass,
// however the timing falls; the repetitions are for the normal build, where only a corrupted
// result shows one.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kBoundaryRounds = 1;
constexpr int kRoundsUnderLoad = 1;
#else
constexpr int kBoundaryRounds = 3;
constexpr int kRoundsUnderLoad = 4;
#endif

class PipelineBoundary : public ::testing::TestWithParam<Boundary> {};

// Through the real files, and through memory with reads of random lengths; every size is
// decrypted three times in the normal build, since a fault between the two threads need not show
// every time there (once under a sanitizer, see kBoundaryRounds). (Files
// of tens of megabytes, at the writer's writeback step, once and through the files only: the
// step is where the writer flushes, which memory does not do.)
TEST_P(PipelineBoundary, EverySizeRoundTripsByteForByte) {
    const bool large = GetParam().large;
    const FixedKey key;
    TempDir dir(true);
    const std::string plain = dir / "plain.bin";
    const std::string encrypted = dir / "plain.bin.pelvar";
    for (const std::uint64_t size : GetParam().contentSizes) {
        SCOPED_TRACE("content of " + std::to_string(size) + " bytes");
        const std::string content = randomBytes(size, static_cast<std::uint32_t>(size));
        writeFile(plain, content);
        fs::remove(encrypted);
        ASSERT_TRUE(pelvar::encryptFileStream(plain, key.key, key.mod, key.iv, encrypted));
        const std::string text = readFile(encrypted);
        ASSERT_EQ(text.size(), encryptedLength(size));
        if (!large) {
            EXPECT_TRUE(encryptInMemory(content, key, randomLengths(size)) == text);
        }
        for (int round = 0; round < (large ? 1 : kBoundaryRounds); ++round) {
            const std::string target = dir / ("out" + std::to_string(round));
            EXPECT_EQ(pelvar::decryptFileStream(encrypted, key.forHead(), target),
                      DecryptOutcome::match);
            EXPECT_TRUE(readFile(target) == content) << "round " << round;
            fs::remove(target);
        }
        if (!large) {
            const Decrypted decrypted = decryptInMemory(text, key, randomLengths(size + 1));
            EXPECT_EQ(decrypted.outcome, DecryptOutcome::match);
            EXPECT_TRUE(decrypted.content == content);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PipelineBoundary, ::testing::ValuesIn(boundaryParts()),
                         [](const auto& info) { return info.param.name; });

// The sizes of the short reads: around the checksum and the cipher blocks, and a few thousand
// bytes; in four parts.
std::vector<Boundary> shortReadParts() {
    Boundary sizes = pipelineBoundaries().front();
    sizes.contentSizes.insert(sizes.contentSizes.end(), {1000, 4096 + 17, 70000});
    return inParts({"sizes", sizes.contentSizes}, 4);
}

class ShortReads : public ::testing::TestWithParam<Boundary> {};

// Reads of exactly 1, 15, 16 and 17 bytes, around the checksum and the cipher blocks and
// across a few thousand bytes, give the bytes that whole reads give.
TEST_P(ShortReads, FixedLengthsGiveTheSameBytes) {
    const FixedKey key;
    const std::vector<std::uint64_t>& sizes = GetParam().contentSizes;
    ASSERT_FALSE(sizes.empty());
    for (const std::uint64_t size : sizes) {
        const std::string content = randomBytes(size, static_cast<std::uint32_t>(size) + 1);
        const std::string whole = encryptInMemory(content, key, lengthsOf(pelvar::kFileChunk));
        for (const std::size_t length : {1, 15, 16, 17}) {
            if (length == 1 && size > 5000) continue;  // a read per byte: slow, and no different
            SCOPED_TRACE(std::to_string(size) + " bytes read " + std::to_string(length) +
                         " at a time");
            EXPECT_TRUE(encryptInMemory(content, key, lengthsOf(length)) == whole);
            const Decrypted decrypted = decryptInMemory(whole, key, lengthsOf(length));
            EXPECT_EQ(decrypted.outcome, DecryptOutcome::match);
            EXPECT_TRUE(decrypted.content == content);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, ShortReads, ::testing::ValuesIn(shortReadParts()),
                         [](const auto& info) { return info.param.name; });

// The sizes whose last read decrypts to nothing once made the first thread refill the buffer
// that the second was still writing.
std::vector<std::uint64_t> underLoadSizes() {
    for (const Boundary& boundary : pipelineBoundaries()) {
        if (boundary.name == "encrypted_read_chunk_2") return boundary.contentSizes;
    }
    return {};
}

class PipelineUnderLoad : public ::testing::TestWithParam<Boundary> {};

// Those sizes, over and over, with every core kept busy by other threads, so that the two
// threads' timing varies as it does on a loaded desktop. In four parts, each with its own busy
// threads.
TEST_P(PipelineUnderLoad, DecryptsAndEncryptsExactlyWhileTheMachineIsBusy) {
    const std::vector<std::uint64_t> all = underLoadSizes();
    const std::vector<std::uint64_t>& sizes = GetParam().contentSizes;
    ASSERT_FALSE(sizes.empty());
    std::atomic<bool> stop = false;
    std::vector<std::thread> hammers;
    for (unsigned k = 0; k < std::max(2u, std::thread::hardware_concurrency()); ++k) {
        hammers.emplace_back([&stop] {
            volatile std::uint64_t sink = 0;
            while (!stop.load(std::memory_order_relaxed)) sink = sink * 31 + 7;
        });
    }
    const FixedKey key;
    TempDir dir(true);
    int decryptions = 0;
    for (const std::uint64_t size : sizes) {
        SCOPED_TRACE("content of " + std::to_string(size) + " bytes");
        const std::string content = randomBytes(size, static_cast<std::uint32_t>(size));
        writeFile(dir / "in", content);
        fs::remove(dir / "in.pelvar");
        ASSERT_TRUE(
            pelvar::encryptFileStream(dir / "in", key.key, key.mod, key.iv, dir / "in.pelvar"));
        ASSERT_TRUE(readFile(dir / "in.pelvar") ==
                    encryptInMemory(content, key, lengthsOf(pelvar::kFileChunk)));
        for (int round = 0; round < kRoundsUnderLoad; ++round, ++decryptions) {
            fs::remove(dir / "out");
            EXPECT_EQ(pelvar::decryptFileStream(dir / "in.pelvar", key.forHead(), dir / "out"),
                      DecryptOutcome::match);
            EXPECT_TRUE(readFile(dir / "out") == content) << "round " << round;
        }
        if (HasFailure()) break;
    }
    stop = true;
    for (std::thread& hammer : hammers) hammer.join();
    EXPECT_EQ(decryptions, static_cast<int>(sizes.size()) * kRoundsUnderLoad);
    EXPECT_GE(all.size() * kRoundsUnderLoad, kRoundsUnderLoad == 1 ? 60u : 240u);
}

INSTANTIATE_TEST_SUITE_P(Parts, PipelineUnderLoad,
                         ::testing::ValuesIn(inParts({"sizes", underLoadSizes()}, 4)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace files_test
