/*
 * Reads the older channel catalog, a settings block and a list of videos with up to two addresses
 * each, and converts it to a map of VideoItem. Decoding settles the device rule and requires at
 * least one address per video. The conversion then places each address under the catalog's folder
 * and leaves out entries that do not fit there.
 */
#include "Vitrine/Models/LegacyChannelVideoCatalog.hpp"

#include "VitrineCore/VideoDemoError.hpp"

namespace vitrine {

namespace {

// A decoding failure and an empty string both count as no text, so callers test a single
// condition.
std::optional<std::string> nonEmptyText(const bedrock::KeyedDecodingContainer& c, std::string_view key) {
    try {
        std::string text = c.decode<std::string>(key);
        if (!text.empty()) return text;
    } catch (const bedrock::DecodingError&) {
    }
    return std::nullopt;
}

}  // namespace

LegacyChannelVideo LegacyChannelVideo::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    LegacyChannelVideo video;
    // The list of model identifiers wins. The idiom number is tried only when the list cannot be
    // decoded, and if both fail the caller gets the invalid property list error instead of the
    // decoding error.
    try {
        video.deviceDescriptor =
            DeviceDescriptor::modelIdentifiers(c.decode<std::vector<std::string>>("modelIdentifiers"));
    } catch (const bedrock::DecodingError&) {
        try {
            video.deviceDescriptor = DeviceDescriptor::userInterfaceIdiom(
                static_cast<UserInterfaceIdiom>(c.decode<std::int64_t>("OrbisUserInterfaceIdiom")));
        } catch (const bedrock::DecodingError&) {
            throw vitrinecore::VideoDemoError::invalidPList();
        }
    }
    video.landscapeURL = nonEmptyText(c, "landscapeVideoURL");
    video.portraitURL = nonEmptyText(c, "portraitVideoURL");
    if (!video.landscapeURL && !video.portraitURL) throw vitrinecore::VideoDemoError::missingVideoURLEntry();
    return video;
}

LegacyChannelVideoCatalog LegacyChannelVideoCatalog::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    auto settings = c.decode<ScreensaverSettings>("settings");
    auto videos = c.decode<std::vector<LegacyChannelVideo>>("videos");
    return LegacyChannelVideoCatalog(std::move(videos), std::move(settings));
}

std::map<std::string, VideoItem> LegacyChannelVideoCatalog::convertedItems(const orbis::URL& catalogFolder) const {
    std::map<std::string, VideoItem> items;
    for (std::size_t position = 0; position < catalogItems.size(); ++position) {
        const LegacyChannelVideo& entry = catalogItems[position];
        // The id is the entry's place in the list, so a skipped entry leaves a gap: if entry 1 of
        // three is dropped, the keys are "0" and "2".
        VideoItem item(std::to_string(position));
        item.synchronizedPlayback = screenSaverSettings.synchronizedPlay;
        bool placed = true;
        auto addAsset = [&](const std::optional<std::string>& location, OrientationMask orientations) {
            if (!placed || !location) return;
            std::optional<orbis::URL> parsed = orbis::URL::parse(*location);
            // Text that does not parse as a URL costs only this one asset; the item can still be
            // added.
            if (!parsed) return;
            std::optional<orbis::URL> relativeURL = containerRelativeURL(parsed->relativeString(), catalogFolder);
            if (!relativeURL) {
                // One address that cannot be placed in the folder rejects the whole item, even if
                // the other address was already added.
                placed = false;
                return;
            }
            VideoAsset asset;
            asset.fileRelativeURL = relativeURL;
            asset.deviceDescriptor = entry.deviceDescriptor.value_or(DeviceDescriptor::all());
            asset.orientations = orientations;
            item.assets.push_back(std::move(asset));
        };
        addAsset(entry.landscapeURL, OrientationMask::landscape);
        addAsset(entry.portraitURL, OrientationMask::portrait);
        if (placed) items.emplace(item.id, std::move(item));
    }
    return items;
}

}  // namespace vitrine
