/*
 * Checks the requests that fetch stores and countries, the decoding of their responses, and the
 * lookup of a country from a location. Request tests compare query items, URLs and headers with
 * exact expected text. Geocoding tests install a scripted geocoder through a factory and run the
 * main loop until the answer arrives, since it is delivered later and not within the call. Locale
 * and geocoder factory are shared settings, so tests set them for a limited time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Fetchwell/PrintableValue.hpp"
#include "Kerrow/GetCountriesRequest.hpp"
#include "Kerrow/GetStoresRequest.hpp"
#include "Kerrow/LocationUtils.hpp"
#include "KerrowTestSupport.hpp"
#include "Orbis/Location/ReverseGeocoder.hpp"
#include "Orbis/RunLoop.hpp"

using namespace kerrow;
using kerrow::testing::ScopedLocale;

namespace {

std::string q(const GetStoresRequest& request) {
    return fetchwell::stringified(request.queryItems())["q"].value_or("<none>");
}

// Turns miles into degrees: miles over 3960 times the cosine of the latitude gives radians, which
// are then converted. At latitude 0 the cosine is 1, so 31 miles give about 0.4485. The result is
// compared as printed text, so the order of the arithmetic matters: another order could change the
// last digits.
std::string delta(double miles, double latitude = 0) {
    double radians = latitude * 0.017453292519943295;
    return fetchwell::printedForm((miles / (std::cos(radians) * 3960.0)) * 57.29577951308232);
}

}  // namespace

TEST(GetStoresRequest, QueryItemsInTheirFixedOrder) {
    GetStoresRequest plain("en_gb");
    fetchwell::HeaderDictionary expected{{"q", "localecode:en_gb"}, {"size", "1000000"}, {"page", "0"}};
    EXPECT_EQ(fetchwell::stringified(plain.queryItems()), expected);
    EXPECT_EQ(fetchwell::path(plain), "/views/linkprobe/api/store/channel/v1");

    // Written without the cosine, as the latitude delta does not depend on where the store is. At
    // latitude 0 it serves for the longitude delta as well.
    const std::string d = fetchwell::printedForm((31.0 / 3960.0) * 57.29577951308232);
    struct Case {
        GetStoresRequest::Search search;
        std::string q;
    };
    // Coordinates of 0.0 count as given, whereas a latitude and longitude without a mile range add
    // nothing. A false getHeadquarters is left out, not written as hq:false. The last case sets
    // all fields and so pins their order, which differs from that of the struct.
    const Case cases[] = {
        {{.latitude = 0.0, .longitude = 0.0, .mileRange = 31.0},
         "localecode:en_gb;latitude:0.0;longitude:0.0;latitudedelta:" + d + ";longitudedelta:" + d},
        {{.latitude = 51.5, .longitude = -0.12}, "localecode:en_gb"},
        {{.getHeadquarters = false}, "localecode:en_gb"},
        {{.text = "a;b:c"}, "localecode:en_gb;text:a;b:c"},
        {{.hqId = -42}, "localecode:en_gb;hqKeldaId:-42"},
        {{.latitude = 0.00001, .longitude = 1.0, .mileRange = 1.0},
         "localecode:en_gb;latitude:1e-05;longitude:1.0;latitudedelta:" + delta(1.0) +
             ";longitudedelta:" + delta(1.0, 0.00001)},
        {{.size = 3,
          .latitude = 51.5,
          .longitude = -0.12,
          .mileRange = 31.0,
          .text = "kiosk",
          .getHeadquarters = true,
          .countryCode = "GB",
          .hqId = 7},
         "localecode:en_gb;text:kiosk;countrycode:GB;hq:true;latitude:51.5;longitude:-0.12;latitudedelta:" + d +
             ";longitudedelta:" + delta(31.0, 51.5) + ";hqKeldaId:7"},
    };
    for (const auto& c : cases) EXPECT_EQ(q(GetStoresRequest("en_gb", c.search)), c.q);
    // Size travels as its own query item and does not appear inside q.
    EXPECT_EQ(fetchwell::stringified(GetStoresRequest("en_gb", {.size = 3}).queryItems())["size"], "3");
}

TEST(GetStoresRequest, LocationFieldsAreAllOrNothing) {
    GetStoresRequest partial("en_gb", {.latitude = 51.5, .longitude = -0.12});
    // The mile range is missing, so even the two coordinates that were given read as absent.
    EXPECT_FALSE(partial.latitude() || partial.longitude() || partial.latitudeDelta() || partial.longitudeDelta());

    GetStoresRequest sixty("en_gb", {.latitude = 60.0, .longitude = 5.0, .mileRange = 31.0});
    ASSERT_TRUE(sixty.latitudeDelta() && sixty.longitudeDelta());
    // The cosine of 60 degrees is 0.5, so the same 31 miles span twice as many degrees of
    // longitude as of latitude.
    EXPECT_NEAR(*sixty.longitudeDelta() / *sixty.latitudeDelta(), 2.0, 1e-9);
    EXPECT_EQ(sixty.size(), 1000000);
}

// Checked at compile time: a store search can be cancelled, a country request cannot, and the
// latter is still signed.
static_assert(fetchwell::HTTPRequestCancelableType<GetStoresRequest>);
static_assert(!fetchwell::HTTPRequestCancelableType<GetCountriesRequest>);
static_assert(HalberdAuthenticatableType<GetCountriesRequest> && DemoRequestableType<GetCountriesRequest>);

TEST(GetStoresRequest, IsASignedJSONGetWithItsOwnUUID) {
    kerrow::testing::ScopedEnvironment environment(kerrow::testing::makeEnvironment("https://dms.test.example"));
    GetStoresRequest first("en_gb"), second("en_gb");
    // Two requests with equal content still differ in their UUID. The 36 characters are 32
    // hexadecimal digits and four hyphens.
    EXPECT_NE(first.requestUUID, second.requestUUID);
    EXPECT_EQ(first.requestUUID.size(), 36u);

    orbis::URLRequest built = fetchwell::urlRequest(first);
    EXPECT_EQ(built.httpMethod(), "GET");
    // The colon in the query stays as it is, without percent encoding, and the items keep their
    // order.
    EXPECT_EQ(built.url().absoluteString(),
              "https://dms.test.example/views/linkprobe/api/store/channel/v1?q=localecode:en_gb&size=1000000&page=0");
    EXPECT_EQ(built.timeoutInterval(), 60.0);
    EXPECT_EQ(built.value("Accept"), "application/json");
    EXPECT_EQ(built.value("Content-Type"), "application/json");
    EXPECT_TRUE(built.value("X-Quillon-HMAC-Digest"));
}

TEST(GetCountriesRequest, SendsTheFixedQueryWhateverTheLocale) {
    ScopedLocale locale("fr_FR.UTF-8");
    GetCountriesRequest request;
    // The locale is picked up here, yet the query below still asks for en_gb.
    EXPECT_EQ(request.localeCode(), "fr");
    fetchwell::HeaderDictionary expected{{"q", "localecode:en_gb"}};
    EXPECT_EQ(fetchwell::stringified(fetchwell::queryItems(request)), expected);
    EXPECT_EQ(fetchwell::path(request), "/api/feed/stores/1/country/search/");

    // Overrides the French locale for the rest of the test. The C locale names no language, so the
    // code falls back to en_gb.
    ScopedLocale none("C");
    EXPECT_EQ(GetCountriesRequest().localeCode(), "en_gb");
}

TEST(DirectoryResponses, DecodeTheContentArray) {
    // The bytes spell {"content":[]}, which is a valid answer with no stores.
    auto empty = GetStoresResponse::fromData(
        bedrock::Data{'{', '"', 'c', 'o', 'n', 't', 'e', 'n', 't', '"', ':', '[', ']', '}'});
    EXPECT_TRUE(empty.content.empty());

    auto decode = [](std::string_view text) { return GetStoresResponse::decoder().decode<GetStoresResponse>(text); };
    auto stores = decode(R"({"content":[{"keldaId":1,"storeName":"A"},{"keldaId":2,"storeName":"B"}]})");
    ASSERT_EQ(stores.content.size(), 2u);
    EXPECT_EQ(stores.content[1].storeName, "B");
    // The second store lacks its name. One bad element fails the whole response; the good first
    // store is not returned alone.
    EXPECT_THROW(decode(R"({"content":[{"keldaId":1,"storeName":"A"},{"keldaId":2}]})"), bedrock::DecodingError);
    // A missing content array is an error and is not taken for an empty list.
    EXPECT_THROW(decode(R"({"stores":[]})"), bedrock::DecodingError);

    auto countries = GetCountriesResponse::decoder().decode<GetCountriesResponse>(
        std::string_view(R"({"content":[{"code":"GB","name":"United Kingdom","localecode":"en_gb"}]})"));
    ASSERT_EQ(countries.content.size(), 1u);
    EXPECT_EQ(countries.content[0].name, "United Kingdom");
}

namespace {

// Answers later, on the main queue, and keeps itself alive until then.
class ScriptedGeocoder : public orbis::ReverseGeocoder, public std::enable_shared_from_this<ScriptedGeocoder> {
public:
    explicit ScriptedGeocoder(std::optional<std::vector<orbis::Placemark>> answer) : answer_(std::move(answer)) {}
    void reverseGeocodeLocation(const orbis::GeoLocation&, CompletionHandler completion) override {
        // shared_from_this needs an object already owned by a shared_ptr, which is why the factory
        // below uses make_shared.
        orbis::DispatchQueue::main().async([self = shared_from_this(), completion = std::move(completion)] {
            // The handler gets either placemarks or an error: an absent answer becomes the error,
            // while an empty list is a success with no error.
            completion(self->answer_, self->answer_ ? std::nullopt : std::optional(orbis::Error("test", 1, "failed")));
        });
    }

private:
    std::optional<std::vector<orbis::Placemark>> answer_;
};

std::optional<Country> geocodeCountry(std::optional<std::vector<orbis::Placemark>> answer) {
    // An absent answer does not script a failure here: it clears the factory, so the built-in
    // geocoder is used.
    if (answer)
        orbis::ReverseGeocoder::setFactory([answer] { return std::make_shared<ScriptedGeocoder>(answer); });
    else
        orbis::ReverseGeocoder::setFactory({});
    int calls = 0;
    std::optional<Country> country;
    // The callback writes to local variables by reference, so the loop below has to run it before
    // this function returns.
    LocationUtils::reverseGeocodeCountry(orbis::GeoLocation(51.5, -0.12), [&](std::optional<Country> result) {
        ++calls;
        country = std::move(result);
    });
    EXPECT_EQ(calls, 0);  // never inline
    EXPECT_TRUE(orbis::RunLoop::main().spinUntil([&] { return calls > 0; }, orbis::Seconds(5)));
    // The condition is never true, so this runs the loop for a further 0.02 seconds and gives a
    // wrongly repeated callback the chance to be counted.
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(0.02));
    EXPECT_EQ(calls, 1);
    // Clears the scripted factory so that it does not carry over into later tests.
    orbis::ReverseGeocoder::setFactory({});
    return country;
}

}  // namespace

TEST(LocationUtils, ReverseGeocodesTheFirstPlacemarksCountry) {
    ScopedLocale locale("en_GB.UTF-8");
    orbis::Placemark britain{"United Kingdom", "GB"};
    orbis::Placemark france{"France", "FR"};
    auto country = geocodeCountry(std::vector<orbis::Placemark>{britain, france});
    ASSERT_TRUE(country);
    EXPECT_EQ(country->code, "GB");
    EXPECT_EQ(country->name, "United Kingdom");
    // The placemark supplies name and code; the locale code comes from the process locale, en_GB
    // becoming en_gb.
    EXPECT_EQ(country->localecode, "en_gb");

    EXPECT_EQ(geocodeCountry(std::vector<orbis::Placemark>{}), std::nullopt);
    // A name alone is not enough: without a country code there is no country.
    EXPECT_EQ(geocodeCountry(std::vector<orbis::Placemark>{{"United Kingdom", std::nullopt}}), std::nullopt);
    // The built-in geocoder: no location service on this machine.
    EXPECT_EQ(geocodeCountry(std::nullopt), std::nullopt);
}

TEST(LocationUtils, NoLanguageGivesNoCountry) {
    ScopedLocale locale("C");
    // The same placemark gives a country under en_GB. Here the missing language means no result,
    // with no fallback to en_gb as in GetCountriesRequest.
    EXPECT_EQ(geocodeCountry(std::vector<orbis::Placemark>{{"United Kingdom", "GB"}}), std::nullopt);
}
