#pragma once
// The older layout of a Channel store's catalog: {"settings": {...},
// "videos": [{"modelIdentifiers" | "OrbisUserInterfaceIdiom",
// "landscapeVideoURL", "portraitVideoURL"}, ...]}. Decoded only; converted
// into content items by convertedItems().

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "Orbis/URL.hpp"
#include "Vitrine/Models/DeviceDescriptor.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace vitrine {

struct LegacyChannelVideo {
    std::optional<DeviceDescriptor> deviceDescriptor;
    std::optional<std::string> landscapeURL;  // "landscapeVideoURL"
    std::optional<std::string> portraitURL;   // "portraitVideoURL"

    // The descriptor from "modelIdentifiers", else the integer idiom
    // "OrbisUserInterfaceIdiom" (VideoDemoError::invalidPList without
    // either); a missing, mistyped or empty location is absent, and without
    // both VideoDemoError::missingVideoURLEntry.
    static LegacyChannelVideo decode(bedrock::Decoder& decoder);
};

class LegacyChannelVideoCatalog {
public:
    std::vector<LegacyChannelVideo> catalogItems;  // "videos"
    ScreensaverSettings screenSaverSettings;       // "settings"

    // "settings" first, then "videos"; both required.
    static LegacyChannelVideoCatalog decode(bedrock::Decoder& decoder);

    // One item per entry, its id the entry's position ("0", "1", ...), with
    // a landscape (24) and a portrait (2) asset for the locations given,
    // resolved below `catalogFolder` and kept relative to the data
    // container's root; an entry with a location that cannot be placed there
    // is left out. Items carry the settings' synchronised-playback flag.
    std::map<std::string, VideoItem> convertedItems(const orbis::URL& catalogFolder) const;

private:
    LegacyChannelVideoCatalog(std::vector<LegacyChannelVideo> items, ScreensaverSettings settings)
        : catalogItems(std::move(items)), screenSaverSettings(std::move(settings)) {}
};

}  // namespace vitrine
