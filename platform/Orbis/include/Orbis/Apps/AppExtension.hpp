#pragma once
// An app extension that another application ships and the platform runs in
// that application's process. The host application starts a request by
// instantiating the extension's remote view controller with its input items;
// the extension later answers the request (returned items), or the request is
// interrupted (the extension process ended) or cancelled.
//
// The host installs its three request handlers before it starts a request;
// installing replaces the earlier ones. The platform calls the handlers and
// the connection handler on queues of its choosing, never with a lock of the
// extension held. Handlers may be installed from any thread.
//
// This class is the handle the host works with; the platform (or a test
// double playing the other application) derives from it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/Apps/ExtensionItem.hpp"
#include "Orbis/Error.hpp"

namespace orbis::ui {
class ViewController;
}

namespace orbis::apps {

class AppExtension {
public:
    using RequestCompletionHandler = std::function<void(
        const std::string& requestIdentifier, const std::optional<std::vector<ExtensionItem>>& returnedItems)>;
    using RequestInterruptionHandler = std::function<void(const std::string& requestIdentifier)>;
    using RequestCancellationHandler =
        std::function<void(const std::string& requestIdentifier, const std::optional<Error>& error)>;
    using ConnectionHandler = std::function<void(const std::string& requestIdentifier,
                                                 const std::shared_ptr<ui::ViewController>& remoteViewController,
                                                 const std::optional<Error>& error)>;

    virtual ~AppExtension() = default;
    AppExtension(const AppExtension&) = delete;
    AppExtension& operator=(const AppExtension&) = delete;

    const std::string& identifier() const { return identifier_; }
    // The version the extension declares; none when it declares none.
    virtual std::optional<std::string> version() const = 0;

    void setRequestCompletionHandler(RequestCompletionHandler handler);
    void setRequestInterruptionHandler(RequestInterruptionHandler handler);
    void setRequestCancellationHandler(RequestCancellationHandler handler);

    // Starts a request with the input items. The connection handler runs
    // once, with the remote view controller or with the reason there is none.
    virtual void instantiateViewController(std::vector<ExtensionItem> inputItems,
                                           ConnectionHandler connectionHandler) = 0;

protected:
    explicit AppExtension(std::string identifier) : identifier_(std::move(identifier)) {}

    // For implementations: run the installed handler (if any) on this thread.
    void completeRequest(const std::string& requestIdentifier,
                         const std::optional<std::vector<ExtensionItem>>& returnedItems) const;
    void interruptRequest(const std::string& requestIdentifier) const;
    void cancelRequest(const std::string& requestIdentifier, const std::optional<Error>& error) const;

private:
    const std::string identifier_;
    mutable std::mutex mutex_;
    RequestCompletionHandler completionHandler_;
    RequestInterruptionHandler interruptionHandler_;
    RequestCancellationHandler cancellationHandler_;
};

}  // namespace orbis::apps
