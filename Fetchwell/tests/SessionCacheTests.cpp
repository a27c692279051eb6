/*
 * Checks how the shared HTTP service keeps its sessions and which server certificates it accepts.
 * Requests that differ in identifier or connectivity flag are used as keys to look up sessions,
 * which are compared by identity and counted. The trust test instead fetches from two TLS servers
 * before and after adding their certificates. The service is one object for the whole process, so
 * the cache tests empty it first to make their counts exact.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellAnswer.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "TestCertificates.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
using vitrine::testing::SelfSignedCertificate;
using vitrine::testing::StandardLoopbackServer;

namespace {

// The cache tests never send this request, so its url matters only in the trust test, which sets
// its own.
struct KeyedRequest : DataGetRequestable {
    std::string url = "http://127.0.0.1:1/";
    std::optional<std::string> sessionConfigurationIdentifier;
    bool shouldWaitForConnectivity = false;
    static Headers sharedHeaders() { return {}; }
};

TEST(SessionCacheTest, OneSessionPerIdentifierAndConnectivityFlag) {
    HTTPService& service = HTTPService::shared();
    service.invalidateAndCancel();
    auto plain = service.urlSession(KeyedRequest{});
    EXPECT_EQ(service.urlSession(KeyedRequest{}), plain);
    // An empty identifier is not the same as none: it gets a session of its own.
    auto empty = service.urlSession(KeyedRequest{.sessionConfigurationIdentifier = ""});
    auto named = service.urlSession(KeyedRequest{.sessionConfigurationIdentifier = "a"});
    auto waiting =
        service.urlSession(KeyedRequest{.sessionConfigurationIdentifier = "a", .shouldWaitForConnectivity = true});
    EXPECT_NE(empty, plain);
    EXPECT_NE(named, empty);
    EXPECT_NE(waiting, named);
    EXPECT_EQ(named->sessionDescription(), "a");
    EXPECT_TRUE(waiting->configuration().waitsForConnectivity);
    // The four keys are none, empty, "a", and "a" with waiting. The repeated plain lookup added
    // nothing.
    EXPECT_EQ(service.cachedSessionCount(), 4u);

    service.handleMemoryWarning();
    EXPECT_EQ(service.cachedSessionCount(), 0u);
    EXPECT_NE(service.urlSession(KeyedRequest{}), plain);
    service.invalidateAndCancel();
}

TEST(SessionCacheTest, OnlyAnInvalidationWithAnErrorForgetsThatVerySession) {
    HTTPService& service = HTTPService::shared();
    service.invalidateAndCancel();
    auto session = service.urlSession(KeyedRequest{.sessionConfigurationIdentifier = "x"});
    // Made outside the cache but given the same description, so a match by name alone would
    // wrongly remove the cached session.
    auto stranger = orbis::URLSession::make({}, nullptr, service.isolationQueue());
    stranger->setSessionDescription("x");
    // The callbacks are called on the service's isolation queue, and sync returns once both have
    // run, so the count below sees their effect.
    service.isolationQueue().sync([&] {
        service.didBecomeInvalid(*session, std::nullopt);
        service.didBecomeInvalid(*stranger, orbis::URLError(orbis::URLError::unknown));
    });
    EXPECT_EQ(service.cachedSessionCount(), 1u);
    // The same session as before, now with an error: this is the combination that removes it.
    service.isolationQueue().sync(
        [&] { service.didBecomeInvalid(*session, orbis::URLError(orbis::URLError::unknown)); });
    EXPECT_EQ(service.cachedSessionCount(), 0u);
}

TEST(ServerTrustTest, TrustedCertificatesAreAddedBesideTheSystemAnchors) {
    SelfSignedCertificate first("first"), second("second");
    StandardLoopbackServer firstServer(first.identity());
    StandardLoopbackServer secondServer(second.identity());

    auto fetch = [](const std::string& url) {
        // Carries no identifier, so the fetches before and after the certificates are added use
        // the same session key.
        auto response = vitrine::testing::answer(KeyedRequest{.url = url});
        return response ? response->result.error() : bedrock::ErrorRef();  // none: answer() failed the test
    };

    // Shows that the certificate is refused at first, so the later success must come from adding
    // it.
    bedrock::ErrorRef untrusted = fetch(firstServer.url("/item"));
    ASSERT_TRUE(untrusted.is<orbis::URLError>()) << untrusted.message();
    EXPECT_EQ(untrusted.as<orbis::URLError>()->code(), orbis::URLError::serverCertificateUntrusted);

    // Every readable anchor counts, not only the last; an unreadable one is skipped.
    Fetchwell::addTrustedCertificates({orbis::URL::fileURL(first.der),
                                       orbis::URL::fileURL(vitrine::testing::dataRoot() / "missing.der"),
                                       orbis::URL::fileURL(second.der)});
    EXPECT_FALSE(fetch(firstServer.url("/item"))) << "first anchor";
    EXPECT_FALSE(fetch(secondServer.url("/item"))) << "second anchor";
    // Drops the sessions and their connections before the two servers are destroyed at the end of
    // the test.
    HTTPService::shared().invalidateAndCancel();
}

}  // namespace
