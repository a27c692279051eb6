#pragma once
// A libcrypto that misbehaves for one test's scope, for programs that link
// bedrock: while a CryptoFault lives, the digest helpers (Bedrock/Digest.hpp)
// call a copy of the loaded table with some calls replaced, or find no
// libcrypto at all. At most one lives at a time. Header-only.
//
//   vitrine::testing::CryptoFault fault(vitrine::testing::refuseDigestFinal);
//   EXPECT_TRUE(bedrock::digest::sha256("abc").isFailure());

#include <openssl/evp.h>

#include <optional>
#include <string>

#include "Bedrock/Digest.hpp"
#include "Orbis/CryptoLibrary.hpp"

namespace vitrine::testing {

class CryptoFault {
public:
    // The loaded table, changed by `change`.
    explicit CryptoFault(void (*change)(orbis::CryptoLibrary&)) {
        orbis::CryptoLibrary table = *orbis::cryptoLibrary().body();
        change(table);
        install(Library::success(table));
    }
    // No libcrypto, for this reason.
    explicit CryptoFault(std::string loadFailure) { install(Library::failure(std::move(loadFailure))); }
    ~CryptoFault() { bedrock::digest::setLibraryForTesting(nullptr); }
    CryptoFault(const CryptoFault&) = delete;
    CryptoFault& operator=(const CryptoFault&) = delete;

private:
    using Library = orbis::LoadedLibrary<orbis::CryptoLibrary>;

    void install(Library library) {
        library_.emplace(std::move(library));
        bedrock::digest::setLibraryForTesting(&*library_);
    }

    std::optional<Library> library_;
};

// Changes for CryptoFault: each makes one call refuse, as libcrypto does (a
// zero or a null answer, nothing written).
inline void refuseDigestContext(orbis::CryptoLibrary& table) {
    table.EVP_MD_CTX_new = []() -> EVP_MD_CTX* { return nullptr; };
}
inline void refuseDigestInit(orbis::CryptoLibrary& table) {
    table.EVP_DigestInit_ex = [](EVP_MD_CTX*, const EVP_MD*, ENGINE*) { return 0; };
}
inline void refuseDigestUpdate(orbis::CryptoLibrary& table) {
    table.EVP_DigestUpdate = [](EVP_MD_CTX*, const void*, size_t) { return 0; };
}
inline void refuseDigestFinal(orbis::CryptoLibrary& table) {
    table.EVP_DigestFinal_ex = [](EVP_MD_CTX*, unsigned char*, unsigned int*) { return 0; };
}
inline void refuseHMAC(orbis::CryptoLibrary& table) {
    table.HMAC = [](const EVP_MD*, const void*, int, const unsigned char*, size_t, unsigned char*,
                    unsigned int*) -> unsigned char* { return nullptr; };
}

}  // namespace vitrine::testing
