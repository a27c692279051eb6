/*
 * Checks how catalog models are read from JSON and property lists, written back, and matched to a
 * device. The cases mostly run as tables: a literal is decoded, then its fields, its re-encoded
 * text or the kind and coding path of its error are compared with fixed expectations. Later tests
 * build on the earlier types, from device descriptors and assets to items, keyed campaign
 * dictionaries and whole catalogs passed through content providers. Catalog files may name videos
 * by relative path, so those decodes also receive a base URL through the coding user info.
 */
#include <gtest/gtest.h>

#include <map>

#include "CatalogTestSupport.hpp"
#include "Orbis/Paths.hpp"
#include "TestSupport.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/Models/DeviceDescriptor.hpp"
#include "Vitrine/Models/VideoAsset.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace vitrine {
namespace {

using Kind = bedrock::DecodingError::Kind;
using test::decodingError;
using test::fromJSON;

// A descriptor can carry several keys, and the first usable one wins: All, then ModelIdentifiers,
// then UserInterfaceIdiom. All counts when it is a boolean, even false, and an empty model list
// still wins over an idiom. A key of the wrong type is passed over, so
// {"All":"yes","UserInterfaceIdiom":1} ends as the idiom Pad. Unknown numbers are kept and
// described, as with 7 giving "Unknown (7)".
TEST(DeviceDescriptor, Readings) {
    struct Case {
        const char* json;
        DeviceDescriptor::Kind kind;
        const char* description;
    } cases[] = {
        {R"({"All":false})", DeviceDescriptor::Kind::all, "All"},
        {R"({"All":true,"ModelIdentifiers":["a"]})", DeviceDescriptor::Kind::all, "All"},
        {R"({"ModelIdentifiers":[],"UserInterfaceIdiom":"pad"})", DeviceDescriptor::Kind::modelIdentifiers,
         "Model Indentifiers: []"},
        {R"({"ModelIdentifiers":["K1,2","K1,2"]})", DeviceDescriptor::Kind::modelIdentifiers,
         R"(Model Indentifiers: ["K1,2", "K1,2"])"},
        {R"({"ModelIdentifiers":"K1,2","UserInterfaceIdiom":"Pad"})", DeviceDescriptor::Kind::userInterfaceIdiom,
         "UserInterfaceIdiom: Pad"},
        {R"({"All":"yes","UserInterfaceIdiom":1})", DeviceDescriptor::Kind::userInterfaceIdiom,
         "UserInterfaceIdiom: Pad"},
        {R"({"UserInterfaceIdiom":"TV"})", DeviceDescriptor::Kind::userInterfaceIdiom, "UserInterfaceIdiom: TV"},
        {R"({"UserInterfaceIdiom":-1})", DeviceDescriptor::Kind::userInterfaceIdiom, "UserInterfaceIdiom: Unspecified"},
        {R"({"UserInterfaceIdiom":7})", DeviceDescriptor::Kind::userInterfaceIdiom, "UserInterfaceIdiom: Unknown (7)"},
    };
    for (const auto& c : cases) {
        // Adds the case's JSON to any failure message inside the loop, since the line number alone
        // would not tell which row failed.
        SCOPED_TRACE(c.json);
        auto descriptor = fromJSON<DeviceDescriptor>(c.json);
        EXPECT_EQ(descriptor.kind(), c.kind);
        EXPECT_EQ(descriptor.description(), c.description);
    }
    // An unknown word is an error here, unlike an unknown number, which the table above accepts.
    auto word = decodingError<DeviceDescriptor>(R"({"UserInterfaceIdiom":"watch"})");
    ASSERT_TRUE(word);
    EXPECT_EQ(word->kind(), Kind::dataCorrupted);
    EXPECT_EQ(word->debugDescription(), "No valid enum values were found.");
    // With no key at all, the error names UserInterfaceIdiom because that is the last reading
    // tried and the only one that is required.
    auto empty = decodingError<DeviceDescriptor>("{}");
    // The ASSERT form leaves the test when there is no error, which keeps the dereferences below
    // from touching an empty value.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->kind(), Kind::keyNotFound);
    EXPECT_EQ(empty->key()->stringValue, "UserInterfaceIdiom");
}

// Reading accepts words, but writing uses the raw number, so "tv" goes out as 2 and must still
// read back as the same idiom. Only the key of the descriptor's own kind is written.
TEST(DeviceDescriptor, EncodesOneKeyAndIdiomAsNumber) {
    auto tv = fromJSON<DeviceDescriptor>(R"({"UserInterfaceIdiom":"tv"})");
    EXPECT_EQ(test::toJSON(tv), R"({"UserInterfaceIdiom":2})");
    EXPECT_EQ(fromJSON<DeviceDescriptor>(test::toJSON(tv)).idiom(), UserInterfaceIdiom::tv);
    EXPECT_EQ(test::toJSON(DeviceDescriptor::all()), R"({"All":true})");
    EXPECT_EQ(test::toJSON(DeviceDescriptor::modelIdentifiers({"a"})), R"({"ModelIdentifiers":["a"]})");
}

TEST(UserInterfaceIdiom, WordsAndNumbers) {
    EXPECT_EQ(userInterfaceIdiom("PHONE"), UserInterfaceIdiom::phone);
    EXPECT_EQ(userInterfaceIdiom("Drivedeck"), UserInterfaceIdiom::drivedeck);
    // "unspecified" is not an accepted word, although -1 is described as Unspecified when it
    // arrives as a number.
    EXPECT_EQ(userInterfaceIdiom("unspecified"), std::nullopt);
    EXPECT_EQ(userInterfaceIdiom("handset"), std::nullopt);
    // Gives the keyed helper a container to read from, since it needs a decoder and a key rather
    // than a bare string.
    struct Holder {
        std::optional<UserInterfaceIdiom> idiom;
        static Holder decode(bedrock::Decoder& d) { return {userInterfaceIdiomFromRawValue(d.container(), "i")}; }
    };
    EXPECT_EQ(fromJSON<Holder>(R"({"i":"pad"})").idiom, UserInterfaceIdiom::pad);
    // Text is matched against words only and is not parsed as a number, so "7" gives no value
    // while the number 7 gives an enum value without a name. Neither is an error; a boolean or a
    // missing key is.
    EXPECT_EQ(fromJSON<Holder>(R"({"i":"7"})").idiom, std::nullopt);
    EXPECT_EQ(fromJSON<Holder>(R"({"i":7})").idiom, static_cast<UserInterfaceIdiom>(7));
    EXPECT_TRUE(decodingError<Holder>(R"({"i":true})"));
    EXPECT_TRUE(decodingError<Holder>(R"({})"));
}

// Its path ends in Library/Application Support inside the data container, which is why the
// expected relative addresses begin with "Library/Application%20Support/".
orbis::URL applicationSupportURL() {
    return orbis::URL::fileURL(orbis::paths::applicationSupport());
}

// The asset decoder has no parameter for the catalog's location, so the base travels in the user
// info under the key it looks up.
bedrock::CodingUserInfo withBase(const orbis::URL& base) {
    return {{catalogBaseURLKey, base}};
}

// One URL string fills at most one of two fields. An http or https address becomes sourceURL
// whatever the case of its scheme, with its spelling kept and the base ignored. Anything else is a
// path: without a base it is stored as written, and with one it is resolved and stored relative to
// the data container, so videos/a.mp4 becomes Library/Application%20Support/videos/a.mp4. A
// refused path leaves both fields empty but the asset still decodes. "./a.mp4" and "videos//a.mp4"
// are refused too, not normalised.
TEST(VideoAsset, Addresses) {
    struct Case {
        const char* url;
        bool withBase;
        std::optional<std::string> source;
        std::optional<std::string> relative;
    } cases[] = {
        {"https://cdn.example.test/a.mp4", false, "https://cdn.example.test/a.mp4", {}},
        {"HTTP://cdn.example.test/a.mp4", true, "HTTP://cdn.example.test/a.mp4", {}},
        {"videos/a.mp4", false, {}, "videos/a.mp4"},
        {"videos/a.mp4", true, {}, "Library/Application%20Support/videos/a.mp4"},
        // Nothing outside the catalog's folder, and no folder itself.
        {"../../../etc/passwd", true, {}, {}},
        {"videos/../../a.mp4", true, {}, {}},
        {"./a.mp4", true, {}, {}},
        {"videos//a.mp4", true, {}, {}},
        {"/etc/passwd", true, {}, {}},
        {"videos/", true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The URL is pasted in without escaping, so a new row must not contain quotes or
        // backslashes.
        std::string json = std::string(R"({"Orientations":"all","URL":")") + c.url + "\"}";
        auto asset =
            fromJSON<VideoAsset>(json, c.withBase ? withBase(applicationSupportURL()) : bedrock::CodingUserInfo{});
        // Both sides are turned into optional strings, so a missing address and a wrong one fail
        // the same comparison and print readably.
        EXPECT_EQ(asset.sourceURL ? std::optional(asset.sourceURL->absoluteString()) : std::nullopt, c.source);
        EXPECT_EQ(asset.fileRelativeURL ? std::optional(asset.fileRelativeURL->absoluteString()) : std::nullopt,
                  c.relative);
    }
    // A base outside the data container gives neither address.
    auto outside = fromJSON<VideoAsset>(R"({"Orientations":"all","URL":"a.mp4"})",
                                        withBase(*orbis::URL::parse("file:///var/catalog/")));
    EXPECT_FALSE(outside.sourceURL);
    EXPECT_FALSE(outside.fileRelativeURL);
}

// Pins where an error is reported as well as its kind. A URL of the wrong JSON type is reported at
// the URL key, but a string that does not form a URL, such as "a b.mp4", is reported at the asset
// itself, hence the empty path. Errors inside a nested descriptor carry the full dotted path.
TEST(VideoAsset, Failures) {
    struct Case {
        const char* json;
        Kind kind;
        const char* path;
        const char* debugDescription;  // checked when not null
    } cases[] = {
        {R"({"Orientations":"all"})", Kind::keyNotFound, "URL", nullptr},
        {R"({"URL":"a.mp4"})", Kind::keyNotFound, "Orientations", nullptr},
        {R"({"URL":12,"Orientations":"all"})", Kind::typeMismatch, "URL", nullptr},
        {R"({"URL":"a b.mp4","Orientations":"all"})", Kind::typeMismatch, "", "URL expected in the form of a string."},
        {R"j({"URL":"a.mp4","Orientations":"all","Coordinates":"(1;0)"})j", Kind::dataCorrupted, "Coordinates",
         nullptr},
        {R"({"URL":"a.mp4","Orientations":"all","SHA256":5})", Kind::typeMismatch, "SHA256", nullptr},
        {R"({"URL":"a.mp4","Orientations":"all","DeviceDescriptor":{}})", Kind::keyNotFound,
         "DeviceDescriptor.UserInterfaceIdiom", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto error = decodingError<VideoAsset>(c.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(bedrock::describe(error->codingPath()), c.path);
        if (c.debugDescription) {
            EXPECT_EQ(error->debugDescription(), c.debugDescription);
        }
    }
}

TEST(VideoAsset, EncodingWritesOneAddressAndSupportsChecks) {
    // The j delimiter is needed because the coordinate text contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    auto asset = fromJSON<VideoAsset>(
        R"j({"URL":"https://h.test/a.mp4","Orientations":["landscape"],"SHA256":"ab","Coordinates":"(1,0)","DeviceDescriptor":{"All":true}})j");
    EXPECT_EQ(
        test::toJSON(asset),
        R"j({"Coordinates":"(1,0)","DeviceDescriptor":{"All":true},"Orientations":24,"SHA256":"ab","URL":"https://h.test/a.mp4"})j");
    // sourceURL is still set at this point, so this shows that the file address takes precedence
    // when both are present, as a single URL key can hold only one.
    asset.fileRelativeURL = orbis::URL::parse("Library/a.mp4");
    EXPECT_NE(test::toJSON(asset).find(R"("URL":"Library/a.mp4")"), std::string::npos);
    EXPECT_TRUE(asset.supports(OrientationMask::landscapeLeft));
    EXPECT_FALSE(asset.supports(OrientationMask::portrait));
    // Missing orientations mean no restriction, so portrait is now accepted although the landscape
    // mask refused it two lines earlier.
    asset.orientations.reset();
    EXPECT_TRUE(asset.supports(OrientationMask::portrait));
    EXPECT_TRUE(asset.supports("any", UserInterfaceIdiom::tv));
    // A default asset has no descriptor and so fits every device. It encodes as an empty object,
    // which could not be decoded again because URL and Orientations are required on reading.
    VideoAsset none;
    EXPECT_TRUE(none.supports("any", UserInterfaceIdiom::phone));
    EXPECT_EQ(test::toJSON(none), "{}");
}

// A fragment, not a complete document: callers add the surrounding braces and any other keys.
const char* kItemAssets = R"("Assets":[{"URL":"https://h.test/a.mp4","Orientations":"all"}])";

TEST(VideoItem, ChannelKeys) {
    auto minimal = fromJSON<VideoItem>(std::string(R"({"id":"spring",)") + kItemAssets + "}");
    EXPECT_EQ(minimal.id, "spring");
    // Absent channel keys stay unset instead of taking a default, so callers can tell "not given"
    // from false or 0. Retail items behave differently, as tested further down.
    EXPECT_FALSE(minimal.label || minimal.goLive || minimal.gridSize || minimal.appBundleIDToOpen || minimal.rotation ||
                 minimal.synchronizedPlayback || minimal.disableAppExit || minimal.disableMotionToExit ||
                 minimal.disableTouchToExit);
    // Unset fields are left out, keys come out sorted, and the word "all" is written as its mask
    // 30, which is 24 for landscape plus 6 for the two portrait directions.
    EXPECT_EQ(test::toJSON(minimal), R"({"Assets":[{"Orientations":30,"URL":"https://h.test/a.mp4"}],"id":"spring"})");

    auto full = fromJSON<VideoItem>(
        R"({"id":"s","Label":"Spring","GridSize":"4x3","AppBundleIDToOpen":"com.x","Rotation":90,"Synchronized":false,)"
        R"("DisableAppExit":true,"DisableMotionToExit":false,"DisableTouchToExit":true,"Extra":1,"Assets":[]})");
    // The unknown key "Extra" in the input did not stop the decode.
    EXPECT_EQ(full.label, "Spring");
    EXPECT_EQ(full.gridSize, (Dimension{4, 3}));
    EXPECT_EQ(full.rotation, 90);
    EXPECT_EQ(full.synchronizedPlayback, false);
    EXPECT_EQ(full.disableAppExit, true);
    EXPECT_EQ(full.disableMotionToExit, false);
    EXPECT_TRUE(full.assets.empty());
    // With no assets there is nothing that could support a device, so the item fits none.
    EXPECT_FALSE(full.isCompatibleWithDevice("any", UserInterfaceIdiom::pad));
    // The round trip is checked field by field because comparing the items themselves would only
    // compare their ids.
    auto again = fromJSON<VideoItem>(test::toJSON(full));
    EXPECT_EQ(again.label, full.label);
    EXPECT_EQ(again.gridSize, full.gridSize);
    EXPECT_EQ(again.disableTouchToExit, true);

    // Values are not coerced: "90", 90.5 and "true" are type mismatches. GridSize separates the
    // two kinds of error, since 4 has the wrong type while "4by3" is a string whose content cannot
    // be read. Array positions in paths count from zero, so the second asset is Assets[1].
    struct Failure {
        std::string json;
        Kind kind;
        const char* path;
    } failures[] = {
        {std::string("{") + kItemAssets + "}", Kind::keyNotFound, "id"},
        {R"({"id":"a"})", Kind::keyNotFound, "Assets"},
        {R"({"id":"a","Rotation":"90","Assets":[]})", Kind::typeMismatch, "Rotation"},
        {R"({"id":"a","Rotation":90.5,"Assets":[]})", Kind::typeMismatch, "Rotation"},
        {R"({"id":"a","Synchronized":"true","Assets":[]})", Kind::typeMismatch, "Synchronized"},
        {R"({"id":"a","GridSize":"4by3","Assets":[]})", Kind::dataCorrupted, "GridSize"},
        {R"({"id":"a","GridSize":4,"Assets":[]})", Kind::typeMismatch, "GridSize"},
        {R"({"id":"a","Assets":[{"URL":"a.mp4","Orientations":"all"},{"URL":"b.mp4"}]})", Kind::keyNotFound,
         "Assets[1].Orientations"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.json);
        auto error = decodingError<VideoItem>(f.json);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), f.kind);
        EXPECT_EQ(bedrock::describe(error->codingPath()), f.path);
    }
}

// Labels differ yet the items are equal, while ids are compared with case. Tests that care about
// content therefore compare fields or encoded text.
TEST(VideoItem, EqualityByIdOnly) {
    VideoItem a("spring"), b("spring"), c("Spring");
    a.label = "one";
    b.label = "two";
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// A campaign takes its id from the dictionary key around it, so the inner "other" is ignored, and
// its label from CampaignLabel, not Label. Absent options become 0 or false.
TEST(RetailVideoItem, IdFromKeyAndDefaults) {
    auto campaigns = fromJSON<std::map<std::string, RetailVideoItem>>(
        R"({"spring":{"id":"other","CampaignLabel":"Spring","Label":"ignored","Videos":[]},)"
        R"("summer":{"Rotation":180,"SynchronizedPlayback":true,"Videos":[]}})");
    const auto& spring = campaigns.at("spring");
    EXPECT_EQ(spring.id, "spring");
    EXPECT_EQ(spring.label, "Spring");
    EXPECT_EQ(spring.rotation, 0);
    EXPECT_EQ(spring.synchronizedPlayback, false);
    EXPECT_EQ(spring.disableAppExit, false);
    EXPECT_EQ(spring.disableMotionToExit, false);
    EXPECT_EQ(spring.disableTouchToExit, false);
    EXPECT_EQ(campaigns.at("summer").rotation, 180);
    EXPECT_EQ(campaigns.at("summer").synchronizedPlayback, true);

    // Decoded on its own, a campaign has no enclosing key to supply the id, so the decode fails
    // even though Videos is present.
    auto top = decodingError<RetailVideoItem>(R"({"Videos":[]})");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->kind(), Kind::dataCorrupted);
    EXPECT_EQ(top->debugDescription(), "Unable to get id from dictionary of id to VideoItems.");
    auto wrongType = decodingError<std::map<std::string, RetailVideoItem>>(R"({"a":{"Videos":[],"Rotation":"x"}})");
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(bedrock::describe(wrongType->codingPath()), "a.Rotation");

    // Encoded as a channel item, it comes back with its defaults present.
    VideoItem plain = fromJSON<VideoItem>(test::toJSON(static_cast<const VideoItem&>(spring)));
    EXPECT_EQ(plain.id, "spring");
    EXPECT_EQ(plain.rotation, 0);
    EXPECT_EQ(plain.disableTouchToExit, false);
}

// Stores the name in the hash field, which serves as a tag that lets the choice tests tell which
// asset was returned.
VideoAsset assetFor(std::optional<DeviceDescriptor> descriptor, std::optional<Coordinate> coordinate,
                    std::optional<OrientationMask> orientations, const char* name) {
    VideoAsset asset;
    asset.sha256Hash = name;
    asset.deviceDescriptor = std::move(descriptor);
    asset.coordinate = coordinate;
    asset.orientations = orientations;
    return asset;
}

// Choice works in two steps. Candidates must support the model and idiom and have exactly the
// requested coordinate, where none asked matches only assets without one. Among them the first
// that suits the orientation is taken, otherwise simply the first candidate. For "first candidate
// fallback", landscape is asked but A and B are both portrait masks, so A is returned.
TEST(VideoItem, AssetChoice) {
    const auto all = DeviceDescriptor::all();
    const auto pad = DeviceDescriptor::userInterfaceIdiom(UserInterfaceIdiom::pad);
    const auto model = DeviceDescriptor::modelIdentifiers({"Kiosk1,1"});
    const OrientationMask L = OrientationMask::landscape, P = OrientationMask::portrait;
    // Absent orientations and an empty mask differ: in "no orientations qualifies" B has none and
    // is chosen for landscape, while in the last row A has an empty mask and is passed over for B.
    struct Case {
        const char* name;
        std::vector<VideoAsset> assets;
        std::string model;
        UserInterfaceIdiom idiom;
        OrientationMask orientation;
        std::optional<Coordinate> coordinate;
        // Empty when no asset may be chosen, which happens when the candidate list is empty and
        // never because of orientation alone.
        std::optional<std::string> expected;
    } cases[] = {
        {"model beats idiom, portrait",
         {assetFor(pad, {}, L, "A"), assetFor(model, {}, P, "B")},
         "Kiosk1,1",
         UserInterfaceIdiom::phone,
         P,
         {},
         "B"},
        {"only candidate, landscape",
         {assetFor(pad, {}, L, "A"), assetFor(model, {}, P, "B")},
         "Kiosk1,1",
         UserInterfaceIdiom::phone,
         L,
         {},
         "B"},
        {"cell (1,0)",
         {assetFor(all, Coordinate{0, 0}, L, "A"), assetFor(all, Coordinate{1, 0}, {}, "B")},
         "m",
         UserInterfaceIdiom::pad,
         P,
         Coordinate{1, 0},
         "B"},
        {"no cell asked, only cell assets",
         {assetFor(all, Coordinate{0, 0}, L, "A"), assetFor(all, Coordinate{1, 0}, {}, "B")},
         "m",
         UserInterfaceIdiom::pad,
         L,
         {},
         {}},
        {"cell asked, no cell assets",
         {assetFor(all, {}, {}, "A")},
         "m",
         UserInterfaceIdiom::pad,
         L,
         Coordinate{0, 0},
         {}},
        {"no orientations qualifies",
         {assetFor(all, {}, P, "A"), assetFor(all, {}, {}, "B")},
         "m",
         UserInterfaceIdiom::pad,
         L,
         {},
         "B"},
        {"first candidate fallback",
         {assetFor(all, {}, P, "A"), assetFor(all, {}, OrientationMask::portraitUpsideDown, "B")},
         "m",
         UserInterfaceIdiom::pad,
         L,
         {},
         "A"},
        {"no descriptor matches all", {assetFor({}, {}, L, "A")}, "anything", UserInterfaceIdiom::tv, L, {}, "A"},
        {"model is case-sensitive", {assetFor(model, {}, L, "A")}, "kiosk1,1", UserInterfaceIdiom::pad, L, {}, {}},
        {"empty mask matches",
         {assetFor(all, {}, OrientationMask(), "A"), assetFor(all, {}, L, "B")},
         "m",
         UserInterfaceIdiom::pad,
         L,
         {},
         "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoItem item("i");
        item.assets = c.assets;
        auto chosen = item.assetForDevice(c.model, c.idiom, c.orientation, c.coordinate);
        EXPECT_EQ(chosen ? chosen->sha256Hash : std::nullopt, c.expected);
        // Compatibility depends on model and idiom only. In "no cell asked, only cell assets" the
        // item is compatible although no asset is chosen, so one result must not be taken for the
        // other.
        EXPECT_EQ(item.isCompatibleWithDevice(c.model, c.idiom),
                  std::any_of(c.assets.begin(), c.assets.end(),
                              [&](const VideoAsset& a) { return a.supports(c.model, c.idiom); }));
    }
}

// A channel catalog fixture: three items, both orientations, a video wall.
const char* kCatalogItems = R"(<dict>
<key>VideoItems</key><dict>
  <key>spring</key><dict>
    <key>id</key><string>spring</string>
    <key>Label</key><string>Spring launch</string>
    <key>GoLive</key><date>2026-03-01T09:00:00Z</date>
    <key>Rotation</key><integer>90</integer>
    <key>Synchronized</key><true/>
    <key>Assets</key><array>
      <dict><key>URL</key><string>https://cdn.example.test/spring-l.mp4</string>
            <key>SHA256</key><string>aa11</string>
            <key>Orientations</key><string>landscape</string></dict>
      <dict><key>URL</key><string>https://cdn.example.test/spring-p.mp4</string>
            <key>Orientations</key><array><string>portrait</string><string>portraitUpsideDown</string></array>
            <key>DeviceDescriptor</key><dict><key>UserInterfaceIdiom</key><string>phone</string></dict></dict>
    </array>
  </dict>
  <key>wall</key><dict>
    <key>id</key><string>wall</string>
    <key>GridSize</key><string>2x1</string>
    <key>Assets</key><array>
      <dict><key>URL</key><string>videos/wall-0.mp4</string><key>Orientations</key><integer>24</integer>
            <key>Coordinates</key><string>(0,0)</string>
            <key>DeviceDescriptor</key><dict><key>ModelIdentifiers</key><array><string>Kiosk1,1</string></array></dict></dict>
      <dict><key>URL</key><string>videos/wall-1.mp4</string><key>Orientations</key><integer>24</integer>
            <key>Coordinates</key><string>(1,0)</string></dict>
    </array>
  </dict>
  <key>key-differs</key><dict>
    <key>id</key><string>autumn</string>
    <key>DisableTouchToExit</key><false/>
    <key>Assets</key><array/>
  </dict>
</dict></dict>)";

// Reads just the item dictionary, which lets the fixture be decoded without the rest of a catalog.
struct ItemsOnly {
    std::map<std::string, VideoItem> items;
    static ItemsOnly decode(bedrock::Decoder& d) {
        return {d.container().decode<std::map<std::string, VideoItem>>("VideoItems")};
    }
};

TEST(CatalogFixture, DecodesFromXMLAndBinaryAndRoundTrips) {
    bedrock::Data xml = test::xmlPlist(kCatalogItems);
    auto base = withBase(applicationSupportURL());
    // Both encodings of the same fixture must satisfy identical checks, so the expectations below
    // are independent of the file format.
    for (const bedrock::Data& data : {xml, test::binaryPlist(xml)}) {
        auto catalog = test::fromPlist<ItemsOnly>(data, base).items;
        ASSERT_EQ(catalog.size(), 3u);
        const VideoItem& spring = catalog.at("spring");
        EXPECT_EQ(spring.label, "Spring launch");
        ASSERT_TRUE(spring.goLive);
        // 1 March 2026 is 20513 days after the epoch, or 1772323200 seconds, and 09:00 UTC adds
        // 32400.
        EXPECT_EQ(spring.goLive->timeIntervalSince1970(), 1772355600.0);
        // The two words in the array are combined by or: portrait 2 and portraitUpsideDown 4 give
        // 6.
        EXPECT_EQ(spring.assets[1].orientations, OrientationMask(6));
        // A channel item keeps the id from its own body even when the dictionary key differs, the
        // opposite of a retail campaign.
        EXPECT_EQ(catalog.at("key-differs").id, "autumn");
        const VideoItem& wall = catalog.at("wall");
        EXPECT_EQ(wall.assets[0].fileRelativeURL->absoluteString(), "Library/Application%20Support/videos/wall-0.mp4");
        // The model "Other" can still get this cell because the second wall asset has no
        // descriptor; the first is limited to Kiosk1,1.
        auto cell =
            wall.assetForDevice("Other", UserInterfaceIdiom::pad, OrientationMask::landscapeLeft, Coordinate{1, 0});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->coordinate, (Coordinate{1, 0}));

        // Cached as JSON and as a property list, the items come back the same.
        std::vector<VideoItem> list;
        // The map iterates in key order, so the list holds key-differs, spring and wall, and index
        // 1 used below is spring.
        for (auto& [key, item] : catalog) list.push_back(item);
        bedrock::JSONEncoder json;
        auto viaJSON = bedrock::JSONDecoder().decode<std::vector<VideoItem>>(json.encode(list));
        auto viaPlist =
            bedrock::PropertyListDecoder().decode<std::vector<VideoItem>>(bedrock::PropertyListEncoder().encode(list));
        for (const auto* decoded : {&viaJSON, &viaPlist}) {
            ASSERT_EQ(decoded->size(), list.size());
            // Encoded text is compared because item equality would pass on matching ids alone.
            for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(test::toJSON((*decoded)[i]), test::toJSON(list[i]));
        }
        EXPECT_EQ(viaPlist[1].goLive, spring.goLive);
    }
}

// The sample catalogs of docs/catalogs.md, read as a device reads them.
TEST(CatalogSamples, TheDocumentedSamplesDecode) {
    const auto samples = vitrine::testing::testSourceDir() / ".." / ".." / "docs" / "catalogs";
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a lambda
    // that returns data.
    const auto bytes = [&](const char* name) {
        const std::string text = vitrine::testing::readFile(samples / name);
        EXPECT_FALSE(text.empty()) << name;
        return bedrock::Data(text.begin(), text.end());
    };

    // Channel: the file lies in the application support folder, as provisioned.
    ChannelContentProvider channel(applicationSupportURL());
    const VideoPlist plist = channel.parsePlist(bytes("channel-ScreenSaver.plist")).get();
    ASSERT_EQ(plist.VideoItems.size(), 2u);
    const VideoItem& spring = plist.VideoItems.at("spring-window");
    EXPECT_EQ(spring.label, "Spring window");
    EXPECT_EQ(spring.synchronizedPlayback, true);
    ASSERT_EQ(spring.assets.size(), 2u);
    EXPECT_EQ(spring.assets[0].sourceURL->absoluteString(), "https://cdn.example.com/spring/landscape.mp4");
    // A SHA-256 digest written in hexadecimal has 64 digits.
    EXPECT_EQ(spring.assets[0].sha256Hash->size(), 64u);
    EXPECT_EQ(spring.assets[0].orientations, OrientationMask::landscape);
    // The sample gives a relative path, and the folder passed to the provider is the base it was
    // resolved against.
    EXPECT_EQ(spring.assets[1].fileRelativeURL->absoluteString(),
              "Library/Application%20Support/videos/spring-portrait.mp4");
    EXPECT_EQ(spring.assets[1].deviceDescriptor->idiom(), UserInterfaceIdiom::pad);
    const VideoItem& wall = plist.VideoItems.at("wall");
    EXPECT_EQ(wall.gridSize, Dimension::fromRawValue("2x1"));
    EXPECT_EQ(wall.assets[1].coordinate, (Coordinate{1, 0}));
    // Stops here if the settings or either part is missing, as the next lines dereference them.
    ASSERT_TRUE(plist.Settings && plist.Settings->openHours() && plist.Settings->brightnessSettings());
    EXPECT_EQ(plist.Settings->openHours()->closeAt().rawValue(), "18:30");
    EXPECT_EQ(plist.Settings->brightnessSettings()->brightnessPercentage, 80.0f);

    // Retail: what a store is offered follows the targets.
    const auto url = *orbis::URL::parse("https://shop.example.com/catalog.plist");
    const bedrock::Data retailBytes = bytes("retail-catalog.plist");
    struct Store {
        const char* storeID;
        const char* countryCode;
        std::vector<std::string> offered;
    };
    // The same bytes are parsed for each store, so only the store ID and country code can change
    // the offer. R001 in GB gets both campaigns, R777 in GB loses holiday-2026, and R777 in FR
    // gets nothing. The order of the ids is compared too.
    for (const Store& store : {Store{"R001", "GB", {"holiday-2026", "new-arrivals"}},
                               Store{"R777", "GB", {"new-arrivals"}}, Store{"R777", "FR", {}}}) {
        RetailContentProvider retail(url, true, store.storeID, store.countryCode);
        const RetailVideoPlist campaigns = retail.parsePlist(retailBytes).get();
        std::vector<std::string> offered;
        for (const VideoItem& item : retail.campaignItems(campaigns)) offered.push_back(item.id);
        EXPECT_EQ(offered, store.offered) << store.storeID << " " << store.countryCode;
    }
    const RetailVideoPlist campaigns = RetailContentProvider(url, true, "R001", "GB").parsePlist(retailBytes).get();
    const VideoItem& arrivals = campaigns.Campaigns.at("new-arrivals");
    EXPECT_EQ(arrivals.label, "New arrivals");
    EXPECT_EQ(arrivals.rotation, 90);
    EXPECT_EQ(arrivals.disableTouchToExit, true);
    EXPECT_EQ(arrivals.synchronizedPlayback, false);
    EXPECT_EQ(campaigns.Campaigns.at("holiday-2026").assets[0].sha256Hash->size(), 64u);
}

}  // namespace
}  // namespace vitrine
