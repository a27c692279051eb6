#pragma once
// One entry of the content catalog: something the attract loop can play,
// with its playback switches and the device-specific assets to choose from.
//
// VideoItem reads the channel keys ("id", "Label", "GoLive", "GridSize",
// "AppBundleIDToOpen", "Rotation", "Synchronized", "DisableAppExit",
// "DisableMotionToExit", "DisableTouchToExit", "Assets") and keeps absent
// apart from false. RetailVideoItem reads one campaign of the retail catalog:
// its id is the key it stands under, "CampaignLabel" and "SynchronizedPlayback"
// replace "Label" and "Synchronized", "Videos" replaces "Assets", and rotation
// and switches default to 0 and false. Both encode the channel keys.
// Two items are equal when their ids are.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "Vitrine/Models/GridGeometry.hpp"
#include "Vitrine/Models/VideoAsset.hpp"

namespace vitrine {

class VideoItem {
public:
    explicit VideoItem(std::string id) : id(std::move(id)) {}

    std::string id;
    std::optional<std::string> label;
    std::optional<bedrock::Date> goLive;
    std::optional<Dimension> gridSize;
    std::optional<std::string> appBundleIDToOpen;
    std::optional<std::int64_t> rotation;
    std::optional<bool> synchronizedPlayback;
    std::optional<bool> disableAppExit;
    std::optional<bool> disableMotionToExit;
    std::optional<bool> disableTouchToExit;
    std::vector<VideoAsset> assets;

    // At least one asset is for this device (orientations and cells aside).
    bool isCompatibleWithDevice(std::string_view model, UserInterfaceIdiom idiom) const;
    // Among the assets for this device and exactly this cell (or both none),
    // the first whose orientations are absent or cover `orientation`, else
    // the first; none when no asset is for this device and cell.
    std::optional<VideoAsset> assetForDevice(std::string_view model, UserInterfaceIdiom idiom,
                                             OrientationMask orientation,
                                             const std::optional<Coordinate>& coordinate) const;

    static VideoItem decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const VideoItem& a, const VideoItem& b) { return a.id == b.id; }
};

class RetailVideoItem : public VideoItem {
public:
    // Fails with dataCorrupted "Unable to get id from dictionary of id to
    // VideoItems." when the campaign does not stand under a key.
    static RetailVideoItem decode(bedrock::Decoder& decoder);

private:
    using VideoItem::VideoItem;
};

}  // namespace vitrine
