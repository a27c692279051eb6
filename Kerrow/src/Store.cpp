/*
 * Builds, codes, compares and formats store records. Decoding and encoding use the same keys, and
 * equality covers the same fields, so a new field has to be added in all three places. Ordering
 * looks at the name alone.
 */
#include "Kerrow/Store.hpp"

#include "Kerrow/CanonicalText.hpp"
#include "Orbis/Locale.hpp"

namespace kerrow {
namespace {

// White space and line breaks (ASCII and the Unicode ones in UTF-8) at both ends.
std::string trimmed(const std::string& text) {
    // Returns the byte length of the white space at position i, or 0 if there is none. Going
    // backwards, i is the position just after the character to test.
    auto spaceAt = [&](std::size_t i, bool backwards) -> std::size_t {
        static constexpr std::string_view multiByte[] = {
            "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
            "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
        unsigned char c = static_cast<unsigned char>(backwards ? text[i - 1] : text[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        for (std::string_view space : multiByte) {
            // The size check stops i - space.size() from wrapping below zero near the start. Whole
            // sequences are compared, so a letter such as "à", which ends in the same byte as a
            // no-break space, isn't cut apart.
            if (backwards ? i >= space.size() && text.compare(i - space.size(), space.size(), space) == 0
                          : text.compare(i, space.size(), space) == 0)
                return space.size();
        }
        return 0;
    };
    // For text made up of white space alone, start reaches end in the first loop, the second
    // doesn't run and the result is empty.
    std::size_t start = 0, end = text.size();
    while (start < end)
        if (std::size_t n = spaceAt(start, false))
            start += n;
        else
            break;
    while (end > start)
        if (std::size_t n = spaceAt(end, true))
            end -= n;
        else
            break;
    return text.substr(start, end - start);
}

}  // namespace

// Builds a store from typed-in data. A missing name becomes an empty string, and fields not given
// here, such as the coordinates, keep their defaults.
Store Store::manualEntry(std::int64_t id, const std::optional<Country>& country,
                         const std::optional<std::string>& storeName, const std::optional<std::string>& address) {
    Store store;
    store.keldaId = id;
    store.storeName = storeName.value_or("");
    store.address = address;
    if (country) store.countryCode = country->code;
    return store;
}

// Both coordinates are needed; with just one there is no location.
std::optional<orbis::GeoLocation> Store::location() const {
    if (!latitude || !longitude) return std::nullopt;
    return orbis::GeoLocation(*latitude, *longitude);
}

// Without a street address the result is nullopt, even if the city is known. Address " a ", city
// "b", state "c" and zip "d" give the lines "a", "b, c" and "d". Only the address is trimmed, and
// title casing for the current locale is applied last, to the joined text.
std::optional<std::string> Store::fullAddress() const {
    if (!address) return std::nullopt;
    std::string text = trimmed(*address);
    if (city) text += "\n" + *city;
    if (state) text += ", " + *state;
    if (zip) text += "\n" + *zip;
    return titleCased(text, orbis::Locale::current().identifier());
}

// keldaId and storeName are required; the other fields may be absent.
Store Store::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    Store store;
    store.keldaId = c.decode<std::int64_t>("keldaId");
    store.hqKeldaId = c.decodeIfPresent<std::int64_t>("hqKeldaId");
    store.storeName = c.decode<std::string>("storeName");
    store.companyName = c.decodeIfPresent<std::string>("companyName");
    store.address = c.decodeIfPresent<std::string>("address");
    store.city = c.decodeIfPresent<std::string>("city");
    store.district = c.decodeIfPresent<std::string>("district");
    store.state = c.decodeIfPresent<std::string>("state");
    store.zip = c.decodeIfPresent<std::string>("zip");
    store.countryCode = c.decodeIfPresent<std::string>("countryCode");
    store.latitude = c.decodeIfPresent<double>("latitude");
    store.longitude = c.decodeIfPresent<double>("longitude");
    return store;
}

void Store::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("keldaId", keldaId);
    c.encodeIfPresent("hqKeldaId", hqKeldaId);
    c.encode("storeName", storeName);
    c.encodeIfPresent("companyName", companyName);
    c.encodeIfPresent("address", address);
    c.encodeIfPresent("city", city);
    c.encodeIfPresent("district", district);
    c.encodeIfPresent("state", state);
    c.encodeIfPresent("zip", zip);
    c.encodeIfPresent("countryCode", countryCode);
    c.encodeIfPresent("latitude", latitude);
    c.encodeIfPresent("longitude", longitude);
}

// Text is compared by canonical equivalence, not byte by byte, while ids and coordinates must
// match exactly.
bool operator==(const Store& a, const Store& b) {
    return a.keldaId == b.keldaId && a.hqKeldaId == b.hqKeldaId && canonicallyEqual(a.storeName, b.storeName) &&
           canonicallyEqual(a.companyName, b.companyName) && canonicallyEqual(a.address, b.address) &&
           canonicallyEqual(a.city, b.city) && canonicallyEqual(a.district, b.district) &&
           canonicallyEqual(a.state, b.state) && canonicallyEqual(a.zip, b.zip) &&
           canonicallyEqual(a.countryCode, b.countryCode) && a.latitude == b.latitude && a.longitude == b.longitude;
}

// The ordering is weak: two stores with the same name are equivalent here but may still be unequal
// under ==.
std::weak_ordering operator<=>(const Store& a, const Store& b) {
    return compareCanonically(a.storeName, b.storeName);
}

}  // namespace kerrow
