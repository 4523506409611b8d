#include <pelvar/file_cipher.h>

#include <algorithm>
#include <utility>
#include <variant>

#include <pelvar/base64.h>
#include <pelvar/constants.h>
#include <pelvar/input_file.h>
#include <pelvar/key_derivation.h>
#include <pelvar/relay.h>
#include <pelvar/text_reader.h>

namespace pelvar {
namespace {

std::string_view asChars(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A piece of the content as encryption's first pass reads it. Its buffer is made when the piece
// is first loaded and keeps its size; the length in use is counted apart, so that nothing is
// filled twice.
struct PlainPiece {
    WipedBuffer plain;
    std::size_t length = 0;  // bytes of `plain` in use

    Bytes content() const { return Bytes(plain.data(), length); }
};

// A piece of the content in the second pass: read by either thread, encrypted in the caller's,
// fingerprinted and encoded in the second one, written by either. Its buffers are made on first
// use, each as large as the one before it needs.
struct ContentPiece : PlainPiece {
    UnzeroedBuffer<std::uint8_t> cipher;
    std::size_t cipherLength = 0;  // bytes of `cipher` in use
    UnzeroedBuffer<char> text;
    std::size_t textLength = 0;  // the Base64 text of the cipher's output

    Bytes output() const { return asBytes(std::string_view(text.data(), textLength)); }
};

// The bytes a piece reads at a time: a chunk, or less where the source is known to be smaller
// (just more than it holds, 64 KiB at least), so that the pieces of a small file are not a MiB
// each, zeroed and wiped for nothing (which took most of a batch of small files' time). A source
// that holds more than it said (it grew, or is a file of /proc) is still read whole, in more
// pieces.
std::size_t pieceSize(const ByteSource& in) {
    constexpr std::size_t kLeast = std::size_t{64} << 10;
    const std::optional<std::uint64_t> size = in.size();
    if (!size || *size >= kFileChunk) return kFileChunk;
    return std::max(kLeast, static_cast<std::size_t>(*size) + 1);
}

// Base64 text in, the plaintext's checksum and content out. The text is decoded and decrypted
// in the caller's thread; the content is hashed in a second one and written by either.
class CiphertextSink {
public:
    CiphertextSink(std::span<const std::uint8_t> key, const Iv& iv, ByteSink& out,
                   PipelineThreads threads)
        : aes_(AesCbc::Direction::decrypt, key, iv),
          pipeline_(
              nullptr, [this](const Plain& plain) { return content_.update(plain.content()); },
              [](const Plain& plain) { return plain.content(); }, &out,
              Pipeline<Plain>::OutputReady::filled, threads) {}

    [[nodiscard]] bool update(Bytes text) {
        // Pieces of the text as the reader gives them: a chunk at most, but any size is taken.
        for (; text.size() > kFileChunk; text = text.subspan(kFileChunk)) {
            if (!update(text.first(kFileChunk))) return false;
        }
        if (!aes_.ok()) return false;
        // The buffers grow to what the text needs, up to a chunk's: a small file's are small.
        if (cipher_.size() < Base64Decoder::room(text.size())) {
            cipher_.resize(Base64Decoder::room(text.size()));
        }
        const std::optional<std::size_t> decoded =
            base64_.update(asChars(text), std::span(cipher_));
        if (!decoded) return false;
        Plain* plain = pipeline_.next();
        if (!plain) return false;
        if (plain->bytes.size() < *decoded + 16) plain->bytes.resize(*decoded + 16);
        const std::optional<std::size_t> n =
            aes_.update(Bytes(cipher_).first(*decoded), std::span(plain->bytes));
        if (!n) return false;
        plain->length = *n;
        return take(*plain);
    }

    // The verdict once the whole text went in: nullopt when the text was not a whole, valid
    // ciphertext of at least a checksum, or the content could not be hashed or written.
    std::optional<bool> finish() {
        Plain* plain = pipeline_.next();
        if (!plain) return std::nullopt;
        WipedBytes last;
        const bool whole = base64_.finish() && aes_.finish(last) && take(*plain, last);
        if (!pipeline_.finish() || !whole || checksumHave_ < checksum_.size()) {
            return std::nullopt;
        }
        const std::optional<Digest> digest = content_.finish();
        if (!digest) return std::nullopt;
        return *digest == checksum_;
    }

private:
    // Decrypted bytes, `length` of them in use; those from `from` on are content.
    struct Plain {
        WipedBuffer bytes;
        std::size_t length = 0;
        std::size_t from = 0;

        Bytes content() const { return Bytes(bytes).subspan(from, length - from); }
    };

    // Takes what the checksum still lacks and hands the rest on to be hashed and written.
    bool take(Plain& plain) {
        const std::size_t n = std::min(checksum_.size() - checksumHave_, plain.length);
        std::copy_n(plain.bytes.begin(), n, checksum_.begin() + checksumHave_);
        checksumHave_ += n;
        plain.from = n;
        if (plain.from < plain.length) pipeline_.handOn();
        return true;
    }
    // The same for the last bytes, which come apart from the piece.
    bool take(Plain& plain, const WipedBytes& last) {
        if (plain.bytes.size() < last.size()) plain.bytes.resize(last.size());
        std::copy(last.begin(), last.end(), plain.bytes.begin());
        plain.length = last.size();
        return take(plain);
    }

    Base64Decoder base64_;
    AesCbc aes_;
    UnzeroedBuffer<std::uint8_t> cipher_;  // the ciphertext of one piece of the text, decoded
    Digest checksum_{};
    std::size_t checksumHave_ = 0;
    Sha256 content_;            // used by the second thread until the pipeline finished
    Pipeline<Plain> pipeline_;  // last: its thread stops before everything it uses goes
};

// Loads a piece from the source, `size` bytes at most: true when it holds bytes, false at the end,
// nullopt when reading failed.
std::optional<bool> load(ByteSource& in, std::size_t size, PlainPiece& piece) {
    if (piece.plain.empty()) piece.plain.resize(size);
    const std::optional<std::size_t> n = in.read(piece.plain);
    if (!n) return std::nullopt;
    piece.length = *n;
    return *n > 0;
}

// Takes the pipeline's pieces in turn, has `fill` make each ready in this thread (true: go on,
// false: the end of the source, nullopt: failed) and hands it on. The number of bytes taken, or
// nullopt when anything failed.
template <class Piece, class Fill>
std::optional<std::uint64_t> eachPiece(Pipeline<Piece>& pipeline, Fill&& fill) {
    std::uint64_t total = 0;
    while (Piece* piece = pipeline.next()) {
        const std::optional<bool> filled = fill(*piece);
        if (!filled) return std::nullopt;
        if (!*filled) break;  // the end of the source
        total += piece->length;
        pipeline.handOn();
    }
    return pipeline.finish() ? std::optional(total) : std::nullopt;
}

// What the first pass over the content found: its size, its checksum (which the plaintext starts
// with) and its fingerprint, which the second pass must find again.
struct FirstPass {
    std::uint64_t size = 0;
    Digest checksum{};
    ContentFingerprint::Tag fingerprint{};
};

// The first pass: the checksum taken in the second thread while this one reads and takes the
// fingerprint (a fraction of the hash's work).
std::optional<FirstPass> firstPass(ByteSource& in, ContentFingerprint& fingerprint,
                                   PipelineThreads threads) {
    if (!in.seek(0) || !fingerprint.restart()) return std::nullopt;
    Sha256 sha;
    const std::size_t pieceBytes = pieceSize(in);
    std::optional<std::uint64_t> size;
    {
        Pipeline<PlainPiece> pipeline(
            nullptr, [&](const PlainPiece& piece) { return sha.update(piece.content()); },
            [](const PlainPiece&) { return Bytes(); }, nullptr,
            Pipeline<PlainPiece>::OutputReady::filled, threads);
        size = eachPiece(pipeline, [&](PlainPiece& piece) -> std::optional<bool> {
            const std::optional<bool> loaded = load(in, pieceBytes, piece);
            if (loaded && *loaded && !fingerprint.update(piece.content())) return std::nullopt;
            return loaded;
        });
    }
    const std::optional<Digest> checksum = sha.finish();
    const std::optional<ContentFingerprint::Tag> tag = fingerprint.finish();
    if (!size || !checksum || !tag) return std::nullopt;
    return FirstPass{*size, *checksum, *tag};
}

// What an encryption came to: written whole, failed (reading, encrypting or writing), or found
// that the content it read the second time is not what it read the first time.
enum class Encryption { done, failed, changed };

// The second pass: the content encrypted in this thread (CBC is serial: it sets the pace),
// fingerprinted again and the ciphertext encoded in the second one, which also reads ahead;
// written by either. Changed when the content is not what the first pass read.
Encryption secondPass(ByteSource& in, AesCbc& aes, Base64Encoder& base64,
                      ContentFingerprint& fingerprint, const FirstPass& first, ByteSink& out,
                      PipelineThreads threads) {
    if (!in.seek(0) || !fingerprint.restart()) return Encryption::failed;
    const std::size_t pieceBytes = pieceSize(in);
    std::optional<std::uint64_t> size;
    {
        Pipeline<ContentPiece> pipeline(
            [&](ContentPiece& piece) { return load(in, pieceBytes, piece); },
            [&](ContentPiece& piece) {
                if (piece.text.empty()) piece.text.resize(Base64Encoder::room(piece.cipher.size()));
                piece.textLength = base64.update(Bytes(piece.cipher).first(piece.cipherLength),
                                                 std::span(piece.text));
                return fingerprint.update(piece.content());
            },
            [](const ContentPiece& piece) { return piece.output(); }, &out,
            Pipeline<ContentPiece>::OutputReady::checked, threads);
        size = eachPiece(pipeline, [&](ContentPiece& piece) -> std::optional<bool> {
            if (piece.cipher.empty()) piece.cipher.resize(piece.plain.size() + 16);
            const std::optional<std::size_t> n =
                aes.update(piece.content(), std::span(piece.cipher));
            if (!n) return std::nullopt;
            piece.cipherLength = *n;
            return true;
        });
    }
    if (!size) return Encryption::failed;
    const std::optional<ContentFingerprint::Tag> tag = fingerprint.finish();
    if (!tag) return Encryption::failed;
    return *size == first.size && *tag == first.fingerprint ? Encryption::done
                                                            : Encryption::changed;
}

Encryption encrypt(ByteSource& in, std::span<const std::uint8_t> key, TextView mod, const Iv& iv,
                   ByteSink& out, const std::function<void()>& afterFirstPass,
                   PipelineThreads threads = PipelineThreads::two) {
    const WipeStackOnExit wipeStackOnExit;
    ContentFingerprint fingerprint;
    const std::optional<FirstPass> first = firstPass(in, fingerprint, threads);
    if (!first) return Encryption::failed;
    if (afterFirstPass) afterFirstPass();

    // The head, then the encrypted text: the checksum, the content, the padding.
    AesCbc aes(AesCbc::Direction::encrypt, key, iv);
    Base64Encoder base64;
    std::vector<std::uint8_t> cipher;
    std::string text;
    if (!out.write(asBytes(writeHead(iv, mod))) || !aes.ok() ||
        !aes.update(first->checksum, cipher)) {
        return Encryption::failed;
    }
    base64.update(cipher, text);
    if (!out.write(asBytes(text))) return Encryption::failed;
    const Encryption second = secondPass(in, aes, base64, fingerprint, *first, out, threads);
    if (second != Encryption::done) return second;
    cipher.clear();
    if (!aes.finish(cipher)) return Encryption::failed;
    text.clear();
    base64.update(cipher, text);
    base64.finish(text);
    return out.write(asBytes(text)) ? Encryption::done : Encryption::failed;
}

DecryptOutcome decrypt(ByteSource& in, const KeyForHead& keyForHead, const OpenOutput& open,
                       PipelineThreads threads = PipelineThreads::two) {
    const WipeStackOnExit wipeStackOnExit;
    TextReader reader(in);

    // A format check's verdict stands only when the whole text is well-formed UTF-8.
    const auto unlessIllFormed = [&](DecryptOutcome outcome) {
        return reader.advanceToEnd() ? outcome : DecryptOutcome::failed;
    };

    Text head;
    if (!reader.advanceTo(kHeadLength, &head)) return DecryptOutcome::failed;
    head.resize(std::min(head.size(), kHeadLength));  // may end in half a pair
    // At this point the length is known to be at least what was read: enough for the length check.
    const auto parsed = readHead(head, reader.units());
    if (const FormatFailure* failure = std::get_if<FormatFailure>(&parsed)) {
        if (!failure->check) return DecryptOutcome::failed;
        // A text shorter than a head has been read whole already, and found well-formed.
        if (*failure->check == HeadCheck::length) return DecryptOutcome(HeadCheck::length);
        return unlessIllFormed(DecryptOutcome(*failure->check));
    }
    const HeadInfo& info = std::get<HeadInfo>(parsed);

    const std::optional<LockedBytes> key = keyForHead(info);
    if (!key || key->size() != kKeyLength) return DecryptOutcome::failed;

    // The ciphertext text starts where the head says; a text that ends before it fails before
    // the initialisation vector is looked at.
    const auto iv = decodeIv(TextView(head).substr(0, info.markerIndex));
    if (const FormatFailure* failure = std::get_if<FormatFailure>(&iv)) {
        if (!failure->check) return DecryptOutcome::failed;
        const DecryptOutcome outcome = unlessIllFormed(DecryptOutcome(*failure->check));
        return reader.units() >= info.ciphertextStart ? outcome : DecryptOutcome::failed;
    }
    // A start inside a surrogate pair leaves half a pair at the front of the Base64 text.
    if (!reader.seekToUnit(info.ciphertextStart)) return DecryptOutcome::failed;

    ByteSink* out = open();
    if (!out) return DecryptOutcome::failed;
    CiphertextSink sink(*key, std::get<Iv>(iv), *out, threads);
    if (!reader.forEachRest([&](Bytes text) { return sink.update(text); })) {
        return DecryptOutcome::failed;
    }
    const std::optional<bool> verdict = sink.finish();
    if (!verdict) return DecryptOutcome::failed;
    return *verdict ? DecryptOutcome::match : DecryptOutcome::mismatch;
}

PipelineThreads threadsFor(const StreamOptions& options) {
    return options.secondThread ? PipelineThreads::two : PipelineThreads::one;
}

// The file at `input` to read, through the control when there is one.
class FileSource {
public:
    FileSource(const InputPath& input, const StreamOptions& options, Reason& why)
        : file_(InputFile::open(input, &why)) {
        if (file_ && options.control)
            controlled_.emplace(*file_, *options.control, options.counted);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    // Null when the file could not be opened.
    ByteSource* get() {
        if (controlled_) return &*controlled_;
        return file_ ? &*file_ : nullptr;
    }
    // Why reading the file failed, once it has.
    Reason readFailure() const {
        return file_ && file_->error() != 0 ? Reason::readFailed(file_->error()) : Reason();
    }
    bool endsWithLineBreak() const { return file_ && file_->endsWithLineBreak(); }

private:
    std::optional<InputFile> file_;
    std::optional<ControlledSource> controlled_;
};

bool cancelled(const StreamOptions& options) {
    return options.control && options.control->cancelled();
}

void explain(const StreamOptions& options, Reason reason) {
    if (options.reason) *options.reason = reason;
}

// Why a decryption whose output did not fail came to `outcome`, unless the control stopped it: the
// reading failed, the checksums differ, or the text did not decrypt.
void explainDecryption(const StreamOptions& options, const FileSource& source,
                       DecryptOutcome outcome) {
    if (const Reason failure = source.readFailure()) {
        explain(options, failure);
    } else if (!cancelled(options)) {
        if (outcome == DecryptOutcome::mismatch) {
            explain(options, Reason::checksumMismatch());
        } else if (outcome == DecryptOutcome::failed) {
            explain(options, source.endsWithLineBreak() ? Reason::trailingLineBreaks()
                                                        : Reason::wrongPassword());
        }
    }
}

// Where a check's content goes: nowhere. It keeps nothing of what it is handed; the plaintext
// stays in the stream's own buffers, which are wiped when freed.
class Discard final : public ByteSink {
public:
    bool write(Bytes /*bytes*/) override { return true; }
};

// The target with the first error of its output kept here as well as where the caller keeps it.
struct KeptTarget {
    explicit KeptTarget(const OutputTarget& given) : target(given) { target.error = &error; }
    KeptTarget(const KeptTarget&) = delete;
    KeptTarget& operator=(const KeptTarget&) = delete;
    // Hands the error on to the caller.
    void handOn(const OutputTarget& given) const {
        if (given.error && *given.error == 0) *given.error = error;
    }
    OutputTarget target;
    int error = 0;
};

}  // namespace

bool encryptStream(ByteSource& in, std::span<const std::uint8_t> key, TextView mod, const Iv& iv,
                   ByteSink& out, const std::function<void()>& afterFirstPass) {
    return encrypt(in, key, mod, iv, out, afterFirstPass) == Encryption::done;
}

DecryptOutcome decryptStream(ByteSource& in, const KeyForHead& keyForHead, const OpenOutput& open) {
    return decrypt(in, keyForHead, open);
}

bool encryptFileStream(const InputPath& input, std::span<const std::uint8_t> key, TextView mod,
                       const Iv& iv, const OutputTarget& target, const StreamOptions& options) {
    Reason refused;
    FileSource source(input, options, refused);
    ByteSource* in = source.get();
    if (!in) {
        explain(options, refused);
        return false;
    }
    // The output first: a target that cannot be written fails before the input is read.
    std::optional<OutputFile> out = OutputFile::create(target, options.method);
    if (!out) return false;
    const Encryption encryption =
        encrypt(*in, key, mod, iv, *out, options.afterFirstPass, threadsFor(options));
    if (encryption == Encryption::done && !cancelled(options) && out->publish()) return true;
    if (const Reason failure = source.readFailure()) {
        explain(options, failure);
    } else if (encryption == Encryption::changed && !cancelled(options)) {
        explain(options, Reason::changedWhileRead());
    }
    return false;
}

DecryptOutcome decryptFileStream(const InputPath& input, const KeyForHead& keyForHead,
                                 const OutputTarget& target, const StreamOptions& options) {
    Reason refused;
    FileSource source(input, options, refused);
    ByteSource* in = source.get();
    if (!in) {
        explain(options, refused);
        return DecryptOutcome::failed;
    }
    KeptTarget output(target);
    std::optional<OutputFile> out;
    const auto open = [&]() -> ByteSink* {
        if (std::optional<OutputFile> created = OutputFile::create(output.target, options.method)) {
            out.emplace(std::move(*created));
        }
        return out ? &*out : nullptr;
    };
    DecryptOutcome outcome = decrypt(*in, keyForHead, open, threadsFor(options));
    const bool written = outcome == DecryptOutcome::match || outcome == DecryptOutcome::mismatch;
    if (written && (cancelled(options) || !out->publish())) outcome = DecryptOutcome::failed;
    output.handOn(target);
    if (output.error == 0) explainDecryption(options, source, outcome);
    return outcome;
}

DecryptOutcome checkFileStream(const InputPath& input, const KeyForHead& keyForHead,
                               const StreamOptions& options) {
    Reason refused;
    FileSource source(input, options, refused);
    ByteSource* in = source.get();
    if (!in) {
        explain(options, refused);
        return DecryptOutcome::failed;
    }
    Discard nowhere;
    const DecryptOutcome outcome = decrypt(
        *in, keyForHead, [&nowhere]() -> ByteSink* { return &nowhere; }, threadsFor(options));
    explainDecryption(options, source, outcome);
    return outcome;
}

KeyForHead keyFromPassword(TextView password) {
    return [password](const HeadInfo& head) {
        return processPwHasMod(password, head.mod, head.versionTag);
    };
}

}  // namespace pelvar
