#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelvar/constants.h>
#include <pelvar/crypto.h>
#include <pelvar/file_batch.h>
#include <pelvar/key_derivation.h>
#include <pelvar/passphrase.h>
#include <pelvar/progress_estimate.h>
#include <pelvar/secure.h>
#include <pelvar/text.h>
#include <pelvar/text_cipher.h>

// The cipher core as the screens use it: password key derivation, the encrypted text format,
// and encryption and decryption of texts and of batches of files. Holds nothing but its constant
// settings; every operation reports by its returned text. Each member is a thin call into the
// core's layers under pelvar/, where the outcomes are typed (see app/README.md).
class Pelvar {
public:
    // The core's types that its members take and give.
    using BatchArguments = pelvar::BatchArguments;
    using Text = pelvar::Text;
    using TextArguments = pelvar::TextArguments;
    using TextView = pelvar::TextView;
    using WipedText = pelvar::WipedText;

    static constexpr std::u16string_view extension = pelvar::kExtension;
    static constexpr std::u16string_view marker = pelvar::kMarker;
    static constexpr std::u16string_view modDelimiter = pelvar::kModDelimiter;
    static constexpr std::size_t ivLength = pelvar::kIvLength;
    static constexpr std::size_t modLength = pelvar::kModLength;
    static constexpr std::size_t headLength = pelvar::kHeadLength;
    static constexpr std::u16string_view modCharacters = pelvar::kModCharacters;
    static constexpr std::u16string_view versionTag = pelvar::kVersionTag;
    static constexpr std::size_t minPwLength = pelvar::kMinPasswordLength;
    static constexpr std::size_t maxPwLength = pelvar::kMaxPasswordLength;

    // ---- Texts ----
    // Out of memory, the text operations throw std::bad_alloc rather than report a failure that
    // would read like a wrong password.
    //
    // The arguments are wiped as they go, and so are the decrypted texts.
    //
    // {plain text, password} -> the encrypted text, "Nothing done, error code 000." or
    // "Failed to encrypt".
    Text secureJustEncryptText(TextArguments args) const;
    // {encrypted text, password} -> {text} or {text, checksum warning}.
    std::vector<WipedText> secureJustDecryptText(TextArguments args) const;
    // The same decryption, saying whether the first text is a decrypted text or a message (a
    // decrypted text may read exactly like a message).
    struct TextDecryption {
        bool decrypted = false;
        std::vector<WipedText> texts;
    };
    TextDecryption decryptText(TextArguments args) const;
    // The same encryption, saying whether the text is an encrypted text or a message.
    struct EncryptedText {
        bool encrypted = false;
        Text text;
    };
    EncryptedText encryptTextWithOutcome(TextArguments args) const;
    // The content of the head's mod block, or "fail".
    Text retrieveModPlus(TextView head) const;

    // ---- Key derivation ----
    using KeyAndMod = pelvar::KeyAndMod;
    std::optional<KeyAndMod> processPwReturnWithMod(TextView password) const;
    // nullopt when the mod is too short to pad the password.
    std::optional<pelvar::LockedBytes> processPwHasMod(TextView password, TextView mod,
                                                       TextView versionTag) const;
    std::size_t getPwInsertIntoModPosition(TextView preparedPassword, TextView mod) const;
    Text reverseModForPadding(TextView mod) const;
    std::optional<pelvar::LockedBytes> deriveWithPenalty(TextView keyingText, TextView mod) const;
    std::optional<Text> generateRandomString() const;
    std::optional<pelvar::Iv> generateRandomInitializationVectorBytes() const;

    // ---- File batches ----
    // A file name (or a text holding names) with its control characters escaped, so that it
    // stays on its line and nothing in it acts: the form of the report (pelvar/shown_name.h).
    // Bytes that are not UTF-8 stay as they are, for the screens to show their own way.
    static std::string shownName(std::string_view name);
    // Each returns the batch report: one line per input path, each ending in "\n", names in
    // the form above; under the line of a file that failed, why, on a line of its own indented
    // by four spaces (pelvar/messages.h).
    std::string encryptFiles(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    std::string decryptFiles(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    // The same batches, also saying which inputs were not processed because the batch was
    // cancelled (their positions in the argument list, in order).
    struct BatchResult {
        std::string report;
        std::vector<std::size_t> notProcessed;
    };
    BatchResult encryptBatch(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    BatchResult decryptBatch(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    // The check of encrypted files: each decrypted to compare its checksums, nothing written
    // anywhere (pelvar/file_check.h); the write directory is not used. Its lines say
    // "Checksums match." or the checksum warning, then " File checked, nothing written: " and
    // the file's name.
    BatchResult checkBatch(BatchArguments args, const pelvar::BatchOptions& options = {}) const;
    // What a folder holds as a batch walks it (links not followed): its regular files, their
    // sizes, and errno when the folder itself could not be read. Counted as the walk goes, no
    // entry kept; none when `stopped` stopped the walk before its end.
    struct FolderContent {
        std::size_t files = 0;
        std::uint64_t bytes = 0;
        int error = 0;
        bool operator==(const FolderContent&) const = default;
    };
    std::optional<FolderContent> folderContent(const std::string& path,
                                               const pelvar::WalkStopped& stopped = {}) const;
    // The plan of a batch (pelvar::planBatch): a cancelled one when `control` was cancelled
    // while the folders were walked.
    pelvar::BatchPlan planBatch(const BatchArguments& args,
                                const pelvar::BatchControl* control = nullptr) const;
    // A batch planned beforehand (pelvar::planBatch: the folders on the list walked), run as
    // planned; which files a cancel left undone are positions in the plan.
    BatchResult plannedBatch(pelvar::BatchDirection direction, const BatchArguments& args,
                             const pelvar::BatchPlan& plan,
                             const pelvar::BatchOptions& options = {}) const;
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

    // ---- Passphrases ----
    // A passphrase of `words` words drawn from the word list (pelvar/passphrase.h), on the
    // secure heap; none when the word count is outside 5 to 10 or the random source failed.
    using Passphrase = pelvar::Passphrase;
    static constexpr std::size_t passphraseWords = pelvar::kPassphraseDefaultWords;
    std::optional<Passphrase> suggestPassphrase(std::size_t words = passphraseWords) const;
    // How many words the list holds.
    std::size_t passphraseListSize() const;
};
