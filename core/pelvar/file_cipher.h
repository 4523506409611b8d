#pragma once

#include <functional>
#include <optional>
#include <string>

#include <pelvar/batch_control.h>
#include <pelvar/crypto.h>
#include <pelvar/format.h>
#include <pelvar/input_file.h>
#include <pelvar/output_file.h>
#include <pelvar/reason.h>
#include <pelvar/secure.h>
#include <pelvar/streams.h>
#include <pelvar/text.h>

// Encryption and decryption as streams, in constant memory: the bytes written and the outcome are
// those of reading the whole input, handling it in memory and writing the result whole, but no
// more than a few buffers of it are held at any time. Files and texts go through the same code.
// The plaintext's buffers are wiped when freed, and what the cipher's calls left on the stack of
// either thread is wiped before they return.
namespace pelvar {

// Makes the key for a head; nullopt when it cannot be made (a mod too short for the password).
using KeyForHead = std::function<std::optional<LockedBytes>(const HeadInfo&)>;

// The key of each head from `password`: the derivation that the head's mod and version tag ask
// for. The password is referred to, not copied: it must outlive the function.
KeyForHead keyFromPassword(TextView password);

// Writes the encrypted text of everything `in` holds (the content) to `out`. The content's
// checksum is taken in a first pass; the second pass encrypts and checks that it reads the same
// content again (its size and its fingerprint, `ContentFingerprint`). `afterFirstPass` runs
// between the two passes (for tests). False when reading, encrypting or writing failed, or the
// content changed.
[[nodiscard]] bool encryptStream(ByteSource& in, std::span<const std::uint8_t> key, TextView mod,
                                 const Iv& iv, ByteSink& out,
                                 const std::function<void()>& afterFirstPass = {});

// What decrypting an encrypted text came to: its kind and, for a misfit, the check that failed.
class DecryptOutcome {
public:
    enum class Kind {
        passwordLength,  // nothing tried: the password's length is out of bounds (texts only)
        misfit,          // a check of the head failed (check() says which): nothing written
        failed,          // anything else: nothing written, or what was written is not to be used
        match,           // written, checksums match
        mismatch,        // written, checksums differ
    };
    using enum Kind;

    // Any kind but misfit, which is made from its check.
    constexpr DecryptOutcome(Kind kind) : kind_(kind) {}
    constexpr explicit DecryptOutcome(HeadCheck failed) : kind_(misfit), check_(failed) {}

    constexpr Kind kind() const { return kind_; }
    // The check that failed, for a misfit.
    constexpr HeadCheck check() const { return check_; }

    bool operator==(const DecryptOutcome&) const = default;

private:
    Kind kind_;
    HeadCheck check_ = {};
};

// Opens the place where decrypted content goes, once the head has been read, a key made and
// the initialisation vector found good; nullptr when it cannot be opened.
using OpenOutput = std::function<ByteSink*()>;

// Decrypts the encrypted text that `in` holds, read as UTF-8 and not trimmed, into the output
// that `open` gives. Malformed UTF-8 anywhere in the text fails it, even where a format check
// would fail as well.
[[nodiscard]] DecryptOutcome decryptStream(ByteSource& in, const KeyForHead& keyForHead,
                                           const OpenOutput& open);

// How a file is encrypted or decrypted, where it is not the default.
struct StreamOptions {
    // How the new file is written (for tests).
    OutputFile::Method method = OutputFile::Method::automatic;
    // Followed and stoppable: what is read counts toward the control's progress, and once it is
    // cancelled the file fails within one read, or is not published if it was already written.
    BatchControl* control = nullptr;
    // Whether what is read counts toward the control's progress as it is read; a file done side
    // by side with others is counted whole by its batch.
    bool counted = true;
    // Whether the file's work is spread over a second thread (pelvar/relay.h); a file done side
    // by side with others is done in the caller's thread alone.
    bool secondThread = true;
    // Runs between encryption's two passes (for tests).
    std::function<void()> afterFirstPass;
    // Where why a file failed is kept, when not null, as far as the input and the content say
    // it: the input could not be opened or read, is no regular file, changed while it was read;
    // a decryption's wrong password or damaged data, or the checksums that differ. Why the
    // output failed is the target's (`OutputTarget::error`); a file that failed because of its
    // output, or because the control cancelled it, gets no reason here.
    Reason* reason = nullptr;
};

// The same for files: the output is a new file at `target` that appears only when complete (for
// decryption: everything succeeded, whatever the checksum verdict). Encryption fails when a name
// stands at the target or the name is too long for the directory, before the input is read.
[[nodiscard]] bool encryptFileStream(const InputPath& input, std::span<const std::uint8_t> key,
                                     TextView mod, const Iv& iv, const OutputTarget& target,
                                     const StreamOptions& options = {});
[[nodiscard]] DecryptOutcome decryptFileStream(const InputPath& input, const KeyForHead& keyForHead,
                                               const OutputTarget& target,
                                               const StreamOptions& options = {});

// The same file decrypted into nothing, to check it: nothing is made anywhere, and the plaintext
// stays in the stream's own buffers, wiped when freed. The outcome and the reason are
// decryptFileStream's for the same file and key, had its output been written.
[[nodiscard]] DecryptOutcome checkFileStream(const InputPath& input, const KeyForHead& keyForHead,
                                             const StreamOptions& options = {});

}  // namespace pelvar
