#pragma once

#include <cstddef>
#include <optional>

#include <pelvar/crypto.h>
#include <pelvar/secure.h>
#include <pelvar/text.h>

// The password key derivation: the 32-byte key of every encryption and decryption, made from the
// trimmed password and the mod of the message, and the random mod and IV each encryption draws.
// Out of memory, these throw std::bad_alloc; every other failure is an empty result. The
// password's copies, the buffers made from it and the key live on the secure heap.
namespace pelvar {

// Number of code units a trimmed password is padded up to from the mod.
inline constexpr std::size_t kPaddedPasswordLength = 32;
// Copies of the mod at the start of the penalty buffer, and passes over it.
inline constexpr std::size_t kPenaltyModCopies = 80000;
inline constexpr int kPenaltyPasses = 50;

// The trimmed password, padded to 32 code units with the reversed mod or cut to 100; nullopt when
// the mod is too short to pad it.
std::optional<LockedText> preparePassword(TextView password, TextView mod);

// The mod with the prepared password inserted at `position` (0 to the mod's length).
LockedText keyingText(TextView preparedPassword, TextView mod, std::size_t position);

// The key of texts without the version tag: SHA-256 of the keying text's UTF-8.
[[nodiscard]] std::optional<LockedBytes> derivePlain(TextView keyingText);

// Where the prepared password goes into the mod: at the first occurrence (letters compared
// without case) of its first letter or digit, else of its second, else at 0.
std::size_t getPwInsertIntoModPosition(TextView preparedPassword, TextView mod);

Text reverseModForPadding(TextView mod);

// The key of texts with the version tag "-01": 50 passes of SHA-256 over the mod written 80,000
// times, growing by the last pass's hex digest and the mod each pass.
[[nodiscard]] std::optional<LockedBytes> deriveWithPenalty(TextView keyingText, TextView mod);

// Decryption side: the key for a password and the mod and version tag a text carries; nullopt
// when the mod is too short to pad the password. What the derivation's calls left on the stack
// is wiped before it returns.
[[nodiscard]] std::optional<LockedBytes> processPwHasMod(TextView password, TextView mod,
                                                         TextView versionTag);

// A key with the mod it was made from (the mod is no secret: every encrypted text carries it).
struct KeyAndMod {
    LockedBytes key;  // 32 bytes
    Text mod;
};

// Encryption side: a new mod and the key for the password with it.
[[nodiscard]] std::optional<KeyAndMod> processPwReturnWithMod(TextView password);

// A new mod: 50 characters, each drawn uniformly from the 62 of the mod characters.
[[nodiscard]] std::optional<Text> generateRandomString();

// A new IV from the secure random source.
[[nodiscard]] std::optional<Iv> generateRandomInitializationVectorBytes();

}  // namespace pelvar
