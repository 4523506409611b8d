#pragma once

#include <string>

#include <pelvar/file_cipher.h>
#include <pelvar/secure.h>
#include <pelvar/streams.h>
#include <pelvar/text.h>

// The two text operations: a text into the encrypted text format and back, for texts held as
// UTF-16 (the window) and as UTF-8 bytes read from a stream (brimsolet-cli). Both run on the
// stream ciphers, so nothing of the size of the text is held but the input and the result. Out
// of memory, they throw std::bad_alloc.
namespace pelvar {

// The argument list of a text operation: the text, then the password (trimmed by the caller). The
// text is plaintext or an encrypted text, on the wiped standard heap; the password on the secure
// heap.
struct TextArguments {
    WipedText text;
    LockedText password;
};

enum class TextEncryptOutcome { encrypted, passwordLength, failed };

struct TextEncryption {
    TextEncryptOutcome outcome = TextEncryptOutcome::failed;
    std::string text;  // the encrypted text (ASCII) when encrypted
};

// Trims the plain text and encrypts its UTF-8 with a new mod, key and IV.
[[nodiscard]] TextEncryption encryptText(TextView plainText, TextView password);

// Writes the encrypted text of `content`, the UTF-8 bytes of a trimmed text, to `out`. The
// password's length is the caller's to check. False when deriving the key, encrypting or
// writing failed.
[[nodiscard]] bool encryptUtf8Text(ByteSource& content, TextView password, ByteSink& out);

struct TextDecryption {
    DecryptOutcome outcome = DecryptOutcome::failed;
    WipedBytes content;  // the decrypted text, well-formed UTF-8, when match or mismatch
};

// Trims the encrypted text and decrypts it. Content that is not UTF-8 is a failure.
[[nodiscard]] TextDecryption decryptText(TextView encrypted, TextView password);

// Decrypts a trimmed encrypted text given as UTF-8 bytes. The password's length is the caller's
// to check.
[[nodiscard]] TextDecryption decryptUtf8Text(ByteSource& encrypted, TextView password);

}  // namespace pelvar
