#include <pelvar/secure.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include <pelvar/crypto.h>
#include <pelvar/key_derivation.h>

using pelvar::LockedBytes;
using pelvar::LockedText;

namespace {

// An allocator that does not wipe but writes down what each block it takes back still holds,
// so that what the string itself wipes is seen apart from what its allocator does.
std::vector<std::string> gFreedBlocks;

template <class T>
struct Recording {
    using value_type = T;
    Recording() = default;
    template <class U>
    Recording(const Recording<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, std::size_t n) {
        gFreedBlocks.emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const Recording<U>&) const {
        return true;
    }
};
using RecordedString = pelvar::WipingString<char, Recording<char>>;

// What the last block given back held, up to the first of its bytes that was never written.
std::string lastFreed(std::size_t length) {
    EXPECT_FALSE(gFreedBlocks.empty());
    return gFreedBlocks.empty() ? std::string() : gFreedBlocks.back().substr(0, length);
}

bool onSecureHeap(const void* p) {
    return CRYPTO_secure_allocated(p) == 1;
}

// ---- Strings that leave nothing behind ----

TEST(WipingString, AMoveHandsTheStorageOverWholeEvenForShortTexts) {
    for (const std::u16string_view text : {u"ab", u"Kestrel-Ωmega-über-Lichtenberg-7341"}) {
        LockedText a(text);
        const char16_t* storage = a.data();
        LockedText b(std::move(a));
        EXPECT_EQ(b.data(), storage);
        EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): what a move leaves
        LockedText c;
        c = std::move(b);
        EXPECT_EQ(c.data(), storage);
        EXPECT_EQ(c, text);
    }
}

TEST(WipingString, WhatItDropsItWipesItself) {
    struct Case {
        const char* name;
        void (*change)(RecordedString&);
        std::string leftInTheBlock;
    };
    const Case cases[] = {
        {"clear", [](RecordedString& s) { s.clear(); }, std::string(12, '\0')},
        {"truncate", [](RecordedString& s) { s.truncate(4); }, std::string("secr").append(8, '\0')},
        {"assign a shorter text", [](RecordedString& s) { s.assign("x"); },
         std::string("x").append(11, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RecordedString s(std::string_view("secret words"));
            c.change(s);
        }
        EXPECT_EQ(lastFreed(12), c.leftInTheBlock);
    }
}

TEST(WipingString, CopiesAreItsOwnAndCompareByText) {
    const LockedText a(u"password");
    LockedText b = a;
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b, a);
    b.push_back(u'!');
    EXPECT_EQ(b, u"password!");
    EXPECT_EQ(a, u"password");
}

// ---- The secure heap ----

TEST(SecureHeap, StartsOnceAndLocksWhereTheSystemAllowsIt) {
    const pelvar::SecureHeap first = pelvar::startSecureHeap();
    EXPECT_NE(first, pelvar::SecureHeap::absent);
    EXPECT_EQ(pelvar::startSecureHeap(), first);
    EXPECT_TRUE(CRYPTO_secure_malloc_initialized());
}

TEST(SecureHeap, TheKeyDerivationKeepsItsSecretsThere) {
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    const std::u16string mod(50, u'Q');
    const auto prepared = pelvar::preparePassword(u"  correct horse  ", mod);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(onSecureHeap(prepared->data()));
    const LockedText keying = pelvar::keyingText(*prepared, mod, 3);
    EXPECT_TRUE(onSecureHeap(keying.data()));
    const auto key = pelvar::processPwHasMod(u"correct horse battery", mod, u"");
    ASSERT_TRUE(key);
    EXPECT_TRUE(onSecureHeap(key->data()));
    const auto keyAndMod = pelvar::processPwReturnWithMod(u"correct horse battery");
    ASSERT_TRUE(keyAndMod);
    EXPECT_TRUE(onSecureHeap(keyAndMod->key.data()));
}

TEST(SecureHeap, SecretsBeyondTheProgramsShareGoToTheStandardHeapAndLibcryptoKeepsItsRoom) {
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    // More than the share at once: on the standard heap, wiped all the same.
    LockedBytes bulk(pelvar::kSecureHeapShare + 1, 0x41);
    EXPECT_FALSE(onSecureHeap(bulk.data()));

    // Small secrets until the share is taken: the next ones come from the standard heap.
    std::vector<LockedBytes> held;
    while (held.size() < 10'000) {
        held.emplace_back(256, 0x42);
        if (!onSecureHeap(held.back().data())) break;
    }
    EXPECT_FALSE(onSecureHeap(held.back().data()));
    EXPECT_LE(CRYPTO_secure_used(), pelvar::kSecureHeapShare);

    // libcrypto, which keeps its random generators' state on the same heap, still works, and a
    // whole key derivation still runs.
    EXPECT_TRUE(pelvar::generateRandomInitializationVectorBytes());
    EXPECT_TRUE(pelvar::processPwReturnWithMod(u"correct horse battery"));

    held.clear();
    EXPECT_TRUE(onSecureHeap(LockedBytes(32).data()));
}

}  // namespace
