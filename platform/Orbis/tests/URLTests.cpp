#include <gtest/gtest.h>

#include "Orbis/URL.hpp"
#include "Orbis/URLComponents.hpp"

namespace orbis {
namespace {

TEST(URLTests, ParsesComponentsOfAbsoluteURLs) {
    auto url = URL::parse("https://ann:s%40cret@example.com:8443/a%20b/c/?q=1&r=x%26y#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "ann");
    EXPECT_EQ(url->password(), "s@cret");
    EXPECT_EQ(url->host(), "example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c/");
    EXPECT_EQ(url->percentEncodedPath(), "/a%20b/c/");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "a b", "c"}));
    EXPECT_EQ(url->lastPathComponent(), "c");
    EXPECT_EQ(url->query(), "q=1&r=x%26y");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->absoluteString(), "https://ann:s%40cret@example.com:8443/a%20b/c/?q=1&r=x%26y#frag");
}

TEST(URLTests, PathComponentsTable) {
    struct Case {
        const char* text;
        std::vector<std::string> components;
    };
    const Case cases[] = {
        {"http://h", {}},
        {"http://h/", {"/"}},
        {"http://h/api/base/", {"/", "api", "base"}},
        {"http://h//a//b", {"/", "a", "b"}},
        {"/", {"/"}},
        {"a/b", {"a", "b"}},
        {"http://h/%2Fx", {"/", "/x"}},
        {"http://h///", {"/"}},
        {"a/", {"a"}},
        {"http://h/a%20b/c%2Fd/", {"/", "a b", "c/d"}},
    };
    for (const auto& c : cases) {
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->pathComponents(), c.components) << c.text;
        EXPECT_EQ(url->lastPathComponent(), c.components.empty() ? "" : c.components.back()) << c.text;
    }
}

TEST(URLTests, RefusesInvalidText) {
    for (const char* text :
         {"", "http://h/a b", "http://h/%zz", "http://h/%4", "http://h/#a#b", "1http://h", "http://[::1/",
          "http://h:99999/", "http://h:8x/", "ht tp://h", "a:b:c/ü", "http://h/\xC3\xA9"}) {
        EXPECT_FALSE(URL::parse(text)) << text;
    }
    EXPECT_TRUE(URL::parse("http://[::1]:8080/x"));
    EXPECT_EQ(URL::parse("http://[::1]:8080/x")->host(), "::1");
}

TEST(URLTests, ResolvesReferencesAgainstABase) {
    // RFC 3986 section 5.4 examples.
    auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {";x", "http://a/b/c/;x"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g/../h", "http://a/b/c/h"},
    };
    for (const auto& [reference, expected] : cases) {
        auto url = URL::parse(reference, *base);
        ASSERT_TRUE(url) << reference;
        EXPECT_EQ(url->absoluteString(), expected) << reference;
        EXPECT_EQ(url->relativeString(), reference);
        ASSERT_NE(url->baseURL(), nullptr);
        EXPECT_EQ(*url->baseURL(), *base);
    }
}

TEST(URLTests, EqualityAndHashFollowTheAbsoluteString) {
    auto base = URL::parse("http://h/a/");
    auto relative = URL::parse("b", *base);
    auto absolute = URL::parse("http://h/a/b");
    EXPECT_EQ(*relative, *absolute);
    EXPECT_EQ(std::hash<URL>{}(*relative), std::hash<URL>{}(*absolute));
    EXPECT_NE(*URL::parse("/"), *URL::parse("http://h/"));
}

// Copies share what they hold; the source of a move stays readable.
TEST(URLTests, CopiesAreEqualAndAMovedFromURLReadsAsEmpty) {
    URL url = *URL::parse("b?q=1", *URL::parse("http://h/a/"));
    URL copy = url;
    EXPECT_EQ(copy, url);
    EXPECT_EQ(copy.baseURL()->absoluteString(), "http://h/a/");
    URL moved = std::move(url);
    EXPECT_EQ(moved.absoluteString(), "http://h/a/b?q=1");
    EXPECT_EQ(url.absoluteString(), "");  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(url.scheme());
    EXPECT_EQ(url.baseURL(), nullptr);
    EXPECT_EQ(url.lastPathComponent(), "");
}

TEST(URLTests, FileURLsRoundTripTheirPath) {
    URL url = URL::fileURL("/tmp/a dir/cert #1.der");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20dir/cert%20%231.der");
    EXPECT_EQ(url.filePath(), std::filesystem::path("/tmp/a dir/cert #1.der"));
    EXPECT_FALSE(URL::parse("https://h/x")->isFileURL());
}

TEST(URLComponentsTests, EncodesPathAndQueryItems) {
    auto components = URLComponents::parse("https://example.com/old?k=v");
    ASSERT_TRUE(components);
    components->setPath("/a b/c%d/ü");
    components->setQueryItems(
        std::vector<URLQueryItem>{{"q", "x&y=z"}, {"plus", "1+1"}, {"flag", std::nullopt}, {"sp ace", "a/b?c#d"}});
    auto url = components->url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(),
              "https://example.com/a%20b/c%25d/%C3%BC?q=x%26y%3Dz&plus=1%2B1&flag&sp%20ace=a/b?c%23d");
    EXPECT_EQ(url->path(), "/a b/c%d/ü");
    URLComponents reread(*url);
    EXPECT_EQ(
        reread.queryItems(),
        (std::vector<URLQueryItem>{{"q", "x&y=z"}, {"plus", "1+1"}, {"flag", std::nullopt}, {"sp ace", "a/b?c#d"}}));
}

TEST(URLComponentsTests, TakingApartAndRebuildingKeepsTheText) {
    for (const char* text : {"http://h:/x", "http://h:080/x", "pp://://a/b", "mailto:a@b", "/", "a/b?c#d",
                             "file:///tmp/x", "http://[::1]:8/p?q=%20"}) {
        auto url = URL::parse(text);
        ASSERT_TRUE(url) << text;
        auto rebuilt = URLComponents(*url).url();
        ASSERT_TRUE(rebuilt) << text;
        EXPECT_EQ(rebuilt->absoluteString(), text);
    }
    // Resolution that leaves "//" at the start of a path without authority
    // keeps it a path.
    auto resolved = URL::parse("t:.x/../..//y", *URL::parse("http://a/b"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "t:/.//y");
    EXPECT_FALSE(resolved->hasAuthority());
    EXPECT_EQ(URL::parse(resolved->absoluteString())->percentEncodedPath(), "/.//y");
}

TEST(URLComponentsTests, RefusesComponentsThatFormNoURL) {
    URLComponents withHost = *URLComponents::parse("http://h");
    withHost.setPercentEncodedPath("relative");
    EXPECT_FALSE(withHost.url());

    URLComponents noHost = *URLComponents::parse("/");
    noHost.setPath("//x");
    EXPECT_FALSE(noHost.url());
    noHost.setPath("a:b");
    EXPECT_FALSE(noHost.url());
    noHost.setPath("/items");
    EXPECT_EQ(noHost.url()->absoluteString(), "/items");
}

TEST(URLComponentsTests, ResolvesAgainstTheBaseOnRequest) {
    auto base = URL::parse("https://h/api/");
    auto url = URL::parse("items?x=1", *base);
    EXPECT_EQ(URLComponents(*url, true).string(), "https://h/api/items?x=1");
    EXPECT_EQ(URLComponents(*url, false).string(), "items?x=1");
}

TEST(PercentEncodingTests, Table) {
    EXPECT_EQ(percentEncoding::encodePathSegment("a/b:c@d e"), "a%2Fb:c@d%20e");
    EXPECT_EQ(percentEncoding::encodePath("/a/b c"), "/a/b%20c");
    EXPECT_EQ(percentEncoding::encodeQueryComponent("a=b&c+d;e f/?"), "a%3Db%26c%2Bd%3Be%20f/?");
    EXPECT_EQ(percentEncoding::decode("a%20b%2"), "a b%2");
    EXPECT_EQ(percentEncoding::decode("%zz%41"), "%zzA");
}

}  // namespace
}  // namespace orbis
