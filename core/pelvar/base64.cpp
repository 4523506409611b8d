#include <pelvar/base64.h>

#include <array>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRIMSOLET_BASE64_AVX2 1
#endif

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

// ---- The vector code (AVX2) ----
//
// Encoding turns 24 bytes into 32 characters at a time, decoding 32 characters into 24 bytes.
// Decoding takes only blocks made entirely of the alphabet: a block holding anything else ("=",
// a stray character) is left to the portable code, which applies every rule, so the two give
// the same verdict on every text.

#ifdef BRIMSOLET_BASE64_AVX2

// Encodes blocks of 24 bytes while 28 remain (a block's second load reads 16 bytes from its
// 12th); returns the number of bytes encoded, 4/3 as many characters written to `out`.
__attribute__((target("avx2"))) std::size_t encodeBlocksAvx2(const std::uint8_t* in, std::size_t n,
                                                             char* out) {
    // Each 128-bit lane takes 12 bytes; every 3 bytes s0 s1 s2 become the 32-bit word
    // (s1, s0, s2, s1), from which the four 6-bit values are cut by two multiplications.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i maskAc = _mm256_set1_epi32(0x0FC0FC00);
    const __m256i shiftAc = _mm256_set1_epi32(0x04000040);
    const __m256i maskBd = _mm256_set1_epi32(0x003F03F0);
    const __m256i shiftBd = _mm256_set1_epi32(0x01000010);
    // A value's character: value + offset, the offset chosen by the value's range
    // (0..25 "A", 26..51 "a", 52..61 "0", 62 "+", 63 "/").
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    for (; n - done >= 28; done += 24, out += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
        const __m256i words = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
        const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(words, maskAc), shiftAc);
        const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(words, maskBd), shiftBd);
        const __m256i values = _mm256_or_si256(ac, bd);
        // 0..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12; then 0..25 -> 13.
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
        range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    }
    return done;
}

// Decodes blocks of 32 characters of the alphabet, writing 24 bytes for each, up to the first
// block that holds anything else; returns the number of characters decoded.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const char* in, std::size_t n,
                                                             std::uint8_t* out) {
    // A character is in the alphabet when the bits its low nibble selects in lowBits and those
    // its high nibble selects in highBits have none in common. Bytes from 0x80 on select 0x10
    // in highBits, which every entry of lowBits holds.
    const __m256i lowBits = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                             0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
                                             0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                             0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highBits = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
                                              0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10,
                                              0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character for its value, by its high nibble ("/" one entry lower).
    const __m256i toValue =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                         0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    // Four 6-bit values to 24 bits: pairs by one multiply-add, the two pairs by a second.
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t done = 0;
    for (; n - done >= 32; done += 32, out += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i low = _mm256_and_si256(chars, nibble);
        const __m256i invalid = _mm256_and_si256(_mm256_shuffle_epi8(lowBits, low),
                                                 _mm256_shuffle_epi8(highBits, high));
        if (!_mm256_testz_si256(invalid, invalid)) break;
        const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash));
        const __m256i values = _mm256_add_epi8(chars, _mm256_shuffle_epi8(toValue, index));
        const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return done;
}

bool processorHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#else

std::size_t encodeBlocksAvx2(const std::uint8_t*, std::size_t, char*) {
    return 0;
}
std::size_t decodeBlocksAvx2(const char*, std::size_t, std::uint8_t*) {
    return 0;
}
bool processorHasAvx2() {
    return false;
}

#endif

std::atomic<bool> useVector{processorHasAvx2()};

}  // namespace

Base64Code base64Code() {
    return useVector.load(std::memory_order_relaxed) ? Base64Code::vector : Base64Code::portable;
}

Base64Code selectBase64Code(Base64Code code) {
    useVector.store(code == Base64Code::vector && processorHasAvx2(), std::memory_order_relaxed);
    return base64Code();
}

// ---- Encoding ----

std::size_t Base64Encoder::update(std::span<const std::uint8_t> bytes, std::span<char> out) {
    char* o = out.data();
    std::size_t i = 0;
    if (pendingCount_ > 0) {
        while (pendingCount_ < 2 && i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
        if (i == bytes.size()) return 0;  // still fewer than three bytes
        const std::uint8_t triple[3] = {pending_[0], pending_[1], bytes[i++]};
        o = encodeTriple(triple, o);
        pendingCount_ = 0;
    }
    const std::size_t triples = (bytes.size() - i) / 3;
    const std::uint8_t* in = bytes.data() + i;
    std::size_t t = 0;
    if (useVector.load(std::memory_order_relaxed)) {
        const std::size_t done = encodeBlocksAvx2(in, bytes.size() - i, o);
        t = done / 3;
        in += done;
        o += 4 * t;
    }
    for (; t < triples; ++t, in += 3) o = encodeTriple(in, o);
    i += 3 * triples;
    while (i < bytes.size()) pending_[pendingCount_++] = bytes[i++];
    return static_cast<std::size_t>(o - out.data());
}

void Base64Encoder::update(std::span<const std::uint8_t> bytes, std::string& out) {
    const std::size_t old = out.size();
    out.resize(old + room(bytes.size()));
    out.resize(old + update(bytes, std::span(out).subspan(old)));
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
// zero bits under the padding. Writes 1 to 3 bytes and returns how many, 0 when the quad is not
// valid; sets `padded` when the quad ends the text.
int decodeQuad(const char (&q)[4], std::uint8_t* out, bool& padded) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = kValues[static_cast<unsigned char>(q[k])];
    if (v[0] < 0 || v[1] < 0) return 0;
    if (q[2] == '=' && q[3] == '=') {
        if (v[1] & 0x0F) return 0;
        out[0] = std::uint8_t((v[0] << 2) | (v[1] >> 4));
        padded = true;
        return 1;
    }
    if (v[2] < 0) return 0;
    if (q[3] == '=') {
        if (v[2] & 0x03) return 0;
        out[0] = std::uint8_t((v[0] << 2) | (v[1] >> 4));
        out[1] = std::uint8_t((v[1] << 4) | (v[2] >> 2));
        padded = true;
        return 2;
    }
    if (v[3] < 0) return 0;
    const std::uint32_t x = (std::uint32_t(v[0]) << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out[0] = std::uint8_t(x >> 16);
    out[1] = std::uint8_t(x >> 8);
    out[2] = std::uint8_t(x);
    return 3;
}

}  // namespace

std::optional<std::size_t> Base64Decoder::update(std::string_view text,
                                                 std::span<std::uint8_t> out) {
    if (failed_) return std::nullopt;
    std::uint8_t* o = out.data();
    std::size_t i = 0;
    const auto take = [&] {
        quad_[quadCount_++] = text[i++];
        if (quadCount_ < 4) return true;
        quadCount_ = 0;
        // Nothing may follow a padded quad.
        if (paddingSeen_) return false;
        const int n = decodeQuad(quad_, o, paddingSeen_);
        o += n;
        return n > 0;
    };
    while (quadCount_ > 0 && i < text.size()) {
        if (!take()) {
            failed_ = true;
            return std::nullopt;
        }
    }
    // Plain quads, four characters at a time; anything else ("=", a stray character) falls
    // through to the careful path below.
    if (!paddingSeen_ && text.size() - i >= 4) {
        const auto* q = reinterpret_cast<const unsigned char*>(text.data());
        if (useVector.load(std::memory_order_relaxed)) {
            const std::size_t done = decodeBlocksAvx2(text.data() + i, text.size() - i, o);
            i += done;
            o += done / 4 * 3;
        }
        for (; text.size() - i >= 4; i += 4, o += 3) {
            const std::uint32_t x = plainQuad(q + i);
            if (x & kInvalid) break;
            o[0] = std::uint8_t(x >> 16);
            o[1] = std::uint8_t(x >> 8);
            o[2] = std::uint8_t(x);
        }
    }
    while (i < text.size()) {
        if (!take()) {
            failed_ = true;
            return std::nullopt;
        }
    }
    return static_cast<std::size_t>(o - out.data());
}

bool Base64Decoder::update(std::string_view text, WipedBytes& out) {
    const std::size_t old = out.size();
    out.resize(old + room(text.size()));
    const std::optional<std::size_t> n = update(text, std::span(out).subspan(old));
    out.resize(old + n.value_or(0));
    return n.has_value();
}

bool Base64Decoder::finish() const {
    return !failed_ && quadCount_ == 0;
}

std::optional<WipedBytes> base64Decode(std::string_view text) {
    WipedBytes out;
    out.reserve(text.size() / 4 * 3);
    Base64Decoder decoder;
    if (!decoder.update(text, out) || !decoder.finish()) return std::nullopt;
    return out;
}

}  // namespace pelvar
