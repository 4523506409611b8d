#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <openssl/crypto.h>

namespace pelvar {

// Allocator that overwrites memory with zeros before giving it back, so that keys, passwords and
// plaintext leave no copy behind when a buffer is freed or grows.
template <class T>
struct CleansingAllocator {
    using value_type = T;
    CleansingAllocator() noexcept = default;
    template <class U>
    CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const CleansingAllocator<U>&) const noexcept {
        return true;
    }
};

// Bytes that are wiped when freed: keys, plaintext, decrypted content.
using SecureBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

// Overwrites a string's characters with zeros and empties it (for texts held in standard
// strings, such as arguments handed to the core).
template <class CharT, class Traits, class Alloc>
void wipe(std::basic_string<CharT, Traits, Alloc>& s) noexcept {
    if (s.capacity() > 0) OPENSSL_cleanse(s.data(), s.capacity() * sizeof(CharT));
    s.clear();
}

inline void wipe(std::span<std::uint8_t> bytes) noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Wipes a string when the scope ends, whichever way it ends.
template <class String>
class WipeOnExit {
public:
    explicit WipeOnExit(String& s) noexcept : s_(s) {}
    ~WipeOnExit() { wipe(s_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    String& s_;
};

}  // namespace pelvar
