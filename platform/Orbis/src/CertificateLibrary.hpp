#pragma once
// What a transfer's trust anchors need of OpenSSL: reading certificates
// (libcrypto) and the TLS context's certificate store (libssl). Loaded on
// first use as libcrypto's other functions are (Orbis/CryptoLibrary.hpp).

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "Orbis/LoadedLibrary.hpp"

#define ORBIS_CERTIFICATE_FUNCTIONS(F) \
    F(, d2i_X509)                      \
    F(, PEM_read_bio_X509)             \
    F(, BIO_new_mem_buf)               \
    F(, BIO_free)                      \
    F(, X509_free)                     \
    F(, X509_STORE_add_cert)

#define ORBIS_SSL_FUNCTIONS(F) F(, SSL_CTX_get_cert_store)

namespace orbis {

struct CertificateLibrary {
    ORBIS_CERTIFICATE_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

struct SSLLibrary {
    ORBIS_SSL_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// Loaded on the first call (thread-safe), or why they could not be.
const LoadedLibrary<CertificateLibrary>& certificateLibrary();
const LoadedLibrary<SSLLibrary>& sslLibrary();

}  // namespace orbis
