// libFuzzer target: the reader of encrypted texts on arbitrary bytes, checking what must hold
// rather than only that nothing crashes: the two Base64 decoders agree, and so do the vector and
// the portable Base64 code; a head written is read back to its IV and mod; and the streamed
// reading of files agrees with the text operation.
// Built with clang for fuzzing (BRIMSOLET_FUZZ), and with any compiler as core_fuzz_corpus, which
// runs the seed corpus in fuzz_corpus/ as an ordinary test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include <pelvar/base64.h>
#include <pelvar/constants.h>
#include <pelvar/file_cipher.h>
#include <pelvar/format.h>
#include <pelvar/key_derivation.h>
#include <pelvar/text_cipher.h>

namespace {

using pelvar::Bytes;
using pelvar::DecryptOutcome;

constexpr pelvar::TextView kPassword = u"Tr0ub4dor&3-horse";

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// Whole and in two pieces, Base64 decodes alike.
void decodersAgree(Bytes data) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const auto whole = pelvar::base64Decode(bytes);
    pelvar::WipedBytes pieces;
    pelvar::Base64Decoder decoder;
    const std::size_t split = data.empty() ? 0 : data[0] % (data.size() + 1);
    const bool ok = decoder.update(bytes.substr(0, split), pieces) &&
                    decoder.update(bytes.substr(split), pieces) && decoder.finish();
    if (ok != whole.has_value() || (ok && pieces != *whole)) broken("Base64 whole or in pieces");
}

// The vector and the portable code decode alike (verdict and bytes), whole and in two pieces,
// encode alike, and the encoding decodes back to the input.
void codesAgree(Bytes data) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::size_t split = data.empty() ? 0 : data[data.size() - 1] % (data.size() + 1);
    struct Result {
        std::optional<pelvar::WipedBytes> whole;
        bool piecesOk = false;
        pelvar::WipedBytes pieces;
        std::string encoded;
    };
    const auto run = [&](pelvar::Base64Code code) {
        Result result;
        pelvar::selectBase64Code(code);
        result.whole = pelvar::base64Decode(text);
        pelvar::Base64Decoder decoder;
        result.piecesOk = decoder.update(text.substr(0, split), result.pieces) &&
                          decoder.update(text.substr(split), result.pieces) && decoder.finish();
        pelvar::Base64Encoder encoder;
        encoder.update(data.first(split), result.encoded);
        encoder.update(data.subspan(split), result.encoded);
        encoder.finish(result.encoded);
        return result;
    };
    const pelvar::Base64Code initial = pelvar::base64Code();
    const Result portable = run(pelvar::Base64Code::portable);
    const Result vector = run(pelvar::Base64Code::vector);
    pelvar::selectBase64Code(initial);
    if (portable.whole != vector.whole) broken("Base64 vector and portable decoding, whole");
    if (portable.piecesOk != vector.piecesOk ||
        (portable.piecesOk && portable.pieces != vector.pieces)) {
        broken("Base64 vector and portable decoding, in pieces");
    }
    if (portable.encoded != vector.encoded) broken("Base64 vector and portable encoding");
    const auto back = pelvar::base64Decode(vector.encoded);
    if (!back || !std::equal(back->begin(), back->end(), data.begin(), data.end())) {
        broken("Base64 encoding decodes back");
    }
}

// A head written for an IV and a mod (drawn from the input) is read back to them.
void headRoundTrips(Bytes data) {
    if (data.size() < pelvar::kIvLength + 1) return;
    pelvar::Iv iv;
    std::copy_n(data.begin(), iv.size(), iv.begin());
    const std::size_t modLength = data[iv.size()] % (pelvar::kModLength + 1);
    pelvar::Text mod;
    for (std::size_t i = 0; i < modLength; ++i) {
        mod += pelvar::kModCharacters[data[(iv.size() + 1 + i) % data.size()] %
                                      pelvar::kModCharacters.size()];
    }
    const std::string head = pelvar::writeHead(iv, mod);
    pelvar::Text text = pelvar::fromAscii(head) + pelvar::Text(pelvar::kHeadLength, u'A');
    const auto read =
        pelvar::readHead(pelvar::TextView(text).substr(0, pelvar::kHeadLength), text.size());
    const auto* info = std::get_if<pelvar::HeadInfo>(&read);
    if (!info || info->mod != mod || info->versionTag != pelvar::kVersionTag ||
        info->ciphertextStart != head.size()) {
        broken("a written head reads back to its mod");
    }
    const auto decoded = pelvar::decodeIv(pelvar::TextView(text).substr(0, info->markerIndex));
    const auto* readIv = std::get_if<pelvar::Iv>(&decoded);
    if (!readIv || *readIv != iv) broken("a written head reads back to its IV");
}

bool isUtf8(Bytes bytes) {
    return pelvar::decodeUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()})
        .has_value();
}

// On a text that is UTF-8 and that trimming leaves as it is, the streamed reading of a file and
// the text operation come to the same outcome and the same content (the text operation also
// refuses content that is not UTF-8).
void streamEqualsText(Bytes data) {
    const auto text = pelvar::decodeUtf8({reinterpret_cast<const char*>(data.data()), data.size()});
    if (!text || pelvar::trim(*text).size() != text->size()) return;
    pelvar::MemorySource source(data);
    pelvar::MemorySink sink;
    const DecryptOutcome streamed = pelvar::decryptStream(
        source,
        [](const pelvar::HeadInfo& head) {
            return pelvar::processPwHasMod(kPassword, head.mod, head.versionTag);
        },
        [&] { return static_cast<pelvar::ByteSink*>(&sink); });
    const bool decrypted =
        streamed == DecryptOutcome::match || streamed == DecryptOutcome::mismatch;
    const DecryptOutcome expected =
        decrypted && !isUtf8(sink.bytes()) ? DecryptOutcome::failed : streamed;
    const pelvar::TextDecryption whole = pelvar::decryptText(*text, kPassword);
    if (whole.outcome != expected) broken("streamed and text decryption, outcome");
    if (expected != DecryptOutcome::failed && decrypted && whole.content != sink.bytes()) {
        broken("streamed and text decryption, content");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    decodersAgree(bytes);
    codesAgree(bytes);
    headRoundTrips(bytes);
    streamEqualsText(bytes);
    return 0;
}
