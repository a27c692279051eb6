#pragma once
// The stored record of one video file (entity "VideoFile" of the object
// model "Model"): the file's hash, where it is downloaded from and where it
// lies relative to the data container's root. Records live in a context of
// the store (StoreManager) and are read and changed on its queue.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"
#include "Orbis/URL.hpp"
#include "Stowage/ManagedObjectLookup.hpp"
#include "Stowage/Model.hpp"

namespace vitrine {

// The key a record is found by: each field that is present must be equal;
// with no field present it matches nothing.
struct VideoFileLookupDescriptor {
    std::optional<std::string> sha256Hash;
    std::optional<orbis::URL> sourceURL;
    std::optional<orbis::URL> fileRelativeURL;

    // "(sha256Hash == ... AND sourceURL == ... AND fileRelativeURL == ...)"
    // over the present fields, in that order; FALSEPREDICATE without any.
    stowage::Predicate predicate() const;
};

class VideoFile : public stowage::ManagedObject {
public:
    static const char* entityName() { return "VideoFile"; }
    static stowage::EntityDescription entityDescription();
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }

    std::optional<bedrock::Data> fileBookmark() const;
    void setFileBookmark(const std::optional<bedrock::Data>& bookmark);
    std::optional<orbis::URL> fileRelativeURL() const { return url("fileRelativeURL"); }
    void setFileRelativeURL(const std::optional<orbis::URL>& url) { setURL("fileRelativeURL", url); }
    std::optional<std::string> sha256Hash() const { return string("sha256Hash"); }
    void setSha256Hash(const std::optional<std::string>& hash);
    std::optional<orbis::URL> sourceURL() const { return url("sourceURL"); }
    void setSourceURL(const std::optional<orbis::URL>& url) { setURL("sourceURL", url); }
    std::optional<std::string> videoItemID() const { return string("videoItemID"); }
    void setVideoItemID(const std::optional<std::string>& identifier);

    // The file's absolute location: the data container's root followed by
    // each component of fileRelativeURL. None without a relative location,
    // without a root ("Failed to get data container URL." is logged), or for
    // a location outside "Library/Application Support/", absolute, or with
    // "", "." or ".." components (logged).
    // Whether the file exists is not checked.
    std::optional<orbis::URL> fileURL() const;

    // The first record matching the descriptor in the context, or none.
    // Throws stowage::StoreError when the store fails.
    static std::shared_ptr<VideoFile> find(const VideoFileLookupDescriptor& descriptor,
                                           stowage::ManagedObjectContext& context);
    // The matching record, or a new one (every attribute absent).
    static std::shared_ptr<VideoFile> findOrInsert(const VideoFileLookupDescriptor& descriptor,
                                                   stowage::ManagedObjectContext& context);
};

}  // namespace vitrine
