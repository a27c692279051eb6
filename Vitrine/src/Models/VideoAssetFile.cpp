// Finding an asset's file record in the object store.
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/VideoAsset.hpp"
#include "Vitrine/Models/VideoFile.hpp"

namespace vitrine {

// The completion runs at once on the caller's thread when the store is not available, and
// otherwise inside the context's perform block.
void VideoAsset::fetchFile(std::function<void(FailableResult<std::shared_ptr<VideoFile>>)> completion) const {
    if (!StoreManager::shared().isAvailable())
        return completion(FailableResult<std::shared_ptr<VideoFile>>::failure(stowage::StoreError::notLoaded()));
    auto context = StoreManager::shared().viewContext();
    // The asset is captured by value, so the block does not depend on the lifetime of this object.
    context->perform([asset = *this, context, completion = std::move(completion)] {
        completion(FailableResult<std::shared_ptr<VideoFile>>::success(asset.fetchFile(*context)));
    });
}

std::shared_ptr<VideoFile> VideoAsset::fetchFile(stowage::ManagedObjectContext& context) const {
    VideoFileLookupDescriptor descriptor{sha256Hash, sourceURL, fileRelativeURL};
    std::shared_ptr<VideoFile> record;
    try {
        record = VideoFile::findOrInsert(descriptor, context);
    } catch (const stowage::StoreError& error) {
        // The store could not be read: work with a new record rather than none.
        logger().error(error, "Error updating VideoFile");
        record = context.insertNewObject<VideoFile>(VideoFile::entityName());
    }
    // A different hash means other content, so the old file location is replaced, even by an empty
    // one. With the same hash a location already recorded is kept, and only a missing one is
    // filled in.
    if (record->sha256Hash() != sha256Hash) {
        record->setSha256Hash(sha256Hash);
        record->setFileRelativeURL(fileRelativeURL);
    } else if (!record->fileRelativeURL()) {
        record->setFileRelativeURL(fileRelativeURL);
    }
    record->setSha256Hash(sha256Hash);
    record->setSourceURL(sourceURL);
    try {
        // A failed save is logged only; the caller still gets the record with its new values.
        context.save();
    } catch (const std::exception& error) {
        logger().error(error, "Error updating VideoFile");
    }
    return record;
}

}  // namespace vitrine
