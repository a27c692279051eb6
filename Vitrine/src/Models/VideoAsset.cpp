/*
 * Describes one playable file: where it comes from, and which devices, orientations and grid cell
 * it is meant for. Decoding sorts the address into a web source or a file location relative to the
 * data container, depending on the URL and on what the decoder's user info holds.
 */
#include "Vitrine/Models/VideoAsset.hpp"

#include <any>

namespace vitrine {

// An asset without a descriptor suits every device; the overload for orientations follows the same
// rule.
bool VideoAsset::supports(std::string_view deviceModel, UserInterfaceIdiom userInterfaceIdiom) const {
    return !deviceDescriptor || deviceDescriptor->matches(deviceModel, userInterfaceIdiom);
}

bool VideoAsset::supports(OrientationMask orientation) const {
    return !orientations || orientations->contains(orientation);
}

std::optional<orbis::URL> containerRelativeURL(std::string_view location, const orbis::URL& base) {
    // Each "/" starts a further component; refuse anything that could climb
    // out of the catalog's folder or name the folder itself.
    orbis::URL joined = base;
    std::size_t start = 0;
    while (true) {
        std::size_t end = location.find('/', start);
        std::string_view component = location.substr(start, end == std::string_view::npos ? end : end - start);
        // A leading, trailing or doubled slash gives an empty component, as does an empty
        // location, so "/a", "a/" and "a//b" are all refused, while "a/b" is joined in two steps.
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        joined = appendingPathComponent(joined, component);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return relative(joined, dataContainerURL());
}

VideoAsset VideoAsset::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    VideoAsset asset;
    std::string text = c.decode<std::string>("URL");
    std::optional<orbis::URL> url = orbis::URL::parse(text);
    if (!url)
        throw bedrock::DecodingError::typeMismatch("URL", {c.codingPath(), "URL expected in the form of a string."});
    const orbis::URL* catalog = nullptr;
    if (auto found = decoder.userInfo().find(catalogURLKey); found != decoder.userInfo().end())
        catalog = std::any_cast<orbis::URL>(&found->second);
    // The order matters: a full web address is taken whether or not a catalog URL is known, and
    // only other addresses are resolved against the catalog or treated as local files.
    if (isHTTPURL(*url)) {
        asset.sourceURL = url;
    } else if (catalog) {
        // A downloaded catalog names downloads only: a relative address is
        // one on the catalog's server, never a file here.
        std::optional<orbis::URL> resolved = orbis::URL::parse(text, *catalog);
        if (!resolved || !isHTTPURL(*resolved))
            throw bedrock::DecodingError::dataCorrupted(
                {c.codingPath(), "URL \"" + text +
                                     "\" names no web address: a catalog that is downloaded "
                                     "cannot name a file on the device."});
        asset.sourceURL = resolved;
    } else {
        const orbis::URL* base = nullptr;
        auto found = decoder.userInfo().find(catalogBaseURLKey);
        if (found != decoder.userInfo().end()) base = std::any_cast<orbis::URL>(&found->second);
        // With a base folder, a refused location leaves fileRelativeURL empty and decoding goes
        // on. Without one the URL is kept as written.
        asset.fileRelativeURL = base ? containerRelativeURL(url->relativeString(), *base) : url;
    }
    asset.sha256Hash = c.decodeIfPresent<std::string>("SHA256");
    asset.deviceDescriptor = c.decodeIfPresent<DeviceDescriptor>("DeviceDescriptor");
    asset.orientations = decodeOrientations(c, "Orientations");
    asset.coordinate = c.decodeIfPresent<Coordinate>("Coordinates");
    return asset;
}

void VideoAsset::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("SHA256", sha256Hash);
    c.encodeIfPresent("DeviceDescriptor", deviceDescriptor);
    c.encodeIfPresent("Orientations", orientations);
    c.encodeIfPresent("Coordinates", coordinate);
    // Only one address is written under "URL"; the file location goes first when both are set.
    if (fileRelativeURL)
        c.encode("URL", fileRelativeURL->absoluteString());
    else if (sourceURL)
        c.encode("URL", sourceURL->absoluteString());
}

}  // namespace vitrine
