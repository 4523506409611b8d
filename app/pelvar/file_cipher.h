#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pelvar/crypto.h"
#include "pelvar/format.h"
#include "pelvar/secure.h"
#include "pelvar/text.h"

// Encryption and decryption of one file as a stream, in constant memory: the bytes written and
// the outcome are those of reading the whole file, handling it in memory and writing the result
// whole, but no more than a few buffers of the file are held at any time.
namespace pelvar {

// Bytes read from an input file at a time.
inline constexpr std::size_t kFileChunk = std::size_t{1} << 20;

// Encrypts the input file into a new file at `target`, published only when complete. The
// content's checksum is taken in a first pass over the file; the second pass encrypts and checks
// that the content still gives that checksum. `afterFirstPass` runs between the two passes (for
// tests). False when reading, encrypting or writing failed, the content changed, or a name
// stands at the target.
bool encryptFileStream(const std::string& input, std::span<const std::uint8_t> key, TextView mod,
                       const Iv& iv, const std::string& target,
                       const std::function<void()>& afterFirstPass = {});

// What decrypting a file came to.
enum class DecryptOutcome {
    tooShort,     // check (0)
    noModBlock,   // check (1)
    noMarker,     // check (2)
    badIvLength,  // check (3)
    failed,       // anything else: nothing written
    match,        // written, checksums match
    mismatch,     // written, checksums differ
};

// Makes the key for a head; nullopt when it cannot be made (a mod too short for the password).
using KeyForHead = std::function<std::optional<SecureBytes>(const HeadInfo&)>;

// Decrypts the input file, read as UTF-8 text and not trimmed, into a new file at `target`,
// published only when everything succeeded (whatever the checksum verdict). Malformed UTF-8
// anywhere in the file fails it, even where a format check would fail as well.
DecryptOutcome decryptFileStream(const std::string& input, const KeyForHead& keyForHead,
                                 const std::string& target);

}  // namespace pelvar
