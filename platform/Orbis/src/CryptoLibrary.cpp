#include "Orbis/CryptoLibrary.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <type_traits>

#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

using runtime::resolve;

// The sonames the headers were made for.
constexpr const char* kCryptoName = "libcrypto.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION);
constexpr const char* kSSLName = "libssl.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION);

static_assert(std::is_same_v<decltype(CryptoLibrary::d2i_X509), decltype(&::d2i_X509)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::PEM_read_bio_X509), decltype(&::PEM_read_bio_X509)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::BIO_new_mem_buf), decltype(&::BIO_new_mem_buf)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::BIO_free), decltype(&::BIO_free)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::X509_free), decltype(&::X509_free)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::X509_STORE_add_cert), decltype(&::X509_STORE_add_cert)>);
static_assert(std::is_same_v<decltype(CryptoLibrary::CRYPTO_memcmp), decltype(&::CRYPTO_memcmp)>);
static_assert(std::is_same_v<decltype(SSLLibrary::SSL_CTX_get_cert_store), decltype(&::SSL_CTX_get_cert_store)>);

CryptoLibrary loadCrypto() {
    void* library = runtime::openLibrary(kCryptoName);
    CryptoLibrary crypto{};
    resolve(library, "EVP_sha1", crypto.EVP_sha1);
    resolve(library, "EVP_md5", crypto.EVP_md5);
    resolve(library, "EVP_sha224", crypto.EVP_sha224);
    resolve(library, "EVP_sha256", crypto.EVP_sha256);
    resolve(library, "EVP_sha384", crypto.EVP_sha384);
    resolve(library, "EVP_sha512", crypto.EVP_sha512);
    resolve(library, "EVP_MD_CTX_new", crypto.EVP_MD_CTX_new);
    resolve(library, "EVP_MD_CTX_free", crypto.EVP_MD_CTX_free);
    resolve(library, "EVP_DigestInit_ex", crypto.EVP_DigestInit_ex);
    resolve(library, "EVP_DigestUpdate", crypto.EVP_DigestUpdate);
    resolve(library, "EVP_DigestFinal_ex", crypto.EVP_DigestFinal_ex);
    resolve(library, "EVP_Digest", crypto.EVP_Digest);
    resolve(library, "HMAC", crypto.HMAC);
    resolve(library, "PKCS5_PBKDF2_HMAC", crypto.PKCS5_PBKDF2_HMAC);
    resolve(library, "d2i_X509", crypto.d2i_X509);
    resolve(library, "PEM_read_bio_X509", crypto.PEM_read_bio_X509);
    resolve(library, "BIO_new_mem_buf", crypto.BIO_new_mem_buf);
    resolve(library, "BIO_free", crypto.BIO_free);
    resolve(library, "X509_free", crypto.X509_free);
    resolve(library, "X509_STORE_add_cert", crypto.X509_STORE_add_cert);
    resolve(library, "CRYPTO_memcmp", crypto.CRYPTO_memcmp);
    return crypto;
}

SSLLibrary loadSSL() {
    void* library = runtime::openLibrary(kSSLName);
    SSLLibrary ssl{};
    resolve(library, "SSL_CTX_get_cert_store", ssl.SSL_CTX_get_cert_store);
    return ssl;
}

}  // namespace

const CryptoLibrary& cryptoLibrary() {
    static const CryptoLibrary crypto = loadCrypto();
    return crypto;
}

const SSLLibrary& sslLibrary() {
    static const SSLLibrary ssl = loadSSL();
    return ssl;
}

bool constantTimeEqual(const void* first, const void* second, std::size_t length) {
    return cryptoLibrary().CRYPTO_memcmp(first, second, length) == 0;
}

}  // namespace orbis
