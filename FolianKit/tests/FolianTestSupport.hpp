#pragma once
// Shared pieces of the bridge's tests: the test signing configuration, a
// reader for token segments and an independent HS256 signer.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Base64.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "FolianKit/JWTConfiguration.hpp"
#include "Orbis/RunLoop.hpp"

namespace foliankit::testing {

// 32 bytes (a pictograph and 28 characters) and 18 bytes, as the real ones
// are shaped; they are test values only.
inline const std::string kTestKey = "\xF0\x9F\x94\x91test-signing-key-0123456789a";
inline const std::string kTestIssuer = "\xF0\x9F\x8F\xB7test-issuer-01";
inline const std::string kOtherKey = "another-signing-key-of-32-bytes!";

inline void installTestConfiguration() {
    JWTConfiguration::setCurrent(JWTConfiguration(kTestKey, kTestIssuer));
}

// Runs `body` with another configuration in force, then the test one again.
inline void withConfiguration(const std::string& key, const std::string& issuer, const std::function<void()>& body) {
    JWTConfiguration::setCurrent(JWTConfiguration(key, issuer));
    body();
    installTestConfiguration();
}

inline std::string base64URL(std::string_view bytes) {
    return bedrock::base64::encodeURL(bytes);
}

inline std::string fromBase64URL(std::string_view text) {
    return bedrock::base64::decodeURL(text).value_or(std::string());
}

inline std::vector<std::string> segments(const std::string& token) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(token.substr(start, dot - start));
    parts.push_back(token.substr(start));
    return parts;
}

// The JSON of a token's header (0) or payload (1).
inline bedrock::Value segmentJSON(const std::string& token, std::size_t index) {
    return bedrock::json::parse(fromBase64URL(segments(token).at(index)));
}

// An HS256 token signed here, independently of the library.
inline std::string signedToken(std::string_view headerJSON, std::string_view payloadJSON, std::string_view key) {
    std::string input = base64URL(headerJSON) + "." + base64URL(payloadJSON);
    unsigned char digest[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), digest, &length);
    return input + "." + base64URL(std::string_view(reinterpret_cast<const char*>(digest), length));
}

inline bool spinUntil(const std::function<bool()>& condition) {
    return orbis::RunLoop::main().spinUntil(condition, std::chrono::seconds(5));
}

}  // namespace foliankit::testing
