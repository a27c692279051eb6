#include <gtest/gtest.h>

#include <cstdlib>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/UserAgent.hpp"

namespace fetchwell {
namespace {

std::vector<std::pair<std::string, std::string>> pairs(const HeaderDictionary& dictionary) {
    return dictionary.items;
}

TEST(AcceptLanguageTests, Table) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, ""},
        {{"en-US"}, "en-US;q=1.0"},
        {{"de-CH", "fr", "en"}, "de-CH;q=1.0, fr;q=0.9, en;q=0.8"},
        {{"a", "b", "c", "d", "e", "f", "g", "h"}, "a;q=1.0, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5"},
    };
    for (const auto& [languages, expected] : cases) EXPECT_EQ(acceptLanguage(languages), expected);
}

TEST(UserAgentTests, Table) {
    const orbis::OperatingSystemVersion os{12, 4, 0};
    ApplicationInfo full{"vitrine", "com.kelda.vzr.vitrine", "3.2", "417"};
    ApplicationInfo noBuild{"vitrine", "com.kelda.vzr.vitrine", "3.2", std::nullopt};
    struct Case {
        std::optional<ApplicationInfo> application;
        std::optional<std::string> library;
        const char* expected;
    };
    const Case cases[] = {
        {full, "1.4.1", "vitrine/3.2 (com.kelda.vzr.vitrine; build:417; Orbis 12.4.0) Fetchwell/1.4.1"},
        {noBuild, "1.4.1", "vitrine/3.2 (com.kelda.vzr.vitrine; build:Unknown; Orbis 12.4.0) Fetchwell/1.4.1"},
        {ApplicationInfo{}, std::nullopt, "Unknown/Unknown (Unknown; build:Unknown; Orbis 12.4.0) Unknown"},
        {std::nullopt, "1.4.1", "Fetchwell"},
    };
    for (const auto& c : cases) EXPECT_EQ(makeUserAgent(c.application, c.library, os), c.expected);
    EXPECT_FALSE(userAgent().empty());
    EXPECT_EQ(&userAgent(), &userAgent());
}

TEST(DefaultHeadersTests, MergeKeepsDefaultsFirstThenSharedThenOwn) {
    Headers shared{{"X-Shared", 1}, {"Accept", "text/plain"}, {"X-Both", "shared"}};
    Headers own{{"X-Own", 2.5}, {"X-Both", "own"}, {"X-Flag", true}};
    HeaderDictionary result = detail::defaultHeaders(HTTPMediaType::json(), shared, own, "UA/1", {"en-GB", "de"});
    EXPECT_EQ(pairs(result), (std::vector<std::pair<std::string, std::string>>{
                                 {"Accept", "text/plain"},
                                 {"User-Agent", "UA/1"},
                                 {"Accept-Language", "en-GB;q=1.0, de;q=0.9"},
                                 {"Accept-Encoding", "gzip;q=1.0, compress;q=0.5"},
                                 {"X-Shared", "1"},
                                 {"X-Both", "own"},
                                 {"X-Own", "2.5"},
                                 {"X-Flag", "true"},
                             }));
}

struct HeaderRequest : DataGetRequestable {
    static constexpr const char* baseURL = "https://h.example";
    static Headers sharedHeaders() { return {{"X-Count", 42}}; }
    Headers headers() const { return {{"X-Version", 3}}; }
};

TEST(DefaultHeadersTests, RequestHeadersUseTheUserAgentAndCurrentLanguages) {
    const char* saved = std::getenv("LANGUAGE");
    std::string restore = saved ? saved : "";
    setenv("LANGUAGE", "de_CH:fr", 1);
    orbis::URLRequest request = urlRequest(HeaderRequest{});
    if (saved)
        setenv("LANGUAGE", restore.c_str(), 1);
    else
        unsetenv("LANGUAGE");

    EXPECT_EQ(request.value("User-Agent"), userAgent());
    EXPECT_EQ(request.value("Accept-Language"), "de-CH;q=1.0, fr;q=0.9");
    EXPECT_EQ(request.value("X-Count"), "42");
    EXPECT_EQ(request.value("X-Version"), "3");
    std::vector<std::string> names;
    for (const auto& field : request.allHTTPHeaderFields()) names.push_back(field.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "User-Agent", "Accept-Language", "Accept-Encoding", "X-Count",
                                               "X-Version"}));
}

}  // namespace
}  // namespace fetchwell
