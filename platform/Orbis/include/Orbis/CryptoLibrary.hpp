#pragma once
// OpenSSL's libcrypto, loaded when something first hashes, signs or derives,
// so that a process that does none of these does not map it
// (Orbis/LoadedLibrary.hpp). Digests, HMACs and derived keys go through
// Bedrock/Digest.hpp, which checks every call.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>

#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_CRYPTO_FUNCTIONS(F) \
    F(, EVP_sha1)                 \
    F(, EVP_md5)                  \
    F(, EVP_sha224)               \
    F(, EVP_sha256)               \
    F(, EVP_sha384)               \
    F(, EVP_sha512)               \
    F(, EVP_MD_CTX_new)           \
    F(, EVP_MD_CTX_free)          \
    F(, EVP_DigestInit_ex)        \
    F(, EVP_DigestUpdate)         \
    F(, EVP_DigestFinal_ex)       \
    F(, HMAC)                     \
    F(, PKCS5_PBKDF2_HMAC)        \
    F(, ERR_get_error)            \
    F(, ERR_error_string_n)       \
    F(, ERR_clear_error)          \
    F(, CRYPTO_memcmp)

namespace orbis {

struct CryptoLibrary {
    ORBIS_CRYPTO_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// libcrypto, loaded on the first call (thread-safe), or why it could not be.
const LoadedLibrary<CryptoLibrary>& cryptoLibrary();

// Whether the two byte ranges are equal, in a time that depends on the length
// only (for secrets and signatures): OpenSSL's CRYPTO_memcmp. False when
// libcrypto is not there.
bool constantTimeEqual(const void* first, const void* second, std::size_t length);

}  // namespace orbis
