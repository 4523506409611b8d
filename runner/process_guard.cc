#include "process_guard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>

#include <openssl/crypto.h>

namespace {

// The secure heap the application's cipher core is made for (app/pelvar/secure.h says why this
// size): 32 KiB in blocks of at least 16 bytes.
constexpr size_t kSecureHeapSize = 32 * 1024;
constexpr size_t kSecureHeapMinimum = 16;

}  // namespace

void process_guard_start() {
    const rlimit no_core_dump{0, 0};
    setrlimit(RLIMIT_CORE, &no_core_dump);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    if (CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinimum) != 1) {
        std::fputs(
            "brimsolet: warning: the memory for passwords and keys could not be locked; it may be "
            "written to swap\n",
            stderr);
    }
}
