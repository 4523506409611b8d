// Pelvar's text operations: encryption of a text into the encrypted text format and back.
#include "pel_var.h"

#include "pelvar/format.h"
#include "pelvar/messages.h"

using namespace pelvar;

namespace {

bool passwordLengthFits(TextView password) {
    return password.size() >= Pelvar::minPwLength && password.size() <= Pelvar::maxPwLength;
}

Text textOf(std::string_view utf8) {
    return decodeUtf8(utf8).value_or(Text());
}

Bytes asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the bytes are well-formed UTF-8, without making a copy of them.
bool isUtf8(Bytes bytes) {
    while (!bytes.empty()) {
        char32_t cp;
        const int n = decodeUtf8Sequence(bytes, cp);
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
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

}  // namespace

bool Pelvar::encryptUtf8Text(ByteSource& content, TextView password, ByteSink& out) const {
    const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
    const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
    return keyAndMod && iv && encryptStream(content, keyAndMod->key, keyAndMod->mod, *iv, out);
}

Pelvar::Utf8Decryption Pelvar::decryptUtf8Text(ByteSource& encrypted, TextView password) const {
    Utf8Decryption result;
    MemorySink content;
    // The content is at most 3/4 of the encrypted text: room for it at once, never moved.
    if (const std::optional<std::uint64_t> size = encrypted.size()) content.reserve(*size / 4 * 3);
    result.outcome = decryptStream(
        encrypted,
        [&](const HeadInfo& head) { return processPwHasMod(password, head.mod, head.versionTag); },
        [&] { return static_cast<ByteSink*>(&content); });
    const bool decrypted =
        result.outcome == DecryptOutcome::match || result.outcome == DecryptOutcome::mismatch;
    if (decrypted && isUtf8(content.bytes())) {
        result.content = std::move(content.bytes());
    } else if (decrypted) {
        result.outcome = DecryptOutcome::failed;  // the content is not a text
    }
    return result;
}

Text Pelvar::secureJustEncryptText(std::vector<Text> args) const {
    ArgumentsWiper wiper(args);
    if (args.size() != 2) return textOf(messages::kEncryptFailed);
    const TextView password = args[1];
    if (!passwordLengthFits(password)) return textOf(messages::kPasswordLength);

    std::string content = encodeUtf8(trim(args[0]));
    WipeOnExit wipeContent(content);
    MemorySource source(asBytes(content));
    MemorySink encrypted;
    if (!encryptUtf8Text(source, password, encrypted)) return textOf(messages::kEncryptFailed);
    return Text(encrypted.bytes().begin(), encrypted.bytes().end());
}

std::vector<Text> Pelvar::secureJustDecryptText(std::vector<Text> args) const {
    return decryptText(std::move(args)).texts;
}

Pelvar::TextDecryption Pelvar::decryptText(std::vector<Text> args) const {
    ArgumentsWiper wiper(args);
    TextDecryption result;
    std::vector<Text>& texts = result.texts;
    if (args.size() != 2) {
        texts.push_back(textOf(messages::kDecryptFailed));
        return result;
    }
    if (!passwordLengthFits(args[1])) {
        texts.push_back(textOf(messages::kPasswordLength));
        return result;
    }
    std::string encrypted = encodeUtf8(trim(args[0]));
    MemorySource source(asBytes(encrypted));
    Utf8Decryption decryption = decryptUtf8Text(source, args[1]);
    switch (decryption.outcome) {
        case DecryptOutcome::match:
        case DecryptOutcome::mismatch: {
            const SecureBytes& content = decryption.content;
            texts.push_back(
                textOf({reinterpret_cast<const char*>(content.data()), content.size()}));
            if (decryption.outcome == DecryptOutcome::mismatch) {
                texts.push_back(textOf(messages::kChecksumWarning));
            }
            result.decrypted = true;
            break;
        }
        default:
            texts.push_back(textOf(messages::textFailure(decryption.outcome)));
            break;
    }
    return result;
}

Text Pelvar::retrieveModPlus(TextView head) const {
    return findModBlock(head).value_or(Text(u"fail"));
}
