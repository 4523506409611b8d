// Pelvar's members: each one a call into the core's layers, turning typed outcomes into the
// texts the screens show.
#include "pel_var.h"

#include <pelvar/file_check.h>
#include <pelvar/folder_walk.h>
#include <pelvar/format.h>
#include <pelvar/i18n.h>
#include <pelvar/messages.h>
#include <pelvar/shown_name.h>
#include <pelvar/text_cipher.h>
#include <pelvar/wordlist.h>

using namespace pelvar;

namespace {

// For messages, not secrets: input that is not valid UTF-8 gives an empty text instead of an
// error.
Text textOf(std::string_view utf8) {
    return decodeUtf8(utf8).value_or(Text());
}

// A decrypted text (well-formed UTF-8, which the decryption checked) as UTF-16, wiped.
WipedText secureTextOf(const WipedBytes& content) {
    // Decoded straight into the wiped type, so that this function makes no ordinary string of the
    // secret on the way.
    WipedText text;
    if (!appendDecodedUtf8({reinterpret_cast<const char*>(content.data()), content.size()}, text)) {
        // Whatever a failed decode left behind is dropped: the caller gets the whole text or an
        // empty one.
        text.clear();
    }
    return text;
}

// Shared by the two single-file members below. The one outcome without a line here is passed on as
// nullopt, which callers must test for.
std::optional<std::string> lineOf(FileReport file) {
    if (file.outcome == FileOutcome::notStarted) return std::nullopt;
    return messages::reportLine(file, IllFormedBytes::keep);
}

}  // namespace

// ---- Texts ----

Text Pelvar::secureJustEncryptText(TextArguments args) const {
    // Drops the flag, so a caller cannot tell an encrypted text from a message here;
    // encryptTextWithOutcome keeps the two apart.
    return encryptTextWithOutcome(std::move(args)).text;
}

Pelvar::EncryptedText Pelvar::encryptTextWithOutcome(TextArguments args) const {
    const pelvar::TextEncryption result = encryptText(args.text, args.password);
    switch (result.outcome) {
        case TextEncryptOutcome::encrypted:
            return {true, fromAscii(result.text)};
        case TextEncryptOutcome::passwordLength:
            return {false, textOf(pelvar::tr(messages::kPasswordLength.data()))};
        // Leaves the switch for the general failure message below, which also answers for an
        // outcome that no case names.
        case TextEncryptOutcome::failed:
            break;
    }
    return {false, textOf(pelvar::tr(messages::kEncryptFailed.data()))};
}

// On failure the message stands where the decrypted text would be, since the flag that tells them
// apart is dropped.
std::vector<WipedText> Pelvar::secureJustDecryptText(TextArguments args) const {
    return decryptText(std::move(args)).texts;
}

// A match gives {text} and a mismatch {text, warning}, both with `decrypted` set; any other
// outcome gives {message} with it unset. So there is at least one text in the result, and the flag
// must be read before the first is taken for content.
Pelvar::TextDecryption Pelvar::decryptText(TextArguments args) const {
    TextDecryption result;
    const pelvar::TextDecryption decryption = pelvar::decryptText(args.text, args.password);
    switch (decryption.outcome.kind()) {
        case DecryptOutcome::match:
        case DecryptOutcome::mismatch: {
            result.texts.push_back(secureTextOf(decryption.content));
            if (decryption.outcome == DecryptOutcome::mismatch) {
                result.texts.push_back(textOf(pelvar::tr(messages::kChecksumWarning.data())));
            }
            // Set for a checksum mismatch too: the content was recovered and is handed over, with
            // the warning behind it.
            result.decrypted = true;
            break;
        }
        default:
            result.texts.push_back(textOf(messages::textFailure(decryption.outcome)));
            break;
    }
    return result;
}

Text Pelvar::retrieveModPlus(TextView head) const {
    // The pelvar:: prefix matters here and in the forwarding members below: without it the name
    // would find this member itself, and the call would recurse without end.
    return pelvar::retrieveModPlus(head);
}

// ---- Key derivation ----

std::optional<Pelvar::KeyAndMod> Pelvar::processPwReturnWithMod(TextView password) const {
    return pelvar::processPwReturnWithMod(password);
}

std::optional<LockedBytes> Pelvar::processPwHasMod(TextView password, TextView mod,
                                                   TextView versionTag) const {
    return pelvar::processPwHasMod(password, mod, versionTag);
}

std::size_t Pelvar::getPwInsertIntoModPosition(TextView preparedPassword, TextView mod) const {
    return pelvar::getPwInsertIntoModPosition(preparedPassword, mod);
}

Text Pelvar::reverseModForPadding(TextView mod) const {
    return pelvar::reverseModForPadding(mod);
}

std::optional<LockedBytes> Pelvar::deriveWithPenalty(TextView keyingText, TextView mod) const {
    return pelvar::deriveWithPenalty(keyingText, mod);
}

// The core's optional goes on unchanged, here and in the neighbouring members that return one; a
// caller must test it before using the value.
std::optional<Text> Pelvar::generateRandomString() const {
    return pelvar::generateRandomString();
}

std::optional<Iv> Pelvar::generateRandomInitializationVectorBytes() const {
    return pelvar::generateRandomInitializationVectorBytes();
}

// ---- File batches ----

std::string Pelvar::shownName(std::string_view name) {
    // The same treatment of ill-formed bytes as in the batch reports, so a name shown elsewhere
    // takes the form it has there.
    return pelvar::shownName(name, IllFormedBytes::keep);
}

std::string Pelvar::encryptFiles(BatchArguments args, const BatchOptions& options) const {
    // Only the text is kept; a caller that needs to know which files a cancel left undone uses
    // encryptBatch.
    return encryptBatch(std::move(args), options).report;
}

std::string Pelvar::decryptFiles(BatchArguments args, const BatchOptions& options) const {
    return decryptBatch(std::move(args), options).report;
}

namespace {

// The report as the window shows it: each file's reason indented under its line, control
// characters escaped, bytes that are not UTF-8 kept for the window to show its own way; and which
// files a cancel left undone.
Pelvar::BatchResult resultOf(const pelvar::BatchReport& report) {
    // The empty braces are notProcessed, filled by the loop below.
    Pelvar::BatchResult result{messages::reportTextWithReasons(report, IllFormedBytes::keep), {}};
    for (std::size_t index = 0; index < report.files.size(); ++index) {
        // Only cancelled files are listed; one that failed shows in the report text alone. With
        // three files of which the last two were cancelled, the list is {1, 2}, in rising order.
        if (report.files[index].outcome == pelvar::FileOutcome::cancelled) {
            result.notProcessed.push_back(index);
        }
    }
    return result;
}

}  // namespace

Pelvar::BatchResult Pelvar::encryptBatch(BatchArguments args, const BatchOptions& options) const {
    // This is the core's encryptFiles. The member of the same name calls this method, so without
    // the prefix the two would call each other.
    return resultOf(pelvar::encryptFiles(std::move(args), options));
}

Pelvar::BatchResult Pelvar::decryptBatch(BatchArguments args, const BatchOptions& options) const {
    return resultOf(pelvar::decryptFiles(std::move(args), options));
}

Pelvar::BatchResult Pelvar::checkBatch(BatchArguments args, const BatchOptions& options) const {
    return resultOf(pelvar::checkFiles(std::move(args), options));
}

// Adds up the entries as the walk hands them over, so memory does not grow with the size of the
// folder.
std::optional<Pelvar::FolderContent> Pelvar::folderContent(
    const std::string& path, const pelvar::WalkStopped& stopped) const {
    FolderContent content;
    const pelvar::WalkEnd end = pelvar::visitFolder(
        path,
        [&content](pelvar::WalkEntry&& entry) {
            // Entries of another standing, such as folders, add neither to the count nor to the
            // bytes.
            if (entry.standing == pelvar::Standing::file) {
                ++content.files;
                content.bytes += entry.size;
            }
            // The same answer for each entry: the callback does not end the walk itself, that is
            // left to `stopped`.
            return true;
        },
        {}, stopped);
    // The counts of a stopped walk are thrown away, so a partial sum cannot pass for the folder's
    // size. A read error is different: it comes back in the result beside whatever was counted.
    if (end.stopped) return std::nullopt;
    content.error = end.error;
    return content;
}

pelvar::BatchPlan Pelvar::planBatch(const BatchArguments& args,
                                    const pelvar::BatchControl* control) const {
    return pelvar::planBatch(args, control);
}

// Unlike the batch members above, this takes the arguments and the plan by reference: both stay
// the caller's and must live until the call returns.
Pelvar::BatchResult Pelvar::plannedBatch(pelvar::BatchDirection direction,
                                         const BatchArguments& args, const pelvar::BatchPlan& plan,
                                         const BatchOptions& options) const {
    return resultOf(pelvar::runPlannedBatch(direction, args, plan, options));
}

std::optional<std::string> Pelvar::secureEncryptFile(const std::string& input, TextView password,
                                                     const std::string& target,
                                                     const BatchOptions& options) const {
    // The braces build a FileReport from outcome, input and target, in that order; the two paths
    // are both strings, so swapping them would still compile.
    return lineOf({pelvar::secureEncryptFile(input, password, target, options), input, target});
}

std::optional<std::string> Pelvar::secureDecryptFile(const std::string& input, TextView password,
                                                     const std::string& target,
                                                     const BatchOptions& options) const {
    return lineOf({pelvar::secureDecryptFile(input, password, target, options), input, target});
}

bool Pelvar::isPelvar(std::string_view path) const {
    return pelvar::isPelvar(path);
}

bool Pelvar::checkFileExists(const std::string& path) const {
    return pelvar::checkFileExists(path);
}

// ---- Passphrases ----

std::optional<Pelvar::Passphrase> Pelvar::suggestPassphrase(std::size_t words) const {
    // The core answers with either a passphrase or something else, presumably handled alike here:
    // any other alternative becomes nullopt, and its details are dropped.
    auto drawn = pelvar::suggestPassphrase(words);
    // Moved out of the local variant, so the secret is not copied on its way to the caller.
    if (auto* passphrase = std::get_if<Passphrase>(&drawn)) return std::move(*passphrase);
    return std::nullopt;
}

// PassphraseOffer's strength line quotes this number beside the bits. With 7776 words, each word
// drawn adds log2(7776), about 12.9 bits, and six make 77.5.
std::size_t Pelvar::passphraseListSize() const {
    return passphraseWordList().size();
}
