#pragma once
// The part of a Folian::Extension that does not depend on its request type:
// the catalog app's extension handle, the state of the request under way and
// the reading of the answer. See FolianExtension.hpp for the contract.
//
// Thread safety: the platform calls the handlers on queues of its own while
// the owner may start another request; the object's state (self-reference,
// handlers) is guarded by one mutex, and no handler is ever called with it
// held.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "FolianKit/FolianKitError.hpp"
#include "Orbis/Apps/AppExtension.hpp"

namespace orbis::ui {
class ViewController;
}

namespace foliankit::detail {

class ExtensionBase : public std::enable_shared_from_this<ExtensionBase> {
public:
    using FailureHandler = std::function<void(const FolianKitError& error)>;
    using ViewControllerResult = Result<std::shared_ptr<orbis::ui::ViewController>>;
    using VendCompletion = std::function<void(const ViewControllerResult& result)>;

    virtual ~ExtensionBase();
    ExtensionBase(const ExtensionBase&) = delete;
    ExtensionBase& operator=(const ExtensionBase&) = delete;

    // The catalog app's extension, looked up when the object was made: a
    // handle of this object's own (AppExtensionHost gives a fresh one per
    // lookup), so the answer handlers it installs there serve its requests
    // alone and two objects with requests in flight cannot cross.
    const std::shared_ptr<orbis::apps::AppExtension>& flExtension() const { return flExtension_; }
    // Whether the object keeps itself alive because a request is under way.
    bool isAwaitingAnswer() const;

protected:
    // Throws Folian::Error(notInstalled) when the catalog app cannot be
    // opened (without looking the extension up), ExtensionError::initError
    // when the lookup fails.
    ExtensionBase();

    // Starts a request: installs the answer handlers, encodes the request
    // and asks the extension for its view controller. See
    // Folian::Extension::_vendViewController.
    void startRequest(VendCompletion completion);
    // Calls the failure handler and ends the request.
    void reportFailure(const FolianKitError& error);
    // Reads the answer: the first attachment of the first returned item,
    // loaded as text, is the response's token.
    void parseResponse(const std::vector<orbis::apps::ExtensionItem>& returnedItems);

    FailureHandler failureHandler() const;
    void setFailureHandler(FailureHandler handler);
    // Guards the typed state of derived classes as well.
    std::mutex& stateMutex() const { return mutex_; }
    // Ends the request: the object no longer keeps itself alive.
    void releaseSelf();

    // The request's envelope; throws what encoding throws.
    virtual bedrock::Data makeAttachment() const = 0;
    // Decodes the answer's token and hands on the response or the failure;
    // ends the request.
    virtual void deliverAnswer(const std::string& jwt) = 0;

private:
    void retainSelf();

    std::shared_ptr<orbis::apps::AppExtension> flExtension_;
    mutable std::mutex mutex_;
    std::shared_ptr<ExtensionBase> strongRef_;
    FailureHandler onFailure_;
};

}  // namespace foliankit::detail
