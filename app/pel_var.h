#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvar/crypto.h"
#include "pelvar/file_batch.h"
#include "pelvar/file_cipher.h"
#include "pelvar/secure.h"
#include "pelvar/streams.h"
#include "pelvar/text.h"

using pelvar::Text;
using pelvar::TextView;

// The argument list of a file batch: input paths in processing order, the password (trimmed by
// the caller), the write directory. Paths are file-system bytes (UTF-8 by convention).
struct BatchArguments {
    std::vector<std::string> paths;
    Text password;
    std::string writeDirectory;

    ~BatchArguments() { pelvar::wipe(password); }
};

// The cipher core: password key derivation, the encrypted text format, and encryption and
// decryption of texts and of batches of files. Holds nothing but its constant settings; every
// operation reports failure by its returned text.
class Pelvar {
public:
    static constexpr std::u16string_view extension = u".pelvar";
    static constexpr std::u16string_view marker = u"have_a_nice_day=";
    static constexpr std::u16string_view modDelimiter = u"*:-:*";
    static constexpr std::size_t ivLength = 16;
    static constexpr std::size_t modLength = 50;
    static constexpr std::size_t headLength = 115;
    static constexpr std::u16string_view modCharacters =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::u16string_view versionTag = u"-01";
    static constexpr std::size_t minPwLength = 16;
    static constexpr std::size_t maxPwLength = 100;

    // ---- Texts ----
    // Out of memory, the text operations throw std::bad_alloc rather than report a failure that
    // would read like a wrong password; nothing else leaves them.
    //
    // {plain text, password} -> the encrypted text, "Nothing done, error code 000." or
    // "Failed to encrypt". The arguments are wiped.
    Text secureJustEncryptText(std::vector<Text> args) const;
    // {encrypted text, password} -> {text} or {text, checksum warning}. The arguments are wiped.
    std::vector<Text> secureJustDecryptText(std::vector<Text> args) const;
    // The same decryption, saying whether the first text is a decrypted text or a message (a
    // decrypted text may read exactly like a message).
    struct TextDecryption {
        bool decrypted = false;
        std::vector<Text> texts;
    };
    TextDecryption decryptText(std::vector<Text> args) const;
    // The same two operations on texts given as UTF-8 bytes, holding nothing of the size of the
    // text but the result. `content` is the UTF-8 of a trimmed plain text, `encrypted` a trimmed
    // encrypted text; the password's length is checked by the caller. Encryption is false when
    // deriving the key, encrypting or writing failed; decryption gives the reading steps'
    // outcome, and for a decrypted text (match or mismatch) its content, checked to be UTF-8.
    bool encryptUtf8Text(pelvar::ByteSource& content, TextView password,
                         pelvar::ByteSink& out) const;
    struct Utf8Decryption {
        pelvar::DecryptOutcome outcome = pelvar::DecryptOutcome::failed;
        pelvar::SecureBytes content;
    };
    Utf8Decryption decryptUtf8Text(pelvar::ByteSource& encrypted, TextView password) const;
    // The content of the head's mod block, or "fail".
    Text retrieveModPlus(TextView head) const;

    // ---- Key derivation ----
    struct KeyAndMod {
        pelvar::SecureBytes key;  // 32 bytes
        Text mod;
        KeyAndMod() = default;
        KeyAndMod(KeyAndMod&&) = default;
        KeyAndMod& operator=(KeyAndMod&&) = default;
        ~KeyAndMod() { pelvar::wipe(mod); }
    };
    std::optional<KeyAndMod> processPwReturnWithMod(TextView password) const;
    // nullopt when the mod is too short to pad the password.
    std::optional<pelvar::SecureBytes> processPwHasMod(TextView password, TextView mod,
                                                       TextView versionTag) const;
    std::size_t getPwInsertIntoModPosition(TextView preparedPassword, TextView mod) const;
    Text reverseModForPadding(TextView mod) const;
    std::optional<pelvar::SecureBytes> deriveWithPenalty(TextView keyingText, TextView mod) const;
    std::optional<Text> generateRandomString() const;
    std::optional<pelvar::Iv> generateRandomInitializationVectorBytes() const;

    // ---- File batches ----
    // Each returns the batch report: one line per input path, each ending in "\n".
    // Before its first file, a batch removes the temporary files that killed batches left in
    // its write directory.
    std::string encryptFiles(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    std::string decryptFiles(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    // One report line; nullopt when the file could not even be started (no key could be made),
    // which the batch reports in its own way.
    std::optional<std::string> secureEncryptFile(const std::string& input, TextView password,
                                                 const std::string& target,
                                                 const pelvar::BatchOptions& options = {}) const;
    std::optional<std::string> secureDecryptFile(const std::string& input, TextView password,
                                                 const std::string& target,
                                                 const pelvar::BatchOptions& options = {}) const;
    bool isPelvar(std::string_view path) const;
    bool checkFileExists(const std::string& path) const;
};
