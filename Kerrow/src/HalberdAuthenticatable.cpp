/*
 * Signs the headers of outgoing requests with the HMAC key of the current environment.
 * signedHeaders adds the timestamp, has calculateHMACDigest hash the headers with the method, body
 * and URL, and puts the digest in last. A request that cannot be signed throws, while a missing
 * environment or a key that is empty or not ASCII ends the process.
 */
#include "Kerrow/HalberdAuthenticatable.hpp"

#include "Kerrow/Environment.hpp"
#include "Kerrow/Logger.hpp"

#include <cstdio>
#include <cstdlib>

namespace kerrow {

HalberdAuthenticator authenticator() {
    auto environment = Environment::current();
    std::optional<HalberdAuthenticator> made;
    // A key that is merely too short passes here and fails later, when the digest is calculated.
    if (environment) made = HalberdAuthenticator::initWithASCIIEncodedKey(environment->hmacValue());
    if (!made) {
        // A configuration fault of the host: it must make an environment
        // current before its first signed request.
        const std::string message = HalberdAuthenticatorSetupError().message();
        logger().fault(message);
        // abort runs no exit handlers, so the log must be flushed first.
        chronicle::Logger::flush();
        std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
        std::abort();
    }
    return std::move(*made);
}

namespace detail {

fetchwell::Headers baseHeaders(const orbis::URL& url) {
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Host", url.host().value_or("")}};
}

HMACDigestResult calculateHMACDigest(const HMACHeaderMap& headers, const std::string& method,
                                     const std::optional<bedrock::Data>& body, const orbis::URL& url) {
    HalberdAuthenticator signer = authenticator();
    orbis::Error error;
    if (auto digest = signer.hmacHashFromHeaders(headers, method, body, url, &error))
        return HMACDigestResult::success(std::move(*digest));
    logger().error(error, "HMAC failed for request, this shouldn't happen");
    return HMACDigestResult::failure(error);
}

fetchwell::Headers signedHeaders(fetchwell::Headers baseHeaders, const std::string& method,
                                 const std::optional<bedrock::Data>& body, const orbis::URL& url) {
    HalberdAuthenticator signer = authenticator();
    // The timestamp must be set before the headers are copied below, because signing refuses
    // headers without one.
    baseHeaders.set(HalberdAuthenticatorTimestampHeader,
                    fetchwell::PrintableValue(signer.timestampForTimestampHeader()));

    HMACHeaderMap signing;
    for (const auto& [name, value] : baseHeaders) signing[name] = value.description();
    HMACDigestResult result = calculateHMACDigest(signing, method, body, url);
    if (result.isFailure()) {
        // An error of another type is replaced, so that what is thrown is an orbis::Error.
        const orbis::Error* signerError = result.error().as<orbis::Error>();
        orbis::Error error = signerError ? *signerError : orbis::Error(HalberdAuthenticatorErrorDomain, 0, "No digest");
        logger().error(error, "Failed to calculate HMAC Digest");
        throw error;
    }
    // Added after signing, so the digest is not part of the text it covers.
    baseHeaders.set(HalberdAuthenticatorDigestHeader, fetchwell::PrintableValue(*result.body()));
    return baseHeaders;
}

}  // namespace detail
}  // namespace kerrow
