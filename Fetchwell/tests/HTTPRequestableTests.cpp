/*
 * Checks how requests written as plain structs become platform requests. A struct declares just
 * the members it wants to set, as fields, static constants or functions, and free functions such
 * as method(r), url(r) and isAcceptable(r, response) read them or fall back to a default.
 * urlRequest(r) gathers those values into one orbis::URLRequest, whose URL, method, header fields
 * and body the tests compare. Nothing is sent here, so the hosts need not exist. Further tests
 * cover the validate and process hooks, content encoders, and the compile-time detection of
 * members that are declared but cannot be read.
 */
#include <gtest/gtest.h>

#include "Fetchwell/HTTPRequestable.hpp"
#include "FetchwellTestTypes.hpp"

namespace fetchwell {
namespace {

using fetchwelltest::bytes;
using fetchwelltest::Item;
using fetchwelltest::text;

// The common case: a handful of lines, everything else a default.
struct GetItemsRequest : JSONGetRequestable<std::vector<Item>> {
    int page = 0;
    // Ends in a slash while path starts with one; the joined URL must hold a single slash there,
    // "/v1/items".
    static constexpr const char* baseURL = "https://api.example.com/v1/";
    static constexpr const char* path = "/items";
    // The order of the pairs is the order in the query string, so page 2 gives "?page=2&size=50".
    QueryItems queryItems() const { return {{"page", page}, {"size", 50}}; }
    static Headers sharedHeaders() { return {}; }
};

struct PostBytesRequest : DataPostRequestable {
    // A body that is already bytes goes out unchanged, labelled application/octet-stream.
    bedrock::Data body = bytes("raw");
    static constexpr const char* baseURL = "https://api.example.com";
    static Headers sharedHeaders() { return {}; }
};

struct PostItemAsDataRequest : DataPostRequestable {
    Item body{.name = "a", .count = 1};
    static constexpr const char* baseURL = "https://api.example.com";
    static Headers sharedHeaders() { return {}; }
};

struct PutItemRequest : JSONPutRequestable<Item> {
    // In the JSON family the body is encoded the same way, but the request also asks for JSON
    // back.
    Item body{.name = "b", .count = 2};
    static constexpr const char* baseURL = "https://api.example.com";
    static Headers sharedHeaders() { return {}; }
};

// Derives from the general base rather than a GET or POST family, so it names its own method. It
// leaves out both base URL and path, which makes its URL text "/".
struct OnlyMethodRequest : HTTPRequestable<DataResponse> {
    static HTTPMethod method() { return HTTPMethod("PURGE"); }
    static Headers sharedHeaders() { return {{"X-Shared", 1}}; }
};

// Every default replaced.
struct CustomRequest : DataGetRequestable {
    // The replacements deliberately mix forms: instance fields here and for the timeout, static
    // functions, a static constant and const member functions. The free accessors have to read
    // them all alike.
    bool shouldSend = false;
    static orbis::URLRequestCachePolicy cachePolicy() {
        return orbis::URLRequestCachePolicy::reloadIgnoringLocalCacheData;
    }
    static HTTPMethod method() { return HTTPMethod::delete_(); }
    double timeoutInterval = 12.5;
    static constexpr bool shouldWaitForConnectivity = true;
    static HTTPMediaType acceptType() { return HTTPMediaType::xml(); }
    static std::optional<std::string> sessionConfigurationIdentifier() { return "background"; }
    // Takes the place of joining base URL, path and query, so this struct needs none of them. The
    // dereference relies on the literal being parseable.
    orbis::URL url() const { return *orbis::URL::parse("https://other.example.com/fixed"); }
    static Headers sharedHeaders() { return {}; }
    // Replaces the default rule instead of adding to it: 304 is accepted and 200 is now refused.
    bool isAcceptable(HTTPStatus status) const { return status == HTTPStatus::notModified; }
};

struct ValidatingRequest : DataGetRequestable {
    static constexpr const char* baseURL = "https://api.example.com";
    static Headers sharedHeaders() { return {}; }
    // Mutable because process() is const; the count lets a test see that the hook ran.
    mutable int processed = 0;
    void validate() const { throw HTTPRequestError::malformedURL("refused"); }
    void process(const DataResponse&) const { ++processed; }
};

// Reverses the bytes, so that encoding is visible in the result: "abc" becomes "cba". An encoder
// is constructed from the original body, and the name from encodingType() ends up in the
// Content-Encoding header.
struct GzipLikeEncoder {
    explicit GzipLikeEncoder(const bedrock::Data& original) : original_(original) {}
    HTTPContentEncodingType encodingType() const { return HTTPContentEncodingType("reverse"); }
    bedrock::Data encodedData() const { return bedrock::Data(original_.rbegin(), original_.rend()); }
    bedrock::Data asData() const { return encodedData(); }

private:
    bedrock::Data original_;
};

struct EncodedBodyRequest : DataPostRequestable {
    using contentEncoder = GzipLikeEncoder;
    bedrock::Data body = bytes("abc");
    static constexpr const char* baseURL = "https://api.example.com";
    // Disagrees with the body's own type on purpose, to show which of the two values survives in
    // the built request.
    static Headers sharedHeaders() { return {{"Content-Type", "text/plain"}}; }
};

struct FailingEncoder {
    // Fails during construction, so the members below are never reached and the exception has to
    // travel out of urlRequest().
    explicit FailingEncoder(const bedrock::Data&) { throw std::runtime_error("cannot encode"); }
    HTTPContentEncodingType encodingType() const { return HTTPContentEncodingType::gzip(); }
    bedrock::Data encodedData() const { return {}; }
    bedrock::Data asData() const { return {}; }
};

struct FailingEncoderRequest : DataPostRequestable {
    using contentEncoder = FailingEncoder;
    bedrock::Data body = bytes("abc");
    static constexpr const char* baseURL = "https://api.example.com";
    static Headers sharedHeaders() { return {}; }
};

TEST(HTTPRequestableTests, FamilyDefaultsApplyWithoutDeclaringThem) {
    GetItemsRequest get{.page = 2};
    EXPECT_EQ(method(get), HTTPMethod::get());
    EXPECT_EQ(acceptType(get), HTTPMediaType::json());
    EXPECT_TRUE(shouldSend(get));
    EXPECT_EQ(timeoutInterval(get), 60.0);
    EXPECT_EQ(cachePolicy(get), orbis::URLRequestCachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(shouldWaitForConnectivity(get));
    EXPECT_FALSE(sessionConfigurationIdentifier(get));
    EXPECT_TRUE(headers(get).empty());
    // The family fixes the response type, so this is settled at compile time and costs nothing at
    // run time.
    static_assert(std::same_as<GetItemsRequest::Response, JSONResponse<std::vector<Item>>>);
    EXPECT_EQ(url(get).absoluteString(), "https://api.example.com/v1/items?page=2&size=50");

    orbis::URLRequest built = urlRequest(get);
    EXPECT_EQ(built.httpMethod(), "GET");
    EXPECT_EQ(built.value("Accept"), "application/json");
    // Without a body member there is nothing to describe, so both the body and its Content-Type
    // must be absent, not merely empty.
    EXPECT_FALSE(built.httpBody());
    EXPECT_FALSE(built.value("Content-Type"));
}

TEST(HTTPRequestableTests, ContentTypeDefaultsByBodyAndFamily) {
    struct Case {
        std::string name;
        orbis::URLRequest request;
        std::string method;
        std::string contentType;
        std::string accept;
        std::string body;
    };
    // The requests are built while this table is initialised, so an exception from urlRequest()
    // would end the test before any row is compared.
    const Case cases[] = {
        {"bytes body", urlRequest(PostBytesRequest{}), "POST", "application/octet-stream", "*/*", "raw"},
        {"JSON-encodable data body", urlRequest(PostItemAsDataRequest{}), "POST", "application/json", "*/*",
         R"({"name":"a","count":1})"},
        {"JSON body request", urlRequest(PutItemRequest{}), "PUT", "application/json", "application/json",
         R"({"name":"b","count":2})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.httpMethod(), c.method) << c.name;
        EXPECT_EQ(c.request.value("Content-Type"), c.contentType) << c.name;
        EXPECT_EQ(c.request.value("Accept"), c.accept) << c.name;
        // Has to stop the test on failure, since the next check dereferences the optional body.
        ASSERT_TRUE(c.request.httpBody()) << c.name;
        EXPECT_EQ(text(*c.request.httpBody()), c.body) << c.name;
    }
}

TEST(HTTPRequestableTests, AdopterMembersReplaceEveryDefault) {
    CustomRequest custom;
    EXPECT_FALSE(shouldSend(custom));
    EXPECT_EQ(method(custom).rawValue(), "DELETE");
    EXPECT_EQ(timeoutInterval(custom), 12.5);
    EXPECT_TRUE(shouldWaitForConnectivity(custom));
    EXPECT_EQ(acceptType(custom), HTTPMediaType::xml());
    EXPECT_EQ(sessionConfigurationIdentifier(custom), "background");
    EXPECT_TRUE(isAcceptable(custom, HTTPStatus::notModified));
    EXPECT_FALSE(isAcceptable(custom, HTTPStatus::success));

    // Reading the members is not enough; the same values must also arrive in the built request,
    // including the policy and the timeout.
    orbis::URLRequest built = urlRequest(custom);
    EXPECT_EQ(built.url().absoluteString(), "https://other.example.com/fixed");
    EXPECT_EQ(built.cachePolicy(), orbis::URLRequestCachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(built.timeoutInterval(), 12.5);
    EXPECT_EQ(built.httpMethod(), "DELETE");
}

TEST(HTTPRequestableTests, MethodWithoutConstantIsSentAsGiven) {
    OnlyMethodRequest request;
    EXPECT_EQ(method(request).rawValue(), "PURGE");
    // Neither base URL nor path: the URL "/" is refused, and its text is "/".
    EXPECT_EQ(urlString(request), "/");
    // Written out instead of using EXPECT_THROW because the text carried by the error is checked
    // too.
    try {
        createURL(request);
        FAIL() << "createURL accepted the empty URL";
    } catch (const HTTPRequestError& error) {
        EXPECT_EQ(error.urlText(), "/");
    }
    // Building the whole request needs the URL, so it fails with the same kind of error.
    EXPECT_THROW(urlRequest(request), HTTPRequestError);
}

TEST(HTTPRequestableTests, HooksDefaultToNothingAndValidateResponseCallsProcess) {
    GetItemsRequest plain;
    EXPECT_NO_THROW(validate(plain));
    ValidatingRequest hooked;
    EXPECT_THROW(validate(hooked), HTTPRequestError);
    // The process hook ignores its argument, so a response without content is enough.
    DataResponse response(std::nullopt, std::nullopt, nullptr, bedrock::ErrorRef());
    // The form with a response reaches process() and not the request's own validate(), which would
    // throw here and fail the test.
    validate(hooked, response);
    EXPECT_EQ(hooked.processed, 1);
}

TEST(HTTPRequestableTests, AcceptabilityOfResponses) {
    GetItemsRequest request;
    auto response = [](int code) {
        return orbis::HTTPURLResponse::make(*orbis::URL::parse("https://h/"), code, "HTTP/1.1", {});
    };
    // Acceptance goes by the named status cases, not by the numeric 2xx range: 204 and 206 have
    // cases and pass, while 207 is refused although it lies in that range.
    EXPECT_TRUE(isAcceptable(request, response(204)));
    EXPECT_TRUE(isAcceptable(request, response(206)));
    EXPECT_FALSE(isAcceptable(request, response(207)));  // no case: unknown
    EXPECT_FALSE(isAcceptable(request, response(418)));
    EXPECT_FALSE(isAcceptable(request, nullptr));
    // A response to a file URL has no HTTP status code, so it is refused just like a null
    // response.
    auto plain = std::make_shared<const orbis::URLResponse>(*orbis::URL::parse("file:///x"), std::nullopt, std::nullopt,
                                                            std::nullopt);
    EXPECT_FALSE(isAcceptable(request, plain));
}

TEST(HTTPRequestableTests, ContentEncoderEncodesBodyAndNamesItsType) {
    // The encoder replaces the body bytes, while the content type still describes the body before
    // encoding.
    orbis::URLRequest built = urlRequest(EncodedBodyRequest{});
    EXPECT_EQ(text(*built.httpBody()), "cba");
    EXPECT_EQ(built.value("Content-Encoding"), "reverse");
    // The body's content type replaces one from the shared headers.
    EXPECT_EQ(built.value("Content-Type"), "application/octet-stream");

    EXPECT_THROW(urlRequest(FailingEncoderRequest{}), std::runtime_error);
}

// The function is not const, and the accessors work on const requests, so the member is declared
// yet cannot be called.
struct NonConstQueryRequest : DataGetRequestable {
    QueryItems queryItems() { return {{"a", 1}}; }
    static Headers sharedHeaders() { return {}; }
};
struct PathMixinA {
    static constexpr const char* path = "/a";
};
struct PathMixinB {
    static constexpr const char* path = "/b";
};
// Inherits two members called path from unrelated bases, so the name is found but r.path is
// ambiguous.
struct AmbiguousPathRequest : DataGetRequestable, PathMixinA, PathMixinB {
    static Headers sharedHeaders() { return {}; }
};
// Values shared by the requests of one service. It derives from no request type and is simply
// added as a second base.
struct ServiceDefaults {
    static constexpr const char* baseURL = "https://service.example";
    static Headers sharedHeaders() { return {{"X-Service", "1"}}; }
    static constexpr double timeoutInterval = 30;
};
struct ServiceRequest : DataGetRequestable, ServiceDefaults {
    static constexpr const char* path = "/ping";
    // Hides the inherited value of 30 by ordinary C++ name lookup, so 5 is used.
    static constexpr double timeoutInterval = 5;
};

// Tries the call on a const reference. An invalid expression makes the concept false instead of
// stopping the build, which allows the failure itself to be tested.
template <class T>
concept QueryItemsReadable = requires(const T& r) {
    r.queryItems();
};
template <class T>
concept PathReadable = requires(const T& r) {
    r.path;
};

// Declared requirements that cannot be read stop the build instead of
// silently taking the default.
TEST(HTTPRequestableTests, UnreadableDeclarationsAreDetected) {
    // Declared but not readable is the combination to catch. Readability alone could not tell a
    // faulty declaration from a missing one, where taking the default is right.
    static_assert(requirements::queryItems::declaredBy<NonConstQueryRequest>());
    static_assert(!QueryItemsReadable<NonConstQueryRequest>);
    static_assert(requirements::path::declaredBy<AmbiguousPathRequest>());
    static_assert(!PathReadable<AmbiguousPathRequest>);
    // The counterparts: a usable declaration is detected as well, and a member that is really
    // absent is not reported as declared.
    static_assert(requirements::path::declaredBy<GetItemsRequest>());
    static_assert(!requirements::queryItems::declaredBy<PostBytesRequest>());
}

TEST(HTTPRequestableTests, MixinDefaultsApplyAndTheRequestOwnWins) {
    ServiceRequest request;
    // The base URL comes from the mixin and the path from the request itself, joined as if one
    // struct held both.
    EXPECT_EQ(url(request).absoluteString(), "https://service.example/ping");
    EXPECT_EQ(timeoutInterval(request), 5.0);
    EXPECT_EQ(urlRequest(request).value("X-Service"), "1");
}

struct FixedURLRequest : DataGetRequestable {
    // A complete URL given as a string constant; it is used as it stands, without base URL or
    // path.
    static constexpr const char* url = "https://cdn.example/logo.png";
    static Headers sharedHeaders() { return {}; }
};

// Combines the general base with the body trait, for a method no family covers. The method is
// given as a plain string, and the declared content type wins over the octet-stream default that a
// bytes body would otherwise get.
struct GeneralBodyRequest : HTTPRequestable<DataResponse>, HTTPBodyRequestable {
    static constexpr const char* method = "REPORT";
    static constexpr const char* baseURL = "https://h.example";
    bedrock::Data body = bytes("<q/>");
    static constexpr const char* contentType = "application/xml";
    static Headers sharedHeaders() { return {}; }
};

TEST(HTTPRequestableTests, FixedURLAndGeneralBodyRequests) {
    EXPECT_EQ(urlRequest(FixedURLRequest{}).url().absoluteString(), "https://cdn.example/logo.png");
    orbis::URLRequest general = urlRequest(GeneralBodyRequest{});
    EXPECT_EQ(general.httpMethod(), "REPORT");
    EXPECT_EQ(general.value("Content-Type"), "application/xml");
    EXPECT_EQ(text(*general.httpBody()), "<q/>");
    // With a base URL but no path the result still ends in "/".
    EXPECT_EQ(general.url().absoluteString(), "https://h.example/");
}

}  // namespace
}  // namespace fetchwell
