/*
 * Sets up files for the batch tests and turns what a batch reports into values that compare and
 * print. A test makes a TempDir, fills it with writeFile, runs a batch, then looks at the results
 * through readFile, entries and fileLines. The writers and builders throw std::runtime_error when
 * they cannot do their work, while readFile gives an empty string for a missing file. GoogleTest
 * finds the PrintTo overloads by argument-dependent lookup, so those for pelvar types have to stay
 * in namespace pelvar.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <pelvar/base64.h>
#include <pelvar/crypto.h>
#include <pelvar/messages.h>

namespace files_test {

TempDir::TempDir(bool inMemory) {
    std::error_code error;
    // With an error_code, is_directory returns false for a missing /dev/shm instead of throwing.
    const fs::path base = inMemory && fs::is_directory("/dev/shm", error)
                              ? fs::path("/dev/shm")
                              : fs::temp_directory_path();
    std::string pattern = (base / "brimsolet-files-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so on success the pattern holds the real directory
    // name.
    if (!::mkdtemp(pattern.data())) {
        // /dev/shm can exist and still refuse a new directory, so a fresh pattern is tried under
        // the ordinary temporary directory.
        pattern = (fs::temp_directory_path() / "brimsolet-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are swallowed here because an exception leaving a destructor ends the program.
    std::error_code ignored;
    // Make everything removable again (tests take write permission away).
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory and permissions both follow links, so without the symlink test a link's
        // target outside the tree would be changed. The bits are added before increment() opens
        // the directory to descend into it.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // The iterator yields only what is inside path_, so the root needs its own call.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also sets the stream's fail state, so this one check covers it.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, the file's position is its size; tellg gives -1 if the open failed.
    const std::streamoff size = in.tellg();
    if (size < 0) {  // not a file with a size (or none at all): read it to its end
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        return bytes.str();
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Trims the buffer to what was really read, should the file have become shorter since tellg.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    // The last word is cut to fit: for size 10, the first pass copies 8 bytes and the second
    // copies 2.
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + at, &word, std::min(sizeof word, size - at));
    }
    return bytes;
}

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, and callers need a stable one to compare.
    std::sort(names.begin(), names.end());
    return names;
}

std::string olderFormText(pelvar::TextView password, pelvar::TextView mod, std::string_view content,
                          bool breakChecksum) {
    const Pelvar core;
    const auto key = core.processPwHasMod(password, mod, u"");
    pelvar::Iv iv{};
    // The IV is drawn anew on each call, so equal arguments still give different texts.
    if (!key || !pelvar::randomBytes(iv)) throw std::runtime_error("no key for the test text");
    pelvar::Digest checksum = *pelvar::Sha256::of(content);
    // Flipping one bit before encryption leaves the cipher text well formed, so only the checksum
    // comparison can notice.
    if (breakChecksum) checksum[0] ^= 1;
    // The encrypted plain text is the SHA-256 of the content followed by the content itself.
    pelvar::WipedBytes plain(checksum.begin(), checksum.end());
    plain.insert(plain.end(), content.begin(), content.end());
    std::vector<std::uint8_t> cipher;
    pelvar::AesCbc aes(pelvar::AesCbc::Direction::encrypt, *key, iv);
    if (!aes.update(plain, cipher) || !aes.finish(cipher)) throw std::runtime_error("AES failed");
    return pelvar::base64Encode(iv) + "have_a_nice_day=*:-:*" + pelvar::encodeUtf8(mod) + "*:-:*" +
           pelvar::base64Encode(cipher);
}

pelvar::Text utf16(std::string_view utf8) {
    const auto text = pelvar::decodeUtf8(utf8);
    if (!text) throw std::runtime_error("not UTF-8");
    return *text;
}

void PrintTo(const FileLine& file, std::ostream* out) {
    *out << "{outcome " << ::testing::PrintToString(file.outcome) << ", "
         << ::testing::PrintToString(file.path) << ", " << ::testing::PrintToString(file.target)
         << ": "
         << ::testing::PrintToString(
                pelvar::messages::reportLine({file.outcome, file.path, file.target}))
         << "}";
}

std::vector<FileLine> fileLines(const pelvar::BatchReport& report) {
    std::vector<FileLine> lines;
    for (const pelvar::FileReport& file : report.files) {
        lines.push_back({file.outcome, file.path, file.target});
    }
    return lines;
}

std::vector<pelvar::FileOutcome> everyFileOutcome() {
    using pelvar::FileOutcome;
    using pelvar::HeadCheck;
    std::vector<FileOutcome> outcomes;
    // The last kind, and the last check.
    for (int kind = 0; kind <= static_cast<int>(FileOutcome::skipped); ++kind) {
        // A misfit also carries its check, so it is built from a HeadCheck below, not from the
        // bare kind.
        if (static_cast<FileOutcome::Kind>(kind) != FileOutcome::misfit) {
            outcomes.push_back(static_cast<FileOutcome::Kind>(kind));
            continue;
        }
        for (int check = 0; check <= static_cast<int>(HeadCheck::ivLength); ++check) {
            outcomes.push_back(FileOutcome(static_cast<HeadCheck>(check)));
        }
    }
    return outcomes;
}

}  // namespace files_test

namespace pelvar {
namespace {

// Serves both outcome types, which share kind(), check() and a misfit kind.
template <typename Outcome>
void print(const Outcome& outcome, std::ostream* out) {
    *out << static_cast<int>(outcome.kind());
    if (outcome.kind() == Outcome::misfit)
        *out << " (check " << checkNumber(outcome.check()) << ")";
}

}  // namespace

void PrintTo(const FileOutcome& outcome, std::ostream* out) {
    print(outcome, out);
}
void PrintTo(const DecryptOutcome& outcome, std::ostream* out) {
    print(outcome, out);
}
void PrintTo(const Reason& reason, std::ostream* out) {
    *out << "{reason " << static_cast<int>(reason.kind()) << ": "
         << ::testing::PrintToString(messages::reasonText(reason)) << "}";
}

}  // namespace pelvar
