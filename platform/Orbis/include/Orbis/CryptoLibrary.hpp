#pragma once
// OpenSSL, loaded when something first hashes, signs or reads a certificate,
// so that a process that does none of these does not map it. Its users call
// it through cryptoLibrary() and sslLibrary() instead of by the functions'
// names (linking those names would load it with the program).

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>

namespace orbis {

struct CryptoLibrary {
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::EVP_md5) EVP_md5;
    decltype(&::EVP_sha224) EVP_sha224;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::EVP_sha384) EVP_sha384;
    decltype(&::EVP_sha512) EVP_sha512;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::EVP_Digest) EVP_Digest;
    decltype(&::HMAC) HMAC;
    decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC;
    // Certificates (x509.h, pem.h, bio.h; the types are checked against
    // those headers where the library is loaded).
    X509* (*d2i_X509)(X509**, const unsigned char**, long);
    X509* (*PEM_read_bio_X509)(BIO*, X509**, pem_password_cb*, void*);
    BIO* (*BIO_new_mem_buf)(const void*, int);
    int (*BIO_free)(BIO*);
    void (*X509_free)(X509*);
    int (*X509_STORE_add_cert)(X509_STORE*, X509*);
    int (*CRYPTO_memcmp)(const void*, const void*, size_t);
};

// The TLS library: only what a transfer's TLS context set-up needs.
struct SSLLibrary {
    X509_STORE* (*SSL_CTX_get_cert_store)(const SSL_CTX*);
};

// Load libcrypto and libssl on the first call (thread-safe); they end the
// process with a message when they cannot, as a missing library is a broken
// installation.
const CryptoLibrary& cryptoLibrary();
const SSLLibrary& sslLibrary();

// Whether the two byte ranges are equal, in a time that depends on the length
// only (for secrets and signatures): OpenSSL's CRYPTO_memcmp.
bool constantTimeEqual(const void* first, const void* second, std::size_t length);

}  // namespace orbis
