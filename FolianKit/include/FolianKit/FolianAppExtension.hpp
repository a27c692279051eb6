#pragma once
// The embedded catalog screen: vendViewController() starts the app request
// and hands over the catalog's remote view controller, which the caller
// embeds and keeps. When the catalog finishes, its answer (where to go)
// reaches onCompletion; failures of the request reach onFailure. All three
// run on the platform's queues: move to the main queue before touching the
// interface.

#include <memory>

#include "FolianKit/AppExtensionRequest.hpp"
#include "FolianKit/FolianExtension.hpp"

namespace foliankit {

class Folian::AppExtension final : public Folian::Extension<AppExtensionRequest> {
public:
    // Throws Folian::Error(notInstalled) or ExtensionError::initError.
    static std::shared_ptr<AppExtension> create();

    CompletionHandler onCompletion() const { return completionHandler(); }
    void setOnCompletion(CompletionHandler handler) { setCompletionHandler(std::move(handler)); }
    FailureHandler onFailure() const { return failureHandler(); }
    void setOnFailure(FailureHandler handler) { setFailureHandler(std::move(handler)); }

    void vendViewController(VendCompletion completion) { _vendViewController(std::move(completion)); }

private:
    AppExtension();
};

}  // namespace foliankit
