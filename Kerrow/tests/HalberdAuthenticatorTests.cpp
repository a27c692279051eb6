/*
 * Checks request signing by HMAC: what enters the digest, which keys are accepted, which error a
 * failure gives, and that a signed request verifies. The helpers build a signer, URL parts and
 * body bytes, and most tests pass them through one signing helper. The timestamp is read from the
 * headers and not from the clock, so fixed headers give a fixed digest. Verification takes the
 * digest and the timestamp from the received headers and recomputes over the received parts.
 */
#include <gtest/gtest.h>

#include "Kerrow/HalberdAuthenticator.hpp"
#include "Orbis/Clock.hpp"

using namespace kerrow;

namespace {

// One character more than the 64 that the failure cases show to be too short for an ASCII key with
// algorithm 0.
const std::string kKey(65, 'k');
const std::string kSent = HalberdAuthenticatorTimestampHeader;

// Dereferences the result unchecked, so the key must be non-empty ASCII. A key that is merely too
// short passes here, since its length is judged only when signing.
HalberdAuthenticator authenticator(const std::string& key = kKey) {
    return *HalberdAuthenticator::initWithASCIIEncodedKey(key);
}

HMACURLParts url(std::optional<std::string> path, std::optional<std::string> query, std::optional<std::string> host) {
    return HMACURLParts{std::move(path), std::move(query), std::move(host)};
}

std::optional<std::string> sign(const HalberdAuthenticator& signer, const HMACHeaderMap& headers,
                                const std::string& method, const std::optional<bedrock::Data>& body,
                                const HMACURLParts& parts, orbis::Error* error = nullptr,
                                std::uint32_t algorithm = HalberdAuthenticatorDefaultAlgorithm) {
    // The nullopt stands for the set of included headers and leaves the choice of signed headers
    // to the signer.
    return signer.hmacHashFromHeaders(headers, std::nullopt, method, body, parts, algorithm, error);
}

bedrock::Data bytes(const std::string& text) {
    return bedrock::Data(text.begin(), text.end());
}

}  // namespace

// The length shows the hash in use: the first two digests are 28 Base64 characters, which is 20
// bytes as SHA-1 gives, and the last is 44 characters, which is the 32 bytes of SHA-256.
TEST(HalberdAuthenticator, DigestMatchesIndependentHMAC) {
    // Expected values computed with an independent HMAC implementation.
    auto signer = authenticator();
    HMACHeaderMap headers{{"Host", "example.com"}, {kSent, "1700000000000"}, {"Accept", "application/json"}};
    EXPECT_EQ(sign(signer, headers, "GET", std::nullopt, url("/api/items", "x=1", "example.com")),
              "UHDMLmMHT+FRVvR3zjN1Ndt9vxE=");
    EXPECT_EQ(sign(signer, headers, "POST", bytes("{\"a\":1}"), url("/api/items", std::nullopt, "example.com")),
              "7I1XVyKmIHIJ/Bg3Rq9vtOiAIzU=");

    auto sha256 = authenticator(std::string(65, 'q'));
    // The helper passes HalberdAuthenticatorDefaultAlgorithm, which defers to the signer's own
    // default, so this setting alone changes the hash.
    sha256.setDefaultAlgorithm(2);
    EXPECT_EQ(sign(sha256, {{kSent, "5"}}, "GET", std::nullopt, url("/", std::nullopt, std::nullopt)),
              "vLNDXa4FCcx29LMN+JsOag+I7y1Rl7CJtZ7ZtliXopU=");
}

// Each variant is compared with one base digest. The method's case is free too: "get" signs like
// "GET".
TEST(HalberdAuthenticator, EquivalentInputsSignAlike) {
    auto signer = authenticator();
    HMACHeaderMap headers{{"Host", "example.com"}, {kSent, "1"}};
    auto base = sign(signer, headers, "GET", std::nullopt, url("/api/items", std::nullopt, "example.com"));
    // Without this check two failed signings, both nullopt, would compare as equal and the test
    // would pass.
    ASSERT_TRUE(base);
    // Path case and a trailing slash are not signed; an empty body is no body;
    // an empty query is no query; unsigned headers don't matter.
    EXPECT_EQ(sign(signer, headers, "get", bedrock::Data{}, url("/Api/Items", "", "example.com")), base);
    auto withExtra = headers;
    withExtra["Content-Type"] = "application/json";
    EXPECT_EQ(sign(signer, withExtra, "GET", std::nullopt, url("/api/items", std::nullopt, "example.com")), base);
    // A signed header with an empty value contributes nothing.
    auto included = HMACHeaderSet{"Host", kSent, "X-Empty"};
    auto withEmpty = headers;
    withEmpty["X-Empty"] = "";
    // Here the headers to sign are named explicitly. Host and the timestamp alone reproduce base,
    // so they are what the signer picks by itself from these headers.
    EXPECT_EQ(signer.hmacHashFromHeaders(withEmpty, included, "GET", std::nullopt,
                                         url("/api/items", std::nullopt, "example.com"),
                                         HalberdAuthenticatorDefaultAlgorithm),
              base);
}

// The cases also fix the order of the checks. Those for algorithm and key length carry no Host
// header although their URL has a host, yet they report 2 and 6 rather than 3, so both checks come
// before the Host rule. The same 65-character key that is long enough for algorithm 0 is too short
// for algorithm 4.
TEST(HalberdAuthenticator, FailuresCarryCodeAndText) {
    struct Case {
        const char* name;
        HMACHeaderMap headers;
        std::string key;
        std::uint32_t algorithm;
        HMACURLParts parts;
        long code;
        const char* text;
    };
    const HMACURLParts plain{"/", std::nullopt, "example.com"};
    const Case cases[] = {
        {"no timestamp", {{"Host", "example.com"}}, kKey, 0, plain, 3, "Not timestamp included in headers"},
        {"no host field", {{kSent, "1"}}, kKey, 0, plain, 3, "No Host header found"},
        {"algorithm 6", {{kSent, "1"}}, kKey, 6, plain, 2, "Invalid HMAC algorithm"},
        {"ascii key of 64", {{kSent, "1"}}, std::string(64, 'k'), 0, plain, 6, "Key size too short for its encoding"},
        {"key below digest length",
         {{kSent, "1"}},
         std::string(65, 'k'),
         4,
         plain,
         6,
         "Key size too short for its encoding"},
        {"non-ascii path",
         {{kSent, "1"}, {"Host", "h"}},
         kKey,
         0,
         HMACURLParts{"/caf\xc3\xa9", {}, "h"},
         1,
         "Cannot encode HMAC component"},
        {"non-ascii header value",
         {{kSent, "1\xc3\xa9"}, {"Host", "h"}},
         kKey,
         0,
         plain,
         1,
         "Cannot encode HMAC component"},
    };
    for (const auto& c : cases) {
        // A fresh error for each case, so that a code left by the previous one cannot satisfy the
        // checks.
        orbis::Error error;
        auto signer = authenticator(c.key);
        EXPECT_FALSE(sign(signer, c.headers, "GET", std::nullopt, c.parts, &error, c.algorithm)) << c.name;
        EXPECT_EQ(error.domain(), HalberdAuthenticatorErrorDomain) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_EQ(error.localizedDescription(), c.text) << c.name;
    }
}

// The counterpart of "no host field" above: there the URL names example.com and the missing header
// is an error, here the URL has no host and signing succeeds without it.
TEST(HalberdAuthenticator, HostRuleOnlyWhenUrlHasHost) {
    auto signer = authenticator();
    EXPECT_TRUE(sign(signer, {{kSent, "1"}}, "GET", std::nullopt, url("/", std::nullopt, std::nullopt)));
}

// Construction refuses an empty key and characters outside the encoding, such as the g in "abg".
// It does not judge length, which depends on the algorithm chosen at signing.
TEST(HalberdAuthenticator, KeyConstruction) {
    EXPECT_FALSE(HalberdAuthenticator::initWithASCIIEncodedKey(""));
    EXPECT_FALSE(HalberdAuthenticator::initWithASCIIEncodedKey("k\xc3\xa9y"));
    EXPECT_FALSE(HalberdAuthenticator::initWithHexEncodedKey(""));
    EXPECT_FALSE(HalberdAuthenticator::initWithHexEncodedKey("abg"));
    // An odd number of digits is read as if a zero stood in front: abc becomes 0abc, which is the
    // bytes 0A and BC.
    EXPECT_EQ(hmac::dataUsingHexEncoding("abc"), (bedrock::Data{0x0A, 0xBC}));
    EXPECT_EQ(hmac::dataUsingHexEncoding("FF00"), (bedrock::Data{0xFF, 0x00}));

    // A hex key needs only the digest length: 40 digits for SHA-1.
    auto hexSigner = HalberdAuthenticator::initWithHexEncodedKey(std::string(40, 'a'));
    ASSERT_TRUE(hexSigner);
    EXPECT_TRUE(sign(*hexSigner, {{kSent, "1"}}, "GET", std::nullopt, url("/", std::nullopt, std::nullopt)));
    // 38 digits make 19 bytes, one short of the 20 that SHA-1 gives, so the key can be built but
    // not used. The message differs from the one for ASCII keys.
    auto shortHex = HalberdAuthenticator::initWithHexEncodedKey(std::string(38, 'a'));
    orbis::Error error;
    EXPECT_FALSE(sign(*shortHex, {{kSent, "1"}}, "GET", std::nullopt, url("/", std::nullopt, std::nullopt), &error));
    EXPECT_EQ(error.localizedDescription(), "Key size too short");
}

TEST(HalberdAuthenticator, TimestampIsTruncatedMilliseconds) {
    // In milliseconds this is 1700000000123.9, which rounding would turn into ...124, while
    // truncation keeps ...123.
    auto clock = std::make_shared<orbis::ManualClock>(bedrock::Date::fromUnix(1700000000.1239));
    orbis::Clock::setCurrent(clock);
    EXPECT_EQ(authenticator().timestampForTimestampHeader(), "1700000000123");
    // The current clock is shared by the process, so the manual one has to be taken away or later
    // tests would run on its fixed time.
    orbis::Clock::setCurrent(nullptr);
}

TEST(HalberdAuthenticator, VerifiesWhatItSigns) {
    auto signer = authenticator();
    HMACHeaderMap headers{{"Host", "example.com"}, {kSent, "1700000000000"}};
    auto digest = sign(signer, headers, "POST", bytes("hello"), url("/api/items", "a=b", "example.com"));
    ASSERT_TRUE(digest);

    // The header names are spelled in another case than at signing, so verification must find them
    // regardless of case.
    ReceivedHTTPRequest request{
        "POST",
        "/api/items",
        "a=b",
        {{"host", "example.com"}, {"x-quillon-hmac-sent", "1700000000000"}, {"X-QUILLON-HMAC-DIGEST", *digest}},
        bytes("hello")};
    orbis::Error error;
    EXPECT_TRUE(signer.verifyAuthenticationWithRequest(request, &error)) << error.localizedDescription();

    auto tampered = request;
    // A single changed letter in the body is enough, since the body is part of the digest. This
    // gives code 5, a mismatch.
    tampered.body = bytes("hellO");
    EXPECT_FALSE(signer.verifyAuthenticationWithRequest(tampered, &error));
    EXPECT_EQ(error.code(), 5);
    EXPECT_EQ(error.localizedDescription(), "HMAC verification failed");

    // A missing header has its own text, so a caller can tell an unsigned request from one whose
    // digest does not match.
    auto noDigest = request;
    noDigest.headers.erase("X-QUILLON-HMAC-DIGEST");
    EXPECT_FALSE(signer.verifyAuthenticationWithRequest(noDigest, &error));
    EXPECT_EQ(error.localizedDescription(), "Missing digest header in HTTP request");

    auto noTimestamp = request;
    noTimestamp.headers.erase("x-quillon-hmac-sent");
    EXPECT_FALSE(signer.verifyAuthenticationWithRequest(noTimestamp, &error));
    EXPECT_EQ(error.localizedDescription(), "Missing timestamp header in HTTP request");
}
