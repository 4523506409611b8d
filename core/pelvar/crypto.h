#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <pelvar/secure.h>

// Thin, non-copyable owners of libcrypto handles. Every failure comes back as a value.
namespace pelvar {

using Digest = std::array<std::uint8_t, 32>;
using DigestOut = std::span<std::uint8_t, 32>;
using Iv = std::array<std::uint8_t, 16>;
inline constexpr std::size_t kKeyLength = 32;

// An incremental SHA-256 computation; snapshot() finishes a copy and leaves this one running.
class Sha256 {
public:
    Sha256();  // a context that failed to initialise makes every later call fail
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    [[nodiscard]] bool update(std::span<const std::uint8_t> bytes);
    [[nodiscard]] bool update(std::string_view bytes);
    [[nodiscard]] std::optional<Digest> snapshot() const;  // digest of everything fed so far
    [[nodiscard]] std::optional<Digest> finish();  // digest; the context is spent afterwards
    // The same, written straight into `out` (a key's or a secret digest's own storage), so that
    // no copy of it is made on the way.
    [[nodiscard]] bool snapshot(DigestOut out) const;
    [[nodiscard]] bool finish(DigestOut out);

    [[nodiscard]] static std::optional<Digest> of(std::span<const std::uint8_t> bytes);
    [[nodiscard]] static std::optional<Digest> of(std::string_view bytes);
    [[nodiscard]] static bool of(std::span<const std::uint8_t> bytes, DigestOut out);
    [[nodiscard]] static bool of(std::string_view bytes, DigestOut out);

private:
    struct Impl;
    Impl* impl_;
};

// AES-256-CBC with PKCS#7 padding, fed in pieces. Output of update() may lag the input by one
// block; finish() adds (encryption) or checks and removes (decryption) the padding.
class AesCbc {
public:
    enum class Direction { encrypt, decrypt };
    AesCbc(Direction direction, std::span<const std::uint8_t> key, const Iv& iv);
    ~AesCbc();
    AesCbc(const AesCbc&) = delete;
    AesCbc& operator=(const AesCbc&) = delete;

    [[nodiscard]] bool ok() const;
    // Appends the output for these input bytes to out (at most input + 16 bytes more).
    template <class Out>
    [[nodiscard]] bool update(std::span<const std::uint8_t> in, Out& out);
    template <class Out>
    [[nodiscard]] bool finish(Out& out);
    // update() into memory the caller provides (at least in.size() + 16 bytes); the number of
    // bytes written, nullopt on failure.
    [[nodiscard]] std::optional<std::size_t> update(std::span<const std::uint8_t> in,
                                                    std::span<std::uint8_t> out) {
        int written = 0;
        if (out.size() < in.size() + 16 || !updateRaw(in, out.data(), written)) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(written);
    }

private:
    bool updateRaw(std::span<const std::uint8_t> in, std::uint8_t* out, int& written);
    bool finishRaw(std::uint8_t* out, int& written);
    struct Impl;
    Impl* impl_;
};

template <class Out>
bool AesCbc::update(std::span<const std::uint8_t> in, Out& out) {
    const std::size_t old = out.size();
    out.resize(old + in.size() + 16);
    int written = 0;
    const bool good = updateRaw(in, reinterpret_cast<std::uint8_t*>(out.data()) + old, written);
    out.resize(old + (good ? static_cast<std::size_t>(written) : 0));
    return good;
}

template <class Out>
bool AesCbc::finish(Out& out) {
    const std::size_t old = out.size();
    out.resize(old + 16);
    int written = 0;
    const bool good = finishRaw(reinterpret_cast<std::uint8_t*>(out.data()) + old, written);
    out.resize(old + (good ? static_cast<std::size_t>(written) : 0));
    return good;
}

// Poly1305 under a one-time key drawn from the secure random source: a fast fingerprint of a
// stream of bytes, to tell whether two reads of the same file gave the same bytes. Two
// fingerprints made under one key (restart() in between) of two different contents of up to L
// bytes are equal with a probability of at most 8 * ceil(L / 16) / 2^106 (below 2^-66 up to a
// terabyte), whatever the change, as long as the key stays unknown: it never leaves the process
// and lives on the secure heap. Several times as fast as SHA-256.
class ContentFingerprint {
public:
    using Tag = std::array<std::uint8_t, 16>;

    ContentFingerprint();  // a fresh key; one that could not be drawn makes every call fail
    ~ContentFingerprint();
    ContentFingerprint(const ContentFingerprint&) = delete;
    ContentFingerprint& operator=(const ContentFingerprint&) = delete;

    // Starts a fingerprint over again, under the same key.
    [[nodiscard]] bool restart();
    [[nodiscard]] bool update(std::span<const std::uint8_t> bytes);
    // The tag of everything fed since the last restart; afterwards restart() before update().
    [[nodiscard]] std::optional<Tag> finish();

private:
    struct Impl;
    Impl* impl_;
};

// Fills the bytes from the operating system's secure random source (RAND_bytes).
[[nodiscard]] bool randomBytes(std::span<std::uint8_t> out);

// A uniform draw from 0 to bound - 1 (bound >= 1) by rejection sampling, without modulo bias.
[[nodiscard]] std::optional<std::uint32_t> randomBelow(std::uint32_t bound);

}  // namespace pelvar
