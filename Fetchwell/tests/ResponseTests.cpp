/*
 * Checks how DataResponse and JSONResponse turn a body, a URL response and an error into a result,
 * a status and descriptive fields. The tests construct the responses directly, with no network
 * involved, then read the result, the error details or the debug text. A table covers which
 * combinations succeed and which keep their raw data; the remaining tests look at error contents,
 * logging, printed descriptions and the factory functions that fill the fields themselves.
 */
#include <gtest/gtest.h>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/JSONResponse.hpp"
#include "FetchwellTestTypes.hpp"

namespace fetchwell {
namespace {

using fetchwelltest::bytes;
using fetchwelltest::Item;

// The fixed URL always parses, so the optional can be dereferenced. Its last path component is
// also where the suggested file name "items.json" in a later test comes from.
std::shared_ptr<const orbis::HTTPURLResponse> http(int code, orbis::HTTPHeaderFields headers = {}) {
    return orbis::HTTPURLResponse::make(*orbis::URL::parse("https://h.example/items.json"), code, "HTTP/1.1",
                                        std::move(headers));
}

// Gives null when the reference holds no error of type E, so ASSERT_TRUE on the result checks the
// error type before its details are read.
template <class E>
const E* errorOf(const bedrock::ErrorRef& error) {
    return error.as<E>();
}

// Checked at compile time: a response or result type that stops meeting its concept breaks the
// build and not a test run.
static_assert(HTTPResponsableType<DataResponse>);
static_assert(HTTPResponsableType<JSONResponse<Item>>);
static_assert(HTTPResultableType<JSONResult<Item>>);

TEST(JSONResponseTests, Decisions) {
    const auto item = bytes(R"({"name":"a","count":2})");
    struct Case {
        std::string name;
        std::optional<bedrock::Data> data;
        orbis::URLResponsePtr response;
        bedrock::ErrorRef error;
        bool success;
        // True only when an Item was decoded. A success may lack one, as with status 204 or an
        // empty body.
        bool hasValue;
        // Whether the raw bytes remain in response.data. They are dropped once decoding succeeds
        // and kept on failure, or when a success was not decoded.
        bool keepsData;
        HTTPStatus status;
    };
    // The rows show the precedence. An error fails the response even with status 200, and a
    // missing response fails it whatever the body. Then the status counts: 299 is rejected
    // although it is a 2xx code, because it maps to unknown. Only after that do the bytes matter,
    // and 204 skips decoding even with a valid body.
    const Case cases[] = {
        {"200 decodable", item, http(200), {}, true, true, false, HTTPStatus::success},
        {"206 decodable", item, http(206), {}, true, true, false, HTTPStatus::partialContent},
        {"204 with a body", item, http(204), {}, true, false, true, HTTPStatus::noContent},
        {"200 empty body", bedrock::Data(), http(200), {}, true, false, true, HTTPStatus::success},
        {"200 no body", std::nullopt, http(200), {}, true, false, false, HTTPStatus::success},
        {"200 undecodable", bytes(R"({"name":1})"), http(200), {}, false, false, true, HTTPStatus::success},
        {"299", item, http(299), {}, false, false, true, HTTPStatus::unknown},
        {"418", item, http(418), {}, false, false, true, HTTPStatus::unknown},
        {"304", item, http(304), {}, false, false, true, HTTPStatus::notModified},
        {"error wins over 200", item, http(200), bedrock::makeError<std::runtime_error>("lost"), false, false, true,
         HTTPStatus::success},
        {"no response", item, nullptr, {}, false, false, true, HTTPStatus::unknown},
    };
    for (const auto& c : cases) {
        JSONResponse<Item> response(c.data, std::nullopt, c.response, c.error);
        EXPECT_EQ(!response.result.error(), c.success) << c.name;
        EXPECT_EQ(response.result.body() != nullptr, c.hasValue) << c.name;
        EXPECT_EQ(response.data.has_value(), c.keepsData) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        // Compares pointers: the response object passed in must be kept as it is, on failure as
        // well.
        EXPECT_EQ(response.urlResponse, c.response) << c.name;
    }
}

TEST(JSONResponseTests, FailureErrors) {
    JSONResponse<Item> decoded(bytes(R"({"name":"a","count":2})"), std::nullopt, http(200), {});
    EXPECT_EQ(*decoded.result.json(), (Item{.name = "a", .count = 2}));

    // The number where a string belongs makes the decoder report a DecodingError, which is wrapped
    // together with the type name and the original text.
    JSONResponse<Item> undecodable(bytes(R"({"name":1})"), std::nullopt, http(200), {});
    auto* decoding = errorOf<HTTPResponseError>(undecodable.result.error());
    ASSERT_TRUE(decoding);
    EXPECT_EQ(decoding->errorCase(), HTTPResponseError::Case::jsonDecoding);
    EXPECT_EQ(decoding->typeName(), "Item");
    EXPECT_EQ(decoding->json(), R"({"name":1})");
    EXPECT_TRUE(decoding->decodingError().is<bedrock::DecodingError>());

    JSONResponse<Item> teapot(bytes("{}"), std::nullopt, http(418), {});
    // 418 has no HTTPStatus case of its own, so the message shows the raw value of unknown, 1000,
    // and not the code the server sent.
    EXPECT_EQ(teapot.result.error().message(), "HTTPStatus: unknown:1000 is unacceptable");

    // Decoding this type fails with an error that is not a DecodingError. It is therefore reported
    // as HTTPUnknownError with the original error inside, not as a jsonDecoding failure.
    JSONResponse<fetchwelltest::Exploding> exploding(bytes("{}"), std::nullopt, http(200), {});
    auto* parse = errorOf<HTTPUnknownError>(exploding.result.error());
    ASSERT_TRUE(parse);
    EXPECT_EQ(parse->errorCase(), HTTPUnknownError::Case::unableToParseJSON);
    EXPECT_EQ(parse->json(), "{}");
    EXPECT_EQ(parse->underlyingError().message(), "boom");
    EXPECT_EQ(parse->position().function, "init(data:url:response:error:)");

    // These two bytes are not valid UTF-8, so the error carries an empty string as its json. The
    // readable body further down is carried over unchanged.
    JSONResponse<Item> none(bytes("\xFF\xFE"), std::nullopt, nullptr, {});
    auto* construct = errorOf<HTTPUnknownError>(none.result.error());
    ASSERT_TRUE(construct);
    EXPECT_EQ(construct->errorCase(), HTTPUnknownError::Case::jsonResponseFailedToConstruct);
    EXPECT_EQ(construct->json(), "");
    JSONResponse<Item> noneText(bytes("body"), std::nullopt, nullptr, {});
    EXPECT_EQ(errorOf<HTTPUnknownError>(noneText.result.error())->json(), "body");
}

TEST(JSONResponseTests, DecodingFailureIsLoggedAtDebugLevel) {
    // The process id makes the marker distinctive, so the filter picks out the entry caused by
    // this one response among whatever else the logger holds.
    const std::string marker = "marker-" + std::to_string(::getpid());
    JSONResponse<Item> undecodable(bytes("{\"name\":\"" + marker + "\"}"), std::nullopt, http(200), {});
    auto entries = chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.Fetchwell" && entry.text.find(marker) != std::string::npos;
    });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, chronicle::LogLevel::debug);
    EXPECT_EQ(entries[0].text, "Error decoding json of type Item with json: \n {\"name\":\"" + marker + "\"}");
    EXPECT_EQ(entries[0].function, "init(data:url:response:error:)");
    EXPECT_FALSE(entries[0].userInfo);
}

TEST(DataResponseTests, Decisions) {
    DataResponse ok(bytes("x"), std::nullopt, http(200, {{"Content-Type", "text/plain"}}), {});
    EXPECT_TRUE(ok.result.isSuccessful());
    EXPECT_EQ(*ok.result.body(), bytes("x"));
    EXPECT_EQ(ok.mimeType, "text/plain");
    // No URL was passed to the constructor, so this one was taken from the response.
    EXPECT_EQ(ok.url->absoluteString(), "https://h.example/items.json");
    EXPECT_EQ(ok.suggestedFilename, "items.json");

    // A missing body is no failure for a DataResponse: the result is successful and body() returns
    // null.
    DataResponse absent(std::nullopt, std::nullopt, http(200), {});
    EXPECT_TRUE(absent.result.isSuccessful());
    EXPECT_EQ(absent.result.body(), nullptr);

    DataResponse notModified(bytes("x"), std::nullopt, http(304), {});
    EXPECT_EQ(notModified.result.error().message(), "HTTPStatus: notModified:304 is unacceptable");
    EXPECT_EQ(notModified.data, bytes("x"));

    DataResponse none(std::nullopt, std::nullopt, nullptr, {});
    auto* construct = errorOf<HTTPUnknownError>(none.result.error());
    ASSERT_TRUE(construct);
    EXPECT_EQ(construct->errorCase(), HTTPUnknownError::Case::dataResponseFailedToConstruct);
    // Only the fixed parts of the message are searched for, because the file path and line number
    // between them change with the build and with edits.
    EXPECT_NE(construct->message().find("Data response failed to construct.\nFile:"), std::string::npos);
    EXPECT_NE(construct->message().find("\nFunction:init(data:url:response:error:)\nLine:"), std::string::npos);
    EXPECT_EQ(none.status, HTTPStatus::unknown);
    EXPECT_EQ(none.result.debugDescription(), ".failure");
    EXPECT_EQ(ok.result.debugDescription(), ".success");
}

TEST(ResponseDebugTests, StatusAndHeaders) {
    DataResponse none(std::nullopt, std::nullopt, nullptr, {});
    // Without headers the text ends right after the colon. With one, a tab, the pair and a line
    // break follow, as the next check shows.
    EXPECT_EQ(debugStatusAndHeaders(none),
              "    \u00B7Type: DataResponse\n    \u00B7HTTP Status: unknown\n    \u00B7Headers:");
    DataResponse one(std::nullopt, std::nullopt, http(200, {{"A", "b"}}), {});
    EXPECT_EQ(one.debugDescription(),
              "    \u00B7Type: DataResponse\n    \u00B7HTTP Status: success\n    \u00B7Headers:\tA: b\n");

    JSONResponse<Item> decoded(bytes(R"({"name":"a","count":2})"), std::nullopt, http(200), {});
    EXPECT_EQ(decoded.debugDescription(),
              "    \u00B7Type: JSONResponse<Item>\n    \u00B7HTTP Status: success\n"
              "    \u00B7Headers:\nJSON:\n{\n  \"name\" : \"a\",\n  \"count\" : 2\n}");
    // Fails to decode as an Item, so the JSON is printed from the retained bytes. The escaped
    // slash comes out as a plain one.
    JSONResponse<Item> undecodable(bytes(R"({"path":"a\/b"})"), std::nullopt, http(200), {});
    EXPECT_EQ(undecodable.debugDescription().substr(undecodable.debugDescription().find("\nJSON:\n")),
              "\nJSON:\n{\n  \"path\" : \"a/b\"\n}");
    // Escapes stay as written: a quote inside a text still reads as one.
    JSONResponse<Item> escaped(bytes(R"({"path":"C:\\dir","note":"say \"hi\""})"), std::nullopt, http(200), {});
    // The raw literal opens with a line break that matches the one before "JSON:", and its
    // indentation is part of the expected text, so it must not be reformatted.
    EXPECT_EQ(escaped.debugDescription().substr(escaped.debugDescription().find("\nJSON:\n")),
              R"(
JSON:
{
  "path" : "C:\\dir",
  "note" : "say \"hi\""
})");
    // The bytes are kept after the failed decoding, but the top level is an array and not an
    // object, so no JSON section is printed.
    JSONResponse<Item> array(bytes("[1]"), std::nullopt, http(200), {});
    EXPECT_EQ(array.debugDescription().find("JSON:"), std::string::npos);
}

TEST(ResponseDebugTests, JSONResultDescriptions) {
    EXPECT_EQ(JSONResult<Item>::success(std::nullopt).debugDescription(), "");
    EXPECT_EQ(JSONResult<Item>::failure(bedrock::makeError<std::runtime_error>("x")).debugDescription(), ".failure");
    EXPECT_EQ(JSONResult<Item>::success(Item{.name = "n", .count = 1}).debugDescription(),
              "{\n  \"name\" : \"n\",\n  \"count\" : 1\n}");
    // As with responses, only objects are printed; a successful array gives an empty description.
    EXPECT_EQ(JSONResult<std::vector<int>>::success(std::vector<int>{1}).debugDescription(), "");
}

TEST(ResponseFieldsTests, FullFieldAndCopyingConstructors) {
    auto response =
        DataResponse::fromFields(DataResult::success(bytes("b")), bytes("b"), orbis::HTTPHeaderFields{{"K", "v"}},
                                 HTTPStatus::created, 1, "f.txt", "text/plain", "utf-8", std::nullopt);
    // No URL response was passed in, so fromFields builds an HTTP one from the fields: created
    // becomes 201, and the URL falls back to "/".
    ASSERT_TRUE(response.urlResponse && response.urlResponse->asHTTP());
    EXPECT_EQ(response.urlResponse->asHTTP()->statusCode(), 201);
    EXPECT_EQ(response.urlResponse->asHTTP()->httpVersion(), "1.1");
    EXPECT_EQ(response.urlResponse->url().absoluteString(), "/");
    EXPECT_EQ(response.suggestedFilename, "f.txt");

    // Status 204 leaves the body undecoded and in place, so there is raw data to carry over. The
    // copy takes the status and data of the source but not its URL response, even though its body
    // type differs.
    JSONResponse<Item> source(bytes("[]"), std::nullopt, http(204), {});
    auto copy =
        JSONResponse<std::vector<int>>::fromResponse(JSONResult<std::vector<int>>::success(std::nullopt), source);
    EXPECT_EQ(copy.status, HTTPStatus::noContent);
    EXPECT_EQ(copy.data, bytes("[]"));
    EXPECT_FALSE(copy.urlResponse);

    // Not an HTTP response, so there are no headers to read. From the same input DataResponse
    // derives a file name from the URL, while JSONResponse leaves it empty.
    auto plain = std::make_shared<const orbis::URLResponse>(*orbis::URL::parse("file:///tmp/a.bin"), std::nullopt,
                                                            std::nullopt, std::nullopt);
    auto failed = JSONResponse<Item>::fromFailure(plain, std::nullopt, bedrock::makeError<std::runtime_error>("x"));
    EXPECT_FALSE(failed.suggestedFilename);
    EXPECT_FALSE(failed.headers);
    auto dataFailed = DataResponse::fromFailure(plain, std::nullopt, bedrock::makeError<std::runtime_error>("x"));
    EXPECT_EQ(dataFailed.suggestedFilename, "a.bin");
}

}  // namespace
}  // namespace fetchwell
