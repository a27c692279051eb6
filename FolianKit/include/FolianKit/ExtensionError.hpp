/*
 * Builds the channel's failures through named factories, each fixing a case and, where one
 * applies, moving a bedrock::ErrorRef into the payload of the base. Depending on how far the
 * request got, they are thrown, handed to the vend completion or passed to the failure handler as
 * a FolianKitError.
 */
#pragma once
// The extension channel's failures. Cases with an error carry it (some
// optionally); messages add the error's localized description.

#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "FolianKit/FolianKitError.hpp"

namespace foliankit {

enum class ExtensionErrorCase {
    initError,
    cancellation,
    requestEncodingFailure,
    responseDecodingFailure,
    viewControllerNotProvided,
    failureLoadingAttachment,
    interruption,
    responseHadNoAttachments,
    couldNotFindAppViewController,
    unknownErrorLoadingAttachments,
};

class ExtensionError final : public FolianKitEnumError<ExtensionError, ExtensionErrorCase, bedrock::ErrorRef> {
public:
    using FolianKitEnumError::FolianKitEnumError;

    static ExtensionError initError(bedrock::ErrorRef error) {
        return ExtensionError(Case::initError, std::move(error));
    }
    // Called without an argument it leaves underlyingError() empty, so check before using the
    // cause.
    static ExtensionError cancellation(bedrock::ErrorRef error = {}) {
        return ExtensionError(Case::cancellation, std::move(error));
    }
    // Reaches the vend completion, which in CommandExtension::send() finishes on the calling
    // thread instead of moving to the main queue.
    static ExtensionError requestEncodingFailure(bedrock::ErrorRef error) {
        return ExtensionError(Case::requestEncodingFailure, std::move(error));
    }
    // Folian::Extension::deliverAnswer() passes ErrorRef::current() from its catch block, so
    // whatever fromJWT() threw stays available here as the cause.
    static ExtensionError responseDecodingFailure(bedrock::ErrorRef error) {
        return ExtensionError(Case::responseDecodingFailure, std::move(error));
    }
    static ExtensionError viewControllerNotProvided(bedrock::ErrorRef error = {}) {
        return ExtensionError(Case::viewControllerNotProvided, std::move(error));
    }
    static ExtensionError failureLoadingAttachment(bedrock::ErrorRef error) {
        return ExtensionError(Case::failureLoadingAttachment, std::move(error));
    }
    static ExtensionError interruption() { return ExtensionError(Case::interruption); }
    static ExtensionError responseHadNoAttachments() { return ExtensionError(Case::responseHadNoAttachments); }
    static ExtensionError couldNotFindAppViewController() {
        return ExtensionError(Case::couldNotFindAppViewController);
    }
    static ExtensionError unknownErrorLoadingAttachments() {
        return ExtensionError(Case::unknownErrorLoadingAttachments);
    }

    // The error the case carries; empty when it carries none.
    const bedrock::ErrorRef& underlyingError() const { return payload(); }

    std::string message() const override;
};

}  // namespace foliankit
