#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/UserAgent.hpp"
#include "FetchwellTestTypes.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/URLError.hpp"

namespace fetchwell {
namespace {

using fetchwelltest::bytes;
using fetchwelltest::Item;

struct GetRequest : DataGetRequestable {
    static constexpr const char* baseURL = "https://h.example";
    static constexpr const char* path = "/items";
    static Headers sharedHeaders() { return {{"X-Quillon-HMAC-Digest", "abc="}}; }
    static HeaderDictionary headers() { return {{"Authorization", "Bearer s3cr3t"}, {"X-Api-Key", "k"}}; }
};

struct PostRequest : DataPostRequestable {
    bedrock::Data body;
    static constexpr const char* baseURL = "https://h.example";
    static constexpr const char* path = "/items";
    static Headers sharedHeaders() { return {}; }
};

struct PostJSONRequest : JSONPostRequestable<Item> {
    Item body;
    static constexpr const char* baseURL = "https://h.example";
    static constexpr const char* path = "/items";
    static Headers sharedHeaders() { return {}; }
};

struct BrokenRequest : DataGetRequestable {
    static Headers sharedHeaders() { return {{"X-A", "1"}}; }
};

std::string keyIn(const std::string& summary) {
    std::smatch match;
    std::regex pattern(R"re(Fetchwell\.httpDebugData\("([0-9A-F-]{36})"\)\])re");
    return std::regex_search(summary, match, pattern) ? match[1].str() : std::string();
}

// The default header part every command of these requests carries.
std::string defaultHeaderPart(const std::string& accept) {
    return "  -H \"Accept: " + accept + "\"  -H \"User-Agent: " + userAgent() +
           "\"  -H \"Accept-Language: " + acceptLanguage(orbis::Locale::preferredLanguages()) +
           "\"  -H \"Accept-Encoding: gzip;q=1.0, compress;q=0.5\"";
}

class VerbosityGuard {
public:
    explicit VerbosityGuard(HTTPVerbosityLevel level) { Fetchwell::verbosity = level; }
    ~VerbosityGuard() { Fetchwell::verbosity = HTTPVerbosityLevel::none; }
};

TEST(CurlCommandTests, WithoutBodyAndWithBodies) {
    EXPECT_EQ(curlCommand(GetRequest{}),
              "curl -X GET 'https://h.example/items'" + defaultHeaderPart("*/*") +
                  "  -H \"X-Quillon-HMAC-Digest: <redacted, 4 chars>\"  -H \"Authorization: <redacted, 13 chars>\""
                  "  -H \"X-Api-Key: <redacted, 1 chars>\" -v");
    EXPECT_EQ(debugDescription(GetRequest{}), curlCommand(GetRequest{}));

    std::string plain = "curl -X POST 'https://h.example/items'" + defaultHeaderPart("*/*") +
                        "  -H \"Content-Type: application/octet-stream\" -v";
    EXPECT_EQ(curlCommand(PostRequest{.body = bytes("hello")}), plain + "  -d hello");
    EXPECT_EQ(curlCommand(PostRequest{.body = {}}), plain + "  -d 0 bytes");

    PostJSONRequest json{.body = Item{.name = "it's", .count = 1}};
    EXPECT_EQ(curlCommand(json), "curl -X POST 'https://h.example/items'" + defaultHeaderPart("application/json") +
                                     "  -H \"Content-Type: application/json\" -v  -d {\n  \"name\" : \"it\\'s\",\n"
                                     "  \"count\" : 1\n}");
}

TEST(CurlCommandTests, RequestThatCannotBeBuiltFallsBackToDefaultHeaders) {
    std::string command = curlCommand(BrokenRequest{});
    EXPECT_TRUE(command.starts_with("curl -X GET '/'  -H \"Accept: */*\"")) << command;
    EXPECT_TRUE(command.ends_with("  -H \"X-A: 1\" -v")) << command;
}

TEST(CurlCommandTests, LongBodiesAreParkedInTheDebugCache) {
    std::string command = curlCommand(PostRequest{.body = bedrock::Data(80, 'x')});
    std::string key = keyIn(command);
    ASSERT_FALSE(key.empty()) << command;
    EXPECT_NE(command.find("  -d [80 bytes: Fetchwell.httpDebugData(\"" + key + "\")]"), std::string::npos);
    auto parked = Fetchwell::httpDebugData(key);
    ASSERT_TRUE(parked);
    EXPECT_EQ(std::get<std::string>(*parked), std::string(80, 'x'));

    std::string body79 = curlCommand(PostRequest{.body = bedrock::Data(79, 'y')});
    EXPECT_NE(body79.find("  -d " + std::string(79, 'y')), std::string::npos);

    // The indented JSON {"name":N chars,"count":1} has 32 + N characters:
    // 80 characters stay, 81 are parked with their character count.
    std::string at80 = curlCommand(PostJSONRequest{.body = Item{.name = std::string(48, 'n'), .count = 1}});
    EXPECT_EQ(at80.find("httpDebugData"), std::string::npos);
    std::string at81 = curlCommand(PostJSONRequest{.body = Item{.name = std::string(49, 'n'), .count = 1}});
    EXPECT_NE(at81.find("  -d [81 chars: Fetchwell.httpDebugData(\""), std::string::npos) << at81;
}

TEST(DebugSummaryTests, Table) {
    EXPECT_EQ(detail::httpDebugSummary(std::nullopt), "0 bytes");
    EXPECT_EQ(detail::httpDebugSummary(bedrock::Data()), "0 bytes");
    EXPECT_EQ(detail::httpDebugSummary(bytes(std::string(79, 'a'))), std::string(79, 'a'));
    EXPECT_TRUE(detail::httpDebugSummary(bytes(std::string(80, 'a'))).starts_with("[80 bytes: "));
    std::string binary = detail::httpDebugSummary(bedrock::Data{0xFF, 0xFE, 0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(binary.starts_with("[10 bytes: Fetchwell.httpDebugData(\"")) << binary;
    auto parked = Fetchwell::httpDebugData(keyIn(binary));
    ASSERT_TRUE(parked);
    EXPECT_TRUE(std::holds_alternative<bedrock::Data>(*parked));

    EXPECT_EQ(detail::httpDebugSummaryOfString(std::nullopt), "0 chars");
    EXPECT_EQ(detail::httpDebugSummaryOfString(std::string(80, 'a')), std::string(80, 'a'));
    // 80 characters of two bytes each stay: characters count, not bytes.
    std::string accented;
    for (int i = 0; i < 80; ++i) accented += "é";
    EXPECT_EQ(detail::httpDebugSummaryOfString(accented), accented);
    std::string text81 = detail::httpDebugSummaryOfString(accented + "e\u0301");
    EXPECT_TRUE(text81.starts_with("[81 chars: Fetchwell.httpDebugData(\"")) << text81;
    EXPECT_EQ(std::get<std::string>(*Fetchwell::httpDebugData(keyIn(text81))), accented + "e\u0301");
    EXPECT_FALSE(Fetchwell::httpDebugData("not-a-key"));
}

TEST(DebugCacheTests, DropsTheLeastRecentlyUsedFirst) {
    HTTPDebugCache byCount(3, 100);
    byCount.set("a", bytes("1"));
    byCount.set("b", bytes("2"));
    byCount.set("c", bytes("3"));
    EXPECT_TRUE(byCount.get("a"));  // a is now used more recently than b
    byCount.set("d", bytes("4"));
    EXPECT_EQ(byCount.count(), 3u);
    EXPECT_FALSE(byCount.get("b"));

    HTTPDebugCache byBytes(10, 10);
    byBytes.set("x", bytes("xxxx"));
    byBytes.set("y", bytes("yyyy"));
    EXPECT_TRUE(byBytes.get("x"));
    byBytes.set("z", bytes("zzzz"));  // 12 bytes: y, the least recently used, goes
    EXPECT_FALSE(byBytes.get("y"));
    EXPECT_TRUE(byBytes.get("x"));
    EXPECT_TRUE(byBytes.get("z"));
    EXPECT_EQ(byBytes.totalBytes(), 8u);
    byBytes.set("huge", bedrock::Data(11, 'h'));  // larger than the cache: not kept, nothing dropped
    EXPECT_FALSE(byBytes.get("huge"));
    EXPECT_EQ(byBytes.count(), 2u);
}

TEST(DebugCacheTests, SafeFromManyThreads) {
    HTTPDebugCache cache(16, 1 << 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                std::string key = std::to_string(t) + ":" + std::to_string(i % 40);
                cache.set(key, bytes(key));
                if (auto value = cache.get(key)) {
                    EXPECT_EQ(fetchwelltest::text(*value), key);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_LE(cache.count(), 16u);
}

std::vector<chronicle::LogEntry> entriesWith(const std::string& marker) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.Fetchwell" && entry.text.find(marker) != std::string::npos;
    });
}

struct MarkedRequest : DataGetRequestable {
    std::string marker;
    static constexpr const char* baseURL = "https://h.example";
    std::string path() const { return "/" + marker; }
    static Headers sharedHeaders() { return {}; }
};

DataResponse answer(int code, std::optional<bedrock::Data> data, bedrock::ErrorRef error = {}) {
    auto http = orbis::HTTPURLResponse::make(*orbis::URL::parse("https://h.example/"), code, "HTTP/1.1",
                                             {{"Content-Type", "text/plain"}, {"Set-Cookie", "session=1"}});
    return DataResponse(data, std::nullopt, http, error);
}

TEST(PrintDebugOutputTests, NoneLogsNothingAndParksNothing) {
    MarkedRequest request{.marker = "verbosity-none"};
    std::size_t before = Fetchwell::_httpResponseCache().count();
    printDebugOutput(request, {}, answer(200, bedrock::Data(500, 'z')), bedrock::Data(500, 'z'));
    EXPECT_TRUE(entriesWith(request.marker).empty());
    EXPECT_EQ(Fetchwell::_httpResponseCache().count(), before);
}

TEST(PrintDebugOutputTests, BriefLines) {
    VerbosityGuard guard(HTTPVerbosityLevel::brief);
    MarkedRequest ok{.marker = "brief-ok"};
    printDebugOutput(ok, {}, answer(200, bytes("x")), bytes("x"));
    MarkedRequest failed{.marker = "brief-failed"};
    printDebugOutput(failed, bedrock::makeError<orbis::URLError>(orbis::URLError::timedOut),
                     DataResponse(std::nullopt, std::nullopt, nullptr, {}), std::nullopt);
    MarkedRequest cancelled{.marker = "brief-cancelled"};
    printDebugOutput(cancelled, bedrock::makeError<orbis::URLError>(orbis::URLError::cancelled),
                     DataResponse(std::nullopt, std::nullopt, nullptr, {}), std::nullopt);
    struct Case {
        std::string marker;
        std::string line;
    };
    const Case cases[] = {
        {"brief-ok", "REQUEST GET 'https://h.example/brief-ok' RESPONSE status: 200"},
        {"brief-failed",
         "REQUEST GET 'https://h.example/brief-failed' RESPONSE status: 1000 error: No answer came in time."},
        {"brief-cancelled", "REQUEST GET 'https://h.example/brief-cancelled' RESPONSE Cancelled"},
    };
    for (const auto& c : cases) {
        auto entries = entriesWith(c.marker);
        ASSERT_EQ(entries.size(), 1u) << c.marker;
        EXPECT_EQ(entries[0].text, c.line);
        EXPECT_EQ(entries[0].level, chronicle::LogLevel::debug);
        EXPECT_EQ(entries[0].file, "");
        EXPECT_EQ(entries[0].function, "");
        EXPECT_EQ(entries[0].line, 0);
    }
}

TEST(PrintDebugOutputTests, VerboseEntries) {
    VerbosityGuard guard(HTTPVerbosityLevel::verbose);
    MarkedRequest ok{.marker = "verbose-ok"};
    printDebugOutput(ok, {}, answer(404, bedrock::Data(120, 'q')), bedrock::Data(120, 'q'));
    auto entries = entriesWith("verbose-ok");
    ASSERT_EQ(entries.size(), 1u);
    const chronicle::LogEntry& entry = entries[0];
    EXPECT_EQ(entry.text, "https://h.example/verbose-ok");
    ASSERT_TRUE(entry.userInfo);
    EXPECT_EQ(*entry.userInfo->find("curl")->asText(), curlCommand(ok));
    EXPECT_EQ(*entry.userInfo->find("status")->asText(), "404 (notFound)");
    const bedrock::Value* response = entry.userInfo->find("response");
    ASSERT_TRUE(response);
    std::string body = *response->get("body")->asText();
    EXPECT_TRUE(body.starts_with("[120 bytes: ")) << body;
    EXPECT_EQ(std::get<std::string>(*Fetchwell::httpDebugData(keyIn(body))), std::string(120, 'q'));
    EXPECT_EQ(*response->get("headers")->get("Content-Type")->asText(), "text/plain");
    EXPECT_EQ(*response->get("headers")->get("Set-Cookie")->asText(), "<redacted, 9 chars>");
    EXPECT_FALSE(response->get("error"));

    MarkedRequest cancelled{.marker = "verbose-cancelled"};
    // Any error with code -999 counts as a cancellation, whatever its domain.
    printDebugOutput(cancelled, bedrock::makeError<orbis::Error>("SomeDomain", -999, "stopped"),
                     DataResponse(std::nullopt, std::nullopt, nullptr, {}), std::nullopt);
    auto cancelledEntries = entriesWith("verbose-cancelled");
    ASSERT_EQ(cancelledEntries.size(), 1u);
    EXPECT_EQ(*cancelledEntries[0].userInfo->find("response"),
              bedrock::Value(bedrock::Dictionary{{"error", "Cancelled"}}));
    EXPECT_EQ(*cancelledEntries[0].userInfo->find("status")->asText(), "1000 (unknown)");
    EXPECT_TRUE(cancelledEntries[0].userInfo->find("curl"));
}

TEST(DebugRedactionTests, URLPasswordNeverShows) {
    EXPECT_EQ(detail::shownURL(*orbis::URL::parse("https://ann:pw%40x@h.example:8/p?q=1")),
              "https://ann:***@h.example:8/p?q=1");
    EXPECT_EQ(detail::shownURL(*orbis::URL::parse("https://ann@h.example/p")), "https://ann@h.example/p");
    EXPECT_EQ(detail::shownURL(*orbis::URL::parse("https://h.example/p?q=1&access_token=abcdefgh&pin=1234")),
              "https://h.example/p?q=1&access_token=ab…<redacted, 8 chars>&pin=1…<redacted, 4 chars>");
    for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "X-Session-Token", "X-Client-Secret",
                             "X-Quillon-HMAC-Digest", "X-Signature"})
        EXPECT_TRUE(detail::isSecretHeader(name)) << name;
    for (const char* name : {"X-Quillon-HMAC-Sent", "Accept", "User-Agent"})
        EXPECT_FALSE(detail::isSecretHeader(name)) << name;
}

TEST(FetchwellSettingsTests, TrustedCertificatesKeepEachURLOnceInOrder) {
    orbis::URL first = orbis::URL::fileURL("/etc/vitrine/a.der");
    orbis::URL second = orbis::URL::fileURL("/etc/vitrine/b.der");
    Fetchwell::addTrustedCertificates({first, second, first});
    Fetchwell::addTrustedCertificate(second);
    EXPECT_EQ(Fetchwell::trustedCertificates(), (std::vector<orbis::URL>{first, second}));
    EXPECT_FALSE(Fetchwell::isMocked);
}

}  // namespace
}  // namespace fetchwell
