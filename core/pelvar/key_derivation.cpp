// The password key derivation: password preparation, insertion position, the plain and the
// penalty derivation, and the random mod and IV of each encryption.
#include <pelvar/key_derivation.h>

#include <algorithm>
#include <array>
#include <utility>

#include <pelvar/constants.h>
#include <pelvar/crypto.h>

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

// A digest of the penalty derivation with its lower-case hex text, on the secure heap.
class HexDigest {
public:
    HexDigest() : bytes_(kKeyLength + 2 * kKeyLength) {}

    // Takes the digest that `make` writes and makes its hex text; false when there is none.
    template <class Make>
    bool take(Make&& make) {
        static constexpr char kDigits[] = "0123456789abcdef";
        if (!make(DigestOut(bytes_.data(), kKeyLength))) return false;
        char* hex = reinterpret_cast<char*>(bytes_.data() + kKeyLength);
        for (std::size_t i = 0; i < kKeyLength; ++i) {
            hex[2 * i] = kDigits[bytes_[i] >> 4];
            hex[2 * i + 1] = kDigits[bytes_[i] & 0x0F];
        }
        return true;
    }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data() + kKeyLength), 2 * kKeyLength};
    }

private:
    LockedBytes bytes_;
};

// A key of kKeyLength bytes made by `make`, which writes it into the key's own storage.
template <class Make>
std::optional<LockedBytes> keyFrom(Make&& make) {
    std::optional<LockedBytes> key(std::in_place, kKeyLength);
    if (!make(DigestOut(key->data(), kKeyLength))) return std::nullopt;
    return key;
}

LockedBytes utf8Of(TextView text) {
    LockedBytes bytes;
    appendUtf8(text, bytes);
    return bytes;
}

}  // namespace

std::optional<LockedText> preparePassword(TextView password, TextView mod) {
    const TextView t = trim(password);
    std::optional<LockedText> prepared(std::in_place);
    if (t.size() < kPaddedPasswordLength) {
        const std::size_t missing = kPaddedPasswordLength - t.size();
        if (mod.size() < missing) return std::nullopt;
        prepared->reserve(kPaddedPasswordLength);
        prepared->append(t);
        prepared->append(TextView(reverseModForPadding(mod)).substr(0, missing));
    } else {
        prepared->assign(t.substr(0, kMaxPasswordLength));
    }
    return prepared;
}

LockedText keyingText(TextView preparedPassword, TextView mod, std::size_t position) {
    LockedText keying;
    keying.reserve(preparedPassword.size() + mod.size());
    keying.append(mod.substr(0, position));
    keying.append(preparedPassword);
    keying.append(mod.substr(position));
    return keying;
}

std::optional<LockedBytes> derivePlain(TextView keyingText) {
    const LockedBytes bytes = utf8Of(keyingText);
    return keyFrom([&](DigestOut key) { return Sha256::of(bytes, key); });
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

std::optional<LockedBytes> deriveWithPenalty(TextView keyingText, TextView mod) {
    HexDigest h;
    {
        const LockedBytes keyingBytes = utf8Of(keyingText);
        if (!h.take([&](DigestOut out) { return Sha256::of(keyingBytes, out); })) {
            return std::nullopt;
        }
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
        if (!buffer.update(h.text()) || !buffer.update(modBytes) ||
            !h.take([&](DigestOut out) { return buffer.snapshot(out); })) {
            return std::nullopt;
        }
    }
    return keyFrom([&](DigestOut key) { return Sha256::of(h.text(), key); });
}

std::optional<LockedBytes> processPwHasMod(TextView password, TextView mod, TextView versionTag) {
    const WipeStackOnExit wipeStackOnExit;
    const std::optional<LockedText> prepared = preparePassword(password, mod);
    if (!prepared) return std::nullopt;
    const LockedText keying =
        keyingText(*prepared, mod, getPwInsertIntoModPosition(*prepared, mod));
    return versionTag == kVersionTag ? deriveWithPenalty(keying, mod) : derivePlain(keying);
}

std::optional<KeyAndMod> processPwReturnWithMod(TextView password) {
    std::optional<Text> mod = generateRandomString();
    if (!mod) return std::nullopt;
    std::optional<LockedBytes> key = processPwHasMod(password, *mod, kVersionTag);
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
