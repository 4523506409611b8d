#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a program of brimsolet does for its secrets before it holds any: no core dump, no other
// process of the user attaching to it or reading its memory, and libcrypto's secure heap, whose
// pages are locked in memory, for passwords and keys. Where the system refuses to lock the heap,
// one warning goes to standard error and the secrets stay in wiped, unlocked memory. Needs only
// libcrypto, so the window's runner and brimsolet-cli share it.
namespace process_guard {

// The secure heap: 32 KiB. The program's own secrets at any one time (a password and its check
// as typed, trimmed copies, the worker's copy, the prepared password, the keying text and its
// UTF-8, the running hex digest, the key) take under 4 KiB with a password of 100 characters.
// libcrypto keeps the state of its random generators there (a few hundred bytes per thread) and
// fails to draw random bytes when it finds no room, so the program's secrets take at most half.
// Small enough to be locked under the smallest usual limit of locked memory (64 KiB).
inline constexpr std::size_t kSecureHeapSize = 32 * 1024;
inline constexpr std::size_t kSecureHeapMinimum = 16;  // bytes of the smallest block

// What the secure heap is.
enum class SecureHeap {
    locked,    // the heap is there and its pages are locked in memory
    unlocked,  // the heap is there, but its pages are not locked (they may be swapped out)
    absent,    // no heap: secrets are on the standard heap, wiped when freed, not locked
};

// No core dump, and not dumpable: no other process of the user may attach to this one or read
// its memory.
void closeProcess() noexcept;

// Starts the secure heap (kSecureHeapSize), once per process, before any secret is made. Later
// calls, and calls after someone else started it, tell what secureHeap() tells.
SecureHeap startSecureHeap();

// What the secure heap is now, as the system has it. libcrypto tells whether its heap has been
// started, but whether its pages were locked only to the one call that started it; so the heap's
// pages are looked up among the process's mappings (/proc/self/smaps) and the heap is told locked
// only when the system marks them locked. Where that cannot be read, a started heap is told
// unlocked: never locked without knowing it.
SecureHeap secureHeap();

// The warning `program` gives when the heap is not locked (one line, with its line feed).
std::string unlockedWarning(std::string_view program);

// Starts the secure heap and, unless it is locked, writes `program`'s warning on standard error.
// Returns what the heap is.
SecureHeap startSecureHeapOrWarn(std::string_view program);

// All of it, as a program starts: the process closed, then startSecureHeapOrWarn.
SecureHeap guardProcess(std::string_view program);

}  // namespace process_guard
