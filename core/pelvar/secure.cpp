#include <pelvar/secure.h>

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

[[gnu::noinline]] void clearVectorRegisters() noexcept {
#if defined(__x86_64__)
    // The C library's copies (memcpy and its kin) leave the last bytes they moved in the vector
    // registers, and so do the cipher's instructions. Whatever saves the registers later (the
    // dynamic linker binding a function on its first call, a signal handler's frame) would write
    // them to memory that nothing wipes any more.
    if (__builtin_cpu_supports("avx")) {
        asm volatile("vzeroall" ::
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                           "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    } else {
        asm volatile(
            "pxor %%xmm0, %%xmm0\n pxor %%xmm1, %%xmm1\n pxor %%xmm2, %%xmm2\n"
            "pxor %%xmm3, %%xmm3\n pxor %%xmm4, %%xmm4\n pxor %%xmm5, %%xmm5\n"
            "pxor %%xmm6, %%xmm6\n pxor %%xmm7, %%xmm7\n pxor %%xmm8, %%xmm8\n"
            "pxor %%xmm9, %%xmm9\n pxor %%xmm10, %%xmm10\n pxor %%xmm11, %%xmm11\n"
            "pxor %%xmm12, %%xmm12\n pxor %%xmm13, %%xmm13\n pxor %%xmm14, %%xmm14\n"
            "pxor %%xmm15, %%xmm15" ::
                : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    }
    // With AVX-512 the C library's copies use the sixteen registers beyond those (which code
    // built without AVX-512, this one included, never holds anything in).
    if (__builtin_cpu_supports("avx512f")) {
        asm volatile(
            "vpxord %%zmm16, %%zmm16, %%zmm16\n vpxord %%zmm17, %%zmm17, %%zmm17\n"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n vpxord %%zmm19, %%zmm19, %%zmm19\n"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n vpxord %%zmm21, %%zmm21, %%zmm21\n"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n vpxord %%zmm23, %%zmm23, %%zmm23\n"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n vpxord %%zmm25, %%zmm25, %%zmm25\n"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n vpxord %%zmm27, %%zmm27, %%zmm27\n"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n vpxord %%zmm29, %%zmm29, %%zmm29\n"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n vpxord %%zmm31, %%zmm31, %%zmm31" ::
                : "memory");
    }
#endif
}

[[gnu::noinline]] void wipeStack() noexcept {
    unsigned char area[kStackWipe];
    OPENSSL_cleanse(area, sizeof area);
    // The area is used: the wiping cannot be left out.
    asm volatile("" : : "r"(area) : "memory");
    clearVectorRegisters();
}

}  // namespace pelvar
