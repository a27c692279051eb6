/*
 * Exercises the paged device query from URL building to decoded answer, against a service on
 * loopback. The fixture makes an environment current whose base URL and key match that service, so
 * a signature made on the client side can be verified on arrival. Requests get there in two ways:
 * exchange() sends an already built URL request with a plain HTTP client and decodes the reply
 * itself, while answer() takes the unsent request object. The service keeps one script and a
 * growing record of arrivals, so counts within a test include its earlier requests.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellAnswer.hpp"
#include "Kerrow/Environment.hpp"
#include "Kerrow/HalberdAuthenticator.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "SignatureCheckingServer.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/RefreshDevicesRequest.hpp"

namespace {

using kerrow::ReceivedHTTPRequest;
using vitrine::testing::answer;
using vitrinecore::EnrolledDeviceInfo;
using vitrinecore::RefreshDevicesRequest;
using vitrinecore::RefreshDevicesResponse;

// A test key, nobody's real one.
const std::string kKey = "5e1f0c2d4b3a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f05a";

// The totals describe the whole listing, not this page: 101 elements at 50 a page make 3 pages,
// while content holds two records. The first record carries both "is_stuck": null and "isStuck":
// true to show which key is read. The second has only the two identifiers and the online flag.
const char* kPage = R"({
  "first": true, "last": false, "totalPages": 3, "totalElements": 101,
  "content": [
    {"serialNumber": "C02X1234", "udid": "0000-1111", "marketingName": "Demo Tablet", "partDescription": "DT 11",
     "productVersion": "17.2", "diskCapacity": 128000000000, "diskAvailable": 64000000000,
     "deviceIndicatorStatus": 2, "deviceStatus": 1, "online": true, "lastPing": "2019-10-02T16:05:09+02:00",
     "batteryCurrentCapacity": 87, "stage": 4, "progress": 100, "contentStatus": 1, "ipAddress": "10.0.0.21",
     "bundle": "Spring", "bundleStatus": true, "posId": "R001", "hqId": "HQ1", "hqIndicator": 0,
     "countryCode": "GB", "languageCode": "en", "categoryID": 7, "removable": false, "is_idle": true,
     "is_resetting": false, "is_stuck": null, "isStuck": true},
    {"serialNumber": "C02X5678", "udid": "0000-2222", "online": false}
  ]
})";

// A loopback device-management service: records what arrives, checks each
// signature with the environment's key and answers with a scripted status
// and body.
class DeviceService : public vitrine::testing::SignatureCheckingServer {
public:
    // The script is set before the server starts, so even the first request finds an answer. The
    // key must be the one the fixture gives the environment, or verified() would report false.
    DeviceService() : SignatureCheckingServer(kKey) {
        server().script(200, kPage);
        server().start();
    }

    // Call it before sending the request that should get this answer. Until then the page scripted
    // in the constructor is served.
    void answer(int status, std::string body) { server().script(status, std::move(body)); }
    // Returns the request targets with their percent escapes and query intact, in which an escaped
    // slash (%2F) still differs from a separator.
    std::vector<std::string> targets() const {
        std::vector<std::string> targets;
        for (const vitrine::testing::ArrivedRequest& request : server().arrived()) targets.push_back(request.target);
        return targets;
    }
};

// Sends a built URL request as it stands and turns the answer into the
// request's response type, as the HTTP core does with what it receives.
fetchwell::JSONResponse<RefreshDevicesResponse> exchange(const orbis::URLRequest& request, int port) {
    httplib::Client client("127.0.0.1", port);
    // The target is percent-encoded already and is compared character by character later, so the
    // client must not encode it itself.
    client.set_url_encode(false);
    httplib::Headers headers;
    // The signature travels in these headers, so leaving any out could make the service's check
    // fail.
    for (const auto& [name, value] : request.allHTTPHeaderFields()) headers.emplace(name, value);
    std::string target = request.url().percentEncodedPath();
    // The question mark is added only when there is a query, giving for example a path followed by
    // ?page=0&size=50.
    if (request.url().query()) target += "?" + *request.url().query();
    httplib::Result result = client.Get(target, headers);
    // Only a failed transport ends here. A 404 or another error status is still an answer and goes
    // on to be decoded.
    if (!result) throw std::runtime_error("no answer: " + httplib::to_string(result.error()));
    orbis::HTTPHeaderFields fields;
    for (const auto& [name, value] : result->headers) fields.add(name, value);
    auto urlResponse = orbis::HTTPURLResponse::make(request.url(), result->status, "HTTP/1.1", fields);
    return fetchwell::JSONResponse<RefreshDevicesResponse>(bedrock::Data(result->body.begin(), result->body.end()),
                                                           request.url(), urlResponse, {});
}

class RefreshDevicesRequestTest : public ::testing::Test {
protected:
    // The fixture's service is constructed before SetUp runs, so its port is already known when
    // the base URL is read.
    void SetUp() override {
        kerrow::Environment::setCurrent(
            std::make_shared<kerrow::Environment>("test", *orbis::URL::parse(service.baseURL()), kKey));
    }
    // The current environment is shared by the whole process. It is cleared before the fixture
    // destroys the service, so no later test finds an address nobody listens on.
    void TearDown() override { kerrow::Environment::setCurrent(nullptr); }

    // GoogleTest makes a new fixture object for each test, so each starts with no arrivals and
    // with kPage as the answer.
    DeviceService service;
};

TEST_F(RefreshDevicesRequestTest, BuildsThePathAndThePagingQuery) {
    RefreshDevicesRequest request("ABC123", "R001", 2, 50);
    EXPECT_EQ(request.path(), "/views/vitrineservice/api/v1/device/ABC123/store/R001");
    EXPECT_EQ(fetchwell::url(request).absoluteString(),
              service.baseURL() + "/views/vitrineservice/api/v1/device/ABC123/store/R001?page=2&size=50");

    // Page numbers start at zero, and zero is written out rather than dropped as a default.
    RefreshDevicesRequest first("ABC123", "R001", 0, 50);
    EXPECT_EQ(fetchwell::url(first).query(), "page=0&size=50");

    // The request object built earlier is used again on purpose: its base URL is looked up when
    // the URL is made, not when the request is constructed. Without a current environment the
    // default base URL takes over, with the same path and query.
    kerrow::Environment::setCurrent(nullptr);
    EXPECT_EQ(fetchwell::url(request).absoluteString(),
              kerrow::Environment::defaultBaseURL().absoluteString() +
                  "/views/vitrineservice/api/v1/device/ABC123/store/R001?page=2&size=50");
}

TEST_F(RefreshDevicesRequestTest, ASignedPageTravelsToTheServiceAndDecodes) {
    RefreshDevicesRequest request("C02X1234", "R001", 0, 50);
    orbis::URLRequest built = fetchwell::urlRequest(request);
    EXPECT_EQ(built.httpMethod(), "GET");
    EXPECT_EQ(built.timeoutInterval(), 60);
    EXPECT_EQ(built.value("Accept"), "application/json");
    EXPECT_EQ(built.value("Content-Type"), "application/json") << "although there is no body";
    // The header holds the address alone, without the port the service listens on.
    EXPECT_EQ(built.value("Host"), "127.0.0.1");
    EXPECT_TRUE(built.value("User-Agent"));
    EXPECT_TRUE(built.value("Accept-Language"));
    EXPECT_EQ(built.value("Accept-Encoding"), "gzip;q=1.0, compress;q=0.5");
    EXPECT_EQ(built.httpBody(), std::nullopt);

    auto response = exchange(built, service.port());

    // This has to be an ASSERT, as the next line indexes the first arrival.
    ASSERT_EQ(service.arrived().size(), 1u);
    const ReceivedHTTPRequest arrived = service.arrived()[0];
    EXPECT_EQ(arrived.path, "/views/vitrineservice/api/v1/device/C02X1234/store/R001");
    EXPECT_EQ(arrived.query, "page=0&size=50");
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Sent"));
    EXPECT_TRUE(arrived.headerValue("X-Quillon-HMAC-Digest"));
    EXPECT_EQ(service.verified(), std::vector<bool>{true}) << "signed with the environment's key";

    // An empty ErrorRef means success. The test stops here otherwise, since there would be no page
    // to inspect.
    ASSERT_EQ(response.result.error(), bedrock::ErrorRef());
    const RefreshDevicesResponse* page = response.result.body();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->first());
    EXPECT_FALSE(page->last());
    // These two give the same flags as first() and last(), but as optionals.
    EXPECT_EQ(page->isFirstPage(), true);
    EXPECT_EQ(page->isLastPage(), false);
    EXPECT_EQ(page->totalPages(), 3);
    EXPECT_EQ(page->totalElements(), 101);
    EXPECT_EQ(page->errorMessage(), std::nullopt);
    ASSERT_TRUE(page->content());
    ASSERT_EQ(page->content()->size(), 2u);

    const EnrolledDeviceInfo& full = page->content()->at(0);
    // Designated initializers must follow the declaration order of the struct, so a new field
    // belongs at its matching place here. The null is_stuck becomes an empty optional, and the
    // true under "isStuck" has no effect.
    const EnrolledDeviceInfo expected{.serialNumber = "C02X1234",
                                      .udid = "0000-1111",
                                      .marketingName = "Demo Tablet",
                                      .partDescription = "DT 11",
                                      .productVersion = "17.2",
                                      .diskCapacity = 128000000000,
                                      .diskAvailable = 64000000000,
                                      .deviceIndicatorStatus = 2,
                                      .deviceStatus = 1,
                                      .online = true,
                                      .lastPing = "2019-10-02T16:05:09+02:00",
                                      .batteryCurrentCapacity = 87,
                                      .stage = 4,
                                      .progress = 100,
                                      .contentStatus = 1,
                                      .ipAddress = "10.0.0.21",
                                      .bundle = "Spring",
                                      .bundleStatus = true,
                                      .posId = "R001",
                                      .hqId = "HQ1",
                                      .hqIndicator = 0,
                                      .countryCode = "GB",
                                      .languageCode = "en",
                                      .categoryID = 7,
                                      .removable = false,
                                      .is_idle = true,
                                      .is_resetting = false,
                                      .is_stuck = std::nullopt};
    EXPECT_EQ(full, expected);
    // The text of lastPing stays as received, while the date takes the offset into account:
    // 16:05:09 at +02:00 is 14:05:09 UTC.
    EXPECT_EQ(full.lastPingDate(), bedrock::ISO8601DateFormatter().date("2019-10-02T14:05:09Z"));
    // Fields missing from the JSON equal the struct's defaults, and so does the record's explicit
    // false for online.
    EXPECT_EQ(page->content()->at(1), (EnrolledDeviceInfo{.serialNumber = "C02X5678", .udid = "0000-2222"}));
}

TEST_F(RefreshDevicesRequestTest, StatusesAndPagesTheServiceMaySend) {
    // success and hasPage are separate because a 204 succeeds without delivering a page.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool success;
        bool hasPage;
    };
    // A page needs both first and last, while content may be missing or null. One bad record
    // rejects the whole page: a missing udid fails it, and a stage of 1.5 is refused rather than
    // rounded.
    const Case cases[] = {
        {"no content", 204, "", true, false},
        {"not found", 404, R"({"errorMessage":"unknown store"})", false, false},
        {"first and last only", 200, R"({"first":true,"last":true})", true, true},
        {"null content", 200, R"({"first":false,"last":true,"content":null,"errorMessage":"none"})", true, true},
        {"no last", 200, R"({"first":true,"content":[]})", false, false},
        {"a record without udid", 200, R"({"first":true,"last":true,"content":[{"serialNumber":"A","online":true}]})",
         false, false},
        {"a fraction where an integer belongs", 200,
         R"({"first":true,"last":true,"content":[{"serialNumber":"A","udid":"U","online":true,"stage":1.5}]})", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.answer(c.status, c.body);
        auto response = exchange(fetchwell::urlRequest(RefreshDevicesRequest("A", "R001", 1, 50)), service.port());
        EXPECT_EQ(!response.result.error(), c.success);
        EXPECT_EQ(response.result.body() != nullptr, c.hasPage);
        // These checks hold for both rows that yield a page: last is true, and neither has content
        // or a page total. A new successful row must fit that or bring its own expectations.
        if (const RefreshDevicesResponse* page = response.result.body()) {
            EXPECT_TRUE(page->last());
            EXPECT_EQ(page->content(), std::nullopt);
            EXPECT_EQ(page->totalPages(), std::nullopt);
        }
    }
}

TEST_F(RefreshDevicesRequestTest, IdentifiersStayOneSegmentEach) {
    struct Case {
        const char* serialNumber;
        const char* storeID;
        const char* encodedPath;
    };
    // Each identifier is escaped as one segment, whatever it contains. A literal percent sign
    // becomes %25, and the ü of Zürich becomes its two UTF-8 bytes, %C3%BC. "../../admin" is
    // acceptable because its escaped slashes no longer separate anything, and "..." is an ordinary
    // name, unlike "." and "..".
    const Case cases[] = {
        {"AB/C", "R001", "/views/vitrineservice/api/v1/device/AB%2FC/store/R001"},
        {"ABC", "R001?page=9", "/views/vitrineservice/api/v1/device/ABC/store/R001%3Fpage%3D9"},
        {"A#B", "50%", "/views/vitrineservice/api/v1/device/A%23B/store/50%25"},
        {"../../admin", "R001", "/views/vitrineservice/api/v1/device/..%2F..%2Fadmin/store/R001"},
        {"a b", "Zürich", "/views/vitrineservice/api/v1/device/a%20b/store/Z%C3%BCrich"},
        {"...", "R-1_2.3~", "/views/vitrineservice/api/v1/device/.../store/R-1_2.3~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serialNumber);
        RefreshDevicesRequest request(c.serialNumber, c.storeID, 0, 50);
        orbis::URL url = fetchwell::createURL(request);
        EXPECT_EQ(url.percentEncodedPath(), c.encodedPath);
        EXPECT_EQ(url.query(), "page=0&size=50");
        // The leading slash counts as component 0, followed by views, vitrineservice, api, v1 and
        // device, so the serial number is number 6, "store" number 7 and the store ID number 8.
        // Components come back unescaped and therefore equal the raw input.
        EXPECT_EQ(url.pathComponents().size(), 9u);
        EXPECT_EQ(url.pathComponents()[6], c.serialNumber);
        EXPECT_EQ(url.pathComponents()[8], c.storeID);
    }

    // The reply is ignored; this checks that the escapes survive the trip. In the target only the
    // second question mark, the unescaped one, starts the query.
    exchange(fetchwell::urlRequest(RefreshDevicesRequest("AB/C", "R001?x", 0, 50)), service.port());
    ASSERT_EQ(service.targets().size(), 1u);
    EXPECT_EQ(service.targets()[0], "/views/vitrineservice/api/v1/device/AB%2FC/store/R001%3Fx?page=0&size=50");
    EXPECT_EQ(service.verified(), std::vector<bool>{true});

    // Escaping cannot help here: dots are unreserved characters, so a segment of "." or ".." keeps
    // its special meaning in a path, and an empty identifier leaves no segment at all.
    for (auto [serialNumber, storeID] : {std::pair{"..", "R001"}, std::pair{".", "R001"}, std::pair{"", "R001"},
                                         std::pair{"ABC", ".."}, std::pair{"ABC", ""}}) {
        // Constructing the request with such an identifier does not throw; the refusal comes when
        // the URL request is built.
        RefreshDevicesRequest request(serialNumber, storeID, 0, 50);
        EXPECT_THROW(fetchwell::urlRequest(request), fetchwell::HTTPRequestError)
            << '"' << serialNumber << "\" \"" << storeID << '"';
    }
}

TEST_F(RefreshDevicesRequestTest, SendDeliversTheSignedPageOnTheMainQueue) {
    auto response = answer(RefreshDevicesRequest("C02X1234", "R/001", 1, 50));
    ASSERT_TRUE(response);
    ASSERT_EQ(service.targets().size(), 1u);
    EXPECT_EQ(service.targets()[0], "/views/vitrineservice/api/v1/device/C02X1234/store/R%2F001?page=1&size=50");
    EXPECT_EQ(service.verified(), std::vector<bool>{true});
    EXPECT_EQ(response->status, fetchwell::HTTPStatus::success);
    ASSERT_NE(response->result.body(), nullptr);
    EXPECT_EQ(response->result.body()->content()->size(), 2u);

    // Replaces the page for the next request. The 404 has an empty body, and the response must
    // still carry an error.
    service.answer(404, "");
    auto notFound = answer(RefreshDevicesRequest("C02X1234", "R001", 1, 50));
    ASSERT_TRUE(notFound);
    EXPECT_TRUE(notFound->result.error());

    // Sent this way, the same refusal does not reach the caller as an exception but as the
    // response's error. The service's count stays at two, the 200 and the 404 from before.
    auto refused = answer(RefreshDevicesRequest("..", "R001", 0, 50));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->result.error().as<fetchwell::HTTPRequestError>());
    EXPECT_EQ(service.targets().size(), 2u) << "an identifier naming no resource never goes out";
}

TEST_F(RefreshDevicesRequestTest, WhileMockedTheCannedPageAnswersWithoutTheNetwork) {
    // The flag is process-wide. It is set back before the first ASSERT, because a failing ASSERT
    // leaves the test at once and would keep later tests mocked.
    fetchwell::Fetchwell::isMocked = true;
    auto response = answer(RefreshDevicesRequest("MOCK00000001", "R001", 0, 50));
    fetchwell::Fetchwell::isMocked = false;
    ASSERT_TRUE(response);

    // The service is running and could have answered, so an empty record shows that the page came
    // from elsewhere.
    EXPECT_TRUE(service.arrived().empty());
    EXPECT_EQ(response->status, fetchwell::HTTPStatus::success);
    ASSERT_NE(response->result.body(), nullptr);
    const RefreshDevicesResponse& page = *response->result.body();
    EXPECT_TRUE(page.first());
    EXPECT_TRUE(page.last());
    ASSERT_TRUE(page.content());
    EXPECT_EQ(page.content()->size(), 3u);
    EXPECT_EQ(page.content()->front().serialNumber, "MOCK00000001");
}

// Decodes the canned bytes directly, without sending, so a broken canned page shows up apart from
// any fault in the mocked path.
TEST_F(RefreshDevicesRequestTest, TheCannedAnswerIsTheBundledPage) {
    RefreshDevicesRequest request("MOCK00000001", "R001", 0, 50);
    std::optional<bedrock::Data> canned = request.testResponseData();
    ASSERT_TRUE(canned);
    auto page = RefreshDevicesResponse::fromData(*canned);
    // A missing flag counts as a failure here, not as unknown.
    EXPECT_TRUE(page.isFirstPage().value_or(false));
    EXPECT_TRUE(page.isLastPage().value_or(false));
    ASSERT_TRUE(page.content());
    EXPECT_EQ(page.content()->size(), 3u);
    EXPECT_EQ(page.totalElements(), 3);
    // A device may lack a last ping, but one that is present must parse as a date.
    for (const auto& device : *page.content()) EXPECT_TRUE(device.lastPingDate() || !device.lastPing);
}

}  // namespace
