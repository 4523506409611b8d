#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The content sizes at which the file pipeline changes gear, computed from its own constants: the
// chunks the reader takes, what a chunk of Base64 text decodes to, the cipher's blocks behind
// the checksum, the parts the pipeline writes at a time, and the step at which the writer starts
// writeback. Each boundary is tried from
// 40 bytes below to 40 above, on the content side and on the encrypted side.
namespace files_test {

struct Boundary {
    std::string name;
    std::vector<std::uint64_t> contentSizes;
    bool large = false;  // files of tens of megabytes
};

// The length of the encrypted text of n content bytes: the head (103 characters), then Base64
// of the ciphertext of the checksum (32 bytes) and the content, padded to whole 16-byte blocks.
std::uint64_t encryptedLength(std::uint64_t n);

std::vector<Boundary> pipelineBoundaries();

}  // namespace files_test
