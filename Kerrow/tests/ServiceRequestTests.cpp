/*
 * Checks how a request type's defaults and its signing become a URL, headers and a finished URL
 * request. Tests install an environment that supplies the base URL and key, often with a manual
 * clock, and then read the headers or build the request. Results are compared with a digest from a
 * separately made signer, or turned into the message a server would get and verified. The current
 * environment is shared state, so it has to be in place before headers are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Kerrow/DemoRequestable.hpp"
#include "Kerrow/HalberdAuthenticatable.hpp"
#include "KerrowTestSupport.hpp"

using namespace kerrow;
using kerrow::testing::LogCapture;
using kerrow::testing::makeEnvironment;
using kerrow::testing::ScopedEnvironment;
using kerrow::testing::ScopedManualClock;
using kerrow::testing::testKeyText;

namespace {

// Decoding reads nothing from the input; the type is there because a JSON request needs a response
// type, and no reply is decoded here.
struct Reply {
    static Reply decode(bedrock::Decoder&) { return {}; }
};

struct UnsignedPing : fetchwell::DataGetRequestable, DemoRequestable<UnsignedPing> {
    static constexpr const char* path = "/ping";
};

// The path is an ordinary member, not a constant, so the failed-signing test can swap in another
// one. The query mixes a text with a space and a number to show both being rendered, as
// q=a%20b&page=2.
struct SignedItems : fetchwell::JSONGetRequestable<Reply>, DemoRequestable<SignedItems>, HalberdAuthenticatable {
    std::string path = "/api/items";
    fetchwell::QueryItems queryItems() const { return {{"q", "a b"}, {"page", 2}}; }
};

struct SignedUpload : fetchwell::DataPostRequestable, DemoRequestable<SignedUpload>, HalberdAuthenticatable {
    static constexpr const char* path = "/api/upload";
    bedrock::Data body;
};

// Throws when asked for its bytes, which lets a request be complete in every other way and still
// have no body to sign.
struct Unencodable {
    bedrock::Data asData() const { throw std::runtime_error("no bytes"); }
};

struct BrokenUpload : fetchwell::DataPostRequestable, DemoRequestable<BrokenUpload>, HalberdAuthenticatable {
    static constexpr const char* path = "/api/upload";
    static constexpr const char* contentType = "application/x-test";
    Unencodable body;
};

std::string headerValue(const fetchwell::Headers& headers, const std::string& name) {
    const auto* value = headers.find(name);
    return value ? value->description() : "<none>";
}

// The result is dereferenced unchecked, so the key text must be one the authenticator accepts.
HalberdAuthenticator serverSigner(const std::string& key = testKeyText()) {
    return *HalberdAuthenticator::initWithASCIIEncodedKey(key);
}

// What a server receives for this URL request.
ReceivedHTTPRequest received(const orbis::URLRequest& request) {
    // Of the URL, just path and query are carried over. The host reaches the verifier through the
    // Host header alone, as it would over the wire.
    ReceivedHTTPRequest message{request.httpMethod(), request.url().path(), request.url().query(), {}, {}};
    for (const auto& [name, value] : request.allHTTPHeaderFields()) message.headers[name] = value;
    if (request.httpBody()) message.body = *request.httpBody();
    return message;
}

}  // namespace

TEST(ServiceRequestDefaults, UnsignedRequestHasBaseURLTimeoutAndExactlyTheBaseHeaders) {
    ScopedEnvironment environment(makeEnvironment("https://dms.test.example:8443"));
    UnsignedPing request;
    EXPECT_EQ(fetchwell::url(request).absoluteString(), "https://dms.test.example:8443/ping");
    EXPECT_EQ(fetchwell::timeoutInterval(request), 60.0);
    EXPECT_TRUE(fetchwell::sharedHeaders(request).empty());
    // Host is the bare name: port 8443 is in the URL but not in the header.
    fetchwell::Headers expected{
        {"Content-Type", "application/json"}, {"Accept", "application/json"}, {"Host", "dms.test.example"}};
    EXPECT_EQ(fetchwell::headers(request), expected);
}

TEST(ServiceRequestDefaults, WithoutEnvironmentBaseURLFallsBackButSigningFails) {
    // Clears the current environment, so that the fallback URL is used and signing has no key to
    // work with.
    Environment::setCurrent(nullptr);
    LogCapture log;
    orbis::URL fallback = Environment::defaultBaseURL();
    EXPECT_EQ(fallback.scheme(), "https");
    EXPECT_TRUE(fallback.host() && !fallback.host()->empty());
    EXPECT_EQ(fallback.path(), "");

    SignedItems request;
    EXPECT_EQ(fetchwell::baseURL(request), fallback);
    // The threadsafe style runs the test program anew for the child process instead of continuing
    // from a plain fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement dies in a child process, so this process goes on and can check the next call
    // from the same state. The doubled backslash makes the final full stop literal in the pattern.
    EXPECT_DEATH((void)fetchwell::headers(request), "HalberdAuthenticator not properly setup\\.");
    EXPECT_DEATH((void)fetchwell::urlRequest(request), "HalberdAuthenticator not properly setup\\.");

    // A key text the signer refuses is the same configuration fault.
    ScopedEnvironment refused(makeEnvironment("https://dms.test.example", ""));
    EXPECT_DEATH((void)fetchwell::headers(request), "HalberdAuthenticator not properly setup\\.");
}

TEST(ServiceRequestSigning, SignedHeadersCarryTimestampAndSHA1DigestThatVerifies) {
    // The half second shows that milliseconds survive: 1700000000.5 seconds must be sent as
    // 1700000000500.
    ScopedManualClock clock(1700000000.5);
    ScopedEnvironment environment(makeEnvironment("https://dms.test.example:8443/base"));
    SignedItems request;

    fetchwell::Headers headers = fetchwell::headers(request);
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) names.push_back(name);
    // Comparing a list of names pins the order too: the base headers come first and the two
    // signing headers follow them.
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Accept", "Host", "X-Quillon-HMAC-Sent",
                                               "X-Quillon-HMAC-Digest"}));
    EXPECT_EQ(headerValue(headers, "Host"), "dms.test.example");
    EXPECT_EQ(headerValue(headers, "X-Quillon-HMAC-Sent"), "1700000000500");

    // HMAC-SHA-1 (algorithm 0) over host and timestamp only.
    orbis::URL url = fetchwell::url(request);
    // The base URL's own path is kept and the request path is appended, so /base and /api/items
    // give /base/api/items.
    EXPECT_EQ(url.absoluteString(), "https://dms.test.example:8443/base/api/items?q=a%20b&page=2");
    auto expected =
        serverSigner().hmacHashFromHeaders({{"Host", "dms.test.example"}, {"X-Quillon-HMAC-Sent", "1700000000500"}},
                                           std::nullopt, "GET", std::nullopt, url, 0);
    EXPECT_EQ(headerValue(headers, "X-Quillon-HMAC-Digest"), expected);

    orbis::URLRequest built = fetchwell::urlRequest(request);
    orbis::Error error;
    EXPECT_TRUE(serverSigner().verifyAuthenticationWithRequest(received(built), &error))
        << error.localizedDescription();
    // The same message must fail under another key; otherwise a verifier that accepts everything
    // would pass this test.
    EXPECT_FALSE(serverSigner(testKeyText('b')).verifyAuthenticationWithRequest(received(built)));
}

TEST(ServiceRequestSigning, EachReadSignsAnewAtItsMillisecond) {
    ScopedManualClock clock(1700000000.0);
    ScopedEnvironment environment(makeEnvironment("https://dms.test.example"));
    SignedItems request;
    fetchwell::Headers first = fetchwell::headers(request);
    // With the clock standing still, a second read gives identical headers, so nothing random
    // enters the signature.
    EXPECT_EQ(fetchwell::headers(request), first);

    // One millisecond is the smallest step the timestamp can show, and it is enough to change the
    // digest.
    clock->advance(std::chrono::milliseconds(1));
    fetchwell::Headers later = fetchwell::headers(request);
    EXPECT_EQ(headerValue(later, "X-Quillon-HMAC-Sent"), "1700000000001");
    EXPECT_NE(headerValue(later, "X-Quillon-HMAC-Digest"), headerValue(first, "X-Quillon-HMAC-Digest"));
}

TEST(ServiceRequestSigning, URLWithoutHostSignsNoHost) {
    ScopedManualClock clock(1700000000.0);
    // A file URL has no host. The Host header is then present but empty, and the digest is made
    // over that empty value.
    ScopedEnvironment environment(makeEnvironment("file:///srv"));
    SignedItems request;
    fetchwell::Headers headers = fetchwell::headers(request);
    EXPECT_EQ(headerValue(headers, "Host"), "");
    // The expected parts are written out by hand: base path /srv plus the request path, and the
    // query in its percent-encoded form without the question mark.
    HMACURLParts parts{"/srv/api/items", "q=a%20b&page=2", std::nullopt};
    EXPECT_EQ(headerValue(headers, "X-Quillon-HMAC-Digest"),
              serverSigner().hmacHashFromHeaders({{"Host", ""}, {"X-Quillon-HMAC-Sent", "1700000000000"}}, std::nullopt,
                                                 "GET", std::nullopt, parts, 0));
}

TEST(ServiceRequestSigning, ReplacingTheEnvironmentChangesBaseURLAndKey) {
    // One request object is used under both environments, which shows that base URL and key are
    // looked up when the request is built and not stored in it.
    SignedItems request;
    // The lambda ends the first environment's scope before the second is installed. The built
    // request outlives it, since it already holds its finished headers.
    orbis::URLRequest first = [&] {
        ScopedEnvironment environment(makeEnvironment("https://one.test.example"));
        return fetchwell::urlRequest(request);
    }();
    ScopedEnvironment environment(makeEnvironment("https://two.test.example", testKeyText('c')));
    orbis::URLRequest second = fetchwell::urlRequest(request);

    EXPECT_EQ(first.url().host(), "one.test.example");
    EXPECT_EQ(second.url().host(), "two.test.example");
    EXPECT_TRUE(serverSigner().verifyAuthenticationWithRequest(received(first)));
    // Refusal under the old key and acceptance under the new one together show that the key
    // changed along with the host.
    EXPECT_FALSE(serverSigner().verifyAuthenticationWithRequest(received(second)));
    EXPECT_TRUE(serverSigner(testKeyText('c')).verifyAuthenticationWithRequest(received(second)));
}

TEST(ServiceRequestSigning, BodyIsSignedAndAnUnencodableBodySignsAsNone) {
    ScopedManualClock clock(1700000000.0);
    ScopedEnvironment environment(makeEnvironment("https://dms.test.example"));

    SignedUpload upload;
    upload.body = bedrock::Data{'{', '}'};
    orbis::URLRequest built = fetchwell::urlRequest(upload);
    EXPECT_EQ(built.httpMethod(), "POST");
    EXPECT_TRUE(serverSigner().verifyAuthenticationWithRequest(received(built)));
    // Headers stay as signed and the replacement body is also two bytes long, so the content alone
    // must give the change away.
    ReceivedHTTPRequest tampered = received(built);
    tampered.body = bedrock::Data{'[', ']'};
    EXPECT_FALSE(serverSigner().verifyAuthenticationWithRequest(tampered));

    BrokenUpload broken;
    // The exception from asData() does not escape; the body counts as absent. The digest below
    // therefore equals one computed for a POST without a body.
    EXPECT_EQ(bodyForHMAC(broken), std::nullopt);
    fetchwell::Headers headers = fetchwell::headers(broken);
    EXPECT_EQ(
        headerValue(headers, "X-Quillon-HMAC-Digest"),
        serverSigner().hmacHashFromHeaders({{"Host", "dms.test.example"}, {"X-Quillon-HMAC-Sent", "1700000000000"}},
                                           std::nullopt, "POST", std::nullopt, fetchwell::url(broken), 0));
}

TEST(ServiceRequestSigning, FailedSigningLogsTwiceAndRefusesToBuildTheRequest) {
    ScopedEnvironment environment(makeEnvironment("https://dms.test.example"));
    LogCapture log;
    SignedItems request;
    request.path = "/caf\u00e9";  // a path the signing text cannot hold

    try {
        (void)fetchwell::urlRequest(request);
        FAIL() << "an unsigned request was built";
    } catch (const orbis::Error& error) {
        // The caller gets the signer's own error, so a signing fault can be told from a network
        // one by its domain.
        EXPECT_EQ(error.domain(), HalberdAuthenticatorErrorDomain);
    }
    EXPECT_EQ(log.texts().size(), 2u);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The entries are in order of occurrence: first the HMAC failure for the request, then the
    // report that no digest could be calculated.
    EXPECT_EQ(entries[0].level, chronicle::LogLevel::error);
    EXPECT_EQ(entries[0].text.rfind("HMAC failed for request, this shouldn't happen", 0), 0u);
    EXPECT_EQ(entries[1].text.rfind("Failed to calculate HMAC Digest", 0), 0u);
    EXPECT_FALSE(entries[0].userInfo);
    EXPECT_FALSE(entries[0].category);
    // The key text must not leak into the log, even when signing fails.
    for (const auto& entry : entries) EXPECT_EQ(entry.text.find(testKeyText()), std::string::npos);
}
