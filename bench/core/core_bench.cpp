// Run: build/bench/core/bench_core (a Release or RelWithDebInfo build).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include <pelvar/base64.h>
#include <pelvar/batch_control.h>
#include <pelvar/file_cipher.h>
#include <pelvar/streams.h>
#include "literal_derivation.h"
#include "pel_var.h"

using pelvar::Text;

namespace {

const Pelvar core;
const Text kMod = u"WHfRghoVio7IwO1EjQFiSCPtjxGphlzwayqQ3XoT8bN2mKcUdE";
const Text kKeying = u"WHfRghoVioTr0ub4dor&3-horse7IwO1EjQFiSCPtjxGphlzwayqQ3XoT8bN2mKcUdE";
const Text kPassword = u"Tr0ub4dor&3-horse";

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// The yardstick: one SHA-256 pass over 4,000,000 bytes.
void Sha256Over4MB(benchmark::State& state) {
    const auto data = randomBytes(4000000);
    for (auto _ : state) benchmark::DoNotOptimize(pelvar::Sha256::of(data));
    state.SetBytesProcessed(state.iterations() * 4000000);
}
BENCHMARK(Sha256Over4MB)->Unit(benchmark::kMillisecond);

void DeriveWithPenalty(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(core.deriveWithPenalty(kKeying, kMod));
}
BENCHMARK(DeriveWithPenalty)->Unit(benchmark::kMillisecond);

// What one more password guess costs someone who attacks one encrypted text: the penalty
// derivation's 4,000,000 bytes come first and are the mod alone (written 80,000 times), so the
// running hash over them is made once per text and copied for each guess; a guess then hashes
// the keying text and the 50 passes' small additions (a hex digest and the mod each), about
// 10 KB. Checked against the core's own derivation before it is timed.
class GuessOverSharedPrefix {
public:
    explicit GuessOverSharedPrefix(const std::string& mod) : mod_(mod) {
        EVP_DigestInit_ex(prefix_, EVP_sha256(), nullptr);
        for (int i = 0; i < 80000; ++i) EVP_DigestUpdate(prefix_, mod.data(), mod.size());
    }
    ~GuessOverSharedPrefix() {
        for (EVP_MD_CTX* ctx : {prefix_, running_, copy_}) EVP_MD_CTX_free(ctx);
    }
    GuessOverSharedPrefix(const GuessOverSharedPrefix&) = delete;
    GuessOverSharedPrefix& operator=(const GuessOverSharedPrefix&) = delete;

    // The key for a keying text (ASCII here: the mod and the password).
    std::array<unsigned char, 32> key(const std::string& keying) {
        std::array<unsigned char, 32> digest{};
        EVP_Digest(keying.data(), keying.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
        char hex[64];
        toHex(digest, hex);
        EVP_MD_CTX_copy_ex(running_, prefix_);
        for (int pass = 0; pass < 50; ++pass) {
            EVP_DigestUpdate(running_, hex, sizeof hex);
            EVP_DigestUpdate(running_, mod_.data(), mod_.size());
            EVP_MD_CTX_copy_ex(copy_, running_);
            EVP_DigestFinal_ex(copy_, digest.data(), nullptr);
            toHex(digest, hex);
        }
        EVP_Digest(hex, sizeof hex, digest.data(), nullptr, EVP_sha256(), nullptr);
        return digest;
    }

private:
    static void toHex(const std::array<unsigned char, 32>& digest, char* hex) {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < digest.size(); ++i) {
            hex[2 * i] = kDigits[digest[i] >> 4];
            hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
        }
    }

    std::string mod_;
    EVP_MD_CTX* prefix_ = EVP_MD_CTX_new();
    EVP_MD_CTX* running_ = EVP_MD_CTX_new();
    EVP_MD_CTX* copy_ = EVP_MD_CTX_new();
};

void GuessWithTheTextsPrefixReused(benchmark::State& state) {
    const std::string mod = pelvar::encodeUtf8(kMod), keying = pelvar::encodeUtf8(kKeying);
    GuessOverSharedPrefix attacker(mod);
    const auto expected = core.deriveWithPenalty(kKeying, kMod);
    const auto key = attacker.key(keying);
    if (!expected || !std::equal(key.begin(), key.end(), expected->begin(), expected->end())) {
        state.SkipWithError("not the core's key");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(attacker.key(keying));
}
BENCHMARK(GuessWithTheTextsPrefixReused)->Unit(benchmark::kMicrosecond);

// The derivation as first written: the whole buffer, as text, encoded and hashed every pass.
void LiteralRehashOfText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(literal::penaltyDerivation(kKeying, kMod));
}
BENCHMARK(LiteralRehashOfText)->Unit(benchmark::kMillisecond)->Iterations(3);

// Hashing alone: the buffer kept as bytes, rehashed whole in each of the fifty passes.
void LiteralRehashOfBytes(benchmark::State& state) {
    const std::string mod = pelvar::encodeUtf8(kMod);
    for (auto _ : state) {
        std::string buffer;
        for (int i = 0; i < 80000; ++i) buffer += mod;
        std::array<std::uint8_t, 32> digest{};
        std::string h = pelvar::encodeUtf8(literal::hexText(literal::sha256OfText(kKeying)));
        for (int pass = 0; pass < 50; ++pass) {
            buffer += h;
            buffer += mod;
            SHA256(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size(),
                   digest.data());
            h = pelvar::encodeUtf8(literal::hexText(digest));
        }
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(LiteralRehashOfBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

Text sampleText() {
    Text text;
    while (text.size() < 1000) text += u"Grüße aus der Stadt, a text of about one kilobyte. ";
    return text;
}

void EncryptText1KB(benchmark::State& state) {
    const Text text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(core.secureJustEncryptText({text, kPassword}));
}
BENCHMARK(EncryptText1KB)->Unit(benchmark::kMillisecond);

void DecryptText1KB(benchmark::State& state) {
    const Text encrypted = core.secureJustEncryptText({sampleText(), kPassword});
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.secureJustDecryptText({encrypted, kPassword}));
    }
}
BENCHMARK(DecryptText1KB)->Unit(benchmark::kMillisecond);

// Streaming pieces, 1 MiB at a time.
constexpr std::size_t kChunk = 1 << 20;

// Argument "vector": 1 for the vector code (where the processor has it), 0 for the portable one.
pelvar::Base64Code codeOf(const benchmark::State& state) {
    return state.range(0) ? pelvar::Base64Code::vector : pelvar::Base64Code::portable;
}

void Base64Encode1MiB(benchmark::State& state) {
    if (pelvar::selectBase64Code(codeOf(state)) != codeOf(state)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const auto data = randomBytes(kChunk);
    std::string out;
    out.reserve(kChunk * 4 / 3 + 8);
    for (auto _ : state) {
        out.clear();
        pelvar::Base64Encoder encoder;
        encoder.update(data, out);
        encoder.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(Base64Encode1MiB)->Arg(0)->Arg(1)->ArgName("vector");

void Base64Decode1MiB(benchmark::State& state) {
    if (pelvar::selectBase64Code(codeOf(state)) != codeOf(state)) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const std::string text = pelvar::base64Encode(randomBytes(kChunk));
    pelvar::WipedBytes out;
    out.reserve(kChunk + 8);
    for (auto _ : state) {
        out.clear();
        pelvar::Base64Decoder decoder;
        benchmark::DoNotOptimize(decoder.update(text, out) && decoder.finish());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(Base64Decode1MiB)->Arg(0)->Arg(1)->ArgName("vector");

void AesCbc1MiB(benchmark::State& state) {
    const auto direction =
        state.range(0) ? pelvar::AesCbc::Direction::encrypt : pelvar::AesCbc::Direction::decrypt;
    const auto data = randomBytes(kChunk);
    const pelvar::WipedBytes key(32, 7);
    const pelvar::Iv iv{};
    pelvar::WipedBytes out;
    out.reserve(kChunk + 32);
    for (auto _ : state) {
        out.clear();
        pelvar::AesCbc cipher(direction, key, iv);
        benchmark::DoNotOptimize(cipher.update(data, out));
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(AesCbc1MiB)->Arg(1)->Arg(0)->ArgName("encrypt");

}  // namespace

// What following a batch costs: a 64 MiB stream encrypted from memory as it is, and the same
// read through the batch's counting, cancellable source (Arg 1), as every file of a batch is.
void EncryptStream64MiB(benchmark::State& state) {
    constexpr std::size_t kSize = 64 << 20;
    const auto data = randomBytes(kSize);
    const pelvar::WipedBytes key(32, 7);
    const pelvar::Iv iv{};
    for (auto _ : state) {
        pelvar::MemorySource plain(pelvar::Bytes(data.data(), data.size()));
        pelvar::BatchControl control;
        control.start(1, kSize, kSize);
        control.beginFile(0, kSize);
        pelvar::ControlledSource counted(plain, control);
        pelvar::ByteSource& in = state.range(0) ? static_cast<pelvar::ByteSource&>(counted) : plain;
        pelvar::MemorySink out;
        out.reserve(kSize * 4 / 3 + 1024);
        benchmark::DoNotOptimize(pelvar::encryptStream(in, key, kMod, iv, out));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(EncryptStream64MiB)->Arg(0)->Arg(1)->ArgName("followed")->Unit(benchmark::kMillisecond);

// The same counting alone, per read: 1 MiB read 64 bytes at a time, as it is and counted
// (Arg 1). The difference per read, times the reads of a file (one per MiB and pass), is what
// progress adds to a batch.
void Read1MiBIn64ByteReads(benchmark::State& state) {
    constexpr std::size_t kSize = 1 << 20;
    const auto data = randomBytes(kSize);
    std::array<std::uint8_t, 64> buffer{};
    pelvar::BatchControl control;
    control.start(1, kSize, kSize);
    control.beginFile(0, kSize);
    for (auto _ : state) {
        pelvar::MemorySource plain(pelvar::Bytes(data.data(), data.size()));
        pelvar::ControlledSource counted(plain, control);
        pelvar::ByteSource& in = state.range(0) ? static_cast<pelvar::ByteSource&>(counted) : plain;
        while (in.read(buffer).value_or(0) > 0) benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations() * (kSize / 64));
}
BENCHMARK(Read1MiBIn64ByteReads)->Arg(0)->Arg(1)->ArgName("followed");
