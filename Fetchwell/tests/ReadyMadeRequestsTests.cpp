/*
 * Checks the ready-made request types for raw data and JSON. The first tests inspect the URL
 * request that each type builds, without a network; a later one sends a few through a loopback
 * server and looks at the decoded results. The method, Accept and Content-Type headers follow from
 * the type and its arguments.
 */
#include <gtest/gtest.h>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/JSONRequest.hpp"
#include "FetchwellAnswer.hpp"
#include "FetchwellTestTypes.hpp"
#include "LoopbackServer.hpp"

using namespace fetchwell;
using namespace fetchwelltest;
using vitrine::testing::answer;
using vitrine::testing::StandardLoopbackServer;

namespace {

// Dereferences the parse result without a check, so the text must be a valid URL.
orbis::URL at(const std::string& text) {
    return *orbis::URL::parse(text);
}

TEST(ReadyMadeRequestsTest, MethodsAcceptAndContentTypes) {
    struct Case {
        orbis::URLRequest built;
        const char* method;
        const char* accept;
        // Empty means that the header is absent, which differs from a header with an empty value.
        std::optional<std::string> contentType;
    };
    orbis::URL url = at("https://service.example/items");
    bedrock::Data raw = bytes("raw");
    JSONReference json(std::vector<int>{1, 2});
    const Case cases[] = {
        {urlRequest(DataGetRequest(url)), "GET", "*/*", std::nullopt},
        {urlRequest(DataDeleteRequest(url)), "DELETE", "*/*", std::nullopt},
        {urlRequest(DataRequest(url, HTTPMethod("OPTIONS"), raw)), "OPTIONS", "*/*", "application/octet-stream"},
        {urlRequest(DataPostRequest(url, raw)), "POST", "*/*", "application/octet-stream"},
        {urlRequest(DataPatchRequest(url, raw)), "PATCH", "*/*", "application/octet-stream"},
        {urlRequest(DataPutRequest(url, raw)), "PUT", "*/*", "application/octet-stream"},
        {urlRequest(JSONRequest<Item>(url, HTTPMethod("PUT"), json)), "PUT", "application/json", "application/json"},
        {urlRequest(JSONGetRequest<Item>(url)), "GET", "application/json", std::nullopt},
        {urlRequest(JSONDeleteRequest<Item>(url)), "DELETE", "application/json", std::nullopt},
        {urlRequest(JSONPostRequest<Item>(url, json)), "POST", "application/json", "application/json"},
        {urlRequest(JSONPatchRequest<Item>(url, json)), "PATCH", "application/json", "application/json"},
        {urlRequest(JSONPutRequest<EmptyJSON>(url, json)), "PUT", "application/json", "application/json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(c.built.url(), url);
        EXPECT_EQ(c.built.httpMethod(), c.method);
        EXPECT_EQ(c.built.value("Accept"), c.accept);
        EXPECT_EQ(c.built.value("Content-Type"), c.contentType);
    }
    // The vector is encoded compactly, without spaces.
    EXPECT_EQ(text(*urlRequest(JSONPostRequest<Item>(url, json)).httpBody()), "[1,2]");
}

TEST(ReadyMadeRequestsTest, URLIsSentAsGivenAndQueryItemsOnlyNameIt) {
    DataGetRequest request(at("https://service.example/items"), {}, {{"a", 1}});
    // The query item a=1 is not added to the URL that is sent. It shows up just in urlString(),
    // checked below.
    EXPECT_EQ(urlRequest(request).url().absoluteString(), "https://service.example/items");
    // An absolute URL has no base, which is reported as the empty URL.
    EXPECT_EQ(baseURL(request), emptyURL());
    EXPECT_NE(urlString(request).find("a=1"), std::string::npos) << urlString(request);
    EXPECT_TRUE(sharedHeaders(request).items.empty());

    orbis::URL base = at("https://service.example/api/");
    // Parsing against a base keeps that base with the URL, and baseURL() hands it back.
    DataGetRequest relative(*orbis::URL::parse("items", base));
    EXPECT_EQ(baseURL(relative), base);
}

TEST(ReadyMadeRequestsTest, SendsOverTheNetwork) {
    StandardLoopbackServer server;
    auto got = answer(JSONGetRequest<Item>(at(server.url("/item"))));
    ASSERT_TRUE(got);
    // body() is null on failure, so this has to stop the test before the pointer is used.
    ASSERT_NE(got->result.body(), nullptr) << got->result.error().message();
    EXPECT_EQ(got->result.body()->name, "apple");

    // Two control bytes show that the data goes out and comes back unaltered, with no text
    // conversion.
    auto echoed = answer(DataPostRequest(at(server.url("/echo")), bytes("\x01\x02")));
    ASSERT_TRUE(echoed);
    ASSERT_NE(echoed->result.body(), nullptr);
    EXPECT_EQ(*echoed->result.body(), bytes("\x01\x02"));
    EXPECT_EQ(echoed->mimeType, "application/octet-stream");

    // The echoed object has a name field, and EmptyJSON accepts it without using it.
    auto empty = answer(JSONPostRequest<EmptyJSON>(at(server.url("/echo")), JSONReference(Item{.name = "b"})));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->result.error()) << empty->result.error().message();

    // An empty URL is refused before anything reaches the server, so the count below stays at 3:
    // one /item and two /echo.
    auto refused = answer(DataGetRequest(emptyURL()));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->result.error().is<HTTPRequestError>());
    EXPECT_EQ(server.requestCount(), 3);
    HTTPService::shared().invalidateAndCancel();
}

TEST(ReadyMadeRequestsTest, EmptyJSONTakesAnyJSONValue) {
    EXPECT_EQ(text(EmptyJSON().asData()), "{}");
    // An array or an object with unknown fields passes too, but the text still has to parse as
    // JSON.
    for (const char* json : {"{}", R"({"a":1})", "[]"}) EXPECT_NO_THROW(EmptyJSON::fromData(bytes(json))) << json;
    EXPECT_ANY_THROW(EmptyJSON::fromData(bytes("not json")));
}

}  // namespace
