/*
 * Checks the value types for status codes, methods and media types on their own, without building
 * a request. Status codes are looked up in two ways: fromRawValue() gives nothing for a code
 * without a case, while httpStatus() and status() turn that into HTTPStatus::unknown. Methods and
 * media types, by contrast, take any string and keep it.
 */
#include <gtest/gtest.h>

#include "Fetchwell/HTTPMediaType.hpp"
#include "Fetchwell/HTTPMethod.hpp"
#include "Fetchwell/HTTPStatus.hpp"
#include "Orbis/HTTPURLResponse.hpp"

namespace fetchwell {
namespace {

TEST(HTTPStatusTests, FromRawValueKnowsExactlyTheCases) {
    // 1000 is the raw value of the unknown case itself, so it is found, whereas 208, 418 and 599
    // look plausible but have no case.
    const std::pair<int, std::optional<HTTPStatus>> cases[] = {
        {100, HTTPStatus::continue_},
        {200, HTTPStatus::success},
        {206, HTTPStatus::partialContent},
        {306, HTTPStatus::unused},
        {417, HTTPStatus::expectationFailed},
        {505, HTTPStatus::httpVersionNotSupported},
        {1000, HTTPStatus::unknown},
        {208, std::nullopt},
        {418, std::nullopt},
        {599, std::nullopt},
        {0, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [code, status] : cases) {
        EXPECT_EQ(fromRawValue(std::type_identity<HTTPStatus>{}, code), status) << code;
        // Never empty: 418 gives no case above and becomes unknown here.
        EXPECT_EQ(httpStatus(code), status.value_or(HTTPStatus::unknown)) << code;
    }
    // Counts the cases over the whole range, with unknown at 1000 as one of the 42. Adding or
    // removing a case in that range changes the number.
    int known = 0;
    for (int code = -1; code <= 1000; ++code) known += fromRawValue(std::type_identity<HTTPStatus>{}, code) ? 1 : 0;
    EXPECT_EQ(known, 42);
}

TEST(HTTPStatusTests, CaseNamesAreTheDeclaredNames) {
    // The enumerator has a trailing underscore because continue is a C++ keyword; the reported
    // name leaves it out.
    EXPECT_EQ(caseName(HTTPStatus::continue_), "continue");
    EXPECT_EQ(caseName(HTTPStatus::nonAuthoritativeInfo), "nonAuthoritativeInfo");
    EXPECT_EQ(caseName(HTTPStatus::requestURITooLong), "requestURITooLong");
    EXPECT_EQ(caseName(HTTPStatus::unknown), "unknown");
}

TEST(HTTPStatusTests, StatusOfPlatformResponses) {
    auto response = [](int code) {
        return orbis::HTTPURLResponse::make(*orbis::URL::parse("https://h/"), code, "HTTP/1.1", {});
    };
    // status() takes a raw pointer; the temporary owner lives until the end of the full
    // expression, long enough for the call.
    EXPECT_EQ(status(response(404).get()), HTTPStatus::notFound);
    EXPECT_EQ(status(response(418).get()), HTTPStatus::unknown);
    EXPECT_EQ(status(nullptr), HTTPStatus::unknown);
    orbis::URLResponse plain(*orbis::URL::parse("file:///x"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(status(&plain), HTTPStatus::unknown);
}

TEST(HTTPMethodTests, ConstantsAndAnyOtherName) {
    EXPECT_EQ(HTTPMethod::post().rawValue(), "POST");
    EXPECT_EQ(HTTPMethod::get().rawValue(), "GET");
    EXPECT_EQ(HTTPMethod::put().rawValue(), "PUT");
    EXPECT_EQ(HTTPMethod::delete_().rawValue(), "DELETE");
    EXPECT_EQ(HTTPMethod::patch().rawValue(), "PATCH");
    EXPECT_EQ(HTTPMethod("PROPFIND").value, "PROPFIND");
    EXPECT_EQ(HTTPMediaType::any().value, "*/*");
    EXPECT_EQ(HTTPMediaType::json().value, "application/json");
    EXPECT_EQ(HTTPMediaType("text/csv").rawValue(), "text/csv");
}

}  // namespace
}  // namespace fetchwell
