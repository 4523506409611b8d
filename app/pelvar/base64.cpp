#include "pelvar/base64.h"

#include <array>

namespace pelvar {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: encoding does two lookups per three bytes.
constexpr auto kPairs = [] {
    std::array<char, 2 * 4096> pairs{};
    for (int v = 0; v < 4096; ++v) {
        pairs[2 * v] = kAlphabet[v >> 6];
        pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
}();

// The value of a character of the alphabet, or -1.
constexpr auto kValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    for (int v = 0; v < 64; ++v) values[static_cast<unsigned char>(kAlphabet[v])] = v;
    return values;
}();

// The value of a character already shifted to its place in a quad's 24 bits; kInvalid for
// everything outside the alphabet ("=" included), so one OR of four lookups tells a plain quad.
constexpr std::uint32_t kInvalid = 0x80000000u;
template <int Shift>
constexpr auto shiftedValues() {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = kValues[c] < 0 ? kInvalid : std::uint32_t(kValues[c]) << Shift;
    }
    return table;
}
constexpr auto kShift18 = shiftedValues<18>();
constexpr auto kShift12 = shiftedValues<12>();
constexpr auto kShift6 = shiftedValues<6>();
constexpr auto kShift0 = shiftedValues<0>();

std::uint32_t plainQuad(const unsigned char* q) {
    return kShift18[q[0]] | kShift12[q[1]] | kShift6[q[2]] | kShift0[q[3]];
}

// Inlined into the loop below: as a call it costs more than half of the encoding time.
[[gnu::always_inline]] inline char* encodeTriple(const std::uint8_t* in, char* out) {
    const std::uint32_t v = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    const char* hi = &kPairs[2 * (v >> 12)];
    const char* lo = &kPairs[2 * (v & 0xFFF)];
    out[0] = hi[0];
    out[1] = hi[1];
    out[2] = lo[0];
    out[3] = lo[1];
    return out + 4;
}

}  // namespace

// ---- Encoding ----

void Base64Encoder::update(std::span<const std::uint8_t> bytes, std::string& out) {
    std::size_t i = 0;
    if (pendingCount_ > 0) {
        while (pendingCount_ < 2 && i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
        if (i == bytes.size()) return;  // still fewer than three bytes
        const std::uint8_t triple[3] = {pending_[0], pending_[1], bytes[i++]};
        out.append(4, '\0');
        encodeTriple(triple, out.data() + out.size() - 4);
        pendingCount_ = 0;
    }
    const std::size_t triples = (bytes.size() - i) / 3;
    const std::size_t old = out.size();
    out.resize(old + 4 * triples);
    char* o = out.data() + old;
    const std::uint8_t* in = bytes.data() + i;
    for (std::size_t t = 0; t < triples; ++t, in += 3) o = encodeTriple(in, o);
    i += 3 * triples;
    while (i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
}

void Base64Encoder::finish(std::string& out) {
    if (pendingCount_ == 1) {
        out += kAlphabet[pending_[0] >> 2];
        out += kAlphabet[(pending_[0] & 0x03) << 4];
        out += "==";
    } else if (pendingCount_ == 2) {
        out += kAlphabet[pending_[0] >> 2];
        out += kAlphabet[((pending_[0] & 0x03) << 4) | (pending_[1] >> 4)];
        out += kAlphabet[(pending_[1] & 0x0F) << 2];
        out += '=';
    }
    pending_[0] = pending_[1] = 0;
    pendingCount_ = 0;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    Base64Encoder encoder;
    encoder.update(bytes, out);
    encoder.finish(out);
    return out;
}

// ---- Decoding ----

namespace {

// Decodes one complete quad with every rule applied: alphabet, padding only as "xx==" or "xxx=",
// zero bits under the padding. Appends 1 to 3 bytes; sets `padded` when the quad ends the text.
bool decodeQuad(const char (&q)[4], SecureBytes& out, bool& padded) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = kValues[static_cast<unsigned char>(q[k])];
    if (v[0] < 0 || v[1] < 0) return false;
    if (q[2] == '=' && q[3] == '=') {
        if (v[1] & 0x0F) return false;
        out.push_back(std::uint8_t((v[0] << 2) | (v[1] >> 4)));
        padded = true;
        return true;
    }
    if (v[2] < 0) return false;
    if (q[3] == '=') {
        if (v[2] & 0x03) return false;
        out.push_back(std::uint8_t((v[0] << 2) | (v[1] >> 4)));
        out.push_back(std::uint8_t((v[1] << 4) | (v[2] >> 2)));
        padded = true;
        return true;
    }
    if (v[3] < 0) return false;
    const std::uint32_t x = (std::uint32_t(v[0]) << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(std::uint8_t(x >> 16));
    out.push_back(std::uint8_t(x >> 8));
    out.push_back(std::uint8_t(x));
    return true;
}

}  // namespace

bool Base64Decoder::update(std::string_view text, SecureBytes& out) {
    if (failed_) return false;
    std::size_t i = 0;
    const auto take = [&] {
        quad_[quadCount_++] = text[i++];
        if (quadCount_ < 4) return true;
        quadCount_ = 0;
        // Nothing may follow a padded quad.
        return !paddingSeen_ && decodeQuad(quad_, out, paddingSeen_);
    };
    while (quadCount_ > 0 && i < text.size()) {
        if (!take()) {
            failed_ = true;
            return false;
        }
    }
    // Plain quads, four characters at a time; anything else ("=", a stray character) falls
    // through to the careful path below.
    if (!paddingSeen_ && text.size() - i >= 4) {
        const std::size_t old = out.size();
        out.resize(old + (text.size() - i) / 4 * 3);
        std::uint8_t* o = out.data() + old;
        const auto* q = reinterpret_cast<const unsigned char*>(text.data());
        for (; text.size() - i >= 4; i += 4, o += 3) {
            const std::uint32_t x = plainQuad(q + i);
            if (x & kInvalid) break;
            o[0] = std::uint8_t(x >> 16);
            o[1] = std::uint8_t(x >> 8);
            o[2] = std::uint8_t(x);
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
    }
    while (i < text.size()) {
        if (!take()) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

bool Base64Decoder::finish() const {
    return !failed_ && quadCount_ == 0;
}

std::optional<SecureBytes> base64Decode(std::string_view text) {
    SecureBytes out;
    out.reserve(text.size() / 4 * 3);
    Base64Decoder decoder;
    if (!decoder.update(text, out) || !decoder.finish()) return std::nullopt;
    return out;
}

}  // namespace pelvar
