#pragma once
// HMAC request signer. Signs the method, the URL's path and query, a chosen
// set of header fields and the body, and puts the time of signing
// ("X-Quillon-HMAC-Sent", milliseconds since 1970) and the Base64 digest
// ("X-Quillon-HMAC-Digest") on a request; can verify such a signature.
//
// Failures are reported through the result (none or false) and, when one is
// given, an orbis::Error out-parameter. Nothing is logged, and the key never
// leaves the object. An authenticator is used by one thread at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"
#include "Orbis/Error.hpp"

namespace orbis {
class URL;
class URLRequest;
}  // namespace orbis

namespace kerrow {

inline constexpr std::uint32_t HalberdAuthenticatorDefaultAlgorithm = 4294967295u;
inline constexpr const char* HalberdAuthenticatorErrorDomain = "HalberdAuthenticatorErrorDomain";
inline constexpr const char* HalberdAuthenticatorDigestHeader = "X-Quillon-HMAC-Digest";
inline constexpr const char* HalberdAuthenticatorTimestampHeader = "X-Quillon-HMAC-Sent";
inline constexpr const char* HalberdAuthenticatorHostHeader = "Host";

// Header fields looked up by exact name, case included.
using HMACHeaderMap = std::map<std::string, std::string>;
// Header names; iteration is ascending by character code.
using HMACHeaderSet = std::set<std::string>;

// The parts of a received HTTP request that verification reads. Header
// lookup ignores case.
struct ReceivedHTTPRequest {
    std::string method;
    std::string path;                  // percent-decoded
    std::optional<std::string> query;  // text after "?", escapes kept
    std::map<std::string, std::string> headers;
    bedrock::Data body;

    std::optional<std::string> headerValue(std::string_view name) const;
};

// What a signature covers of a URL: its decoded path, raw query and host.
struct HMACURLParts {
    std::optional<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> host;

    static HMACURLParts from(const orbis::URL& url);
};

class HalberdAuthenticator {
public:
    static std::optional<HalberdAuthenticator> initWithHexEncodedKey(std::string_view hexText);
    static std::optional<HalberdAuthenticator> initWithASCIIEncodedKey(std::string_view asciiText);

    bool addAuthenticationHeadersToRequest(orbis::URLRequest& request, orbis::Error* error = nullptr) const;
    bool addAuthenticationHeadersToRequest(orbis::URLRequest& request,
                                           const std::optional<HMACHeaderSet>& includedHeaders, std::uint32_t algorithm,
                                           orbis::Error* error = nullptr) const;

    std::optional<std::string> hmacHashForRequest(const orbis::URLRequest& request,
                                                  const std::optional<HMACHeaderSet>& includedHeaders,
                                                  std::uint32_t algorithm, orbis::Error* error = nullptr) const;

    std::optional<std::string> hmacHashFromHeaders(const HMACHeaderMap& headers, std::string_view method,
                                                   const std::optional<bedrock::Data>& body, const orbis::URL& url,
                                                   orbis::Error* error = nullptr) const;
    std::optional<std::string> hmacHashFromHeaders(const HMACHeaderMap& headers,
                                                   const std::optional<HMACHeaderSet>& includedHeaders,
                                                   std::string_view method, const std::optional<bedrock::Data>& body,
                                                   const orbis::URL& url, std::uint32_t algorithm,
                                                   orbis::Error* error = nullptr) const;
    // The same, over URL parts already taken apart.
    std::optional<std::string> hmacHashFromHeaders(const HMACHeaderMap& headers,
                                                   const std::optional<HMACHeaderSet>& includedHeaders,
                                                   std::string_view method, const std::optional<bedrock::Data>& body,
                                                   const HMACURLParts& url, std::uint32_t algorithm,
                                                   orbis::Error* error = nullptr) const;

    // Now on the process clock, in milliseconds since 1970, truncated.
    std::string timestampForTimestampHeader() const;

    bool verifyAuthenticationWithRequest(const ReceivedHTTPRequest& request, orbis::Error* error = nullptr) const;
    bool verifyAuthenticationWithRequest(const ReceivedHTTPRequest& request,
                                         const std::optional<HMACHeaderSet>& includedHeaders, std::uint32_t algorithm,
                                         orbis::Error* error = nullptr) const;

    const HMACHeaderSet& defaultIncludedHeaders() const { return defaultIncludedHeaders_; }
    void setDefaultIncludedHeaders(HMACHeaderSet headers) { defaultIncludedHeaders_ = std::move(headers); }
    std::uint32_t defaultAlgorithm() const { return defaultAlgorithm_; }
    void setDefaultAlgorithm(std::uint32_t algorithm) { defaultAlgorithm_ = algorithm; }

    // {"Host", "X-Quillon-HMAC-Sent"}, made once per process.
    static const HMACHeaderSet& _defaultIncludedHeaders();

private:
    HalberdAuthenticator(bedrock::Data key, bool checkKeySize);
    // Resolves the algorithm and applies the key rules; answers the algorithm.
    std::optional<std::uint32_t> checkedAlgorithm(std::uint32_t algorithm, orbis::Error* error) const;
    std::optional<std::string> digest(const std::string& signingText, std::uint32_t algorithm,
                                      orbis::Error* error) const;

    bedrock::Data key_;
    HMACHeaderSet defaultIncludedHeaders_;
    std::uint32_t defaultAlgorithm_ = 0;
    bool checkKeySize_ = false;
};

// Helpers the signer is built from.
namespace hmac {
// Base64 of the text's ASCII bytes; none when it holds a non-ASCII character.
std::optional<std::string> stringForHMAC(std::string_view text);
// Hex digits to bytes; odd length reads as if led by "0"; none on a non-hex character.
std::optional<bedrock::Data> dataUsingHexEncoding(std::string_view text);
// Appends stringForHMAC(text); on failure appends nothing and reports code 1.
bool addHMACComponent(std::vector<std::string>& components, std::string_view text, orbis::Error* error);
HMACHeaderSet lowercaseSet(const HMACHeaderSet& names);
}  // namespace hmac

}  // namespace kerrow
