#pragma once
// The token component: compact JSON Web Tokens (RFC 7519) with an HS256 JWS
// signature (RFC 7515), written and verified with our own code over
// libcrypto so the token's form is exactly ours.

#include <stdexcept>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace foliankit::detail {

// Why a token was refused; what() is the description.
class TokenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The header, as this component writes it.
inline constexpr std::string_view kHS256Header = R"({"alg":"HS256","typ":"JWT"})";

// header "." payload "." signature, each base64url without padding; the
// payload is the claims as compact JSON, in the dictionary's order.
std::string encodeHS256(const bedrock::Dictionary& claims, std::string_view key);

// The claims of a token whose header names HS256 (and no critical
// extension), whose signature verifies with the key, whose time claims (if
// any) hold at `nowSince1970` with no leeway and whose issuer is `issuer`.
// Throws TokenError otherwise.
bedrock::Dictionary decodeHS256(std::string_view token, std::string_view key, std::string_view issuer,
                                double nowSince1970);

}  // namespace foliankit::detail
