/*
 * Signs whole URL requests and verifies the headers they end up with. The signer writes the
 * timestamp, Host and digest into the request, and the test carries those headers over into a
 * received request for checking. A manual clock, set for the whole process and removed at the end,
 * makes the timestamp predictable.
 */
#include <gtest/gtest.h>

#include "Kerrow/HalberdAuthenticator.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLRequest.hpp"

using namespace kerrow;

TEST(HalberdAuthenticatorRequest, AddsTimestampHostAndDigestThatVerify) {
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date::fromUnix(1700000000.0));
    orbis::Clock::setCurrent(clock);
    auto signer = *HalberdAuthenticator::initWithASCIIEncodedKey(std::string(65, 'k'));
    // The port does not reach the Host header, and the query is signed still percent-encoded, as
    // "q=a%20b".
    orbis::URLRequest request(*orbis::URL::parse("https://example.com:8443/api/items/?q=a%20b"));
    request.setHTTPMethod("GET");

    orbis::Error error;
    ASSERT_TRUE(signer.addAuthenticationHeadersToRequest(request, &error)) << error.localizedDescription();
    EXPECT_EQ(request.value("X-Quillon-HMAC-Sent"), "1700000000000");
    EXPECT_EQ(request.value("Host"), "example.com");
    // Same digest as signing the path without its trailing slash.
    auto digest = request.value("X-Quillon-HMAC-Digest");
    ASSERT_TRUE(digest);
    HMACURLParts parts{"/api/items", "q=a%20b", "example.com"};
    EXPECT_EQ(
        signer.hmacHashFromHeaders({{"Host", "example.com"}, {"X-Quillon-HMAC-Sent", "1700000000000"}}, std::nullopt,
                                   "GET", std::nullopt, parts, HalberdAuthenticatorDefaultAlgorithm),
        digest);

    ReceivedHTTPRequest received{"GET", "/api/items", "q=a%20b", {}, {}};
    // Copies what the signer put on the request, so verification sees only headers that would
    // really travel with it.
    for (const auto& [name, value] : request.allHTTPHeaderFields()) received.headers[name] = value;
    EXPECT_TRUE(signer.verifyAuthenticationWithRequest(received, &error));

    // An existing timestamp is kept and signed; hours later it still verifies.
    clock->advance(std::chrono::hours(5));
    // No method is set on this request, yet its digest equals that of the GET above, so an unset
    // method signs as GET.
    orbis::URLRequest again(request.url());
    again.setValue("1700000000000", "X-Quillon-HMAC-Sent");
    ASSERT_TRUE(signer.addAuthenticationHeadersToRequest(again, &error));
    EXPECT_EQ(again.value("X-Quillon-HMAC-Digest"), digest);
    EXPECT_TRUE(signer.verifyAuthenticationWithRequest(received, &error));
    orbis::Clock::setCurrent(nullptr);
}

TEST(HalberdAuthenticatorRequest, FailedSigningAddsNoDigest) {
    auto signer = *HalberdAuthenticator::initWithASCIIEncodedKey(std::string(65, 'k'));
    orbis::URLRequest request(*orbis::URL::parse("https://example.com/"));
    orbis::Error error;
    // Algorithm 6 is refused with code 2. Only the digest is checked for absence, not the other
    // headers.
    EXPECT_FALSE(signer.addAuthenticationHeadersToRequest(request, std::nullopt, 6, &error));
    EXPECT_EQ(error.code(), 2);
    EXPECT_FALSE(request.value("X-Quillon-HMAC-Digest"));
}
