#pragma once
// Certificates for TLS servers on 127.0.0.1, made with the openssl tool in
// the test process's data folder: a self-signed one, or one issued by a test
// authority that the client is then told to trust.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LoopbackServer.hpp"
#include "TestSupport.hpp"

namespace vitrine::testing {

inline std::filesystem::path certificateFolder() {
    auto folder = dataRoot() / "certificates";
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string shellQuoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Key and certificate for 127.0.0.1 (PEM, for the server); `-x509 [-CA ...]` picks the signer.
inline std::string serverCertificateCommand(const std::string& signer, const std::filesystem::path& key,
                                            const std::filesystem::path& pem) {
    return "openssl req " + signer +
           " -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
           " -addext subjectAltName=IP:127.0.0.1 -keyout " +
           shellQuoted(key) + " -out " + shellQuoted(pem) + " 2>/dev/null";
}

inline std::string derCommand(const std::filesystem::path& pem, const std::filesystem::path& der) {
    return "openssl x509 -in " + shellQuoted(pem) + " -outform DER -out " + shellQuoted(der);
}

// A self-signed certificate for 127.0.0.1 in PEM (for the server) and DER.
struct SelfSignedCertificate {
    std::filesystem::path pem, key, der;

    LoopbackServer::TLSIdentity identity() const { return {pem, key}; }

    explicit SelfSignedCertificate(const std::string& name) {
        auto folder = certificateFolder();
        pem = folder / (name + ".pem");
        key = folder / (name + ".key");
        der = folder / (name + ".der");
        std::string command = serverCertificateCommand("-x509", key, pem) + " && " + derCommand(pem, der);
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
};

// A test authority (its certificate in DER, to trust) and a certificate for
// 127.0.0.1 it issued, with its key (PEM, for the server).
struct IssuedCertificate {
    std::filesystem::path authorityDER, pem, key;

    LoopbackServer::TLSIdentity identity() const { return {pem, key}; }

    explicit IssuedCertificate(const std::string& name) {
        auto folder = certificateFolder();
        auto authorityPEM = folder / (name + "-authority.pem");
        auto authorityKey = folder / (name + "-authority.key");
        authorityDER = folder / (name + "-authority.der");
        pem = folder / (name + ".pem");
        key = folder / (name + ".key");
        std::string makeAuthority =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '/CN=Test Authority'"
            " -keyout " +
            shellQuoted(authorityKey) + " -out " + shellQuoted(authorityPEM) + " 2>/dev/null";
        std::string signer = "-x509 -CA " + shellQuoted(authorityPEM) + " -CAkey " + shellQuoted(authorityKey) +
                             " -addext basicConstraints=critical,CA:FALSE";
        std::string command = makeAuthority + " && " + derCommand(authorityPEM, authorityDER) + " && " +
                              serverCertificateCommand(signer, key, pem);
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
};

}  // namespace vitrine::testing
