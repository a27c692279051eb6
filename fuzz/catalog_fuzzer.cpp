// Catalog decoding from arbitrary bytes: channel items (with a catalog
// folder, so relative locations are resolved), retail campaigns, settings and
// the older layout, from property lists and JSON. Whatever decodes is encoded
// and decoded again. Any crash or sanitizer report is a finding; decoding
// errors are expected.
//
// The application's libraries use std::source_location, which clang 14 with
// libstdc++ 12 lacks, so this target is built by hand against a gcc build
// (build/) with only the catalog sources instrumented:
//   S="Vitrine/src/Models/{GridGeometry,Orientation,DeviceDescriptor,VideoAsset,VideoItem,ScreensaverSettings,LegacyChannelVideoCatalog}.cpp
//      Vitrine/src/ContentManagement/ContentUtilities.cpp"
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
//     -IVitrine/include -Iplatform/{Bedrock,Orbis,Chronicle,Stowage,Exhibra,Veneer}/include \
//     -I{VitrineCore,Kerrow,Fetchwell}/include fuzz/catalog_fuzzer.cpp $S -o /tmp/fuzz_catalog \
//     -Lbuild/VitrineCore -Lbuild/platform/{Orbis,Bedrock,Chronicle} \
//     -lVitrineCore -lorbis -lbedrockvalue -lbedrock -lchronicle -Wl,-rpath,$PWD/build/VitrineCore:...
//   /tmp/fuzz_catalog -max_total_time=180 /tmp/catalog-corpus fuzz/corpus/catalog fuzz/corpus/plist

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "BedrockValue/Coding.hpp"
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
