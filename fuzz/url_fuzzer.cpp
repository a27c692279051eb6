// Parses, rebuilds and percent-codes arbitrary text as URLs; every round trip
// must give back what went in.
#include <cstdint>
#include <cstdlib>
#include <string>
#include "Orbis/URL.hpp"
#include "Orbis/URLComponents.hpp"

using namespace orbis;

// A broken round trip ends in abort(), which the fuzzer records as a crash; text that parse()
// rejects only skips its block.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    static const URL base = *URL::parse("http://a/b/c/d;p?q");
    if (auto url = URL::parse(text)) {
        // Compares the two serialized forms, not the input, so the first parse may normalise the
        // text but a second must change nothing.
        auto again = URL::parse(url->absoluteString());
        if (!again || again->absoluteString() != url->absoluteString()) abort();
        (void)url->pathComponents();
        (void)url->host();
        (void)url->user();
        (void)url->password();
        (void)url->path();
        URLComponents parts(*url);
        auto rebuilt = parts.url();
        if (!rebuilt || *rebuilt != *url) abort();
        (void)parts.queryItems();
    }
    // A reference resolved against the base must also parse without one.
    if (auto rel = URL::parse(text, base)) {
        if (!URL::parse(rel->absoluteString())) abort();
    }
    if (percentEncoding::decode(percentEncoding::encodePath(text)) != text) abort();
    if (percentEncoding::decode(percentEncoding::encodeQueryComponent(text)) != text) abort();
    URLComponents c = *URLComponents::parse("https://h.example/x");
    c.setPath("/" + text);
    // Separators in the text must come back as data: "a&b=c" left unescaped as name and value
    // would read back as four items, not two.
    c.setQueryItems(std::vector<URLQueryItem>{{text, text}, {"k", std::nullopt}});
    auto built = c.url();
    if (!built) abort();
    auto items = URLComponents(*built).queryItems();
    if (!items || items->size() != 2 || (*items)[0].name != text || (*items)[0].value != text) abort();
    if (built->path() != "/" + text) abort();
    return 0;
}
