#include "Orbis/CryptoLibrary.hpp"

#include <openssl/opensslv.h>

#include "CertificateLibrary.hpp"
#include "RuntimeLibrary.hpp"

namespace orbis {

namespace {

// The sonames the headers were made for.
constexpr const char* kCryptoName = "libcrypto.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION);
constexpr const char* kSSLName = "libssl.so." ORBIS_RUNTIME_TEXT(OPENSSL_SHLIB_VERSION);

}  // namespace

const LoadedLibrary<CryptoLibrary>& cryptoLibrary() {
    static const auto* crypto = new auto(runtime::load<CryptoLibrary>(
        kCryptoName, ORBIS_LIBRARY_LOOKUPS(ORBIS_CRYPTO_FUNCTIONS)));  // never destroyed: used until exit
    return *crypto;
}

const LoadedLibrary<CertificateLibrary>& certificateLibrary() {
    static const auto* certificates = new auto(runtime::load<CertificateLibrary>(
        kCryptoName, ORBIS_LIBRARY_LOOKUPS(ORBIS_CERTIFICATE_FUNCTIONS)));  // never destroyed: used until exit
    return *certificates;
}

const LoadedLibrary<SSLLibrary>& sslLibrary() {
    static const auto* ssl = new auto(runtime::load<SSLLibrary>(
        kSSLName, ORBIS_LIBRARY_LOOKUPS(ORBIS_SSL_FUNCTIONS)));  // never destroyed: used until exit
    return *ssl;
}

bool constantTimeEqual(const void* first, const void* second, std::size_t length) {
    const CryptoLibrary* crypto = cryptoLibrary().body();
    return crypto && crypto->CRYPTO_memcmp(first, second, length) == 0;
}

}  // namespace orbis
