/*
 * Runs one request to the catalog app's extension and routes its outcome. startRequest() installs
 * the handlers, encodes the attachment, takes a hold on the object and asks for a view controller;
 * the answer arrives later through the handlers and goes to parseResponse() or reportFailure().
 * That hold, strongRef_, keeps the object alive while an answer is awaited and also serves as the
 * awaiting flag. The object must be owned by a shared_ptr before startRequest() is called.
 */
#include "FolianKit/ExtensionBase.hpp"

#include <stdexcept>
#include <variant>

#include "FolianKit/ExtensionError.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianError.hpp"
#include "Orbis/Apps/AppExtensionHost.hpp"
#include "Orbis/Apps/ItemProvider.hpp"

namespace foliankit::detail {

using orbis::apps::ExtensionItem;
using orbis::apps::ItemProvider;

ExtensionBase::ExtensionBase() {
    if (!Folian::isInstalled()) throw Folian::Error(Folian::Error::notInstalled);
    try {
        flExtension_ = orbis::apps::AppExtensionHost::shared()->extension(Folian::extensionIdentifier);
    } catch (...) {
        throw ExtensionError::initError(bedrock::ErrorRef::current());
    }
    // A null extension without an exception is a separate failure, so later code can use
    // flExtension_ unchecked.
    if (!flExtension_) throw ExtensionError::initError(std::runtime_error("The platform gave no extension."));
}

ExtensionBase::~ExtensionBase() = default;

bool ExtensionBase::isAwaitingAnswer() const {
    std::lock_guard lock(mutex_);
    return strongRef_ != nullptr;
}

void ExtensionBase::startRequest(VendCompletion completion) {
    // The handlers hold only a weak reference: flExtension_ belongs to this object, so a strong
    // one stored there would form a cycle.
    std::weak_ptr<ExtensionBase> weak = weak_from_this();
    flExtension_->setRequestCompletionHandler(
        [weak](const std::string&, const std::optional<std::vector<ExtensionItem>>& returnedItems) {
            // Absent items become an empty list, which parseResponse() reports as
            // responseHadNoAttachments.
            if (auto self = weak.lock()) self->parseResponse(returnedItems.value_or(std::vector<ExtensionItem>{}));
        });
    flExtension_->setRequestInterruptionHandler([weak](const std::string&) {
        if (auto self = weak.lock()) self->reportFailure(ExtensionError::interruption());
    });
    flExtension_->setRequestCancellationHandler([weak](const std::string&, const std::optional<orbis::Error>& error) {
        if (auto self = weak.lock())
            self->reportFailure(ExtensionError::cancellation(error ? bedrock::ErrorRef(*error) : bedrock::ErrorRef()));
    });

    // Encoding comes before retainSelf(), so a throw leaves no hold behind; the completion then
    // runs before startRequest() returns.
    bedrock::Data attachment;
    try {
        attachment = makeAttachment();
    } catch (...) {
        // Nothing was sent, so nothing is awaited.
        completion(ViewControllerResult::failure(
            ExtensionError::requestEncodingFailure(bedrock::ErrorRef::current()).errorRef()));
        return;
    }

    ExtensionItem item;
    item.attachments.push_back(
        std::make_shared<const ItemProvider>(std::move(attachment), orbis::apps::typeIdentifier::data));
    // Must precede the call below: if that failed at once, its releaseSelf() would run first and a
    // later hold would never be dropped.
    retainSelf();
    flExtension_->instantiateViewController(
        {std::move(item)}, [weak, completion = std::move(completion)](
                               const std::string&, const std::shared_ptr<orbis::ui::ViewController>& viewController,
                               const std::optional<orbis::Error>& error) {
            // A view controller wins even if an error comes with it. The hold stays, since the
            // answer is still to come.
            if (viewController) {
                completion(ViewControllerResult::success(viewController));
                return;
            }
            auto failure =
                ExtensionError::viewControllerNotProvided(error ? bedrock::ErrorRef(*error) : bedrock::ErrorRef());
            // Without a view controller the request never started: no answer will come.
            if (auto self = weak.lock()) self->releaseSelf();
            completion(ViewControllerResult::failure(failure.errorRef()));
        });
}

void ExtensionBase::reportFailure(const FolianKitError& error) {
    // The handler is a copy and runs outside the lock, so it may call setFailureHandler(). It runs
    // before the release, so isAwaitingAnswer() can still be true inside it.
    if (FailureHandler handler = failureHandler()) handler(error);
    releaseSelf();
}

void ExtensionBase::parseResponse(const std::vector<ExtensionItem>& returnedItems) {
    // Only the first attachment of the first item counts; the checks run in this order so that
    // front() is never called on an empty list.
    if (returnedItems.empty() || returnedItems.front().attachments.empty() ||
        !returnedItems.front().attachments.front()) {
        reportFailure(ExtensionError::responseHadNoAttachments());
        return;
    }
    std::shared_ptr<const ItemProvider> provider = returnedItems.front().attachments.front();
    // The strong capture keeps the object alive until loading ends, even if the hold is released
    // meanwhile.
    provider->loadItem(orbis::apps::typeIdentifier::plainText,
                       [self = shared_from_this()](const std::optional<orbis::apps::ProvidedItem>& item,
                                                   const std::optional<orbis::Error>& error) {
                           if (error) {
                               self->reportFailure(ExtensionError::failureLoadingAttachment(*error));
                           } else if (const std::string* text = item ? std::get_if<std::string>(&*item) : nullptr) {
                               self->deliverAnswer(*text);
                           } else {
                               self->reportFailure(ExtensionError::unknownErrorLoadingAttachments());
                           }
                       });
}

ExtensionBase::FailureHandler ExtensionBase::failureHandler() const {
    std::lock_guard lock(mutex_);
    return onFailure_;
}

void ExtensionBase::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(handler);
}

void ExtensionBase::retainSelf() {
    std::shared_ptr<ExtensionBase> self = shared_from_this();
    std::lock_guard lock(mutex_);
    strongRef_ = std::move(self);
}

void ExtensionBase::releaseSelf() {
    // The reference moves to a local declared outside the locked block, so if it is the last one,
    // the object and its mutex are destroyed after unlocking. A second call finds null and does
    // nothing.
    std::shared_ptr<ExtensionBase> released;
    {
        std::lock_guard lock(mutex_);
        released = std::move(strongRef_);
    }
}

}  // namespace foliankit::detail
