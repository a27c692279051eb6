#pragma once
// One rendition of a catalog item's video: for some devices, orientations
// and one video-wall cell; downloaded from a web address, or already lying in
// the application's data container.
//
// Keys: "SHA256" (text), "URL" (required: an http(s) address, or a path
// relative to the catalog's folder), "DeviceDescriptor", "Orientations"
// (required: a word, a list of words or the mask's number) and "Coordinates"
// ("(column,row)"). When the decoder's user info holds an orbis::URL under
// "baseURL" (the catalog's folder), a relative path is resolved against it
// and kept relative to the data container's root; a path that is absolute,
// has "", "." or ".." components, or does not lie below the root, gives an
// asset with no address at all. When it holds one under "catalogURL" (the
// address of a catalog that was downloaded), a relative address is resolved
// against that and must give a web address: such a catalog never names a
// file on the device (decoding fails, naming it).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"
#include "Orbis/URL.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/Models/DeviceDescriptor.hpp"
#include "Vitrine/Models/GridGeometry.hpp"
#include "Vitrine/Models/Orientation.hpp"

namespace stowage {
class ManagedObjectContext;
}

namespace vitrine {

class VideoFile;

// The decoder user-info key of the catalog's folder.
inline constexpr const char* catalogBaseURLKey = "baseURL";
inline constexpr const char* catalogURLKey = "catalogURL";

struct VideoAsset {
    std::optional<std::string> sha256Hash;
    std::optional<orbis::URL> sourceURL;
    std::optional<orbis::URL> fileRelativeURL;
    std::optional<DeviceDescriptor> deviceDescriptor;
    std::optional<OrientationMask> orientations;
    std::optional<Coordinate> coordinate;

    // No descriptor, `all`, a model list holding `deviceModel` or the idiom.
    bool supports(std::string_view deviceModel, UserInterfaceIdiom userInterfaceIdiom) const;
    // No orientations, or every bit of `orientation` among them.
    bool supports(OrientationMask orientation) const;

    // The asset's file record from the store's view context, found or newly
    // inserted; the completion runs on the main queue. It fails only while
    // the store is unavailable (stowage::StoreError, notLoaded), at once.
    void fetchFile(std::function<void(FailableResult<std::shared_ptr<VideoFile>>)> completion) const;
    // The same on the caller's queue, which must be the context's.
    std::shared_ptr<VideoFile> fetchFile(stowage::ManagedObjectContext& context) const;

    static VideoAsset decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
};

// A catalog location (a relative path text) below `base`, made relative to
// the data container's root; none when it is unsafe or outside the root.
std::optional<orbis::URL> containerRelativeURL(std::string_view location, const orbis::URL& base);

}  // namespace vitrine
