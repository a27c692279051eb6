/*
 * Pins the messages, codes and log details of the HTTP errors, so a change in wording or numbering
 * fails a test. One table runs many errors through their common base class, and later tests look
 * at network codes outside the known table and at the dictionaries meant for logs. The remaining
 * tests cover the two things that feed those texts: the source position an error carries and the
 * readable name of a type.
 */
#include <gtest/gtest.h>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "FetchwellTestTypes.hpp"

namespace fetchwell {
namespace {

// A made-up position, so the expected texts do not change when lines in this code move.
const SourcePosition kAt{"/src/Fetchwell/DataResponse.cpp", "init(data:url:response:error:)", 42};
// How kAt appears inside a message. The "File:" label is left out here, as the expected texts
// below add it themselves.
constexpr const char* kPosition = "/src/Fetchwell/DataResponse.cpp\nFunction:init(data:url:response:error:)\nLine:42";

TEST(HTTPErrorsTests, MessagesAndCodes) {
    struct Case {
        // Refers to the base class, so one table can hold errors of different types without
        // slicing them. The errors are named locals because they must outlive the table.
        const bedrock::AppError& error;
        std::string message;
        std::int64_t code;
    };
    // The JSON text is empty, so nothing follows the colon in the expected message. The text of
    // the wrapped error, "x", does not appear in it either.
    auto parseFailure = HTTPUnknownError::unableToParseJSON("", bedrock::makeError<std::runtime_error>("x"), kAt);
    auto jsonFailure = HTTPUnknownError::jsonResponseFailedToConstruct("{\"a\":1}", kAt);
    auto polling = HTTPUnknownError::completionWithoutResponseFromPolling(kAt);
    auto future = HTTPUnknownError::futureFailedToMapBody(kAt);
    auto download = HTTPUnknownError::downloadResponseFailedToConstruct(kAt);
    auto data = HTTPUnknownError::dataResponseFailedToConstruct(kAt);
    auto state = HTTPUnknownError::unknownFutureState(kAt);
    // Three different statuses, all expected with code 0: the code tells the kind of error, and
    // the status shows only in the text.
    auto notFound = HTTPResponseError::unacceptableStatus(HTTPStatus::notFound);
    auto success = HTTPResponseError::unacceptableStatus(HTTPStatus::success);
    auto unknown = HTTPResponseError::unacceptableStatus(HTTPStatus::unknown);
    auto malformed = HTTPResponseError::malformedData<fetchwelltest::Item>(std::nullopt);
    auto decoding = HTTPResponseError::jsonDecoding<fetchwelltest::Item>(bedrock::ErrorRef(), "[1]");
    auto cancelled = HTTPResponseError::taskCancelled();
    auto noContent = HTTPResponseError::noContent();
    auto url = HTTPRequestError::malformedURL("ht tp://x");
    auto timedOut = NetworkErrorCode(-1001);
    auto offline = NetworkErrorCode(-1009);
    auto apostrophe = NetworkErrorCode(-1202);
    auto socks = NetworkErrorCode(113);
    // Codes start again at 0 for each error type, so a code alone does not identify an error. The
    // first and the seventh entry even share their text and differ only in code, 0 against 6. A
    // NetworkErrorCode reports the number it was made with, and its prefix changes with the code,
    // as -1001, -1202 and 113 show.
    const Case cases[] = {
        {polling, std::string("Completion without response from polling.\nFile:") + kPosition, 0},
        {future, std::string("Future failed to map body \nFile:") + kPosition, 1},
        {download, std::string("Download response failed to construct.\nFile:") + kPosition, 2},
        {jsonFailure, std::string("json response failed to construct.\nFile:") + kPosition + "\njson:{\"a\":1}", 3},
        {data, std::string("Data response failed to construct.\nFile:") + kPosition, 4},
        {parseFailure, std::string("Unable to parse json: \nFile:") + kPosition, 5},
        {state, std::string("Completion without response from polling.\nFile:") + kPosition, 6},
        {notFound, "HTTPStatus: notFound:404 is unacceptable", 0},
        {success, "HTTPStatus: success:200 is unacceptable", 0},
        {unknown, "HTTPStatus: unknown:1000 is unacceptable", 0},
        {malformed, "Data was malformed for type: Item", 1},
        {decoding, "JSON decoding failure for type: Item with json:\n[1]", 2},
        {cancelled, "Task has been cancelled", 3},
        {noContent, "noContent", 4},
        {url, "Malformed URL: ht tp://x", 0},
        {timedOut, "OrbisURL error: The connection timed out.", -1001},
        {offline, "OrbisURL error: The connection failed because the device is not connected to the internet.", -1009},
        {apostrophe, "SSL error: The secure connection failed because the server\u2019s certificate is not trusted.",
         -1202},
        {socks, "SOCKSS4 error: The status code returned by the server is unknown.", 113},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_STREQ(c.error.what(), c.message.c_str());
        EXPECT_EQ(c.error.errorCode(), c.code) << c.message;
    }
}

TEST(HTTPErrorsTests, NetworkCodesOutsideTheTableTakeTheFallback) {
    // Mixes zero, both signs and the largest int, so the fallback has to cope with any gap and not
    // only with values beyond one end.
    for (int code : {0, 3, -1105, -1023, 99, 119, 201, 312, -72008, 2147483647}) {
        EXPECT_EQ(NetworkErrorCode(code).message(), "OrbisNet unknown error: " + std::to_string(code));
    }
    // The first 15 characters are exactly "OrbisNet error:". That is enough to tell this text from
    // the fallback, which has "unknown" after the first word.
    EXPECT_EQ(NetworkErrorCode(-73000).message().substr(0, 15), "OrbisNet error:");
    EXPECT_FALSE(NetworkErrorCode(-1001).additionalLogInfo());
}

TEST(HTTPErrorsTests, LogInformation) {
    auto unknownInfo = HTTPUnknownError::dataResponseFailedToConstruct(kAt).additionalLogInfo();
    ASSERT_TRUE(unknownInfo);
    EXPECT_EQ(*unknownInfo, (bedrock::Dictionary{{"file", kAt.file}, {"function", kAt.function}, {"line", 42}}));

    auto jsonInfo = HTTPUnknownError::jsonResponseFailedToConstruct("t", kAt).additionalLogInfo();
    EXPECT_EQ(*jsonInfo->find("json")->asText(), "t");

    auto parseInfo = HTTPUnknownError::unableToParseJSON("j", bedrock::makeError<std::runtime_error>("boom"), kAt)
                         .additionalLogInfo();
    EXPECT_EQ(*parseInfo->find("json")->asText(), "j");
    ASSERT_TRUE(parseInfo->find("originalError") && parseInfo->find("originalError")->isDictionary());
    // The wrapped error is missing from the message but must be in the log details, as a nested
    // dictionary with its own message.
    EXPECT_EQ(*parseInfo->find("originalError")->get("message")->asText(), "boom");

    // Here the status itself is recorded, 404, while the error code of the same object is 0.
    EXPECT_EQ(*HTTPResponseError::unacceptableStatus(HTTPStatus::notFound).additionalLogInfo(),
              (bedrock::Dictionary{{"HTTPStatusCode", 404}}));
    EXPECT_FALSE(HTTPResponseError::taskCancelled().additionalLogInfo());
    EXPECT_FALSE(HTTPResponseError::noContent().additionalLogInfo());
    EXPECT_EQ(*HTTPRequestError::malformedURL("u").additionalLogInfo(), (bedrock::Dictionary{{"malformedURL", "u"}}));

    bedrock::ErrorRef decodingError;
    try {
        // Item reads "name" first and wants a string, so the number 1 makes decoding throw before
        // "count" is looked up.
        fetchwelltest::Item::fromData(fetchwelltest::bytes(R"({"name":1})"));
    } catch (...) {
        // Picks up the exception being handled, so it has to be called inside the catch block.
        decodingError = bedrock::ErrorRef::current();
    }
    ASSERT_TRUE(decodingError.is<bedrock::DecodingError>());
    // The JSON text is passed in separately and stored as given. "{}" is not the input that failed
    // above, and nothing compares the two.
    auto decodingInfo = HTTPResponseError::jsonDecoding<fetchwelltest::Item>(decodingError, "{}").additionalLogInfo();
    EXPECT_EQ(*decodingInfo->find("Type")->asText(), "Item");
    EXPECT_EQ(*decodingInfo->find("json")->asText(), "{}");
    EXPECT_TRUE(decodingInfo->find("DecodingError")->isDictionary());
}

TEST(HTTPErrorsTests, SourcePositionNamesTheCaller) {
    SourcePosition here = SourcePosition::current("operation()");
    // Searches for the file name only, because the folder in front of it depends on how the
    // compiler was called.
    EXPECT_NE(here.file.find("HTTPErrorsTests.cpp"), std::string::npos);
    EXPECT_EQ(here.function, "operation()");
    EXPECT_GT(here.line, 0);
}

TEST(TypeNameTests, DeclaredTraitAndCompilerNames) {
    EXPECT_EQ(typeName<fetchwelltest::Item>(), "Item");
    EXPECT_EQ(typeName<bedrock::Data>(), "Data");
    // The name is put together from its parts: a vector reads as Array, with the name of its
    // element inside.
    EXPECT_EQ(typeName<std::vector<fetchwelltest::Item>>(), "Array<Item>");
    // Exploding declares no typeName, unlike Item, and its name must still come out without the
    // namespace.
    EXPECT_EQ(typeName<fetchwelltest::Exploding>(), "Exploding");
}

}  // namespace
}  // namespace fetchwell
