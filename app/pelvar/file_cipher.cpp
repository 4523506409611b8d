#include "pelvar/file_cipher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "pel_var.h"
#include "pelvar/base64.h"
#include "pelvar/output_file.h"

namespace pelvar {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::string_view asChars(Bytes bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A regular file opened read-only. Other kinds (pipes, devices) are refused: they can be neither
// read twice nor read to an end that is known in advance.
class InputFile {
public:
    static std::optional<InputFile> open(const std::string& path) {
        if (path.find('\0') != std::string::npos) return std::nullopt;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return std::nullopt;
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return InputFile(fd);
    }
    InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Fills `into` as far as the file goes; the number of bytes read, or nullopt on an error.
    std::optional<std::size_t> read(std::span<std::uint8_t> into) {
        std::size_t done = 0;
        while (done < into.size()) {
            const ssize_t n = ::read(fd_, into.data() + done, into.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    bool seek(std::uint64_t offset) {
        return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }

private:
    explicit InputFile(int fd) : fd_(fd) {}
    int fd_;
};

// ---- UTF-8 ----

// Number of ASCII bytes at the start of `bytes`.
std::size_t asciiPrefix(Bytes bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < bytes.size() && bytes[i] < 0x80) ++i;
    return i;
}

// Reads a file as UTF-8 text, character by character where it matters and in bulk elsewhere,
// counting UTF-16 code units; the file from a given code unit on can then be taken as raw bytes.
class TextReader {
public:
    explicit TextReader(InputFile& in) : in_(in), buffer_(kFileChunk) {}

    std::uint64_t units() const { return units_; }

    // Reads whole characters until at least `limit` code units have been read or the file
    // ends, appending them to `collect` when given (whose characters can be gone back to with
    // seekToUnit). False on ill-formed UTF-8 or a read error.
    bool advanceTo(std::uint64_t limit, Text* collect) {
        while (units_ < limit) {
            if (pos_ == length_ && !refill()) return false;
            if (pos_ == length_) return true;  // the end of the file
            const Bytes rest(buffer_.data() + pos_, length_ - pos_);
            if (!collect) {
                const std::size_t ascii =
                    asciiPrefix(rest.first(std::min<std::uint64_t>(rest.size(), limit - units_)));
                pos_ += ascii;
                units_ += ascii;
                if (ascii > 0) continue;
            }
            char32_t cp;
            const int n = decodeUtf8Sequence(rest, cp);
            if (n < 0) return false;
            if (n == 0) {
                // A sequence cut by the end of the buffer: read on, or it is cut for good.
                if (atEnd_ || !refill() || length_ - pos_ == rest.size()) return false;
                continue;
            }
            if (collect) {
                appendCodePoint(cp, *collect);
                unitOffsets_.push_back(offset());
                if (cp >= 0x10000) unitOffsets_.push_back(kInsidePair);
            }
            pos_ += static_cast<std::size_t>(n);
            units_ += cp >= 0x10000 ? 2 : 1;
        }
        return true;
    }

    // Goes to the start of code unit `unit`, forward by reading or back into what was collected.
    // False when the text ends before it, `unit` is the second half of a surrogate pair (whose
    // first half would be cut off), or reading fails.
    bool seekToUnit(std::uint64_t unit) {
        if (unit >= units_) return advanceTo(unit, nullptr) && units_ == unit;
        if (unit >= unitOffsets_.size() || unitOffsets_[unit] == kInsidePair) return false;
        const std::uint64_t target = unitOffsets_[unit];
        if (target >= bufferOffset_) {
            pos_ = static_cast<std::size_t>(target - bufferOffset_);
        } else {
            if (!in_.seek(target)) return false;
            bufferOffset_ = target;
            pos_ = length_ = 0;
            atEnd_ = false;
        }
        units_ = unit;
        return true;
    }

    // Hands the rest of the file, from the present position, to `sink` piece by piece. False
    // when a read fails or `sink` returns false.
    template <class Sink>
    bool forEachRest(Sink&& sink) {
        for (;;) {
            if (pos_ < length_ && !sink(Bytes(buffer_.data() + pos_, length_ - pos_))) {
                return false;
            }
            pos_ = length_;
            if (atEnd_) return true;
            if (!refill()) return false;
        }
    }

private:
    static constexpr std::uint64_t kInsidePair = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t offset() const { return bufferOffset_ + pos_; }

    // Keeps the unread bytes (at most the start of one character) and reads more behind them.
    bool refill() {
        const std::size_t kept = length_ - pos_;
        std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
        bufferOffset_ += pos_;
        pos_ = 0;
        length_ = kept;
        if (atEnd_) return true;
        const auto n = in_.read(std::span(buffer_).subspan(kept));
        if (!n) return false;
        length_ += *n;
        if (length_ < buffer_.size()) atEnd_ = true;
        return true;
    }

    InputFile& in_;
    SecureBytes buffer_;
    std::uint64_t bufferOffset_ = 0;  // where in the file the buffer starts
    std::size_t pos_ = 0;
    std::size_t length_ = 0;
    bool atEnd_ = false;
    std::uint64_t units_ = 0;
    std::vector<std::uint64_t> unitOffsets_;  // file offset of each collected code unit
};

// ---- A second thread ----

// Runs jobs one after another on a thread of its own, each overlapping whatever the caller does
// next: then() waits for the previous job to finish and starts the next one. Whatever a job
// reads must stay untouched until the following then() or wait() returns. Without a thread (none
// could be started) the jobs run in the caller's thread.
class SecondThread {
public:
    SecondThread() {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (...) {
        }
    }
    ~SecondThread() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    SecondThread(const SecondThread&) = delete;
    SecondThread& operator=(const SecondThread&) = delete;

    void then(std::function<void()> job) {
        if (!worker_.joinable()) {
            job();
            return;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
        job_ = std::move(job);
        changed_.notify_all();
    }

    void wait() {
        if (!worker_.joinable()) return;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return job_ || stop_; });
            if (stop_) return;
            lock.unlock();
            job_();  // then() does not touch job_ while it is set
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stop_ = false;
    std::thread worker_;  // last: started once everything above exists
};

// ---- Decryption of the ciphertext ----

// Base64 text in, the plaintext's checksum and content out. The text is decoded and decrypted
// in the caller's thread; the content is hashed and written in a second one.
class CiphertextSink {
public:
    CiphertextSink(std::span<const std::uint8_t> key, const Iv& iv, OutputFile& out)
        : aes_(AesCbc::Direction::decrypt, key, iv), out_(out) {}
    ~CiphertextSink() { second_.wait(); }

    bool update(Bytes text) {
        cipher_.clear();
        SecureBytes& plain = nextPlain();
        return aes_.ok() && !failed_ && base64_.update(asChars(text), cipher_) &&
               aes_.update(cipher_, plain) && take(plain);
    }

    // The verdict once the whole text went in: nullopt when the text was not a whole, valid
    // ciphertext of at least a checksum, or the content could not be hashed or written.
    std::optional<bool> finish() {
        SecureBytes& plain = nextPlain();
        const bool whole = base64_.finish() && aes_.finish(plain) && take(plain);
        second_.wait();
        if (!whole || failed_ || checksumHave_ < checksum_.size()) return std::nullopt;
        const std::optional<Digest> digest = content_.finish();
        if (!digest) return std::nullopt;
        return *digest == checksum_;
    }

private:
    // Two plaintext buffers take turns: one is decrypted into while the other is being hashed
    // and written.
    SecureBytes& nextPlain() {
        SecureBytes& plain = plain_[turn_ ^= 1];
        plain.clear();
        return plain;
    }

    bool take(Bytes plain) {
        const std::size_t n = std::min(checksum_.size() - checksumHave_, plain.size());
        std::copy_n(plain.begin(), n, checksum_.begin() + checksumHave_);
        checksumHave_ += n;
        plain = plain.subspan(n);
        if (!plain.empty()) {
            second_.then([this, plain] {
                if (!content_.update(plain) || !out_.write(plain)) failed_ = true;
            });
        }
        return true;
    }

    Base64Decoder base64_;
    AesCbc aes_;
    OutputFile& out_;
    SecureBytes cipher_;
    SecureBytes plain_[2];
    int turn_ = 0;
    Digest checksum_{};
    std::size_t checksumHave_ = 0;
    Sha256 content_;
    std::atomic<bool> failed_ = false;
    SecondThread second_;  // last: its thread stops before everything it uses goes
};

}  // namespace

bool encryptFileStream(const std::string& input, std::span<const std::uint8_t> key, TextView mod,
                       const Iv& iv, const std::string& target,
                       const std::function<void()>& afterFirstPass) {
    std::optional<InputFile> in = InputFile::open(input);
    if (!in) return false;
    // Two sets of buffers take turns: the caller's thread reads (and encrypts) into one while the
    // second thread hashes (and encodes and writes) the other.
    SecureBytes chunks[2] = {SecureBytes(kFileChunk), SecureBytes(kFileChunk)};
    std::vector<std::uint8_t> ciphers[2];
    Sha256 first, again;
    std::optional<OutputFile> out;
    AesCbc aes(AesCbc::Direction::encrypt, key, iv);
    Base64Encoder base64;
    std::string text;
    std::atomic<bool> failed = false;
    SecondThread second;  // after everything its jobs use, so that it stops first

    // Reads the file from its start, handing each piece to `use` with the turn of its buffers;
    // the number of bytes read, or nullopt when reading or `use` failed.
    const auto eachChunk = [&](auto&& use) -> std::optional<std::uint64_t> {
        std::uint64_t total = 0;
        if (!in->seek(0)) return std::nullopt;
        for (int turn = 0; !failed; turn ^= 1) {
            const std::optional<std::size_t> n = in->read(chunks[turn]);
            if (!n) return std::nullopt;
            if (*n == 0) return total;
            total += *n;
            if (!use(Bytes(chunks[turn].data(), *n), turn)) return std::nullopt;
        }
        return std::nullopt;
    };
    const auto encodeAndWrite = [&](const std::vector<std::uint8_t>& cipher) {
        text.clear();
        base64.update(cipher, text);
        return out->write(text);
    };

    // First pass: the checksum that the plaintext starts with.
    const auto firstSize = eachChunk([&](Bytes bytes, int) {
        second.then([&, bytes] {
            if (!first.update(bytes)) failed = true;
        });
        return true;
    });
    second.wait();
    const std::optional<Digest> checksum = first.finish();
    if (!firstSize || !checksum || failed) return false;
    if (afterFirstPass) afterFirstPass();

    // Second pass: encrypted here; hashed again (the content must not have changed), encoded
    // and written in the second thread.
    if (std::optional<OutputFile> created = OutputFile::create(target))
        out.emplace(std::move(*created));
    std::vector<std::uint8_t> opening;
    if (!out || !out->write(writeHead(iv, mod)) || !aes.ok() || !aes.update(*checksum, opening) ||
        !encodeAndWrite(opening)) {
        return false;
    }
    const auto secondSize = eachChunk([&](Bytes bytes, int turn) {
        ciphers[turn].clear();
        if (!aes.update(bytes, ciphers[turn])) return false;
        second.then([&, bytes, turn] {
            if (!again.update(bytes) || !encodeAndWrite(ciphers[turn])) failed = true;
        });
        return true;
    });
    second.wait();
    if (!secondSize || failed || *secondSize != *firstSize || again.finish() != checksum) {
        return false;
    }
    std::vector<std::uint8_t> closing;
    if (!aes.finish(closing)) return false;
    text.clear();
    base64.update(closing, text);
    base64.finish(text);
    return out->write(text) && out->publish();
}

DecryptOutcome decryptFileStream(const std::string& input, const KeyForHead& keyForHead,
                                 const std::string& target) {
    std::optional<InputFile> in = InputFile::open(input);
    if (!in) return DecryptOutcome::failed;
    TextReader reader(*in);

    // A format check's verdict stands only when the whole file is well-formed UTF-8.
    const auto unlessIllFormed = [&](DecryptOutcome outcome) {
        return reader.advanceTo(std::numeric_limits<std::uint64_t>::max(), nullptr)
                   ? outcome
                   : DecryptOutcome::failed;
    };

    Text head;
    if (!reader.advanceTo(Pelvar::headLength, &head)) return DecryptOutcome::failed;
    head.resize(std::min(head.size(), Pelvar::headLength));  // may end in half a pair
    // At this point the length is known to be at least what was read: enough for check (0).
    const auto parsed = readHead(head, reader.units());
    if (const FormatFailure* failure = std::get_if<FormatFailure>(&parsed)) {
        switch (*failure) {
            case FormatFailure::tooShort:
                return DecryptOutcome::tooShort;
            case FormatFailure::noModBlock:
                return unlessIllFormed(DecryptOutcome::noModBlock);
            case FormatFailure::noMarker:
                return unlessIllFormed(DecryptOutcome::noMarker);
            default:
                return DecryptOutcome::failed;
        }
    }
    const HeadInfo& info = std::get<HeadInfo>(parsed);

    const std::optional<SecureBytes> key = keyForHead(info);
    if (!key || key->size() != kKeyLength) return DecryptOutcome::failed;

    // The ciphertext text starts where the head says; a text that ends before it fails before
    // the initialisation vector is looked at.
    const auto iv = decodeIv(TextView(head).substr(0, info.markerIndex));
    if (const FormatFailure* failure = std::get_if<FormatFailure>(&iv)) {
        if (*failure != FormatFailure::badIvLength) return DecryptOutcome::failed;
        const DecryptOutcome outcome = unlessIllFormed(DecryptOutcome::badIvLength);
        return reader.units() >= info.ciphertextStart ? outcome : DecryptOutcome::failed;
    }
    // A start inside a surrogate pair leaves half a pair at the front of the Base64 text.
    if (!reader.seekToUnit(info.ciphertextStart)) return DecryptOutcome::failed;

    std::optional<OutputFile> out = OutputFile::create(target);
    if (!out) return DecryptOutcome::failed;
    CiphertextSink sink(*key, std::get<Iv>(iv), *out);
    if (!reader.forEachRest([&](Bytes text) { return sink.update(text); })) {
        return DecryptOutcome::failed;
    }
    const std::optional<bool> verdict = sink.finish();
    if (!verdict || !out->publish()) return DecryptOutcome::failed;
    return *verdict ? DecryptOutcome::match : DecryptOutcome::mismatch;
}

}  // namespace pelvar
