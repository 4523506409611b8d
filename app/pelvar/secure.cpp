#include "pelvar/secure.h"

namespace pelvar {

namespace detail {

void* allocateLocked(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    // Without a file and line, libcrypto records no error when its heap has no room.
    if (CRYPTO_secure_malloc_initialized() && CRYPTO_secure_used() + bytes <= kSecureHeapShare) {
        if (void* p = CRYPTO_secure_malloc(bytes, nullptr, 0)) return p;
    }
    if (void* p = CRYPTO_malloc(bytes, nullptr, 0)) return p;
    throw std::bad_alloc();
}

void deallocateLocked(void* p, std::size_t bytes) noexcept {
    // Wipes and frees either kind: a block of the secure heap or one of the standard heap.
    CRYPTO_secure_clear_free(p, bytes, nullptr, 0);
}

}  // namespace detail

namespace {

// How far below the caller the stack is wiped: well beyond the deepest call into libcrypto.
constexpr std::size_t kStackWipe = 64 * 1024;

}  // namespace

[[gnu::noinline]] void wipeStack() noexcept {
    unsigned char area[kStackWipe];
    OPENSSL_cleanse(area, sizeof area);
    // The area is used: the wiping cannot be left out.
    asm volatile("" : : "r"(area) : "memory");
}

SecureHeap startSecureHeap() {
    static const SecureHeap outcome = [] {
        switch (CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinimum)) {
            case 1:
                return SecureHeap::locked;
            case 2:
                return SecureHeap::unlocked;
            default:
                // Started before in this process (by its own start-up), or not to be had.
                return CRYPTO_secure_malloc_initialized() ? SecureHeap::locked : SecureHeap::absent;
        }
    }();
    return outcome;
}

}  // namespace pelvar
