// The password key derivation: password preparation, insertion position, the plain and the
// penalty derivation, and the random mod and IV of each encryption.
#include "pelvar/key_derivation.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pelvar/constants.h"
#include "pelvar/crypto.h"

namespace pelvar {
namespace {

char16_t asciiLower(char16_t u) {
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

bool isModCharacter(char16_t u) {
    return kModCharacters.find(u) != TextView::npos;
}

// The first index of the mod whose character equals c, ASCII letters compared without case.
std::optional<std::size_t> findIgnoringCase(TextView mod, char16_t c) {
    const auto it = std::find_if(mod.begin(), mod.end(),
                                 [&](char16_t m) { return asciiLower(m) == asciiLower(c); });
    if (it == mod.end()) return std::nullopt;
    return static_cast<std::size_t>(it - mod.begin());
}

// The UTF-8 of a text written n >= 1 times in a row is head + period^(n-1) + tail. Usually
// period and tail are the text's own UTF-8; but a text that starts with a lone low surrogate and
// ends with a lone high one forms a pair across every join, so the period then runs from its
// second unit round to its first.
struct RepeatedUtf8 {
    std::string head, period, tail;
};

RepeatedUtf8 repeatedUtf8(TextView text) {
    if (text.size() >= 2 && isLowSurrogate(text.front()) && isHighSurrogate(text.back())) {
        Text rotated(text.substr(1));
        rotated += text.front();
        return {encodeUtf8(text.substr(0, 1)), encodeUtf8(rotated), encodeUtf8(text.substr(1))};
    }
    std::string own = encodeUtf8(text);
    return {{}, own, own};
}

// Feeds `count` copies of `piece` from one block of a few kilobytes, reused.
bool feedCopies(Sha256& sha, std::string_view piece, std::size_t count) {
    constexpr std::size_t kBlockBytes = 32 * 1024;
    if (piece.empty() || count == 0) return true;
    const std::size_t perBlock = std::max<std::size_t>(1, kBlockBytes / piece.size());
    std::string block;
    block.reserve(perBlock * piece.size());
    for (std::size_t k = 0; k < perBlock; ++k) block += piece;
    for (std::size_t left = count; left > 0;) {
        const std::size_t copies = std::min(left, perBlock);
        if (!sha.update(std::string_view(block).substr(0, copies * piece.size()))) return false;
        left -= copies;
    }
    return true;
}

// Lower-case hex text of a digest, with the digest it came from; wiped when it goes.
struct HexDigest {
    Digest digest{};
    std::array<char, 64> hex{};

    ~HexDigest() { OPENSSL_cleanse(this, sizeof *this); }
    // Takes over a fresh digest (wiping the one passed in); false when there is none.
    bool take(std::optional<Digest>&& d) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (!d) return false;
        digest = *d;
        OPENSSL_cleanse(d->data(), d->size());
        for (std::size_t i = 0; i < digest.size(); ++i) {
            hex[2 * i] = kDigits[digest[i] >> 4];
            hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
        }
        return true;
    }
    std::string_view text() const { return {hex.data(), hex.size()}; }
};

SecureBytes toKey(const Digest& digest) {
    return SecureBytes(digest.begin(), digest.end());
}

}  // namespace

std::optional<Text> preparePassword(TextView password, TextView mod) {
    const TextView t = trim(password);
    Text prepared;
    if (t.size() < kPaddedPasswordLength) {
        const std::size_t missing = kPaddedPasswordLength - t.size();
        if (mod.size() < missing) return std::nullopt;
        prepared.reserve(kPaddedPasswordLength);
        prepared += t;
        prepared += TextView(reverseModForPadding(mod)).substr(0, missing);
    } else {
        prepared = t.substr(0, kMaxPasswordLength);
    }
    return prepared;
}

Text keyingText(TextView preparedPassword, TextView mod, std::size_t position) {
    Text keying;
    keying.reserve(preparedPassword.size() + mod.size());
    keying += mod.substr(0, position);
    keying += preparedPassword;
    keying += mod.substr(position);
    return keying;
}

std::optional<SecureBytes> derivePlain(TextView keyingText) {
    std::string bytes = encodeUtf8(keyingText);
    WipeOnExit wipeBytes(bytes);
    HexDigest h;
    if (!h.take(Sha256::of(bytes))) return std::nullopt;
    return toKey(h.digest);
}

std::size_t getPwInsertIntoModPosition(TextView preparedPassword, TextView mod) {
    // The first two letters or digits of the password.
    std::optional<std::size_t> first, second;
    for (std::size_t i = 0; i < preparedPassword.size() && !second; ++i) {
        if (!isModCharacter(preparedPassword[i])) continue;
        if (first) {
            second = i;
        } else {
            first = i;
        }
    }
    if (!first) return 0;
    if (const auto k = findIgnoringCase(mod, preparedPassword[*first])) return *k;
    if (!second) return 0;
    return findIgnoringCase(mod, preparedPassword[*second]).value_or(0);
}

Text reverseModForPadding(TextView mod) {
    return Text(mod.rbegin(), mod.rend());
}

std::optional<SecureBytes> deriveWithPenalty(TextView keyingText, TextView mod) {
    HexDigest h;
    {
        std::string keyingBytes = encodeUtf8(keyingText);
        WipeOnExit wipeBytes(keyingBytes);
        if (!h.take(Sha256::of(keyingBytes))) return std::nullopt;
    }
    // The buffer starts as the mod written 80,000 times and grows by (hex, mod) each pass; each
    // pass's digest is a finished copy of one running hash of the whole buffer.
    const RepeatedUtf8 copies = repeatedUtf8(mod);
    const std::string modBytes = encodeUtf8(mod);
    Sha256 buffer;
    if (!buffer.update(copies.head) || !feedCopies(buffer, copies.period, kPenaltyModCopies - 1) ||
        !buffer.update(copies.tail)) {
        return std::nullopt;
    }
    for (int pass = 0; pass < kPenaltyPasses; ++pass) {
        if (!buffer.update(h.text()) || !buffer.update(modBytes) || !h.take(buffer.snapshot())) {
            return std::nullopt;
        }
    }
    if (!h.take(Sha256::of(h.text()))) return std::nullopt;
    return toKey(h.digest);
}

std::optional<SecureBytes> processPwHasMod(TextView password, TextView mod, TextView versionTag) {
    std::optional<Text> prepared = preparePassword(password, mod);
    if (!prepared) return std::nullopt;
    WipeOnExit wipePrepared(*prepared);
    Text keying = keyingText(*prepared, mod, getPwInsertIntoModPosition(*prepared, mod));
    WipeOnExit wipeKeying(keying);
    return versionTag == kVersionTag ? deriveWithPenalty(keying, mod) : derivePlain(keying);
}

std::optional<KeyAndMod> processPwReturnWithMod(TextView password) {
    std::optional<Text> mod = generateRandomString();
    if (!mod) return std::nullopt;
    std::optional<SecureBytes> key = processPwHasMod(password, *mod, kVersionTag);
    if (!key) return std::nullopt;
    std::optional<KeyAndMod> result;
    result.emplace();
    result->key = std::move(*key);
    result->mod = std::move(*mod);
    return result;
}

std::optional<Text> generateRandomString() {
    Text characters(kModCharacters);
    for (std::size_t i = characters.size() - 1; i > 0; --i) {
        const auto j = randomBelow(static_cast<std::uint32_t>(i + 1));
        if (!j) return std::nullopt;
        std::swap(characters[i], characters[*j]);
    }
    Text mod;
    mod.reserve(kModLength);
    for (std::size_t k = 0; k < kModLength; ++k) {
        const auto index = randomBelow(static_cast<std::uint32_t>(characters.size()));
        if (!index) return std::nullopt;
        mod += characters[*index];
    }
    return mod;
}

std::optional<Iv> generateRandomInitializationVectorBytes() {
    Iv iv;
    if (!randomBytes(iv)) return std::nullopt;
    return iv;
}

}  // namespace pelvar
