/*
 * Sends signed requests over a loopback HTTP connection to a server that checks their signatures.
 * A test starts the server with a key, points the environment at its address and sends a request,
 * then looks at both ends: the decoded answer or error on one side, the arrived requests and
 * verdicts on the other. In the failure tests an empty list of arrivals proves that signing
 * stopped the send before the network.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "CryptoFault.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellAnswer.hpp"
#include "Kerrow/GetStoresRequest.hpp"
#include "KerrowTestSupport.hpp"
#include "SignatureCheckingServer.hpp"

using namespace kerrow;
using vitrine::testing::answer;

namespace {

// A loopback directory service that checks every request's signature with
// the environment's key, as the real service does.
class DirectoryServer : public vitrine::testing::SignatureCheckingServer {
public:
    // The handler is registered before the server starts, so no request can arrive without one.
    // The pattern ".*" takes every GET path. The handler captures this, so the object must stay
    // alive while the server runs.
    explicit DirectoryServer(const std::string& key) : SignatureCheckingServer(key) {
        server().get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // A bad signature ends in a 401 without a body, which the client reports as an
            // unacceptable status.
            if (!verifies(request)) {
                response.status = 401;
                return;
            }
            // The store has a latitude but no longitude and must still decode, so one coordinate
            // may come without the other.
            response.set_content(R"({"content":[{"keldaId":1,"storeName":"Kiosk","latitude":51.5}]})",
                                 "application/json");
        });
        server().start();
    }
};

// A signed request whose path the signing text cannot hold.
struct UnsignableRequest : fetchwell::DataGetRequestable, DemoRequestable<UnsignableRequest>, HalberdAuthenticatable {
    static constexpr const char* path = "/caf\u00e9";
};

// The same, answering from canned values while Fetchwell::isMocked is on.
struct UnsignableMockRequest : fetchwell::DataGetRequestable,
                               DemoRequestable<UnsignableMockRequest>,
                               HalberdAuthenticatable,
                               fetchwell::HTTPMockable {
    static constexpr const char* path = "/caf\u00e9";
};

}  // namespace

TEST(SignedRequestLoopback, TheServerVerifiesTheDigestWithTheEnvironmentsKey) {
    // The server comes first because the environment needs its base URL. Both sides use the same
    // default test key here.
    DirectoryServer server(kerrow::testing::testKeyText());
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));

    GetStoresRequest request("en_gb", {.size = 3,
                                       .latitude = 51.5,
                                       .longitude = -0.12,
                                       .mileRange = 31.0,
                                       .text = "high street",
                                       .countryCode = "GB"});
    auto response = answer(request);
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->result.error()) << response->result.error()->what();
    const GetStoresResponse* stores = response->result.body();
    ASSERT_TRUE(stores);
    ASSERT_EQ(stores->content.size(), 1u);
    EXPECT_EQ(stores->content[0].storeName, "Kiosk");

    ASSERT_EQ(server.arrived().size(), 1u);
    // Copied out so that the checks below work on a fixed message and not on the server's own
    // list.
    const ReceivedHTTPRequest arrived = server.arrived()[0];
    EXPECT_EQ(arrived.path, "/views/linkprobe/api/store/channel/v1");
    EXPECT_EQ(arrived.headerValue("Content-Type"), "application/json");
    EXPECT_EQ(arrived.headerValue("Accept"), "application/json");
    // Host arrives without a port. It has to be the same text that was signed, or the server's
    // check would fail.
    EXPECT_EQ(arrived.headerValue("Host"), "127.0.0.1");
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Sent"));
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Digest"));
    // Exactly one verdict, and a good one: the request was sent once and not repeated.
    EXPECT_EQ(server.verified(), std::vector<bool>{true});
}

TEST(SignedRequestLoopback, AnotherKeyIsRefused) {
    // The server holds a different key from the environment, so the request is well formed and
    // signed, yet does not verify.
    DirectoryServer server(kerrow::testing::testKeyText('f'));
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));
    auto response = answer(GetStoresRequest("en_gb"));
    ASSERT_TRUE(response);
    auto* error = response->result.error().as<fetchwell::HTTPResponseError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), fetchwell::HTTPResponseError::Case::unacceptableStatus);
    // The recorded verdict shows that the request did reach the server, unlike the signing
    // failures below, which leave no arrival at all.
    EXPECT_EQ(server.verified(), std::vector<bool>{false});
}

TEST(SignedRequestLoopback, ASigningFailureFailsTheSendBeforeAnythingGoesOut) {
    DirectoryServer server(kerrow::testing::testKeyText());
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));
    kerrow::testing::LogCapture log;

    // The failure comes back through the result like any other error; answer() still delivers a
    // response.
    auto response = answer(UnsignableRequest{});
    ASSERT_TRUE(response);
    auto* error = response->result.error().as<orbis::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HalberdAuthenticatorErrorDomain);
    EXPECT_TRUE(server.arrived().empty());
    auto texts = log.texts();
    // Two entries for one send: the headers were signed once, with the failure logged at two
    // levels.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("HMAC failed for request, this shouldn't happen", 0), 0u);
    EXPECT_EQ(texts[1].rfind("Failed to calculate HMAC Digest", 0), 0u);
}

// A refused HMAC is a failure of the send, never an empty digest sent.
TEST(SignedRequestLoopback, AnHMACThatLibcryptoRefusesFailsTheSendBeforeAnythingGoesOut) {
    DirectoryServer server(kerrow::testing::testKeyText());
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));
    // Installed after the server and environment are set up, so the refusal meets the request's
    // own signing and not the preparation.
    vitrine::testing::CryptoFault fault(vitrine::testing::refuseHMAC);

    auto response = answer(GetStoresRequest("en_gb"));
    ASSERT_TRUE(response);
    auto* error = response->result.error().as<orbis::Error>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), HalberdAuthenticatorErrorDomain);
    // The text is built from the outside in: the signer's message, the operation that failed, then
    // the reason given by the injected fault.
    EXPECT_EQ(error->localizedDescription(), "Cannot compute HMAC: HMAC-SHA1 failed: HMAC refused.");
    EXPECT_TRUE(server.arrived().empty());
}

TEST(SignedRequestLoopback, NothingThrowsForARequestThatCannotBeSigned) {
    DirectoryServer server(kerrow::testing::testKeyText());
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment(server.baseURL()));
    kerrow::testing::LogCapture log;

    std::string command;
    EXPECT_NO_THROW(command = fetchwell::curlCommand(UnsignableRequest{}));
    // The command is still produced, with method and base URL in place, although the signing
    // headers could not be made.
    EXPECT_EQ(command.rfind("curl -X GET '" + server.baseURL(), 0), 0u) << command;

    // This flag is shared by the whole process. It is reset straight after the answer, before an
    // ASSERT can leave the test early and keep later requests mocked.
    fetchwell::Fetchwell::isMocked = true;
    auto response = answer(UnsignableMockRequest{});
    fetchwell::Fetchwell::isMocked = false;
    ASSERT_TRUE(response);
    auto* error = response->result.error().as<orbis::Error>();
    ASSERT_TRUE(error) << "a canned answer needs the headers too";
    EXPECT_EQ(error->domain(), HalberdAuthenticatorErrorDomain);
    EXPECT_TRUE(server.arrived().empty());
}
