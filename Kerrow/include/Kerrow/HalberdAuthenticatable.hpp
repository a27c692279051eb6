#pragma once
// Signing of service requests. A request adopts the tag
// kerrow::HalberdAuthenticatable beside kerrow::DemoRequestable<Self> (see
// DemoRequestable.hpp) and then carries "X-Quillon-HMAC-Sent" and
// "X-Quillon-HMAC-Digest", keyed with the current environment's key text.
//
// Requirements, each with a default; a request declares one (member function
// or data member, read through Fetchwell/Requirement.hpp: one that is
// declared but cannot be used stops the build) only to sign something else:
//   httpMethodForHMAC   text    the request's method, "GET"
//   urlForHMAC          URL     the request's url (base URL, path, query)
//   bodyForHMAC         bytes?  none; for a body request its body's bytes
//                               (none when they cannot be made)
//
// The library reads them through the free functions of the same name.
// authenticator(), calculateHMACDigest() and signedHeaders() are added by the
// library and cannot be replaced.

#include <optional>
#include <string>
#include <type_traits>

#include "Bedrock/AppError.hpp"
#include "Bedrock/Result.hpp"
#include "BedrockValue/DataProtocols.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/Requirement.hpp"
#include "Kerrow/HalberdAuthenticator.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/URL.hpp"

namespace kerrow {

struct HalberdAuthenticatable {};

template <class R>
concept HalberdAuthenticatableType = fetchwell::HTTPRequestableType<R> && std::is_base_of_v<HalberdAuthenticatable, R>;

// No current environment, or a key text the signer refuses: a configuration
// fault of the host, which stops the process with this error's message.
class HalberdAuthenticatorSetupError : public bedrock::AppError {
public:
    std::string message() const override { return "HalberdAuthenticator not properly setup."; }
};

// A new authenticator keyed with the current environment's key text; nothing
// is kept between calls. Stops the process without a usable environment.
HalberdAuthenticator authenticator();

namespace requirements {
FETCHWELL_REQUIREMENT(httpMethodForHMAC);
FETCHWELL_REQUIREMENT(urlForHMAC);
FETCHWELL_REQUIREMENT(bodyForHMAC);
}  // namespace requirements

template <HalberdAuthenticatableType R>
std::string httpMethodForHMAC(const R& request) {
    return std::string(fetchwell::requirement::read<requirements::httpMethodForHMAC>(
        request, [](const auto& r) { return fetchwell::method(r).rawValue(); }));
}

template <HalberdAuthenticatableType R>
orbis::URL urlForHMAC(const R& request) {
    return fetchwell::requirement::read<requirements::urlForHMAC>(request,
                                                                  [](const auto& r) { return fetchwell::url(r); });
}

template <HalberdAuthenticatableType R>
std::optional<bedrock::Data> bodyForHMAC(const R& request) {
    return fetchwell::requirement::read<requirements::bodyForHMAC>(
        request, [](const auto& r) -> std::optional<bedrock::Data> {
            if constexpr (fetchwell::HTTPBodyRequestableType<R>) {
                try {
                    return bedrock::Data(bedrock::asData(fetchwell::body(r)));
                } catch (...) {
                    return std::nullopt;  // signed as a request without a body
                }
            } else {
                return std::nullopt;
            }
        });
}

// The digest, or the signer's orbis::Error (logged here).
using HMACDigestResult = bedrock::Result<std::string>;

namespace detail {
HMACDigestResult calculateHMACDigest(const HMACHeaderMap& headers, const std::string& method,
                                     const std::optional<bedrock::Data>& body, const orbis::URL& url);
fetchwell::Headers baseHeaders(const orbis::URL& url);
fetchwell::Headers signedHeaders(fetchwell::Headers baseHeaders, const std::string& method,
                                 const std::optional<bedrock::Data>& body, const orbis::URL& url);
}  // namespace detail

// HMAC-SHA-1 over the signer's default header set {"Host",
// "X-Quillon-HMAC-Sent"} of `headers`. Stops the process without a usable environment.
template <HalberdAuthenticatableType R>
HMACDigestResult calculateHMACDigest(const R& request, const HMACHeaderMap& withHeaders) {
    return detail::calculateHMACDigest(withHeaders, httpMethodForHMAC(request), bodyForHMAC(request),
                                       urlForHMAC(request));
}

// The base headers with a fresh timestamp and digest. When the digest cannot
// be computed the failure is logged and the signer's orbis::Error is thrown,
// so the request is never sent unsigned. Throws
// a stop of the process without a usable environment.
template <HalberdAuthenticatableType R>
fetchwell::Headers signedHeaders(const R& request) {
    return detail::signedHeaders(detail::baseHeaders(fetchwell::url(request)), httpMethodForHMAC(request),
                                 bodyForHMAC(request), urlForHMAC(request));
}

}  // namespace kerrow
