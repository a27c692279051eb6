/*
 * Covers canned answers and the form of send() that returns a future. With Fetchwell::isMocked
 * set, a request is answered from its own mock or test members and no server is contacted; with it
 * cleared, the same request goes to a loopback server. Answers are delivered while the main run
 * loop spins, so the tests spin it until a callback has run or a future has settled. The switch is
 * global, and the fixture sets it before a test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "FetchwellAnswer.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"
#include "RunLoopSpin.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
using vitrine::testing::answer;
using vitrine::testing::StandardLoopbackServer;

namespace {

struct MockItemRequest : JSONGetRequestable<Item>, HTTPMockable {
    std::string url = "https://service.example/item";
    bool shouldSend = true;
    double mockResponseTime = 0;
    // The mock members are instance fields here, so one table row can change a single value and
    // keep the rest.
    HTTPStatus mockStatus = HTTPStatus::success;
    bedrock::ErrorRef mockError;
    std::optional<bedrock::Data> mockResponseData = bytes(R"({"name":"canned","count":7})");
    static Headers sharedHeaders() { return {}; }
    Headers headers() const { return {{"X-Count", 3}}; }
    void validate() const { throw std::runtime_error("never called on the canned path"); }
};

// The two statuses differ so that an answer shows which set of values produced it: 202 for the
// mock values, 201 for the test values.
struct TestItemRequest : DataGetRequestable, HTTPTestMockable {
    std::string url;
    static constexpr HTTPStatus mockStatus = HTTPStatus::accepted;
    static constexpr HTTPStatus testStatus = HTTPStatus::created;
    static std::optional<orbis::URL> mockURL() { return std::nullopt; }
    static Headers sharedHeaders() { return {}; }
};

class MockingTest : public ::testing::Test {
protected:
    void SetUp() override { Fetchwell::isMocked = true; }
    // Runs after a failed test too, so the tests outside this fixture that need the real road do
    // not inherit the switch.
    void TearDown() override { Fetchwell::isMocked = false; }
};

TEST_F(MockingTest, DefaultsGiveTheRequestsURLAndHeadersWithStatus200) {
    // An answer arrives although shouldSend is false and validate() throws, so the canned path
    // consults neither.
    auto response = answer(MockItemRequest{.shouldSend = false});
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->result.error()) << response->result.error().message();
    EXPECT_EQ(*response->result.body(), (Item{.name = "canned", .count = 7}));
    EXPECT_EQ(response->status, HTTPStatus::success);
    EXPECT_EQ(response->url->absoluteString(), "https://service.example/item");
    EXPECT_EQ(response->headers->value("X-Count"), "3");
    EXPECT_EQ(response->urlResponse->asHTTP()->httpVersion(), "1.1");
}

// The four values that describe a reply without entering the canned one:
// absent by default, the test values follow the mock ones, and the canned
// platform response carries none of them.
TEST_F(MockingTest, DescriptiveValuesDefaultToNoneAndTestValuesFollowMockValues) {
    // Sets length and MIME type only as mock values and the file name only as a test value. That
    // shows the direction of the fallback: test values take over mock ones, but a test value does
    // not flow back.
    struct Described : TestItemRequest {
        static std::optional<std::int64_t> mockExpectedContentLength() { return 42; }
        static std::optional<std::string> mockMimeType() { return "text/plain"; }
        static std::optional<std::string> testSuggestedFilename() { return "answer.txt"; }
    };
    TestItemRequest plain{.url = "https://service.example/item"};
    EXPECT_EQ(mockExpectedContentLength(plain), std::nullopt);
    EXPECT_EQ(mockSuggestedFilename(plain), std::nullopt);
    EXPECT_EQ(mockMimeType(plain), std::nullopt);
    EXPECT_EQ(mockTextEncodingName(plain), std::nullopt);
    EXPECT_EQ(testTextEncodingName(plain), std::nullopt);

    // The URL is assigned afterwards because it belongs to the base struct, and a designated
    // initializer can name only direct members.
    Described described;
    described.url = "https://service.example/item";
    EXPECT_EQ(testExpectedContentLength(described), 42);
    EXPECT_EQ(testMimeType(described), "text/plain");
    EXPECT_EQ(mockSuggestedFilename(described), std::nullopt);
    EXPECT_EQ(testSuggestedFilename(described), "answer.txt");

    auto response = answer(described);
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->result.error()) << response->result.error().message();
    // Compared with the declared values rather than with none, because the platform response may
    // report values of its own.
    EXPECT_NE(response->suggestedFilename, std::optional<std::string>("answer.txt"));
    EXPECT_NE(response->expectedContentLength, std::optional<std::int64_t>(42));
    EXPECT_NE(response->mimeType, std::optional<std::string>("text/plain"));
}

TEST_F(MockingTest, CannedFailuresCarryNoPlatformResponse) {
    struct Case {
        MockItemRequest request;
        std::function<bool(const bedrock::ErrorRef&)> expected;
        const char* what;
    };
    // Three different reasons to fail: a status the request does not accept, an error supplied by
    // the request, and a URL that is refused before any answer is made up.
    const Case cases[] = {
        {MockItemRequest{.mockStatus = HTTPStatus::notFound},
         [](const bedrock::ErrorRef& e) {
             auto* error = e.as<HTTPResponseError>();
             return error && error->status() == HTTPStatus::notFound;
         },
         "unacceptable status"},
        {MockItemRequest{.mockError = std::runtime_error("canned")},
         [](const bedrock::ErrorRef& e) { return e.message() == "canned"; }, "mock error"},
        {MockItemRequest{.url = "/"}, [](const bedrock::ErrorRef& e) { return e.is<HTTPRequestError>(); },
         "malformed URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto response = answer(c.request);
        ASSERT_TRUE(response);
        EXPECT_TRUE(c.expected(response->result.error())) << response->result.error().message();
        EXPECT_EQ(response->urlResponse, nullptr);
    }
}

TEST_F(MockingTest, AnswersArriveInDeadlineOrder) {
    std::vector<int> order;
    // The slower request is sent first, so order of sending and order of deadlines differ: 0.3 s
    // and 0.05 s must arrive as 50, then 300.
    send(MockItemRequest{.mockResponseTime = 0.3}, [&](JSONResponse<Item>) { order.push_back(300); });
    send(MockItemRequest{.mockResponseTime = 0.05}, [&](JSONResponse<Item>) { order.push_back(50); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{50, 300}));
}

TEST_F(MockingTest, TestValuesDefaultToMockValuesAndTheSwitchPicksTheRoad) {
    StandardLoopbackServer server;
    TestItemRequest request{.url = server.url("/item")};
    // Through the ordinary send road with the switch on, the test values are used, hence 201.
    auto tested = answer(request);
    ASSERT_TRUE(tested);
    EXPECT_EQ(tested->status, HTTPStatus::created);

    std::optional<DataResponse> direct;
    // Calling mock() directly uses the mock values instead, hence 202. The result is stored by a
    // callback on the main queue, so the loop must spin before it is read.
    mock(request, orbis::DispatchQueue::main(), [&](DataResponse response) { direct = std::move(response); });
    ASSERT_TRUE(spinUntil([&] { return direct.has_value(); }));
    EXPECT_EQ(direct->status, HTTPStatus::accepted);
    EXPECT_NE(mockURLResponse(request)->url(), testURLResponse(request)->url());
    // The URL points at a running server, so a count of zero proves that neither answer came over
    // the network.
    EXPECT_EQ(server.requestCount(), 0);

    // Same request, switch cleared: now the server answers with 200 and counts one arrival.
    Fetchwell::isMocked = false;
    auto sent = answer(request);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, HTTPStatus::success);
    EXPECT_EQ(server.requestCount(), 1);
    HTTPService::shared().invalidateAndCancel();
}

TEST_F(MockingTest, FutureSendSettlesOnceFromTheResponse) {
    struct Case {
        MockItemRequest request;
        bool fulfilled;
        std::function<bool(const bedrock::ErrorRef&)> expected;
        const char* what;
    };
    // Makes a predicate for one error case. The case is captured by value, because the predicate
    // is stored in the table and used after this call has returned.
    auto responseError = [](HTTPResponseErrorCase which) {
        return [which](const bedrock::ErrorRef& e) {
            auto* error = e.as<HTTPResponseError>();
            return error && error->errorCase() == which;
        };
    };
    // The first row leaves its predicate empty; it is never called, since a fulfilled row is
    // checked by its body instead.
    const Case cases[] = {
        {MockItemRequest{}, true, {}, "body"},
        {MockItemRequest{.mockStatus = HTTPStatus::notFound}, false,
         responseError(HTTPResponseErrorCase::unacceptableStatus), "error"},
        {MockItemRequest{.mockResponseData = std::nullopt}, false, responseError(HTTPResponseErrorCase::noContent),
         "no content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto future = send(c.request);
        int settled = 0;
        future.onComplete([&](const auto&) { ++settled; });
        ASSERT_TRUE(spinUntil([&] { return settled > 0; }));
        // Keeps the loop running after the first settlement, so that a second one would have time
        // to raise the count above 1.
        spinFor(0.05);
        EXPECT_EQ(settled, 1);
        auto result = *future.result();
        if (c.fulfilled) {
            ASSERT_NE(result.body(), nullptr);
            EXPECT_EQ(result.body()->body, (Item{.name = "canned", .count = 7}));
            // Compares addresses, not contents: json() must refer to the stored body and not to a
            // copy.
            EXPECT_EQ(&result.body()->json(), &result.body()->body);
            EXPECT_EQ(result.body()->url->absoluteString(), c.request.url);
            // A canned success does carry a platform response, unlike the canned failures checked
            // earlier.
            EXPECT_NE(result.body()->urlResponse, nullptr);
        } else {
            EXPECT_TRUE(c.expected(result.error())) << result.error().message();
        }
    }
}

// The body's named accessors exist only where the body type suits them.
template <class T>
concept HasJSON = requires(const HTTPResponse<T>& r) {
    r.json();
};
template <class T>
concept HasImage = requires(const HTTPResponse<T>& r) {
    r.image();
};
static_assert(HasJSON<Item> && !HasImage<Item>);
static_assert(HasImage<orbis::ui::Image> && !HasJSON<orbis::ui::Image>);
// Raw bytes are no decoded JSON value, so the JSON accessor is missing there too.
static_assert(!HasJSON<bedrock::Data>);

TEST(FutureSendTest, ADeclinedRequestLeavesTheFuturePending) {
    struct Declined : DataGetRequestable {
        std::string url = "http://127.0.0.1:1/";
        bool shouldSend = false;
        static Headers sharedHeaders() { return {}; }
    };
    auto future = send(Declined{});
    // There is no event to wait for, so the loop spins for a fixed time. The future must be
    // neither fulfilled nor failed after it.
    spinFor(0.05);
    EXPECT_TRUE(future.isPending());
}

TEST(FutureSendTest, ANetworkAnswerFulfilsTheFuture) {
    StandardLoopbackServer server;
    struct Fetch : DataGetRequestable {
        std::string url;
        static Headers sharedHeaders() { return {}; }
    };
    auto future = send(Fetch{.url = server.url("/item")});
    // Waits for any settlement, not just success, so that a failure is reported by its message
    // below instead of as a timeout.
    ASSERT_TRUE(spinUntil([&] { return !future.isPending(); }));
    auto result = *future.result();
    ASSERT_NE(result.body(), nullptr) << result.error().message();
    // A data request leaves the body undecoded, so the route's JSON text comes back byte for byte.
    EXPECT_EQ(text(result.body()->body), R"({"name":"apple","count":2})");
    HTTPService::shared().invalidateAndCancel();
}

}  // namespace
