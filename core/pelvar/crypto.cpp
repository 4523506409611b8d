/*
 * Wraps libcrypto contexts for hashing, block encryption, keyed fingerprints and random numbers,
 * reporting libcrypto failures through return values. Each object holds its context behind a
 * pointer that stays null when allocation fails, plus a flag saying whether the context may still
 * be used. Data flows from construction through any number of updates to one finish, which clears
 * the flag, as a failed update does. After that a hash or cipher object stays unusable, while a
 * fingerprint needs a restart, also before its first update. Fingerprint keys and bounded draws
 * both come from the random source at the end.
 */
#include <pelvar/crypto.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <new>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pelvar {
namespace {

// libcrypto takes lengths as int: longer inputs go in pieces of this size.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Ends the context it is given, so snapshot() passes a copy and finish() the original. A digest of
// another length than out counts as failure.
bool finishInto(EVP_MD_CTX* ctx, DigestOut out) {
    unsigned int length = 0;
    return EVP_DigestFinal_ex(ctx, out.data(), &length) == 1 && length == out.size();
}

}  // namespace

// ---- Sha256 ----

struct Sha256::Impl {
    MdCtxPtr ctx{EVP_MD_CTX_new()};
    // Declared after ctx because members initialise in declaration order and this one uses ctx.
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : impl_(new (std::nothrow) Impl) {}

Sha256::~Sha256() {
    delete impl_;
}

bool Sha256::update(std::span<const std::uint8_t> bytes) {
    if (!impl_ || !impl_->ok) return false;
    // Empty input skips the loop and succeeds. 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(kMaxPiece, bytes.size() - done);
        if (EVP_DigestUpdate(impl_->ctx.get(), bytes.data() + done, piece) != 1) {
            impl_->ok = false;
            return false;
        }
        done += piece;
    }
    return true;
}

bool Sha256::update(std::string_view bytes) {
    return update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool Sha256::snapshot(DigestOut out) const {
    if (!impl_ || !impl_->ok) return false;
    MdCtxPtr copy{EVP_MD_CTX_new()};
    return copy && EVP_MD_CTX_copy_ex(copy.get(), impl_->ctx.get()) == 1 &&
           finishInto(copy.get(), out);
}

bool Sha256::finish(DigestOut out) {
    if (!impl_ || !impl_->ok) return false;
    // Cleared before finalising, so whether or not that succeeds, a later update(), snapshot() or
    // finish() is refused.
    impl_->ok = false;
    return finishInto(impl_->ctx.get(), out);
}

std::optional<Digest> Sha256::snapshot() const {
    Digest digest;
    if (!snapshot(DigestOut(digest))) return std::nullopt;
    return digest;
}

std::optional<Digest> Sha256::finish() {
    Digest digest;
    if (!finish(DigestOut(digest))) return std::nullopt;
    return digest;
}

bool Sha256::of(std::span<const std::uint8_t> bytes, DigestOut out) {
    Sha256 sha;
    // If the update fails, finish() is not called and out keeps its old contents.
    return sha.update(bytes) && sha.finish(out);
}

bool Sha256::of(std::string_view bytes, DigestOut out) {
    return of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
}

std::optional<Digest> Sha256::of(std::span<const std::uint8_t> bytes) {
    Digest digest;
    if (!of(bytes, DigestOut(digest))) return std::nullopt;
    return digest;
}

std::optional<Digest> Sha256::of(std::string_view bytes) {
    return of(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// ---- AesCbc ----

struct AesCbc::Impl {
    struct Deleter {
        void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, Deleter> ctx{EVP_CIPHER_CTX_new()};
    bool ok = false;
};

AesCbc::AesCbc(Direction direction, std::span<const std::uint8_t> key, const Iv& iv)
    : impl_(new (std::nothrow) Impl) {
    // EVP_CipherInit_ex gets only a pointer to the key and reads 32 bytes through it, so the
    // length has to be checked here.
    if (!impl_ || !impl_->ctx || key.size() != kKeyLength) return;
    // The context copies the key schedule; EVP_CIPHER_CTX_free wipes it.
    impl_->ok = EVP_CipherInit_ex(impl_->ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                                  iv.data(), direction == Direction::encrypt ? 1 : 0) == 1;
}

AesCbc::~AesCbc() {
    delete impl_;
}

bool AesCbc::ok() const {
    return impl_ && impl_->ok;
}

// The caller must leave in.size() + 16 bytes at out: a block held back from an earlier call can
// come out along with this input.
bool AesCbc::updateRaw(std::span<const std::uint8_t> in, std::uint8_t* out, int& written) {
    written = 0;
    if (!ok()) return false;
    std::size_t total = 0;
    for (std::size_t done = 0; done < in.size();) {
        const std::size_t piece = std::min(kMaxPiece, in.size() - done);
        int n = 0;
        if (EVP_CipherUpdate(impl_->ctx.get(), out + total, &n, in.data() + done,
                             static_cast<int>(piece)) != 1) {
            impl_->ok = false;
            return false;
        }
        total += static_cast<std::size_t>(n);
        done += piece;
    }
    // The count is returned as an int. Encrypting 2^31 bytes from a fresh context yields 2^31
    // bytes, one more than INT_MAX; the context has already moved on by then, so it cannot be used
    // further.
    if (total > static_cast<std::size_t>(INT_MAX)) {
        impl_->ok = false;
        return false;
    }
    written = static_cast<int>(total);
    return true;
}

// Writes at most one block, so out needs 16 bytes of room. When decrypting, false can mean bad
// padding or input that was not whole blocks, after updateRaw() has already handed out the earlier
// plaintext.
bool AesCbc::finishRaw(std::uint8_t* out, int& written) {
    written = 0;
    if (!ok()) return false;
    impl_->ok = false;  // spent either way
    return EVP_CipherFinal_ex(impl_->ctx.get(), out, &written) == 1;
}

// ---- ContentFingerprint ----

struct ContentFingerprint::Impl {
    struct MacDeleter {
        void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    };
    struct CtxDeleter {
        // Frees the context with the key it copied, wiped.
        void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MAC, MacDeleter> mac{EVP_MAC_fetch(nullptr, "POLY1305", nullptr)};
    std::unique_ptr<EVP_MAC_CTX, CtxDeleter> ctx{mac ? EVP_MAC_CTX_new(mac.get()) : nullptr};
    LockedBytes key = LockedBytes(32);
    // Relies on the order above: the key must exist before it is filled, and without a context no
    // random bytes are drawn.
    bool keyed = ctx && randomBytes(key);
    bool running = false;
};

ContentFingerprint::ContentFingerprint() : impl_(new (std::nothrow) Impl) {}

ContentFingerprint::~ContentFingerprint() {
    delete impl_;
}

bool ContentFingerprint::restart() {
    if (!impl_ || !impl_->keyed) return false;
    // Initialising with the key again discards whatever was fed before, so an unfinished
    // fingerprint can be abandoned this way.
    impl_->running =
        EVP_MAC_init(impl_->ctx.get(), impl_->key.data(), impl_->key.size(), nullptr) == 1;
    return impl_->running;
}

bool ContentFingerprint::update(std::span<const std::uint8_t> bytes) {
    if (!impl_ || !impl_->running) return false;
    if (EVP_MAC_update(impl_->ctx.get(), bytes.data(), bytes.size()) != 1) {
        impl_->running = false;
        return false;
    }
    return true;
}

std::optional<ContentFingerprint::Tag> ContentFingerprint::finish() {
    if (!impl_ || !impl_->running) return std::nullopt;
    // Cleared first, so even a failed finish needs restart() before more bytes are accepted.
    impl_->running = false;
    Tag tag;
    std::size_t length = 0;
    if (EVP_MAC_final(impl_->ctx.get(), tag.data(), &length, tag.size()) != 1 ||
        length != tag.size()) {
        return std::nullopt;
    }
    return tag;
}

// ---- Random ----

bool randomBytes(std::span<std::uint8_t> out) {
    // On failure, pieces filled earlier stay in out, so its contents count only when true is
    // returned. An empty span succeeds without a draw.
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t piece = std::min(kMaxPiece, out.size() - done);
        if (RAND_bytes(out.data() + done, static_cast<int>(piece)) != 1) return false;
        done += piece;
    }
    return true;
}

std::optional<std::uint32_t> randomBelow(std::uint32_t bound) {
    if (bound == 0) return std::nullopt;
    // Accept only draws below the largest multiple of bound that fits in 32 bits.
    constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
    // For bound 10, 2^32 % 10 is 6, so limit is 4294967290 and the top six values are drawn again;
    // each remainder then has equally many draws. For a power of two limit is 2^32 itself, which
    // needs the 64-bit type, and nothing is rejected.
    const std::uint64_t limit = kRange - kRange % bound;
    // Fewer than half of all draws are rejected whatever the bound, so on average under two rounds
    // are needed.
    for (;;) {
        std::uint32_t draw = 0;
        if (!randomBytes(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw))) {
            return std::nullopt;
        }
        if (draw < limit) return draw % bound;
    }
}

}  // namespace pelvar
