// The four signed service requests against a loopback service that checks
// every signature, their answers, and their canned answers in mock mode.

#include <gtest/gtest.h>

#include "BedrockValue/JSONDecoder.hpp"
#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellAnswer.hpp"
#include "Kerrow/Environment.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ServiceRequests.hpp"
#include "SignatureCheckingServer.hpp"
#include "SubmissionTestSupport.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using vitrine::testing::answer;

// Builds a fixed 66-character key: an 'a' at each index divisible by 3, otherwise the hex digit
// for i % 16, so it begins a12a45a78aab. Nothing random goes in, because the server member and
// SetUp() call this separately and must end up with the same key.
std::string keyText() {
    std::string key;
    for (int i = 0; i < 66; ++i) key += (i % 3 == 0) ? 'a' : "0123456789abcdef"[i % 16];
    return key;
}

// Fixture that joins the two ends of a signed exchange. The server member is built with the key,
// then SetUp() starts it and makes an Environment with its base URL and the same key current. The
// tests give the requests neither an address nor a key.
class ServiceRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().start();
        kerrow::Environment::setCurrent(
            std::make_shared<const kerrow::Environment>("Test", *orbis::URL::parse(server.baseURL()), keyText()));
    }
    void TearDown() override {
        // Both settings are process-wide, so they are put back here for the next test. TearDown()
        // also runs after a failed ASSERT, which a reset at the end of a test body would not.
        kerrow::Environment::setCurrent(nullptr);
        fetchwell::Fetchwell::isMocked = false;
    }

    // The one request that arrived: its method, path and signature.
    void expectOneSigned(const std::string& method, const std::string& path) {
        // Needs exactly one request to have arrived since the fixture was built, so call it before
        // a test sends its second. A failed ASSERT leaves this helper, not the calling test, and
        // keeps arrived[0] from being read on an empty list.
        auto arrived = server.server().arrived();
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].method, method);
        EXPECT_EQ(arrived[0].path, path);
        EXPECT_EQ(arrived[0].header("Content-Type"), "application/json");
        EXPECT_EQ(arrived[0].header("Accept"), "application/json");
        EXPECT_EQ(arrived[0].header("Host"), "127.0.0.1");
        EXPECT_FALSE(arrived[0].header("X-Quillon-HMAC-Sent").empty());
        EXPECT_FALSE(arrived[0].header("X-Quillon-HMAC-Digest").empty());
        // One entry per request, so this checks both that the signature was accepted and that
        // nothing else was judged.
        EXPECT_EQ(server.verified(), std::vector<bool>{true});
    }

    // Gives the status only for an HTTPResponseError whose case is unacceptableStatus. Another
    // error type or case yields nullopt, which compares unequal to the status a test expects.
    static std::optional<fetchwell::HTTPStatus> unacceptableStatus(const bedrock::ErrorRef& error) {
        if (auto* http = error.as<fetchwell::HTTPResponseError>())
            if (http->errorCase() == fetchwell::HTTPResponseError::Case::unacceptableStatus) return http->status();
        return std::nullopt;
    }

    vitrine::testing::SignatureCheckingServer server{keyText()};
};

// The scripted answer has an unknown member and no token. The first must be ignored and the second
// must leave the optional token empty, neither being an error.
TEST_F(ServiceRequestTest, ShouldPerformIsASignedGetAndItsAnswersDecode) {
    server.server().script(200, R"({"runTest":false,"waitTime":3600,"other":1})");
    auto response = answer(ShouldPerformLinkprobeRequest("C02XL0GHJGH5", "R123"));
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->result.error()) << response->result.error()->what();
    ASSERT_TRUE(response->result.body());
    EXPECT_FALSE(response->result.body()->runTest);
    EXPECT_EQ(response->result.body()->waitTime, 3600);
    EXPECT_FALSE(response->result.body()->token);
    expectOneSigned("GET", "/views/vitrineservice/api/v1/linkprobe/endorsement/device/C02XL0GHJGH5/store/R123");
}

TEST_F(ServiceRequestTest, ShouldPerformAnswersByStatusAndBody) {
    struct Case {
        int status;
        const char* body;
        bool fails;
        bool hasBody;
    };
    // The rows separate no body from failure. A 204 drops even a decodable body, and an empty 200
    // is a success without one. A 404 fails although its JSON would decode. For a 200 with
    // content, runTest must be present and a real boolean: the text "true" is refused.
    for (const Case& c : std::vector<Case>{{200, R"({"runTest":true,"token":"t-1"})", false, true},
                                           {201, R"({"runTest":true})", false, true},
                                           {204, R"({"runTest":true})", false, false},
                                           {200, "", false, false},
                                           {404, R"({"runTest":true})", true, false},
                                           {200, "this is not json", true, false},
                                           {200, R"({"waitTime":5})", true, false},
                                           {200, R"({"runTest":"true"})", true, false}}) {
        server.server().script(c.status, c.body);
        auto response = answer(ShouldPerformLinkprobeRequest("SN", "S1"));
        ASSERT_TRUE(response);
        EXPECT_EQ(bool(response->result.error()), c.fails) << c.status << " " << c.body;
        EXPECT_EQ(response->result.body() != nullptr, c.hasBody) << c.status << " " << c.body;
        if (c.status == 404) {
            EXPECT_EQ(unacceptableStatus(response->result.error()), fetchwell::HTTPStatus(404));
        }
    }
    // The signature must hold whatever the answer was, so all the requests of the loop above are
    // checked together.
    for (bool verified : server.verified()) EXPECT_TRUE(verified);
}

// A slash, space or question mark inside a value must be percent-encoded, or it would split the
// path or start a query. "SN/../admin" therefore becomes the one segment SN%2F..%2Fadmin, and "S
// 1?x" becomes S%201%3Fx.
TEST_F(ServiceRequestTest, SerialNumbersAndStoresAreSingleSegmentsAndDotsAreRefused) {
    ShouldPerformLinkprobeRequest slashed("SN/../admin", "S 1?x");
    EXPECT_EQ(slashed.path(),
              "/views/vitrineservice/api/v1/linkprobe/endorsement/device/SN%2F..%2Fadmin/store/S%201%3Fx");
    server.server().script(200, R"({"runTest":true})");
    auto response = answer(slashed);
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->result.error());
    auto arrived = server.server().arrived();
    ASSERT_EQ(arrived.size(), 1u);
    // The target as the server received it shows that the escapes survive sending and are not
    // decoded or encoded a second time on the way.
    EXPECT_EQ(arrived[0].target,
              "/views/vitrineservice/api/v1/linkprobe/endorsement/device/SN%2F..%2Fadmin/store/S%201%3Fx");
    EXPECT_EQ(server.verified(), std::vector<bool>{true});

    // Percent-encoding cannot rescue these values: an empty one leaves no segment, and "." and
    // ".." have special meaning in a URL path. Each must come back as an error in the result.
    for (auto [serial, store] :
         std::vector<std::pair<const char*, const char*>>{{"", "S"}, {"SN", ""}, {".", "S"}, {"SN", ".."}}) {
        auto refused = answer(ShouldPerformLinkprobeRequest(serial, store));
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->result.error()) << serial << "/" << store;
    }
    // Still the one request from the escaped case, so the four refusals happened before anything
    // was sent.
    EXPECT_EQ(server.server().requestCount(), 1);
}

TEST_F(ServiceRequestTest, SubmitSendsTheSignedDocumentItBuilt) {
    linkprobekit::testing::HostSettings host;
    // Declared before the store, so the store is destroyed first and its database's directory
    // outlives it.
    vitrine::testing::TemporaryDirectory dir;
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto run = store.newSourceTestResult();
    linkprobekit::testing::fillFullRun(*run);

    SubmitResultsRequest request(*run, "run-token");
    // Taken before sending, so the comparison below is byte for byte with what arrived. Reordered
    // members or changed spacing would fail it even if the JSON meant the same.
    const bedrock::Data expected = request.body.asData();
    // Success rests on the status alone: an empty body and one that is not JSON are both accepted.
    // The same request object is sent three times, and each sending must carry a signature that
    // verifies.
    for (auto [status, body] : std::vector<std::pair<int, const char*>>{{201, ""}, {200, "not json"}, {204, ""}}) {
        server.server().script(status, body);
        auto response = answer(request);
        ASSERT_TRUE(response);
        EXPECT_FALSE(response->result.error()) << status;
    }
    auto arrived = server.server().arrived();
    ASSERT_EQ(arrived.size(), 3u);
    EXPECT_EQ(arrived[0].method, "POST");
    EXPECT_EQ(arrived[0].path, "/views/linkprobe/api/v1/message");
    EXPECT_EQ(arrived[0].header("Content-Type"), "application/json");
    EXPECT_EQ(arrived[0].body, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(*bedrock::JSONDecoder::parse(arrived[0].body).get("token")->asText(), "run-token");
    EXPECT_EQ(server.verified(), std::vector<bool>(3, true));

    server.server().script(500, "{}");
    // Built without a token this time. The last body to arrive must then lack the token member
    // altogether, rather than hold an empty or null one.
    auto failed = answer(SubmitResultsRequest(*run));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->result.error());
    EXPECT_EQ(unacceptableStatus(failed->result.error()), fetchwell::HTTPStatus(500));
    EXPECT_FALSE(bedrock::JSONDecoder::parse(server.server().arrived().back().body).get("token"));
}

// The token holds a quote and a backslash, so the body is right only if both are escaped: a"b\c
// has to arrive as a\"b\\c inside the JSON text.
TEST_F(ServiceRequestTest, CancelSendsTheTokenAsItsOnlyMember) {
    server.server().script(204);
    auto response = answer(CancelLinkprobeRequest("a\"b\\c"));
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->result.error());
    // Has to come before the second request below, as it insists on a single arrival.
    expectOneSigned("POST", "/views/vitrineservice/api/v1/linkprobe/endorsement/abort");
    EXPECT_EQ(server.server().arrived()[0].body, R"({"token":"a\"b\\c"})");

    server.server().script(404, R"({"token":"x"})");
    // An empty token is still sent, as an empty string, and is not refused locally the way an
    // empty serial number is.
    auto failed = answer(CancelLinkprobeRequest(""));
    ASSERT_TRUE(failed);
    ASSERT_TRUE(failed->result.error());
    EXPECT_EQ(unacceptableStatus(failed->result.error()), fetchwell::HTTPStatus(404));
    EXPECT_EQ(server.server().arrived()[1].body, R"({"token":""})");
}

TEST_F(ServiceRequestTest, VersionIsASignedGetWithTwoRequiredTexts) {
    server.server().script(200, R"({"version":"2.1","minOS":"11.3"})");
    auto response = answer(GetVersionRequest());
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->result.body());
    EXPECT_EQ(response->result.body()->version, "2.1");
    EXPECT_EQ(response->result.body()->minOS, "11.3");
    expectOneSigned("GET", "/views/linkprobe/api/v1/version");

    // Both texts are required: a missing minOS, a null and a number each turn a 200 into an error.
    for (const char* body :
         {R"({"version":"2.1"})", R"({"version":"2.1","minOS":null})", R"({"version":"2.1","minOS":11})"}) {
        server.server().script(200, body);
        auto refused = answer(GetVersionRequest());
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->result.error()) << body;
    }
    // Round trip: what asData() writes, fromData() must read back unchanged.
    GetVersionResponse written;
    written.version = "3";
    written.minOS = "12";
    GetVersionResponse again = GetVersionResponse::fromData(written.asData());
    EXPECT_EQ(again.version, "3");
    EXPECT_EQ(again.minOS, "12");
}

TEST_F(ServiceRequestTest, MockModeAnswersFromTheCannedValues) {
    // The server is still running and the environment still points at it, so the zero request
    // count at the end shows that mock mode answers without the network.
    fetchwell::Fetchwell::isMocked = true;
    auto should = answer(ShouldPerformLinkprobeRequest("SN", "S1"));
    ASSERT_TRUE(should);
    ASSERT_TRUE(should->result.body());
    EXPECT_TRUE(should->result.body()->runTest);
    EXPECT_EQ(should->result.body()->token, "mock-run-token");
    auto version = answer(GetVersionRequest());
    ASSERT_TRUE(version);
    ASSERT_TRUE(version->result.body());
    EXPECT_FALSE(version->result.body()->version.empty());
    auto cancel = answer(CancelLinkprobeRequest("t"));
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(cancel->result.error());
    // The canned cancel answer carries a status too: created, not the 204 scripted in the cancel
    // test.
    EXPECT_EQ(cancel->status, fetchwell::HTTPStatus::created);
    EXPECT_EQ(server.server().requestCount(), 0);
}

}  // namespace
