/*
 * Wires memory-backed sources and sinks to the stream ciphers and turns what they report into
 * outcomes. The UTF-16 functions check the password's length, then trim and convert the text and
 * hand it to the UTF-8 ones, which do not check the length themselves. A default-built result
 * starts as failed, so returning it early reports failure.
 */
#include <pelvar/text_cipher.h>

#include <pelvar/constants.h>
#include <pelvar/key_derivation.h>
#include <pelvar/utf8.h>

namespace pelvar {
namespace {

// Borrows the characters without copying them, so the storage behind `text` must outlive the view,
// as the local string in decryptText does.
Bytes asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool encryptUtf8Text(ByteSource& content, TextView password, ByteSink& out) {
    const std::optional<KeyAndMod> keyAndMod = processPwReturnWithMod(password);
    const std::optional<Iv> iv = generateRandomInitializationVectorBytes();
    // Each && stops at a missing key or IV, so an empty optional is never dereferenced and `out`
    // gets nothing.
    return keyAndMod && iv && encryptStream(content, keyAndMod->key, keyAndMod->mod, *iv, out);
}

TextEncryption encryptText(TextView plainText, TextView password) {
    TextEncryption result;
    if (!passwordLengthFits(password)) {
        result.outcome = TextEncryptOutcome::passwordLength;
        return result;
    }
    WipedBytes content;
    appendUtf8(trim(plainText), content);
    MemorySource source(content);
    MemorySink encrypted;
    if (!encryptUtf8Text(source, password, encrypted)) return result;
    result.outcome = TextEncryptOutcome::encrypted;
    result.text.assign(encrypted.bytes().begin(), encrypted.bytes().end());
    return result;
}

TextDecryption decryptUtf8Text(ByteSource& encrypted, TextView password) {
    TextDecryption result;
    MemorySink content;
    // The content is at most 3/4 of the encrypted text: room for it at once, never moved.
    if (const std::optional<std::uint64_t> size = encrypted.size()) content.reserve(*size / 4 * 3);
    result.outcome = decryptStream(encrypted, keyFromPassword(password),
                                   [&] { return static_cast<ByteSink*>(&content); });
    // A mismatch still counts as decrypted: its content is handed on together with that outcome.
    const bool decrypted =
        result.outcome == DecryptOutcome::match || result.outcome == DecryptOutcome::mismatch;
    if (decrypted && isWellFormedUtf8(content.bytes())) {
        result.content = std::move(content.bytes());
    } else if (decrypted) {
        result.outcome = DecryptOutcome::failed;  // the content is not a text
    }
    return result;
}

TextDecryption decryptText(TextView encrypted, TextView password) {
    if (!passwordLengthFits(password)) return {DecryptOutcome::passwordLength, {}};
    const std::string bytes = encodeUtf8(trim(encrypted));
    MemorySource source(asBytes(bytes));
    return decryptUtf8Text(source, password);
}

}  // namespace pelvar
