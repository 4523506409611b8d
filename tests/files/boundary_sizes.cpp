#include "boundary_sizes.h"

#include <pelvar/output_file.h>
#include <pelvar/relay.h>
#include <pelvar/streams.h>

namespace files_test {
namespace {

constexpr std::uint64_t kSpread = 40;
constexpr std::uint64_t kHeadLength = 103;  // IV, marker and mod block of a written text

// Sizes from `at` - 40 to `at` + 40.
std::vector<std::uint64_t> around(std::uint64_t at) {
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t n = at > kSpread ? at - kSpread : 0; n <= at + kSpread; ++n) {
        sizes.push_back(n);
    }
    return sizes;
}

// Content sizes whose encrypted text is from `length` - 40 to `length` + 40 long.
std::vector<std::uint64_t> encryptedAround(std::uint64_t length) {
    std::vector<std::uint64_t> sizes;
    const std::uint64_t guess = length > kHeadLength ? (length - kHeadLength) / 4 * 3 : 0;
    for (std::uint64_t n = guess > 200 ? guess - 200 : 0; n <= guess + 200; ++n) {
        const std::uint64_t l = encryptedLength(n);
        if (l + kSpread >= length && l <= length + kSpread) sizes.push_back(n);
    }
    return sizes;
}

}  // namespace

std::uint64_t encryptedLength(std::uint64_t n) {
    const std::uint64_t cipher = 16 * ((32 + n) / 16 + 1);
    return kHeadLength + 4 * ((cipher + 2) / 3);
}

std::vector<Boundary> pipelineBoundaries() {
    using pelvar::kFileChunk;
    std::vector<Boundary> boundaries;
    // Below 81 bytes: the empty content, the checksum and the first cipher blocks.
    boundaries.push_back({"checksum_and_cipher_blocks", around(kSpread)});
    for (std::uint64_t k : {1, 2}) {
        const std::string n = std::to_string(k);
        boundaries.push_back({"content_read_chunk_" + n, around(k * kFileChunk)});
        boundaries.push_back({"encrypted_read_chunk_" + n, encryptedAround(k * kFileChunk)});
        // A chunk of Base64 text decodes to 3/4 of its length.
        boundaries.push_back({"decoded_read_chunk_" + n, around(k * kFileChunk / 4 * 3)});
    }
    // The pipeline writes a piece's output a part at a time: content whose Base64 text (4/3 of
    // it), or whose decrypted bytes, end around a part's end.
    boundaries.push_back({"encoded_write_part", around(pelvar::kWritePart / 4 * 3)});
    boundaries.push_back({"decrypted_write_part", around(pelvar::kWritePart)});
    boundaries.push_back({"decrypted_writeback_step", around(pelvar::kWritebackStep), true});
    boundaries.push_back(
        {"encrypted_writeback_step", encryptedAround(pelvar::kWritebackStep), true});
    return boundaries;
}

}  // namespace files_test
