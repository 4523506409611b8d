#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <openssl/crypto.h>

#include "process_guard.h"

// Memory for secrets. Everything secret lives in a type whose storage is wiped when it is freed,
// grows or is cleared, and that has no small-buffer copy a move could leave behind. Two heaps:
//
// - The secure heap (libcrypto's, CRYPTO_secure_malloc): its pages are locked in memory, so they
//   are never written to swap, and left out of core dumps. It is small and fixed, so it holds
//   the secrets that take a few hundred bytes: passwords, keys and the key derivation's buffers
//   (`Locked...` types).
// - The standard heap, wiped when freed: plaintext, which can be hundreds of megabytes and is
//   handled a megabyte at a time, so no small locked heap could hold it (`Wiped...` types).
namespace pelvar {

// The secure heap's size, what it is and its start are the process guard's, which the programs
// start with (guard/process_guard.h): one heap in the process, whoever starts it.
using process_guard::kSecureHeapSize;
using process_guard::SecureHeap;
using process_guard::startSecureHeap;
// The program's own secrets take at most half of the heap; libcrypto's random generators need
// the rest.
inline constexpr std::size_t kSecureHeapShare = kSecureHeapSize / 2;

// Allocator on the standard heap that overwrites memory with zeros before giving it back.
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

// What an allocator does to make the elements of a growing buffer whose bytes are always written
// before they are read, their length in use counted apart: it leaves the new bytes as the heap
// gave them instead of setting each to zero, which for a file pipeline's pieces of a MiB was much
// of a small file's time (and, under ThreadSanitizer, of every stream's: a store checked per
// byte).
struct DefaultInitialising {
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;  // default-initialised: a byte is left as it is
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }
};

// The cleansing allocator for such buffers.
template <class T>
struct UnzeroedCleansingAllocator : CleansingAllocator<T>, DefaultInitialising {
    UnzeroedCleansingAllocator() noexcept = default;
    template <class U>
    UnzeroedCleansingAllocator(const UnzeroedCleansingAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = UnzeroedCleansingAllocator<U>;
    };
};

// The standard heap's allocator for such buffers of bytes that are no secret (a ciphertext, its
// Base64 text): nothing is wiped.
template <class T>
struct UnzeroedAllocator : DefaultInitialising {
    using value_type = T;
    UnzeroedAllocator() noexcept = default;
    template <class U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
    template <class U>
    bool operator==(const UnzeroedAllocator<U>&) const noexcept {
        return true;
    }
};

namespace detail {
void* allocateLocked(std::size_t bytes);
void deallocateLocked(void* p, std::size_t bytes) noexcept;
}  // namespace detail

// Allocator on the secure heap. When the heap was not started, or the program's share of it is
// taken, memory comes from the standard heap instead, wiped when freed just the same.
template <class T>
struct LockedAllocator {
    using value_type = T;
    LockedAllocator() noexcept = default;
    template <class U>
    LockedAllocator(const LockedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(detail::allocateLocked(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { detail::deallocateLocked(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LockedAllocator<U>&) const noexcept {
        return true;
    }
};

// A string of characters in storage that is wiped whenever it is freed: a vector underneath, so a
// move hands the storage over whole and the source keeps nothing. Reads as a
// std::basic_string_view. Where the storage lives is the allocator's: the names below say it,
// Wiped* on the standard heap, Locked* on the secure heap.
template <class Char, class Allocator>
class WipingString {
public:
    using View = std::basic_string_view<Char>;
    using value_type = Char;

    WipingString() = default;
    // From anything that reads as a view of the same characters (views, literals, strings).
    WipingString(const std::convertible_to<View> auto& text) { assign(View(text)); }
    WipingString(const WipingString& other) { assign(other.view()); }
    WipingString(WipingString&&) noexcept = default;
    WipingString& operator=(const WipingString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    WipingString& operator=(WipingString&&) noexcept = default;
    ~WipingString() = default;  // the allocator wipes

    View view() const noexcept { return View(chars_.data(), chars_.size()); }
    operator View() const noexcept { return view(); }
    const Char* data() const noexcept { return chars_.data(); }
    Char* data() noexcept { return chars_.data(); }
    std::size_t size() const noexcept { return chars_.size(); }
    bool empty() const noexcept { return chars_.empty(); }
    Char operator[](std::size_t i) const noexcept { return chars_[i]; }

    // Wipes the characters and empties the string; the storage stays for reuse.
    void clear() noexcept {
        if (!chars_.empty()) OPENSSL_cleanse(chars_.data(), chars_.size() * sizeof(Char));
        chars_.clear();
    }
    // Makes room for `n` characters in all, so that appending up to there never moves them.
    void reserve(std::size_t n) { chars_.reserve(n); }
    // Replaces the characters (wiping the old ones), in place when they fit.
    void assign(View text) {
        clear();
        if (text.size() > chars_.capacity()) {
            // Nothing to carry over: fresh storage of the size needed, the old one freed (wiped).
            std::vector<Char, Allocator> fresh;
            fresh.reserve(text.size());
            chars_.swap(fresh);
        }
        copyToEnd(text);
    }
    void append(View text) {
        grow(text.size());
        copyToEnd(text);
    }
    void push_back(Char c) {
        grow(1);
        chars_.push_back(c);
    }
    // Drops the characters from `n` on, wiping them.
    void truncate(std::size_t n) noexcept {
        if (n >= chars_.size()) return;
        OPENSSL_cleanse(chars_.data() + n, (chars_.size() - n) * sizeof(Char));
        chars_.erase(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end());
    }

    friend bool operator==(const WipingString& a, View b) noexcept { return a.view() == b; }

private:
    // Appends the characters into storage already large enough. Sized and copied by hand: GCC 12
    // at -O3 misreads the bounds of vector::insert from a range here (-Wstringop-overflow).
    void copyToEnd(View text) {
        const std::size_t start = chars_.size();
        chars_.resize(start + text.size());
        if (!text.empty())
            std::char_traits<Char>::copy(chars_.data() + start, text.data(), text.size());
    }
    // Grows the storage geometrically; the old storage is wiped as it is freed.
    void grow(std::size_t more) {
        const std::size_t needed = chars_.size() + more;
        if (needed > chars_.capacity()) chars_.reserve(std::max(needed, 2 * chars_.capacity()));
    }

    std::vector<Char, Allocator> chars_;
};

// Bytes on the standard heap, wiped when freed: plaintext, decrypted content.
using WipedBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;
// A buffer of such bytes that the owner fills before it reads (see UnzeroedCleansingAllocator).
using WipedBuffer = std::vector<std::uint8_t, UnzeroedCleansingAllocator<std::uint8_t>>;
// A buffer that the owner fills before it reads, of what is no secret (see UnzeroedAllocator).
template <class T>
using UnzeroedBuffer = std::vector<T, UnzeroedAllocator<T>>;
// Bytes on the secure heap: keys, the key derivation's buffers, a password's bytes.
using LockedBytes = std::vector<std::uint8_t, LockedAllocator<std::uint8_t>>;
// Texts (UTF-16) and UTF-8 strings, wiped: plaintext on the standard heap, passwords and what is
// made from them on the secure heap.
using WipedText = WipingString<char16_t, CleansingAllocator<char16_t>>;
using LockedText = WipingString<char16_t, LockedAllocator<char16_t>>;
using WipedUtf8 = WipingString<char, CleansingAllocator<char>>;
using LockedUtf8 = WipingString<char, LockedAllocator<char>>;

// Overwrites the stack below the caller's frame with zeros: what the functions it called
// (libcrypto's among them) left there of keys and plaintext. Called where such work ends. Clears
// the vector registers as well.
void wipeStack() noexcept;

// Sets every vector register to zero (on x86-64; elsewhere nothing), so that no later saving of
// the registers writes out what the last copies or cipher instructions left in them.
void clearVectorRegisters() noexcept;

// Wipes the stack below the scope that holds it when the scope ends, whichever way it ends.
class WipeStackOnExit {
public:
    WipeStackOnExit() = default;
    ~WipeStackOnExit() { wipeStack(); }
    WipeStackOnExit(const WipeStackOnExit&) = delete;
    WipeStackOnExit& operator=(const WipeStackOnExit&) = delete;
};

}  // namespace pelvar
