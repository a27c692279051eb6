#include <gtest/gtest.h>

#include "Orbis/URLRequest.hpp"

namespace orbis {
namespace {

TEST(URLRequestTests, StartsWithGetAndTheDefaultsAndKeepsHeaderOrder) {
    URLRequest request(*URL::parse("https://h/x"));
    EXPECT_EQ(request.httpMethod(), "GET");
    EXPECT_EQ(request.timeoutInterval(), 60.0);
    EXPECT_EQ(request.cachePolicy(), URLRequestCachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(request.httpBody());

    request.setAllHTTPHeaderFields({{"Accept", "*/*"}, {"User-Agent", "ua"}, {"X-One", "1"}});
    request.setValue("application/json", "accept");
    request.setValue("text/plain", "Content-Type");
    request.setValue(std::nullopt, "x-one");
    std::vector<std::pair<std::string, std::string>> fields(request.allHTTPHeaderFields().begin(),
                                                            request.allHTTPHeaderFields().end());
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"Accept", "application/json"}, {"User-Agent", "ua"}, {"Content-Type", "text/plain"}}));
    EXPECT_EQ(request.value("content-type"), "text/plain");
}

TEST(URLRequestTests, AddValueJoinsWithComma) {
    URLRequest request(*URL::parse("/"));
    request.addValue("a", "X");
    request.addValue("b", "x");
    EXPECT_EQ(request.value("X"), "a, b");
}

}  // namespace
}  // namespace orbis
