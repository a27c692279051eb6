/*
 * Holds a video with its playback options and its assets, picks the asset that fits a device,
 * orientation and grid cell, and reads and writes the catalog form. RetailVideoItem reads a second
 * catalog form, in which the id is the key of the surrounding dictionary and several keys have
 * other names.
 */
#include "Vitrine/Models/VideoItem.hpp"

#include <algorithm>

namespace vitrine {

// One fitting asset is enough; an item without assets fits no device.
bool VideoItem::isCompatibleWithDevice(std::string_view model, UserInterfaceIdiom idiom) const {
    return std::any_of(assets.begin(), assets.end(),
                       [&](const VideoAsset& asset) { return asset.supports(model, idiom); });
}

// Device and coordinate must match, but orientation is only a preference. The first asset that
// matches all three wins; failing that, the first with the right device and coordinate is
// returned. With a portrait and then a landscape asset, a landscape request gets the second, and
// if only the portrait one exists, it gets that.
std::optional<VideoAsset> VideoItem::assetForDevice(std::string_view model, UserInterfaceIdiom idiom,
                                                    OrientationMask orientation,
                                                    const std::optional<Coordinate>& coordinate) const {
    const VideoAsset* firstCandidate = nullptr;
    for (const VideoAsset& asset : assets) {
        // The coordinates are compared as optionals: an asset with a coordinate is not chosen for
        // a request without one, nor the other way round.
        if (!asset.supports(model, idiom) || asset.coordinate != coordinate) continue;
        if (asset.supports(orientation)) return asset;
        if (!firstCandidate) firstCandidate = &asset;
    }
    if (firstCandidate) return *firstCandidate;
    return std::nullopt;
}

VideoItem VideoItem::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    VideoItem item(c.decode<std::string>("id"));
    item.label = c.decodeIfPresent<std::string>("Label");
    item.goLive = c.decodeIfPresent<bedrock::Date>("GoLive");
    item.gridSize = c.decodeIfPresent<Dimension>("GridSize");
    item.appBundleIDToOpen = c.decodeIfPresent<std::string>("AppBundleIDToOpen");
    item.rotation = c.decodeIfPresent<std::int64_t>("Rotation");
    item.synchronizedPlayback = c.decodeIfPresent<bool>("Synchronized");
    item.disableAppExit = c.decodeIfPresent<bool>("DisableAppExit");
    item.disableMotionToExit = c.decodeIfPresent<bool>("DisableMotionToExit");
    item.disableTouchToExit = c.decodeIfPresent<bool>("DisableTouchToExit");
    // The list is required, and an error in one asset makes the whole item fail.
    item.assets = c.decode<std::vector<VideoAsset>>("Assets");
    return item;
}

void VideoItem::encode(bedrock::Encoder& encoder) const {
    // The keys must match those in VideoItem::decode, or a written item could not be read back.
    auto c = encoder.container();
    c.encode("id", id);
    c.encodeIfPresent("Label", label);
    c.encodeIfPresent("GoLive", goLive);
    c.encodeIfPresent("GridSize", gridSize);
    c.encodeIfPresent("AppBundleIDToOpen", appBundleIDToOpen);
    c.encodeIfPresent("Rotation", rotation);
    c.encodeIfPresent("Synchronized", synchronizedPlayback);
    c.encodeIfPresent("DisableAppExit", disableAppExit);
    c.encodeIfPresent("DisableMotionToExit", disableMotionToExit);
    c.encodeIfPresent("DisableTouchToExit", disableTouchToExit);
    c.encode("Assets", assets);
}

RetailVideoItem RetailVideoItem::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    bedrock::CodingPath path = c.codingPath();
    // With an empty path there is no dictionary key to serve as the id, so the item cannot be
    // built.
    if (path.empty())
        throw bedrock::DecodingError::dataCorrupted(
            {decoder.codingPath(), "Unable to get id from dictionary of id to VideoItems."});
    // For an entry stored under "summer" the last path element is "summer", and that becomes the
    // id.
    RetailVideoItem item(path.back().stringValue);
    item.assets = c.decode<std::vector<VideoAsset>>("Videos");
    item.label = c.decodeIfPresent<std::string>("CampaignLabel");
    item.goLive = c.decodeIfPresent<bedrock::Date>("GoLive");
    item.gridSize = c.decodeIfPresent<Dimension>("GridSize");
    item.appBundleIDToOpen = c.decodeIfPresent<std::string>("AppBundleIDToOpen");
    // Absent options become 0 or false here, whereas VideoItem::decode leaves them empty, so after
    // this an omitted key looks the same as an explicit 0 or false.
    item.rotation = c.decodeIfPresent<std::int64_t>("Rotation").value_or(0);
    item.synchronizedPlayback = c.decodeIfPresent<bool>("SynchronizedPlayback").value_or(false);
    item.disableAppExit = c.decodeIfPresent<bool>("DisableAppExit").value_or(false);
    item.disableMotionToExit = c.decodeIfPresent<bool>("DisableMotionToExit").value_or(false);
    item.disableTouchToExit = c.decodeIfPresent<bool>("DisableTouchToExit").value_or(false);
    return item;
}

}  // namespace vitrine
