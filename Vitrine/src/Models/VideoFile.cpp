/*
 * Keeps the stored record of a video file, with its hash, source address, file location, bookmark
 * and item id, and finds such records by a descriptor. File locations are stored relative to the
 * data container and become full URLs only in fileURL, which checks them on each call before it
 * joins them to the container's root.
 */
#include "Vitrine/Models/VideoFile.hpp"

#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/Logger.hpp"

namespace vitrine {

namespace {

// A location that stays in the application-support folder, where the
// content folder and a Channel catalog's files lie: relative, no authority,
// "Library/Application Support/" and at least one more component, and no
// empty, "." or ".." component (also when percent-encoded).
bool isContainedLocation(const orbis::URL& relativeURL) {
    if (relativeURL.scheme() || relativeURL.hasAuthority() || relativeURL.query() || relativeURL.fragment())
        return false;
    const std::string& path = relativeURL.percentEncodedPath();
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    // The encoded path is scanned for empty components. A trailing slash counts too: for "a/b/"
    // the last round starts at the end of the text, finds end == start and refuses.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start) return false;
        start = end + 1;
    }
    const std::vector<std::string> components = relativeURL.pathComponents();
    for (const std::string& component : components)
        if (component == "." || component == ".." || component.find('/') != std::string::npos ||
            component.find('\0') != std::string::npos)
            return false;
    // More than two components are needed, because the two folder names alone would point at the
    // folder and not at something in it.
    return components.size() > 2 && components[0] == "Library" && components[1] == "Application Support";
}

}  // namespace

// Only the fields that are set take part, and all of them must match: a descriptor with hash and
// source finds no record that agrees on the hash alone. With no field set the predicate is false,
// so an empty descriptor matches nothing instead of every record.
stowage::Predicate VideoFileLookupDescriptor::predicate() const {
    std::vector<stowage::Predicate> parts;
    if (sha256Hash) parts.push_back(stowage::Predicate::equal("sha256Hash", *sha256Hash));
    if (sourceURL) parts.push_back(stowage::Predicate::equal("sourceURL", sourceURL->absoluteString()));
    if (fileRelativeURL)
        parts.push_back(stowage::Predicate::equal("fileRelativeURL", fileRelativeURL->absoluteString()));
    if (parts.empty()) return stowage::Predicate::falsePredicate();
    return stowage::Predicate::andPredicate(std::move(parts));
}

// The attribute names here must stay equal to the keys that the accessors pass to value and
// setValue.
stowage::EntityDescription VideoFile::entityDescription() {
    using stowage::AttributeType;
    return stowage::EntityDescription(entityName(),
                                      {
                                          {"fileBookmark", AttributeType::binary},
                                          {"fileRelativeURL", AttributeType::uri},
                                          {"sha256Hash", AttributeType::string},
                                          {"sourceURL", AttributeType::uri},
                                          {"videoItemID", AttributeType::string},
                                      })
        .withClass<VideoFile>();
}

std::optional<bedrock::Data> VideoFile::fileBookmark() const {
    if (const bedrock::Data* data = value("fileBookmark").asData()) return *data;
    return std::nullopt;
}

void VideoFile::setFileBookmark(const std::optional<bedrock::Data>& bookmark) {
    // An absent bookmark is stored as an empty Value, which clears the attribute; the setters
    // below do the same.
    setValue("fileBookmark", bookmark ? bedrock::Value(*bookmark) : bedrock::Value());
}

void VideoFile::setSha256Hash(const std::optional<std::string>& hash) {
    setValue("sha256Hash", hash ? bedrock::Value(*hash) : bedrock::Value());
}

void VideoFile::setVideoItemID(const std::optional<std::string>& identifier) {
    setValue("videoItemID", identifier ? bedrock::Value(*identifier) : bedrock::Value());
}

// Gives nullopt when no location is recorded, when the recorded one is refused, or when the
// container's root cannot be found. The last two are logged.
std::optional<orbis::URL> VideoFile::fileURL() const {
    std::optional<orbis::URL> relativeURL = fileRelativeURL();
    if (!relativeURL) return std::nullopt;
    if (!isContainedLocation(*relativeURL)) {
        logger().error("Refusing a file location outside the application-support folder.",
                       bedrock::Dictionary{{"fileRelativeURL", relativeURL->absoluteString()}});
        return std::nullopt;
    }
    std::optional<orbis::URL> root;
    try {
        root = dataContainerURL();
    } catch (const std::exception&) {
    }
    if (!root) {
        logger().error("Failed to get data container URL.");
        return std::nullopt;
    }
    return appendingPathComponents(*root, *relativeURL);
}

std::shared_ptr<VideoFile> VideoFile::find(const VideoFileLookupDescriptor& descriptor,
                                           stowage::ManagedObjectContext& context) {
    return stowage::find<VideoFile>(descriptor, context);
}

std::shared_ptr<VideoFile> VideoFile::findOrInsert(const VideoFileLookupDescriptor& descriptor,
                                                   stowage::ManagedObjectContext& context) {
    return stowage::findOrInsert<VideoFile>(descriptor, context);
}

}  // namespace vitrine
