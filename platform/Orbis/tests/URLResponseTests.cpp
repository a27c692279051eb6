#include <gtest/gtest.h>

#include "Orbis/HTTPURLResponse.hpp"

namespace orbis {
namespace {

TEST(URLResponseTests, HTTPResponseReadsItsFactsFromTheHeaderFields) {
    auto response = HTTPURLResponse::make(
        *URL::parse("https://h/files/report.pdf"), 200, "HTTP/1.1",
        {{"content-type", "Application/JSON; charset=\"utf-8\""}, {"Content-Length", "42"}, {"X-Trace", "abc"}});
    EXPECT_EQ(response->statusCode(), 200);
    EXPECT_EQ(response->mimeType(), "application/json");
    EXPECT_EQ(response->textEncodingName(), "utf-8");
    EXPECT_EQ(response->expectedContentLength(), 42);
    EXPECT_EQ(response->value("x-trace"), "abc");
    EXPECT_EQ(response->value("CONTENT-TYPE"), "Application/JSON; charset=\"utf-8\"");
    EXPECT_EQ(response->suggestedFilename(), "report.pdf");
    URLResponsePtr asBase = response;
    EXPECT_EQ(asBase->asHTTP(), response.get());
}

TEST(URLResponseTests, MissingOrBadFieldsLeaveFactsUnknown) {
    auto response = HTTPURLResponse::make(*URL::parse("https://h/"), 404, std::nullopt, {{"Content-Length", "-3"}});
    EXPECT_FALSE(response->mimeType());
    EXPECT_FALSE(response->textEncodingName());
    EXPECT_FALSE(response->expectedContentLength());
    EXPECT_EQ(response->suggestedFilename(), "Unknown");
}

TEST(URLResponseTests, SuggestedFilenameKeepsOnlyTheLastComponentOfContentDisposition) {
    auto response = HTTPURLResponse::make(*URL::parse("https://h/download"), 200, "1.1",
                                          {{"Content-Disposition", "attachment; filename=\"../../etc/passwd\""}});
    EXPECT_EQ(response->suggestedFilename(), "passwd");
    URLResponse plain(*URL::parse("file:///tmp/a.mov"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(plain.suggestedFilename(), "a.mov");
    EXPECT_EQ(plain.asHTTP(), nullptr);
}

}  // namespace
}  // namespace orbis
