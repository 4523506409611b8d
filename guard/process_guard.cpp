#include "process_guard.h"
#include <libintl.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace process_guard {

namespace {

bool inSecureHeap(std::uintptr_t address) {
    // Compares the address with the heap's bounds; nothing is read there.
    return CRYPTO_secure_allocated(reinterpret_cast<const void*>(address)) == 1;
}

// Whether a mapping's "VmFlags:" list holds `flag`.
bool hasFlag(char* flags, const char* flag) {
    char* rest = nullptr;
    for (char* name = strtok_r(flags, " \n", &rest); name != nullptr;
         name = strtok_r(nullptr, " \n", &rest)) {
        if (std::strcmp(name, flag) == 0) return true;
    }
    return false;
}

// Whether every mapping of the heap's pages is locked ("lo" among its flags), and there is one.
bool heapPagesLocked() {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "re");
    if (smaps == nullptr) return false;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    int heapMappings = 0;
    int lockedMappings = 0;
    bool inHeap = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, smaps) > 0) {
        // A mapping starts with its range ("7f3a...-7f3a... rw-p ..."), followed by its fields.
        char* dash = nullptr;
        const auto start = static_cast<std::uintptr_t>(std::strtoumax(line, &dash, 16));
        if (dash != line && *dash == '-') {
            const auto end = static_cast<std::uintptr_t>(std::strtoumax(dash + 1, nullptr, 16));
            // libcrypto puts an inaccessible page, never locked, on either side of the heap, so
            // the heap's pages start a mapping of their own; or they follow the page before them
            // in one mapping, where the two were not kept apart.
            inHeap = inSecureHeap(start) || (end > start + page && inSecureHeap(start + page));
            if (inHeap) ++heapMappings;
        } else if (inHeap && std::strncmp(line, "VmFlags:", 8) == 0) {
            if (hasFlag(line + 8, "lo")) ++lockedMappings;
            inHeap = false;
        }
    }
    std::free(line);
    std::fclose(smaps);
    return heapMappings > 0 && lockedMappings == heapMappings;
}

}  // namespace

void closeProcess() noexcept {
    const rlimit noCoreDump{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCoreDump);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

SecureHeap secureHeap() {
    if (!CRYPTO_secure_malloc_initialized()) return SecureHeap::absent;
    return heapPagesLocked() ? SecureHeap::locked : SecureHeap::unlocked;
}

SecureHeap startSecureHeap() {
    // 1: started, its pages locked and left out of core dumps; 2: started, but one of those
    // refused; 0: not started now (started before, or not to be had).
    if (CRYPTO_secure_malloc_init(kSecureHeapSize, kSecureHeapMinimum) == 1) {
        return SecureHeap::locked;
    }
    return secureHeap();
}

std::string unlockedWarning(std::string_view program) {
    std::string text(program);
    text.append(": ");
    // In the user's language once the program has bound its catalogues (the domain is both
    // programs' own); the guard needs nothing of theirs for it but the C library.
    text.append(dgettext("brimsolet",
                         "warning: the memory for passwords and keys could not be locked; it may "
                         "be written to swap"));
    text.append("\n");
    return text;
}

SecureHeap startSecureHeapOrWarn(std::string_view program) {
    const SecureHeap heap = startSecureHeap();
    if (heap != SecureHeap::locked) {
        const std::string warning = unlockedWarning(program);
        [[maybe_unused]] const auto written =
            ::write(STDERR_FILENO, warning.data(), warning.size());
    }
    return heap;
}

SecureHeap guardProcess(std::string_view program) {
    closeProcess();
    return startSecureHeapOrWarn(program);
}

}  // namespace process_guard
