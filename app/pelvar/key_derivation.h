#pragma once

#include <cstddef>
#include <optional>

#include "pelvar/secure.h"
#include "pelvar/text.h"

// Steps of the password key derivation that the Pelvar operations share.
namespace pelvar {

// Number of code units a trimmed password is padded up to from the mod.
inline constexpr std::size_t kPaddedPasswordLength = 32;
// Copies of the mod at the start of the penalty buffer, and passes over it.
inline constexpr std::size_t kPenaltyModCopies = 80000;
inline constexpr int kPenaltyPasses = 50;

// The trimmed password, padded to 32 code units with the reversed mod or cut to 100; nullopt when
// the mod is too short to pad it.
std::optional<Text> preparePassword(TextView password, TextView mod);

// The mod with the prepared password inserted at `position` (0 to the mod's length).
Text keyingText(TextView preparedPassword, TextView mod, std::size_t position);

// The key of texts without the version tag: SHA-256 of the keying text's UTF-8.
std::optional<SecureBytes> derivePlain(TextView keyingText);

}  // namespace pelvar
