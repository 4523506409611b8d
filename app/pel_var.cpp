// Pelvar's text operations: encryption of a text into the encrypted text format and back.
#include "pel_var.h"

#include <algorithm>
#include <variant>

#include "pelvar/base64.h"
#include "pelvar/format.h"

using namespace pelvar;

namespace {

constexpr TextView kPasswordLengthError = u"Nothing done, error code 000.";
constexpr TextView kEncryptFailed = u"Failed to encrypt";
constexpr TextView kDecryptFailed = u"Failed to decrypt.";
constexpr TextView kChecksumWarning = u"Checksums do not match, there may be a problem.";

Text messageFor(FormatFailure failure) {
    switch (failure) {
        case FormatFailure::tooShort:
            return Text(u"Input does not fit with system (0)");
        case FormatFailure::noModBlock:
            return Text(u"Input text does not fit with system. (1)");
        case FormatFailure::noMarker:
            return Text(u"Input text does not fit with system. (2)");
        case FormatFailure::badIvLength:
            return Text(u"Input text does not fit with system. (3)");
        case FormatFailure::generic:
            break;
    }
    return Text(kDecryptFailed);
}

bool passwordLengthFits(TextView password) {
    return password.size() >= Pelvar::minPwLength && password.size() <= Pelvar::maxPwLength;
}

// Wipes and empties an operation's argument list however the operation ends.
class ArgumentsWiper {
public:
    explicit ArgumentsWiper(std::vector<Text>& args) : args_(args) {}
    ~ArgumentsWiper() {
        for (Text& arg : args_) wipe(arg);
        args_.clear();
    }
    ArgumentsWiper(const ArgumentsWiper&) = delete;
    ArgumentsWiper& operator=(const ArgumentsWiper&) = delete;

private:
    std::vector<Text>& args_;
};

// The content recovered from an encrypted text, held in its plaintext (checksum, content).
struct Opened {
    SecureBytes plaintext;
    bool checksumHolds = false;

    std::string_view content() const {
        return {reinterpret_cast<const char*>(plaintext.data()) + kChecksumLength,
                plaintext.size() - kChecksumLength};
    }
    static constexpr std::size_t kChecksumLength = 32;
};

// The reading steps of the format on a text already trimmed as its caller requires.
std::variant<Opened, FormatFailure> openEncryptedText(const Pelvar& core, TextView s,
                                                      TextView password) {
    const auto head = readHead(s.substr(0, Pelvar::headLength), s.size());
    if (const auto* failure = std::get_if<FormatFailure>(&head)) return *failure;
    const HeadInfo& info = std::get<HeadInfo>(head);

    const std::optional<SecureBytes> key =
        core.processPwHasMod(password, info.mod, info.versionTag);
    if (!key || info.ciphertextStart > s.size()) return FormatFailure::generic;

    const auto iv = decodeIv(s.substr(0, info.markerIndex));
    if (const auto* failure = std::get_if<FormatFailure>(&iv)) return *failure;
    const std::optional<SecureBytes> ciphertext =
        base64Decode(encodeUtf8(s.substr(info.ciphertextStart)));
    if (!ciphertext) return FormatFailure::generic;

    Opened opened;
    opened.plaintext.reserve(ciphertext->size() + 16);
    AesCbc cipher(AesCbc::Direction::decrypt, *key, std::get<Iv>(iv));
    if (!cipher.update(*ciphertext, opened.plaintext) || !cipher.finish(opened.plaintext) ||
        opened.plaintext.size() < Opened::kChecksumLength) {
        return FormatFailure::generic;
    }
    const std::optional<Digest> digest = Sha256::of(opened.content());
    if (!digest) return FormatFailure::generic;
    opened.checksumHolds = std::equal(digest->begin(), digest->end(), opened.plaintext.begin());
    return opened;
}

}  // namespace

Text Pelvar::secureJustEncryptText(std::vector<Text> args) const {
    ArgumentsWiper wiper(args);
    try {
        if (args.size() != 2) return Text(kEncryptFailed);
        const TextView password = args[1];
        if (!passwordLengthFits(password)) return Text(kPasswordLengthError);

        std::string content = encodeUtf8(trim(args[0]));
        WipeOnExit wipeContent(content);
        const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
        const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
        if (!keyAndMod || !iv) return Text(kEncryptFailed);

        // Plaintext: the content's checksum, then the content.
        std::optional<Digest> checksum = Sha256::of(content);
        if (!checksum) return Text(kEncryptFailed);
        SecureBytes plaintext;
        plaintext.reserve(checksum->size() + content.size());
        plaintext.insert(plaintext.end(), checksum->begin(), checksum->end());
        plaintext.insert(plaintext.end(), content.begin(), content.end());
        wipe(*checksum);

        std::vector<std::uint8_t> ciphertext;
        ciphertext.reserve(plaintext.size() + 16);
        AesCbc cipher(AesCbc::Direction::encrypt, keyAndMod->key, *iv);
        if (!cipher.update(plaintext, ciphertext) || !cipher.finish(ciphertext)) {
            return Text(kEncryptFailed);
        }

        std::string encrypted = writeHead(*iv, keyAndMod->mod);
        encrypted.reserve(encrypted.size() + (ciphertext.size() + 2) / 3 * 4);
        Base64Encoder encoder;
        encoder.update(ciphertext, encrypted);
        encoder.finish(encrypted);
        return fromAscii(encrypted);
    } catch (...) {
        return Text(kEncryptFailed);
    }
}

std::vector<Text> Pelvar::secureJustDecryptText(std::vector<Text> args) const {
    return decryptText(std::move(args)).texts;
}

Pelvar::TextDecryption Pelvar::decryptText(std::vector<Text> args) const {
    ArgumentsWiper wiper(args);
    TextDecryption result;
    std::vector<Text>& texts = result.texts;
    try {
        if (args.size() != 2) {
            texts.emplace_back(kDecryptFailed);
        } else if (!passwordLengthFits(args[1])) {
            texts.emplace_back(kPasswordLengthError);
        } else {
            const auto opened = openEncryptedText(*this, trim(args[0]), args[1]);
            if (const auto* failure = std::get_if<FormatFailure>(&opened)) {
                texts.push_back(messageFor(*failure));
            } else if (std::optional<Text> text = decodeUtf8(std::get<Opened>(opened).content())) {
                texts.push_back(std::move(*text));
                if (!std::get<Opened>(opened).checksumHolds) texts.emplace_back(kChecksumWarning);
                result.decrypted = true;
            } else {
                texts.emplace_back(kDecryptFailed);
            }
        }
    } catch (...) {
        for (Text& text : texts) wipe(text);
        texts.clear();
        texts.emplace_back(kDecryptFailed);
        result.decrypted = false;
    }
    return result;
}

Text Pelvar::retrieveModPlus(TextView head) const {
    return findModBlock(head).value_or(Text(u"fail"));
}
