/*
 * Signs HTTP requests with an HMAC and checks the signatures of received ones. Both sides build a
 * signing text from the lowercased method, the lowercased path, the query if present, the name and
 * value of each included header that has a value, and the body. Each part is Base64 encoded and
 * the parts are joined with '|'. Signing returns the Base64 digest of that text; verification
 * rebuilds the text from the received request and compares digests. The algorithm and key length
 * are checked before a digest is made, and failures go to the optional error argument.
 */
#include "Kerrow/HalberdAuthenticator.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Bedrock/Digest.hpp"
#include "BedrockValue/Base64.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/CryptoLibrary.hpp"  // constantTimeEqual

namespace kerrow {
namespace {

// Lengths are in bytes; checkedAlgorithm uses both as lower bounds for the key.
struct AlgorithmInfo {
    bedrock::digest::Algorithm algorithm;
    std::size_t digestLength;
    std::size_t blockLength;
};

// Indexed by the platform's HMAC algorithm number.
const AlgorithmInfo kAlgorithms[] = {
    {bedrock::digest::Algorithm::sha1, 20, 64},    {bedrock::digest::Algorithm::md5, 16, 64},
    {bedrock::digest::Algorithm::sha256, 32, 64},  {bedrock::digest::Algorithm::sha384, 48, 128},
    {bedrock::digest::Algorithm::sha512, 64, 128}, {bedrock::digest::Algorithm::sha224, 28, 64},
};
// Six entries make 0 to 5 the valid numbers; checkedAlgorithm turns away others before the table
// is indexed.
constexpr std::uint32_t kAlgorithmCount = sizeof kAlgorithms / sizeof kAlgorithms[0];

void report(orbis::Error* error, long code, const std::string& description) {
    if (error) *error = orbis::Error(HalberdAuthenticatorErrorDomain, code, description);
}

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c > 0x7F) return false;
    return true;
}

// Changes ASCII letters only and ignores the process locale, so signer and verifier get the same
// bytes.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowercased(a) == lowercased(b);
}

// An empty value counts as missing. The pointer leads into the map and is valid only while that
// entry stays.
const std::string* nonEmpty(const HMACHeaderMap& headers, const std::string& name) {
    auto it = headers.find(name);
    return it != headers.end() && !it->second.empty() ? &it->second : nullptr;
}

// The separator marks the part boundaries, since Base64 text contains no '|'.
std::string joined(const std::vector<std::string>& components) {
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i) text += '|';
        text += components[i];
    }
    return text;
}

// The method, path and query components that open every signing text.
bool addRequestLine(std::vector<std::string>& components, std::string_view method, const HMACURLParts& url,
                    orbis::Error* error) {
    if (!hmac::addHMACComponent(components, lowercased(method), error)) return false;
    // A missing path signs as "/". The path loses its case but the query below keeps it, and a
    // missing or empty query adds no part.
    std::string path = url.path && !url.path->empty() ? *url.path : "/";
    if (!hmac::addHMACComponent(components, lowercased(path), error)) return false;
    if (url.query && !url.query->empty() && !hmac::addHMACComponent(components, *url.query, error)) return false;
    return true;
}

// The body part is pushed even when empty, so the text of a request without a body ends in '|'.
// Such a request with no query and just a timestamp header has five parts: method, path, header
// name, header value and the empty body.
void addBody(std::vector<std::string>& components, const bedrock::Data* body) {
    components.push_back(body && !body->empty() ? bedrock::base64::encode(*body) : std::string());
}

}  // namespace

namespace hmac {

std::optional<std::string> stringForHMAC(std::string_view text) {
    if (!isASCII(text)) return std::nullopt;
    return bedrock::base64::encode(text);
}

std::optional<bedrock::Data> dataUsingHexEncoding(std::string_view text) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An odd count gets a leading zero, so "ABC" is read as 0A BC. Empty text yields empty data,
    // which initWithHexEncodedKey refuses.
    std::string digits = text.size() % 2 ? "0" + std::string(text) : std::string(text);
    bedrock::Data out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = nibble(digits[i]);
        int low = nibble(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return out;
}

// On failure the list is unchanged and the caller must give up, since a skipped part would change
// what is signed.
bool addHMACComponent(std::vector<std::string>& components, std::string_view text, orbis::Error* error) {
    auto encoded = stringForHMAC(text);
    if (!encoded) {
        report(error, 1, "Cannot encode HMAC component");
        return false;
    }
    components.push_back(std::move(*encoded));
    return true;
}

HMACHeaderSet lowercaseSet(const HMACHeaderSet& names) {
    HMACHeaderSet out;
    for (const auto& name : names) out.insert(lowercased(name));
    return out;
}

}  // namespace hmac

// Field names match in any ASCII case; when a field repeats, the first one counts.
std::optional<std::string> ReceivedHTTPRequest::headerValue(std::string_view name) const {
    for (const auto& [field, value] : headers)
        if (equalsIgnoringCase(field, name)) return value;
    return std::nullopt;
}

HalberdAuthenticator::HalberdAuthenticator(bedrock::Data key, bool checkKeySize)
    : key_(std::move(key)), defaultIncludedHeaders_(_defaultIncludedHeaders()), checkKeySize_(checkKeySize) {}

const HMACHeaderSet& HalberdAuthenticator::_defaultIncludedHeaders() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& headers =
        *new HMACHeaderSet{HalberdAuthenticatorHostHeader, HalberdAuthenticatorTimestampHeader};
    return headers;
}

std::optional<HalberdAuthenticator> HalberdAuthenticator::initWithHexEncodedKey(std::string_view hexText) {
    auto key = hmac::dataUsingHexEncoding(hexText);
    if (!key || key->empty()) return std::nullopt;
    // The decoded key is raw bytes, so the stricter length rule for text keys is off.
    return HalberdAuthenticator(std::move(*key), false);
}

// The characters themselves are the key bytes. The length is not checked until a digest is
// requested.
std::optional<HalberdAuthenticator> HalberdAuthenticator::initWithASCIIEncodedKey(std::string_view asciiText) {
    if (asciiText.empty() || !isASCII(asciiText)) return std::nullopt;
    return HalberdAuthenticator(bedrock::Data(asciiText.begin(), asciiText.end()), true);
}

// Resolves the default marker to the instance's algorithm and checks the key against it; the
// result can be used as a table index.
std::optional<std::uint32_t> HalberdAuthenticator::checkedAlgorithm(std::uint32_t algorithm,
                                                                    orbis::Error* error) const {
    if (algorithm == HalberdAuthenticatorDefaultAlgorithm) algorithm = defaultAlgorithm_;
    if (algorithm >= kAlgorithmCount) {
        report(error, 2, "Invalid HMAC algorithm");
        return std::nullopt;
    }
    const auto& info = kAlgorithms[algorithm];
    if (key_.size() < info.digestLength) {
        report(error, 6, "Key size too short");
        return std::nullopt;
    }
    // Text keys must be longer than the hash block: for sha256, 64 characters fail and 65 pass,
    // while a hex key passes from 32 bytes.
    if (checkKeySize_ && key_.size() <= info.blockLength) {
        report(error, 6, "Key size too short for its encoding");
        return std::nullopt;
    }
    return algorithm;
}

std::optional<std::string> HalberdAuthenticator::digest(const std::string& signingText, std::uint32_t algorithm,
                                                        orbis::Error* error) const {
    if (!isASCII(signingText)) {
        report(error, 1, "Cannot encode HMAC text");
        return std::nullopt;
    }
    // The table is indexed without a range check, so the number must come from checkedAlgorithm.
    bedrock::Result<bedrock::Data> digest = bedrock::digest::hmac(kAlgorithms[algorithm].algorithm, key_, signingText);
    if (digest.isFailure()) {
        report(error, 1, "Cannot compute HMAC: " + digest.error().message());
        return std::nullopt;
    }
    return bedrock::base64::encode(*digest.body());
}

std::optional<std::string> HalberdAuthenticator::hmacHashFromHeaders(const HMACHeaderMap& headers,
                                                                     std::string_view method,
                                                                     const std::optional<bedrock::Data>& body,
                                                                     const orbis::URL& url, orbis::Error* error) const {
    return hmacHashFromHeaders(headers, std::nullopt, method, body, url, HalberdAuthenticatorDefaultAlgorithm, error);
}

std::optional<std::string> HalberdAuthenticator::hmacHashFromHeaders(
    const HMACHeaderMap& headers, const std::optional<HMACHeaderSet>& includedHeaders, std::string_view method,
    const std::optional<bedrock::Data>& body, const orbis::URL& url, std::uint32_t algorithm,
    orbis::Error* error) const {
    return hmacHashFromHeaders(headers, includedHeaders, method, body, HMACURLParts::from(url), algorithm, error);
}

std::optional<std::string> HalberdAuthenticator::hmacHashFromHeaders(
    const HMACHeaderMap& headers, const std::optional<HMACHeaderSet>& includedHeaders, std::string_view method,
    const std::optional<bedrock::Data>& body, const HMACURLParts& url, std::uint32_t algorithm,
    orbis::Error* error) const {
    // Cleared first, so that an error left from an earlier call is not taken for this one's.
    if (error) *error = orbis::Error();
    auto effective = checkedAlgorithm(algorithm, error);
    if (!effective) return std::nullopt;

    HMACHeaderSet included = includedHeaders.value_or(defaultIncludedHeaders_);
    // The timestamp is signed even when the caller's set leaves it out.
    included.insert(HalberdAuthenticatorTimestampHeader);

    if (!nonEmpty(headers, HalberdAuthenticatorTimestampHeader)) {
        report(error, 3, "Not timestamp included in headers");
        return std::nullopt;
    }
    // Host is required only if it is to be signed and the URL names a host; otherwise a missing
    // one is skipped in the loop below.
    if (included.count(HalberdAuthenticatorHostHeader) && !nonEmpty(headers, HalberdAuthenticatorHostHeader) &&
        url.host && !url.host->empty()) {
        report(error, 3, "No Host header found");
        return std::nullopt;
    }

    std::vector<std::string> components;
    if (!addRequestLine(components, method, url, error)) return std::nullopt;
    // Included headers without a value are skipped, not refused. The parts follow the set's own
    // order, and the digest depends on it.
    for (const auto& name : included) {
        const std::string* value = nonEmpty(headers, name);
        if (!value) continue;
        if (!hmac::addHMACComponent(components, lowercased(name), error) ||
            !hmac::addHMACComponent(components, *value, error))
            return std::nullopt;
    }
    addBody(components, body ? &*body : nullptr);
    return digest(joined(components), *effective, error);
}

std::string HalberdAuthenticator::timestampForTimestampHeader() const {
    // Whole milliseconds since 1970 with the fraction dropped: 1.5 seconds give "1500". The buffer
    // has room for the 20 characters of the longest 64-bit value.
    double milliseconds = orbis::Clock::current().now().timeIntervalSince1970() * 1000.0;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(std::trunc(milliseconds)));
    return text;
}

bool HalberdAuthenticator::verifyAuthenticationWithRequest(const ReceivedHTTPRequest& request,
                                                           orbis::Error* error) const {
    return verifyAuthenticationWithRequest(request, std::nullopt, HalberdAuthenticatorDefaultAlgorithm, error);
}

bool HalberdAuthenticator::verifyAuthenticationWithRequest(const ReceivedHTTPRequest& request,
                                                           const std::optional<HMACHeaderSet>& includedHeaders,
                                                           std::uint32_t algorithm, orbis::Error* error) const {
    if (error) *error = orbis::Error();
    auto received = request.headerValue(HalberdAuthenticatorDigestHeader);
    if (!received || received->empty()) {
        report(error, 3, "Missing digest header in HTTP request");
        return false;
    }
    auto timestamp = request.headerValue(HalberdAuthenticatorTimestampHeader);
    if (!timestamp || timestamp->empty()) {
        report(error, 3, "Missing timestamp header in HTTP request");
        return false;
    }
    // Any leading integer (0 when none) makes a date; there is no freshness window.
    double seconds = static_cast<double>(std::strtoll(timestamp->c_str(), nullptr, 10)) / 1000.0;
    if (!std::isfinite(seconds)) {
        report(error, 4, "Invalid timestamp value in HTTP request");
        return false;
    }
    auto effective = checkedAlgorithm(algorithm, error);
    if (!effective) return false;

    // Names are lowercased up front because they go into the text as they stand, while signing
    // lowercases each name as it adds it.
    HMACHeaderSet included = hmac::lowercaseSet(includedHeaders.value_or(defaultIncludedHeaders_));
    included.insert(lowercased(HalberdAuthenticatorTimestampHeader));

    std::vector<std::string> components;
    // The host is left out, since addRequestLine uses only path and query; a Host value enters as
    // a header.
    HMACURLParts url{request.path, request.query, std::nullopt};
    if (!addRequestLine(components, request.method, url, error)) return false;
    for (const auto& name : included) {
        auto value = request.headerValue(name);
        // Skipped as in signing, so a header that both sides lack does not upset the digest.
        if (!value || value->empty()) continue;
        if (!hmac::addHMACComponent(components, name, error) || !hmac::addHMACComponent(components, *value, error))
            return false;
    }
    addBody(components, &request.body);
    auto computed = digest(joined(components), *effective, error);
    if (!computed) return false;
    // Lengths must agree first, because constantTimeEqual gets one length for both buffers.
    if (computed->size() != received->size() ||
        !orbis::constantTimeEqual(computed->data(), received->data(), computed->size())) {
        report(error, 5, "HMAC verification failed");
        return false;
    }
    return true;
}

}  // namespace kerrow
