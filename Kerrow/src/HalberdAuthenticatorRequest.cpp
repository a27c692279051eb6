// The signer's operations on URL requests.
#include "Kerrow/HalberdAuthenticator.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLRequest.hpp"

namespace kerrow {

// Breaks a URL into the path, query and host parts used for signing. A path of "/a/b//" becomes
// "/a/b".
HMACURLParts HMACURLParts::from(const orbis::URL& url) {
    HMACURLParts parts;
    std::string path = url.path();
    // The signed path drops a trailing "/" after the last segment; the root stays.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // An empty path isn't copied, so parts.path keeps the value that HMACURLParts gives it by
    // default.
    if (!path.empty()) parts.path = std::move(path);
    parts.query = url.query();
    parts.host = url.host();
    return parts;
}

// Collects the request's headers, method, body and URL and leaves the hashing to
// hmacHashFromHeaders. The request itself isn't changed.
std::optional<std::string> HalberdAuthenticator::hmacHashForRequest(const orbis::URLRequest& request,
                                                                    const std::optional<HMACHeaderSet>& includedHeaders,
                                                                    std::uint32_t algorithm,
                                                                    orbis::Error* error) const {
    HMACHeaderMap headers;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) headers.emplace(name, value);
    return hmacHashFromHeaders(headers, includedHeaders, request.httpMethod(), request.httpBody(), request.url(),
                               algorithm, error);
}

// Passing no header set makes the overload below fall back to defaultIncludedHeaders_.
bool HalberdAuthenticator::addAuthenticationHeadersToRequest(orbis::URLRequest& request, orbis::Error* error) const {
    return addAuthenticationHeadersToRequest(request, std::nullopt, HalberdAuthenticatorDefaultAlgorithm, error);
}

bool HalberdAuthenticator::addAuthenticationHeadersToRequest(orbis::URLRequest& request,
                                                             const std::optional<HMACHeaderSet>& includedHeaders,
                                                             std::uint32_t algorithm, orbis::Error* error) const {
    const HMACHeaderSet& included = includedHeaders ? *includedHeaders : defaultIncludedHeaders_;
    // A timestamp that the caller has already set is kept; a missing or empty one is filled in.
    auto timestamp = request.value(HalberdAuthenticatorTimestampHeader);
    if (!timestamp || timestamp->empty())
        request.setValue(timestampForTimestampHeader(), HalberdAuthenticatorTimestampHeader);
    // The host is filled in only when it is among the headers to sign. A URL without a host gives
    // an empty value.
    auto host = request.value(HalberdAuthenticatorHostHeader);
    if (included.count(HalberdAuthenticatorHostHeader) && (!host || host->empty()))
        request.setValue(request.url().host().value_or(""), HalberdAuthenticatorHostHeader);

    // The hash reads the headers from the request, so the timestamp and host must be in place by
    // now. On failure the digest isn't set, but headers added above stay on the request.
    auto digest = hmacHashForRequest(request, included, algorithm, error);
    if (!digest) return false;
    request.setValue(*digest, HalberdAuthenticatorDigestHeader);
    return true;
}

}  // namespace kerrow
