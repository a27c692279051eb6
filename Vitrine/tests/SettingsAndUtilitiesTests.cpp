/*
 * Checks how settings and the older video catalog are read from JSON, and the helpers around them:
 * error texts, digests, dates, addresses and time units. Most tests are tables of inputs and
 * expected results, run in a loop that names the failing row. Two kinds of error matter
 * throughout: DecodingError for JSON of the wrong shape, with the path to the bad value, and
 * VideoDemoError for JSON that is well formed but makes no sense as content. The stored default
 * for synchronised play and the length of a minute are shared by the whole process, so the tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include "CatalogTestSupport.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/ContentManagement/ProviderError.hpp"
#include "Vitrine/Models/LegacyChannelVideoCatalog.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Utilities/Coding.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace vitrine {
namespace {

using Kind = bedrock::DecodingError::Kind;
using test::decodingError;
using test::fromJSON;

class SynchronizedPlayDefault : public ::testing::Test {
protected:
    // The default lives in the standard user defaults and would outlast the test, so it is removed
    // after each one, even after a failed check.
    void TearDown() override {
        orbis::UserDefaults::standard().removeObject(synchronizedPlayDefaultsKey);
        orbis::UserDefaults::standard().synchronize();
    }
    void setDefault(bool on) { orbis::UserDefaults::standard().set(synchronizedPlayDefaultsKey, on); }
};

TEST_F(SynchronizedPlayDefault, InitialiserOrsTheDefaultButDecodingDoesNot) {
    EXPECT_EQ(ScreensaverSettings(false, {}, {}, {}).synchronizedPlay, false);
    EXPECT_EQ(ScreensaverSettings(true, {}, {}, {}).synchronizedPlay, true);
    setDefault(true);
    // The argument is false and the stored default true: the initialiser joins them with "or", so
    // a caller cannot switch synchronised play off while the default is on.
    EXPECT_EQ(ScreensaverSettings(false, {}, {}, {}).synchronizedPlay, true);
    // The default is still on here. Decoding ignores it, and an absent key gives false, so decoded
    // settings say only what their JSON says.
    auto decoded = fromJSON<ScreensaverSettings>("{}");
    EXPECT_FALSE(decoded.synchronizedPlay);
    EXPECT_FALSE(decoded.openHours());
    EXPECT_FALSE(decoded.brightnessSettings());
    EXPECT_FALSE(decoded.companionSettings);
    setDefault(false);
    EXPECT_EQ(ScreensaverSettings(false, {}, {}, {}).synchronizedPlay, false);
}

TEST(ScreensaverSettings, Keys) {
    // "Other" is not a known key and is passed over. The brightness object leaves out one of its
    // values, which comes out as empty and is neither an error nor zero.
    auto settings = fromJSON<ScreensaverSettings>(
        R"({"VideoSynchronized":true,"OpenHours":{"openAt":"9:00","closeAt":"18:30"},)"
        R"("MaxBrightness":{"RestoredBrightnessPercentage":50,"modelIdentifiers":["K"]},"Other":1})");
    EXPECT_EQ(settings.synchronizedPlay, true);
    ASSERT_TRUE(settings.openHours());
    EXPECT_EQ(settings.openHours()->closeAt().hour(), 18);
    ASSERT_TRUE(settings.brightnessSettings());
    EXPECT_FALSE(settings.brightnessSettings()->brightnessPercentage);
    EXPECT_EQ(settings.brightnessSettings()->restoredBrightnessPercentage, 50.0f);

    EXPECT_EQ(fromJSON<BrightnessSettings>(R"({"BrightnessPercentage":80})").brightnessPercentage, 80.0f);
    EXPECT_EQ(fromJSON<BrightnessSettings>(R"({"BrightnessPercentage":80.0})").brightnessPercentage, 80.0f);
    // Only the field that was set is written. Empty ones are left out of the JSON altogether and
    // do not appear as null.
    BrightnessSettings onlyModels;
    onlyModels.modelIdentifiers = std::vector<std::string>{"K"};
    EXPECT_EQ(test::toJSON(onlyModels), R"({"modelIdentifiers":["K"]})");

    struct Failure {
        const char* json;
        const char* path;
    } failures[] = {
        {R"({"VideoSynchronized":"true"})", "VideoSynchronized"},
        {R"({"MaxBrightness":[]})", "MaxBrightness"},
        {R"({"MaxBrightness":{"BrightnessPercentage":"80"}})", "MaxBrightness.BrightnessPercentage"},
        {R"({"MaxBrightness":{"BrightnessPercentage":1e300}})", "MaxBrightness.BrightnessPercentage"},
        {R"({"MaxBrightness":{"modelIdentifiers":[1]}})", "MaxBrightness.modelIdentifiers[0]"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.json);
        auto error = decodingError<ScreensaverSettings>(f.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(bedrock::describe(error->codingPath()), f.path);
    }
    // A time that cannot be read raises VideoDemoError and not DecodingError, so code that loads
    // settings has to expect both.
    EXPECT_THROW(fromJSON<ScreensaverSettings>(R"({"OpenHours":{"openAt":"9h","closeAt":"18:00"}})"),
                 vitrinecore::VideoDemoError);

    auto companion = fromJSON<CompanionSettings>(
        R"({"CompanionLaunchDelaySeconds":5,"CompanionAppURL":"app://x","CompanionDefaultModelIdentifiers":[]})");
    EXPECT_EQ(companion.launchDelay, 5);
    // The list of model identifiers may be empty, as above, but it may not be missing.
    auto missing = decodingError<CompanionSettings>(R"({"CompanionLaunchDelaySeconds":5,"CompanionAppURL":"x"})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::keyNotFound);
}

TEST(LegacyChannelVideoCatalog, Entries) {
    // The entries differ in how they name a device. In the first, a list of models wins over the
    // idiom; in the second, the models are a plain string, so the idiom is used, and 9 is kept as
    // it stands. In the third, an address that is a number is dropped while the other one stays.
    auto catalog = fromJSON<LegacyChannelVideoCatalog>(R"({"settings":{"VideoSynchronized":true},"videos":[
        {"modelIdentifiers":["K1,1"],"OrbisUserInterfaceIdiom":1,"landscapeVideoURL":"Videos/A.mov"},
        {"modelIdentifiers":"K1,1","OrbisUserInterfaceIdiom":9,"portraitVideoURL":"P.mov"},
        {"modelIdentifiers":[],"landscapeVideoURL":5,"portraitVideoURL":"P.mov"},
        {"OrbisUserInterfaceIdiom":1,"landscapeVideoURL":"../../x.mov","portraitVideoURL":"ok.mov"},
        {"OrbisUserInterfaceIdiom":0,"landscapeVideoURL":"L.mov","portraitVideoURL":"P.mov"}]})");
    ASSERT_EQ(catalog.catalogItems.size(), 5u);
    EXPECT_EQ(catalog.catalogItems[0].deviceDescriptor->kind(), DeviceDescriptor::Kind::modelIdentifiers);
    EXPECT_EQ(catalog.catalogItems[1].deviceDescriptor->idiom(), static_cast<UserInterfaceIdiom>(9));
    EXPECT_FALSE(catalog.catalogItems[2].landscapeURL);
    EXPECT_EQ(catalog.catalogItems[2].portraitURL, "P.mov");

    // Items are keyed by their place in the list, written as text. Leaving out entry 3 does not
    // renumber the rest, so the last one is still "4". The bad address drops the whole entry,
    // although its portrait address is fine.
    auto items = catalog.convertedItems(orbis::URL::fileURL(orbis::paths::applicationSupport()));
    ASSERT_EQ(items.size(), 4u);  // entry 3 climbs out of the folder and is left out
    EXPECT_FALSE(items.contains("3"));
    const VideoItem& first = items.at("0");
    ASSERT_EQ(first.assets.size(), 1u);
    EXPECT_EQ(first.assets[0].fileRelativeURL->absoluteString(), "Library/Application%20Support/Videos/A.mov");
    EXPECT_EQ(first.assets[0].orientations, OrientationMask::landscape);
    // The flag comes from the catalog's common settings, not from the entry, which has none of its
    // own.
    EXPECT_EQ(first.synchronizedPlayback, true);
    const VideoItem& both = items.at("4");
    // An entry with both addresses becomes one item with two assets, landscape first, each with
    // its own orientation and the entry's device descriptor.
    ASSERT_EQ(both.assets.size(), 2u);
    EXPECT_EQ(both.assets[0].orientations, OrientationMask::landscape);
    EXPECT_EQ(both.assets[1].orientations, OrientationMask::portrait);
    EXPECT_EQ(both.assets[1].deviceDescriptor->idiom(), UserInterfaceIdiom::phone);

    // An empty demoError means that the row should fail with DecodingError because a key is
    // missing: "settings" in the third row, "videos" in the fourth.
    struct Failure {
        const char* json;
        std::optional<vitrinecore::VideoDemoErrorCase> demoError;
    } failures[] = {
        {R"({"settings":{},"videos":[{"modelIdentifiers":"K","OrbisUserInterfaceIdiom":"pad","landscapeVideoURL":"a"}]})",
         vitrinecore::VideoDemoErrorCase::invalidPList},
        {R"({"settings":{},"videos":[{"modelIdentifiers":["K"],"landscapeVideoURL":""}]})",
         vitrinecore::VideoDemoErrorCase::missingVideoURLEntry},
        {R"({"videos":[]})", std::nullopt},
        {R"({"settings":{}})", std::nullopt},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.json);
        try {
            fromJSON<LegacyChannelVideoCatalog>(f.json);
            ADD_FAILURE() << "decoded";
        } catch (const vitrinecore::VideoDemoError& error) {
            // If a row expected DecodingError, demoError is empty and cannot equal any error case,
            // so the wrong kind of exception fails here too.
            EXPECT_EQ(std::optional(error.errorCase()), f.demoError);
        } catch (const bedrock::DecodingError& error) {
            EXPECT_FALSE(f.demoError);
            EXPECT_EQ(error.kind(), Kind::keyNotFound);
        }
    }
    EXPECT_TRUE(fromJSON<LegacyChannelVideoCatalog>(R"({"settings":{},"videos":[]})").catalogItems.empty());
}

TEST(ProviderError, Messages) {
    struct Case {
        ProviderError error;
        const char* message;
    } cases[] = {
        {ProviderError::couldNotGetPlist("Failed to download plist, server responded with code 500"),
         "Could not get plist with reason: Failed to download plist, server responded with code 500."},
        {ProviderError::couldNotGetPlist(), "Could not get plist with reason: No Reason Given."},
        {ProviderError::other(""), ""},
        {ProviderError::other(), "No reason provided for error."},
        {ProviderError::noPlistFound(), "No ScreenSaver Plist was Found."},
        {ProviderError::noData(), "No data was returned."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        EXPECT_STREQ(c.error.what(), c.message);
    }
    auto info = ProviderError::noData().errorUserInfo();
    // The size is asserted first because the next line reads the first entry without looking up
    // its key.
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(*info.begin()->second.asText(), "No data was returned.");
    EXPECT_EQ(ProviderError::noData().errorCode(), 3);
}

TEST(CodingUtilities, Digests) {
    bedrock::Data abc{'a', 'b', 'c'};
    // hexString() hashes its input with SHA-256 and then writes that digest in hex; it does not
    // print the bytes it was given. Passing it a digest hashes a second time, as the last check
    // here shows.
    EXPECT_EQ(hexString(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexString({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256(abc).size(), 32u);
    EXPECT_EQ(hexString(sha256(abc)), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
}

TEST(CodingUtilities, DateStrategiesAndFormatter) {
    EXPECT_EQ(iso8601DateFormatter().string(bedrock::Date::fromUnix(1797206400)), "2026-12-14T00:00:00.000Z");
    struct Stamp : JSONDecodable<Stamp>, JSONEncodable<Stamp> {
        bedrock::Date at;
        static Stamp decode(bedrock::Decoder& d) {
            Stamp s;
            s.at = d.container().decode<bedrock::Date>("at");
            return s;
        }
        void encode(bedrock::Encoder& e) const { e.container().encode("at", at); }
    };
    Stamp stamp;
    // A quarter of a second is exact in binary and fits the three decimals written, so the date
    // read back can be compared for equality. A finer fraction would be cut by the format.
    stamp.at = bedrock::Date::fromUnix(1797206400.25);
    std::string json = stamp.jsonString(false);
    EXPECT_EQ(json, R"({"at":"2026-12-14T00:00:00.250Z"})");
    EXPECT_EQ(Stamp::fromData(test::bytes(json)).at, stamp.at);
    try {
        Stamp::fromData(test::bytes(R"({"at":"yesterday"})"));
        ADD_FAILURE();
    } catch (const bedrock::DecodingError& error) {
        // Text that is no date counts as corrupted data and is quoted in the message, while a
        // number in its place, below, is a type mismatch.
        EXPECT_EQ(error.kind(), Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Invalid date: yesterday");
    }
    try {
        Stamp::fromData(test::bytes(R"({"at":12})"));
        ADD_FAILURE();
    } catch (const bedrock::DecodingError& error) {
        EXPECT_EQ(error.kind(), Kind::typeMismatch);
    }
}

TEST(CodingUtilities, DecodingErrorDescription) {
    auto error = bedrock::DecodingError::dataCorrupted({{}, "Broken."});
    std::string text = decodingErrorDescription(error);
    // The description and the reason are taken from the error itself, so their wording may change
    // freely. The other two lines have nothing to show here and use their fixed texts.
    EXPECT_EQ(text, "Error Decoding:\nDescription: " + error.localizedDescription() + "\nReason: " +
                        *error.failureReason() + "\nAnchor: No Help Anchor\nSuggestion: No Recovery Suggestion");
    EXPECT_NE(text.back(), '\n');
}

TEST(ContentUtilities, Addresses) {
    auto url = [](const char* text) { return *orbis::URL::parse(text); };
    struct HTTPCase {
        const char* text;
        bool http;
    } httpCases[] = {{"https://a.test/x", true}, {"HTTPS://a.test", true}, {"Http://a.test", true},
                     {"ftp://a.test/x", false},  {"file:///tmp/x", false}, {"videos/a.mp4", false}};
    // The scheme is compared without regard to letter case. An address with no scheme, such as a
    // relative path, is not HTTP.
    for (const auto& c : httpCases) EXPECT_EQ(isHTTPURL(url(c.text)), c.http) << c.text;

    struct RelativeCase {
        const char* self;
        const char* base;
        std::optional<std::string> expected;
    } relativeCases[] = {
        {"file:///root/Library/Application%20Support/a.mp4", "file:///root", "Library/Application%20Support/a.mp4"},
        {"file:///root", "file:///root", {}},
        {"file:///", "file:///root", {}},
        {"https://h.test/root/a", "file:///root", {}},
        {"https://h.test/root/a", "https://g.test/root", {}},
        {"file:///Root/a", "file:///root", {}},
        {"https://h.test/root/a/b", "https://h.test/root", "a/b"},
    };
    // There is a result only if scheme, host and the base's whole path match, letter case
    // included, and something is left over. Equal addresses therefore give none. Percent-encoding
    // stays as it was in what is left.
    for (const auto& c : relativeCases) {
        SCOPED_TRACE(c.self);
        auto result = relative(url(c.self), url(c.base));
        EXPECT_EQ(result ? std::optional(result->absoluteString()) : std::nullopt, c.expected);
    }
    EXPECT_EQ(appendingPathComponents(url("file:///root"), url("Library/Application%20Support/a.mp4")).filePath(),
              "/root/Library/Application Support/a.mp4");
    // An address with no path has nothing to append, so the base comes back unchanged, down to its
    // trailing slash.
    EXPECT_EQ(appendingPathComponents(url("file:///root/"), url("https://h.test")).absoluteString(), "file:///root/");
}

TEST(ContentUtilities, TimeUnits) {
    EXPECT_EQ(TimeUnit::day(), 86400);
    EXPECT_EQ(TimeUnit::hour(), 3600);
    // Only the minute changes: an hour worked out from the new value would be 1800 and a week
    // 302400. The week is read for the first time after the change and must still be 7 * 86400.
    TimeUnit::setMinute(30);
    EXPECT_EQ(TimeUnit::hour(), 3600);
    EXPECT_EQ(TimeUnit::week(), 604800);
    // The minute is shared state, so it goes back to 60 for the tests that follow.
    TimeUnit::setMinute(60);
}

}  // namespace
}  // namespace vitrine
