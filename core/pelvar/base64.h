#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pelvar/secure.h>

// Base64 of RFC 4648, standard alphabet, "=" padding, no line breaks. Decoding is strict: any
// character outside the alphabet (white space included), a length that is not a multiple of four,
// padding anywhere but at the end, or non-zero bits under the padding fails.
namespace pelvar {

// The code that encodes and decodes the bulk of a text: vector instructions (AVX2) where the
// processor has them, else portable code. Both give the same bytes and the same verdicts; tests
// switch between them to compare the two.
enum class Base64Code { portable, vector };
// The code in use; at start, vector where the processor supports it.
Base64Code base64Code();
// Selects the code for the whole process (vector only where supported) and returns what is now
// in use. For tests: switch while no encoding or decoding runs.
Base64Code selectBase64Code(Base64Code code);

std::string base64Encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<WipedBytes> base64Decode(std::string_view text);

// Encodes a stream of bytes piece by piece; the output equals base64Encode of the concatenation.
class Base64Encoder {
public:
    // Characters that update() writes at most for `bytes` bytes.
    static constexpr std::size_t room(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

    void update(std::span<const std::uint8_t> bytes, std::string& out);
    // The same into memory the caller provides (room(bytes.size()) characters); returns the
    // number of characters written.
    std::size_t update(std::span<const std::uint8_t> bytes, std::span<char> out);
    void finish(std::string& out);

private:
    std::uint8_t pending_[2]{};
    int pendingCount_ = 0;
};

// Decodes a stream of Base64 text piece by piece, with the same strictness as base64Decode.
// Once a piece fails, the decoder stays failed.
class Base64Decoder {
public:
    // Bytes that update() writes at most for a text of `characters` characters.
    static constexpr std::size_t room(std::size_t characters) { return (characters + 3) / 4 * 3; }

    // Appends the decoded bytes of the complete quads seen so far to out.
    [[nodiscard]] bool update(std::string_view text, WipedBytes& out);
    // The same into memory the caller provides (room(text.size()) bytes); returns the number of
    // bytes written, nullopt when the text fails.
    [[nodiscard]] std::optional<std::size_t> update(std::string_view text,
                                                    std::span<std::uint8_t> out);
    // True when everything fed forms a valid Base64 text (the empty text included).
    [[nodiscard]] bool finish() const;

private:
    char quad_[4]{};
    int quadCount_ = 0;
    bool paddingSeen_ = false;
    bool failed_ = false;
};

}  // namespace pelvar
