#pragma once
// Why a digest, an HMAC or a derived key could not be computed.

#include <string>

#include "Bedrock/EnumError.hpp"

namespace bedrock {

enum class DigestErrorCase { unavailable, failed, unreadable };

struct DigestErrorPayload {
    std::string operation;  // "SHA-256", "HMAC-SHA256", "PBKDF2-HMAC-SHA256"
    std::string reason;     // libcrypto's loading error, the refused call and OpenSSL's reason, or the system's

    friend bool operator==(const DigestErrorPayload&, const DigestErrorPayload&) = default;
};

class DigestError final : public EnumError<DigestErrorCase, DigestErrorPayload> {
public:
    using EnumError::EnumError;

    // libcrypto cannot be loaded.
    static DigestError unavailable(std::string operation, std::string reason) {
        return DigestError(Case::unavailable, {std::move(operation), std::move(reason)});
    }
    // A libcrypto call refused.
    static DigestError failed(std::string operation, std::string reason) {
        return DigestError(Case::failed, {std::move(operation), std::move(reason)});
    }
    // The file to digest could not be read.
    static DigestError unreadable(std::string operation, std::string reason) {
        return DigestError(Case::unreadable, {std::move(operation), std::move(reason)});
    }

    std::string message() const override;
};

}  // namespace bedrock
