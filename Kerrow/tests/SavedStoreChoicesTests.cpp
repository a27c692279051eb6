/*
 * Checks how chosen stores, countries and filters are written to a user defaults suite and read
 * back. The tests write through the setters or plant raw values under a key, then compare both the
 * typed result and the stored bytes, so the storage format is pinned along with the round trip.
 * Values that cannot be decoded or encoded are told apart from absent ones by the captured log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Kerrow/SavedStoreChoices.hpp"
#include "Kerrow/UserDefaultsPersistable.hpp"
#include "KerrowTestSupport.hpp"

using namespace kerrow;

namespace {

class SavedStoreChoicesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the folder must come before defaults, which takes
    // its path; on teardown the folder goes last.
    vitrine::testing::TemporaryDirectory folder;
    orbis::UserDefaults defaults{folder.path(), "choices"};

    std::string storedText(std::string_view key) const {
        auto data = defaults.data(key);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
};

Store store(std::int64_t id, std::optional<std::int64_t> hq = std::nullopt) {
    return Store{.keldaId = id, .hqKeldaId = hq, .storeName = "Store " + std::to_string(id)};
}

// Something bedrock cannot write as JSON.
struct NotANumber {
    // JSON has no form for NaN, so the failure comes while encoding, after a type that compiles
    // like any other.
    void encode(bedrock::Encoder& encoder) const { encoder.singleValueContainer().encode(std::nan("")); }
};

std::string textOf(const bedrock::Value* value) {
    return value && value->asText() ? *value->asText() : "<none>";
}

}  // namespace

TEST_F(SavedStoreChoicesTest, AbsentIsNothingAndEmptyIsAnEmptyList) {
    EXPECT_EQ(recentlyUsedStores(defaults), std::nullopt);
    EXPECT_EQ(previouslySearchedStores(defaults), std::nullopt);
    EXPECT_EQ(companyFilter(defaults), std::nullopt);
    EXPECT_EQ(currentCountry(defaults), std::nullopt);

    setRecentlyUsedStores(defaults, std::vector<Store>{});
    EXPECT_EQ(storedText("kRecentlyUsedStores"), "[]");
    EXPECT_EQ(recentlyUsedStores(defaults), std::vector<Store>{});

    setRecentlyUsedStores(defaults, std::nullopt);
    // Setting nothing removes the key itself, which is what separates "never chosen" from the "[]"
    // stored above.
    EXPECT_FALSE(defaults.object("kRecentlyUsedStores"));
    EXPECT_EQ(recentlyUsedStores(defaults), std::nullopt);
}

TEST_F(SavedStoreChoicesTest, ValuesAreJSONDataUnderTheirKeys) {
    Country country;
    country.code = "GB";
    country.name = "United Kingdom";
    country.localecode = "en_gb";
    setCurrentCountry(defaults, country);
    setCountryFilter(defaults, country);
    setCompanyFilter(defaults, store(1, 7));
    std::vector<Store> stores{store(2), store(1), store(2)};  // kept exactly, duplicates included
    setRecentlyUsedStores(defaults, stores);
    setPreviouslySearchedStores(defaults, std::vector<Store>{store(3)});

    EXPECT_EQ(storedText("kCurrentCountry"), R"({"code":"GB","name":"United Kingdom","localecode":"en_gb"})");
    EXPECT_EQ(storedText("kCountryFilter"), storedText("kCurrentCountry"));
    EXPECT_EQ(storedText("kCompanyFilter"), R"({"keldaId":1,"hqKeldaId":7,"storeName":"Store 1"})");
    // Store 3 has no headquarters, and the JSON simply lacks hqKeldaId; no null is written for it.
    EXPECT_EQ(storedText("kPreviousStoreSearches"), R"([{"keldaId":3,"storeName":"Store 3"}])");
    EXPECT_EQ(currentCountry(defaults), country);
    EXPECT_EQ(countryFilter(defaults), country);
    EXPECT_EQ(companyFilter(defaults), store(1, 7));
    EXPECT_EQ(recentlyUsedStores(defaults), stores);
    EXPECT_EQ(previouslySearchedStores(defaults), std::vector<Store>{store(3)});
}

TEST_F(SavedStoreChoicesTest, ForeignValuesReadAsNothingWithoutALog) {
    kerrow::testing::LogCapture log;
    defaults.set("kCompanyFilter", "a text, not data");
    EXPECT_EQ(companyFilter(defaults), std::nullopt);
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(SavedStoreChoicesTest, DamagedJSONIsLoggedAtEachReadAndLeftInPlace) {
    kerrow::testing::LogCapture log;
    // The two bytes open an object and a key and then stop. Neither read repairs or removes them,
    // so two reads give two log entries.
    defaults.set("kCountryFilter", bedrock::Data{'{', '"'});
    EXPECT_EQ(countryFilter(defaults), std::nullopt);
    EXPECT_EQ(countryFilter(defaults), std::nullopt);
    EXPECT_EQ(storedText("kCountryFilter"), "{\"");

    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, chronicle::LogLevel::error);
    // rfind with position 0 tests for a prefix, leaving the rest of the message free to change.
    EXPECT_EQ(entries[0].text.rfind("Failed to decode object from data", 0), 0u);
    ASSERT_TRUE(entries[0].userInfo);
    EXPECT_EQ(textOf(entries[0].userInfo->find("defaultsKey")), "kCountryFilter");
    EXPECT_EQ(textOf(entries[0].userInfo->find("type")), "Country");
    EXPECT_FALSE(entries[0].category);
}

TEST_F(SavedStoreChoicesTest, EncodingFailureIsLoggedAndKeepsTheStoredValue) {
    kerrow::testing::LogCapture log;
    // The 5 is stored first so that the failing write has an earlier value it could wrongly erase.
    setEncodableByData(defaults, "kOther", std::optional<std::int64_t>(5));
    setEncodableByData(defaults, "kOther", std::optional<NotANumber>(NotANumber{}));
    EXPECT_EQ(storedText("kOther"), "5");
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text.rfind("Failed to endcode object to data", 0), 0u);
    EXPECT_EQ(textOf(entries[0].userInfo->find("defaultsKey")), "kOther");
    EXPECT_TRUE(entries[0].userInfo->find("object"));
}
