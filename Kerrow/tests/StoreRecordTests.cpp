/*
 * Checks the store and country records, the store selection method and the distance between two
 * locations by comparing exact results. The record tests go through json() and fromJSON(), so key
 * order, left-out keys and number format all count, and refused input must surface as
 * bedrock::DecodingError. Where a result depends on the process locale, a ScopedLocale is set
 * before the call under test. Most tests run a table of cases through one loop.
 */
#include <gtest/gtest.h>

#include "BedrockValue/Coding.hpp"
#include "JSONText.hpp"
#include "Kerrow/Country.hpp"
#include "Kerrow/GeoLocationDistance.hpp"
#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "KerrowTestSupport.hpp"

using namespace kerrow;
using kerrow::testing::ScopedLocale;
using vitrine::testing::fromJSON;
using vitrine::testing::json;

TEST(StoreCoding, RequiredKeysOnlyRoundTrip) {
    Store store{.keldaId = 12, .storeName = "Kiosk"};
    // Optionals without a value leave no key behind; they are not written as null.
    EXPECT_EQ(json(store), R"({"keldaId":12,"storeName":"Kiosk"})");
    EXPECT_EQ(fromJSON<Store>(json(store)), store);

    // Designated initialisers must follow the declaration order of the members, and the expected
    // text has its keys in that same order. Moving a member therefore breaks both.
    Store full{.keldaId = -3,
               .hqKeldaId = 7,
               .storeName = "A",
               .companyName = "B",
               .address = "C",
               .city = "D",
               .district = "E",
               .state = "F",
               .zip = "G",
               .countryCode = "GB",
               .latitude = 51.5,
               .longitude = -0.12};
    EXPECT_EQ(json(full), R"({"keldaId":-3,"hqKeldaId":7,"storeName":"A","companyName":"B","address":"C",)"
                          R"("city":"D","district":"E","state":"F","zip":"G","countryCode":"GB",)"
                          R"("latitude":51.5,"longitude":-0.12})");
    EXPECT_EQ(fromJSON<Store>(json(full)), full);
}

TEST(StoreCoding, ReadingRules) {
    // Nulls and unknown keys; whole numbers for doubles.
    Store read = fromJSON<Store>(R"({"keldaId":1,"storeName":"S","city":null,"extra":[1],"latitude":51})");
    // The null city reads as no value, the unknown array is skipped, and the whole number 51
    // becomes 51.0.
    EXPECT_EQ(read, (Store{.keldaId = 1, .storeName = "S", .latitude = 51.0}));

    // Each text breaks a single rule. An optional key is still checked when present: hqKeldaId 1.5
    // is refused, not dropped to no value.
    const char* refused[] = {
        R"({"keldaId":1})",                     // no storeName
        R"({"keldaId":1,"storeName":null})",    // null storeName
        R"({"storeName":"S"})",                 // no keldaId
        R"({"keldaId":12.5,"storeName":"S"})",  // not whole
        R"({"keldaId":"12","storeName":"S"})",  // text
        R"({"keldaId":1,"storeName":"S","hqKeldaId":1.5})",
        R"({"keldaId":1,"storeName":"S","zip":12345})",  // number for text
    };
    for (const char* text : refused) EXPECT_THROW(fromJSON<Store>(text), bedrock::DecodingError) << text;
}

TEST(StoreFullAddress, FormsAndTitleCases) {
    ScopedLocale locale("en_GB.UTF-8");
    struct Case {
        Store store;
        std::optional<std::string> expected;
    };
    // The address is trimmed, no-break space included, and each word is capitalised with the rest
    // lowered. City and zip each start a new line, while state follows a comma, so without a city
    // it joins the street: "1 Main St, Kent". District never shows, and without an address there
    // is no result even if the city is known.
    const Case cases[] = {
        {{.keldaId = 1,
          .storeName = "S",
          .address = "  high street  ",
          .city = "LONDON",
          .state = "greater london",
          .zip = "nw"},
         "High Street\nLondon, Greater London\nNw"},
        {{.keldaId = 1, .storeName = "S", .city = "London", .state = "X", .zip = "Y"}, std::nullopt},
        {{.keldaId = 1, .storeName = "S", .address = "1 main st", .state = "kent"}, "1 Main St, Kent"},
        {{.keldaId = 1, .storeName = "S", .address = "\n\tquay\u00a0", .district = "d", .zip = "e1"}, "Quay\nE1"},
        {{.keldaId = 1, .storeName = "S", .address = "rue de l'\u00e9glise", .city = "\u00c9VRY"},
         "Rue De L'\u00e9glise\n\u00c9vry"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.store.fullAddress(), c.expected);
}

TEST(Store, ManualEntryAndLocation) {
    Country country;
    country.code = "FR";
    Store entered = Store::manualEntry(5, country, std::nullopt, " 2 rue ");
    // A missing name becomes an empty string because storeName is required, and the address keeps
    // its outer spaces; trimming happens in fullAddress().
    EXPECT_EQ(entered, (Store{.keldaId = 5, .storeName = "", .address = " 2 rue ", .countryCode = "FR"}));
    EXPECT_EQ(Store::manualEntry(5, std::nullopt, "Shop", std::nullopt).countryCode, std::nullopt);

    // A latitude alone gives no location; both coordinates are needed.
    EXPECT_EQ((Store{.keldaId = 1, .storeName = "S", .latitude = 1.0}).location(), std::nullopt);
    EXPECT_EQ((Store{.keldaId = 1, .storeName = "S", .latitude = 1.0, .longitude = 2.0}).location(),
              orbis::GeoLocation(1.0, 2.0));
}

TEST(Store, EqualityIsCanonicalAndOrderIsByNameAlone) {
    Store composed{.keldaId = 1, .storeName = "Caf\u00e9", .city = "Z\u00fcrich"};
    Store decomposed{.keldaId = 1, .storeName = "Cafe\u0301", .city = "Zu\u0308rich"};
    EXPECT_EQ(composed, decomposed);
    EXPECT_FALSE(composed < decomposed || decomposed < composed);

    Store other = composed;
    other.companyName = "Co";
    EXPECT_NE(composed, other);
    // Because order ignores companyName, <= and >= can both hold for unequal stores. Don't take
    // neither-less as equality, for example in an ordered set.
    EXPECT_TRUE(composed <= other && composed >= other);  // same name: unordered

    Store b{.keldaId = 0, .storeName = "B"};
    // The ids run against the names, 9 for "A" and 0 for "B", so ordering by id would fail here.
    Store a{.keldaId = 9, .storeName = "A"};
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_LT(b, composed);  // by scalar value: "B" < "C"

    Country france("FR", "France", "fr");
    Country germany("DE", "Germany", "de");
    // By code the result would be reversed, since "DE" sorts before "FR"; the name decides.
    EXPECT_LT(france, germany);
}

TEST(Country, LocaleCodeComesFromTheCurrentLanguage) {
    struct Case {
        const char* locale;
        const char* code;
        const char* third;
        const char* expected;
    };
    // The result is the locale's language, an underscore and the lowered country code: fr_FR with
    // "CA" gives "fr_ca". The constructor's third argument has no effect, and "C", which names no
    // language, gives "en_gb" whatever the country.
    const Case cases[] = {
        {"fr_FR.UTF-8", "CA", "en_gb", "fr_ca"},
        {"en_GB.UTF-8", "US", "en_gb", "en_us"},
        {"de", "AT", "xx", "de_at"},
        {"C", "FR", "fr", "en_gb"},
    };
    for (const auto& c : cases) {
        ScopedLocale locale(c.locale);
        Country country(c.code, "Name", c.third);
        EXPECT_EQ(country.localecode, c.expected) << c.locale;
        EXPECT_EQ(country.code, c.code);
    }
}

TEST(Country, JSONKeepsTheStoredLocaleCode) {
    auto country = fromJSON<Country>(R"({"code":"GB","name":"United Kingdom","localecode":"xx_YY"})");
    // Decoding keeps the text as it stands, with no lowering and no rebuilding from the locale. A
    // missing key is an error, not a cue to derive one.
    EXPECT_EQ(country.localecode, "xx_YY");
    EXPECT_EQ(json(country), R"({"code":"GB","name":"United Kingdom","localecode":"xx_YY"})");
    EXPECT_THROW(fromJSON<Country>(R"({"code":"GB","name":"United Kingdom"})"), bedrock::DecodingError);
    EXPECT_THROW(fromJSON<Country>(R"({"code":"GB","name":null,"localecode":"en_gb"})"), bedrock::DecodingError);
}

TEST(StoreSelectionMethod, TravelsAsItsExactText) {
    const std::pair<StoreSelectionMethod, const char*> cases[] = {{StoreSelectionMethod::manualEntry, "manualEntry"},
                                                                  {StoreSelectionMethod::exhibd, "exhibd"},
                                                                  {StoreSelectionMethod::storePicker, "storePicker"}};
    for (const auto& [method, text] : cases) {
        EXPECT_EQ(json(method), "\"" + std::string(text) + "\"");
        EXPECT_EQ(fromJSON<StoreSelectionMethod>("\"" + std::string(text) + "\""), method);
    }
    // A try block instead of EXPECT_THROW, because the error's kind is checked too. The text
    // differs from a valid one by its capital alone, so matching is case-sensitive.
    try {
        fromJSON<StoreSelectionMethod>("\"Exhibd\"");
        FAIL() << "decoded \"Exhibd\"";
    } catch (const bedrock::DecodingError& error) {
        EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::dataCorrupted);
    }
}

TEST(GeoLocation, DistanceInMiles) {
    ScopedLocale locale("de_DE.UTF-8");  // the decimal separator stays a full stop
    orbis::GeoLocation london(51.5074, -0.1278);
    EXPECT_EQ(distanceInMiles(london, std::nullopt), std::nullopt);
    EXPECT_EQ(distanceInMiles(london, london), "0.0mi");

    // Along a meridian 10000 m is about 0.0899 degrees; find the point exactly.
    double low = 0, high = 0.2;
    // Bisection: low stays under 10000 m and high at or above it. A hundred halvings of 0.2
    // degrees go past double precision, so the two end up next to each other.
    for (int i = 0; i < 100; ++i) {
        double mid = (low + high) / 2;
        (orbis::GeoLocation(51.5074 + mid, -0.1278).distance(london) < 10000 ? low : high) = mid;
    }
    orbis::GeoLocation north(51.5074 + low, -0.1278);
    EXPECT_NEAR(north.distance(london), 10000, 0.01);
    // 10000 / 1609.344 is 6.21, shown with one decimal.
    EXPECT_EQ(distanceInMiles(north, london), "6.2mi");
}

TEST(GeoLocation, DistanceOnTheEllipsoid) {
    struct Case {
        orbis::GeoLocation a, b;
        double metres, tolerance;
    };
    // The first figure is 6378137 * pi / 180 = 111319.49. The near-antipodal case allows 40 km
    // because a sphere only approximates the ellipsoid, and identical points must give exactly 0.
    const Case cases[] = {
        // One degree of longitude on the equator: a times pi / 180.
        {{0, 0}, {0, 1}, 111319.49, 0.01},
        // One degree of latitude from the equator, WGS-84.
        {{0, 0}, {1, 0}, 110574.39, 0.01},
        // Nearly antipodal points still give a distance (sphere fallback).
        {{0, 0}, {0.5, 179.7}, 19970000, 40000},
        {{-33.8688, 151.2093}, {-33.8688, 151.2093}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.a.distance(c.b), c.metres, c.tolerance);
        // Swapping the ends must not change the distance.
        EXPECT_NEAR(c.b.distance(c.a), c.metres, c.tolerance);
    }
}
