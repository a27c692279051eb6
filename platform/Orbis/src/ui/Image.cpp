/*
 * Finds image files by name in a directory or bundle, and wraps raw pixel buffers as images. The
 * bundle lookup tries the directory lookup on two folders, and that one walks a list of file names
 * before trying an image set. The size of a file comes from its PNG header alone, so another
 * format leaves size_ at its default.
 */
#include "Orbis/UI/Image.hpp"

#include <fstream>

#include "Orbis/Bundle.hpp"

namespace orbis::ui {

namespace {

// Width and height from a PNG header, when the file is one.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    // A file shorter than 24 bytes cannot hold the signature and both dimensions.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 8; ++i) {
        if (header[i] != signature[i]) return std::nullopt;
    }
    // Big-endian, as PNG stores its numbers: bytes 0, 0, 1, 0 give 256. The casts come before the
    // shifts so that a high byte does not overflow int.
    auto be32 = [&](int at) {
        return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
               std::uint32_t(header[at + 2]) << 8 | std::uint32_t(header[at + 3]);
    };
    return std::make_pair(be32(16), be32(20));
}

}  // namespace

std::optional<Image> Image::named(const std::string& name, const std::filesystem::path& resourceDirectory) {
    namespace fs = std::filesystem;
    // Keeps the name to a single path component, since it is joined to the directory below.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    struct Candidate {
        std::string file;
        double scale;
    };
    std::vector<Candidate> candidates = {{name, 1}};
    for (const char* ext : {".png", ".jpg", ".jpeg", ".pdf"}) {
        candidates.push_back({name + ext, 1});
        candidates.push_back({name + "@2x" + ext, 2});
        candidates.push_back({name + "@3x" + ext, 3});
    }
    for (const auto& candidate : candidates) {
        fs::path path = resourceDirectory / candidate.file;
        if (!fs::is_regular_file(path, ec)) continue;
        Image image;
        image.name_ = name;
        image.path_ = path;
        image.scale_ = candidate.scale;
        if (auto size = pngSize(path)) image.size_ = {size->first / candidate.scale, size->second / candidate.scale};
        return image;
    }
    fs::path set = resourceDirectory / (name + ".imageset");
    if (fs::is_directory(set, ec)) {
        Image image;
        image.name_ = name;
        image.path_ = set;
        for (const auto& entry : fs::directory_iterator(set, ec)) {
            if (auto size = pngSize(entry.path())) {
                image.size_ = {double(size->first), double(size->second)};
                break;
            }
        }
        return image;
    }
    return std::nullopt;
}

std::optional<Image> Image::named(const std::string& name, const Bundle& bundle) {
    if (auto image = named(name, bundle.path())) return image;
    return named(name, bundle.path() / "Resources");
}

Image Image::fromPixels(std::size_t width, std::size_t height, std::vector<std::uint8_t> rgba, double scale) {
    Image image;
    image.pixelWidth_ = width;
    image.pixelHeight_ = height;
    // A zero or negative scale becomes 1, because the next line divides by it.
    image.scale_ = scale > 0 ? scale : 1;
    image.size_ = {double(width) / image.scale_, double(height) / image.scale_};
    image.pixels_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
    return image;
}

}  // namespace orbis::ui
