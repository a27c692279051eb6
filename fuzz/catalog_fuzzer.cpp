// Catalog decoding from arbitrary bytes: channel items (with a catalog
// folder, so relative locations are resolved), retail campaigns, settings and
// the older layout, from property lists and JSON. Whatever decodes is encoded
// and decoded again. Any crash or sanitizer report is a finding; decoding
// errors are expected.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Bedrock/Coding.hpp"
#include "Orbis/URL.hpp"
#include "Vitrine/Models/LegacyChannelVideoCatalog.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoItem.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace {

struct Catalog {
    std::map<std::string, vitrine::VideoItem> items;
    std::optional<std::map<std::string, vitrine::RetailVideoItem>> campaigns;
    std::optional<vitrine::ScreensaverSettings> settings;
    static Catalog decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        Catalog catalog;
        catalog.items = c.decode<std::map<std::string, vitrine::VideoItem>>("VideoItems");
        catalog.campaigns = c.decodeIfPresent<std::map<std::string, vitrine::RetailVideoItem>>("Campaigns");
        catalog.settings = c.decodeIfPresent<vitrine::ScreensaverSettings>("Settings");
        return catalog;
    }
};

template <class Decoder>
void exercise(const Decoder& decoder, const bedrock::Data& data) {
    try {
        Catalog catalog = decoder.template decode<Catalog>(data);
        std::vector<vitrine::VideoItem> list;
        for (auto& [key, item] : catalog.items) {
            for (const auto& asset : item.assets) {
                (void)asset.supports("Kiosk1,1", vitrine::UserInterfaceIdiom::pad);
                if (asset.deviceDescriptor) (void)asset.deviceDescriptor->description();
                if (asset.orientations) (void)asset.orientations->description();
            }
            (void)item.assetForDevice("Kiosk1,1", vitrine::UserInterfaceIdiom::pad, vitrine::OrientationMask::all,
                                      vitrine::Coordinate{0, 0});
            list.push_back(item);
        }
        bedrock::Data encoded = bedrock::JSONEncoder().encode(list);
        (void)bedrock::JSONDecoder().decode<std::vector<vitrine::VideoItem>>(encoded);
    } catch (const bedrock::DecodingError&) {
    } catch (const bedrock::EncodingError&) {
    } catch (const vitrinecore::VideoDemoError&) {
    }
    try {
        auto legacy = decoder.template decode<vitrine::LegacyChannelVideoCatalog>(data);
        (void)legacy.convertedItems(orbis::URL::fileURL("/tmp/vitrine-fuzz-home/Library/Application Support"));
    } catch (const bedrock::DecodingError&) {
    } catch (const vitrinecore::VideoDemoError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const bool ready = [] {
        setenv("VITRINE_HOME", "/tmp/vitrine-fuzz-home", 1);
        return true;
    }();
    (void)ready;
    bedrock::Data data(bytes, bytes + size);
    bedrock::PropertyListDecoder plist;
    plist.userInfo[vitrine::catalogBaseURLKey] =
        orbis::URL::fileURL("/tmp/vitrine-fuzz-home/Library/Application Support");
    exercise(plist, data);
    exercise(bedrock::JSONDecoder(), data);
    return 0;
}
