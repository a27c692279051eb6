/*
 * Builds, codes and compares countries, with text equal under Unicode canonical equivalence.
 * Decoding takes the locale code from the data, while the constructor derives it from the current
 * language.
 */
#include "Kerrow/Country.hpp"

#include <algorithm>
#include <cctype>

#include "Kerrow/CanonicalText.hpp"
#include "Orbis/Locale.hpp"

namespace kerrow {
namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

Country::Country(std::string countryCode, std::string name, std::string_view)
    : code(std::move(countryCode)), name(std::move(name)) {
    // Language "en" with code "GB" gives "en_gb"; with no language the result is "en_gb" whatever
    // the code. The code read here is the member, since the parameter has been moved from.
    auto language = orbis::Locale::current().languageCode();
    localecode = language ? lowercased(*language + "_" + code) : "en_gb";
}

Country Country::decode(bedrock::Decoder& decoder) {
    auto container = decoder.container();
    Country country;
    country.code = container.decode<std::string>("code");
    country.name = container.decode<std::string>("name");
    country.localecode = container.decode<std::string>("localecode");
    return country;
}

void Country::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    container.encode("code", code);
    container.encode("name", name);
    container.encode("localecode", localecode);
}

bool operator==(const Country& a, const Country& b) {
    return canonicallyEqual(a.code, b.code) && canonicallyEqual(a.name, b.name) &&
           canonicallyEqual(a.localecode, b.localecode);
}

// Names alone decide the order, so two countries can be equivalent here and still differ under ==,
// which also compares the codes.
std::weak_ordering operator<=>(const Country& a, const Country& b) {
    return compareCanonically(a.name, b.name);
}

}  // namespace kerrow
