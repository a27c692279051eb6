#pragma once
// Plays the companion catalog app for the bridge's tests: it answers the
// catalog app's scheme, ships the app extension and answers both channels
// with tokens signed under the test configuration, as the real app would.
// Installed as the platform's launcher and extension host for one test.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FolianKit/AnyExtensionRequest.hpp"
#include "FolianKit/FirstLaunchRequest.hpp"
#include "FolianKit/LaunchTransition.hpp"
#include "Orbis/Apps/AppExtensionHost.hpp"
#include "Orbis/Apps/AppLauncher.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/URL.hpp"

namespace foliankit::testing {

inline constexpr const char* kCatalogAppBundleIdentifier = "com.kelda.vzr.Folian";

// What the extension does with each request it is handed.
enum class ExtensionBehaviour {
    answer,                     // a view controller, then the signed response
    interrupt,                  // a view controller, then an interruption
    cancel,                     // a view controller, then a cancellation without error
    cancelWithError,            // ... with an error
    noViewController,           // no view controller, no error, then a cancellation
    noViewControllerWithError,  // no view controller, with an error
    noItems,                    // an answer without returned items
    noAttachments,              // an answer whose item has no attachments
    dataAttachment,             // the token as bytes, not as text
    unloadableAttachment,       // an attachment that fails to load
    forgedAnswer,               // a response signed with another key
    silent,                     // a view controller and no answer
};

// What the catalog app does when its first-launch URL is opened.
enum class LaunchBehaviour {
    answer,              // opens the application's URL with the signed response
    stayQuiet,           // opens, never answers
    refuseToOpen,        // the platform does not open the URL
    answerFromOtherApp,  // the same answer, but sent by another application
    answerForged,        // an answer signed with another key
};

class CatalogAppDouble final : public orbis::apps::AppLauncher,
                               public orbis::apps::AppExtensionHost,
                               public std::enable_shared_from_this<CatalogAppDouble> {
public:
    static constexpr const char* kOtherAppBundleIdentifier = "com.example.somebody-else";

    // Installs a new double as the shared launcher and extension host.
    static std::shared_ptr<CatalogAppDouble> install();
    // Restores the platform's defaults.
    static void uninstall();

    std::atomic<bool> installed{true};
    std::atomic<bool> extensionInstalled{true};
    std::optional<std::string> version = "1.2.1.1";
    std::atomic<ExtensionBehaviour> extensionBehaviour{ExtensionBehaviour::answer};
    std::atomic<LaunchBehaviour> launchBehaviour{LaunchBehaviour::answer};
    LaunchTransition transition = LaunchTransition::companion;

    // What reached the catalog app.
    int lookups() const;
    std::vector<AnyExtensionRequest> requests() const;
    std::vector<std::string> envelopeTypes() const;
    std::vector<FirstLaunchRequest> firstLaunchRequests() const;
    std::vector<orbis::URL> openedURLs() const;
    // What the application's open-URL delivery answered to each of our URLs.
    std::vector<bool> deliveryResults() const;

    // The catalog app's side: the token of the response to a request.
    std::string answerToken(const AnyExtensionRequest& request) const;

    bool canOpenURL(const orbis::URL& url) const override;
    void open(const orbis::URL& url, OpenCompletion completion) override;
    std::shared_ptr<orbis::apps::AppExtension> extension(std::string_view identifier) override;

    // Called by the extension: records the request read from the envelope.
    std::optional<AnyExtensionRequest> receive(const bedrock::Data& envelope);
    // Called by the extension when it takes a request.
    void started(std::function<void()> interrupt, std::function<void(std::optional<orbis::Error>)> cancel);

    // The platform ends the last request taken, on this thread.
    void interruptLastRequest();
    void cancelLastRequest(std::optional<orbis::Error> error = std::nullopt);

private:
    void answerFirstLaunch(const orbis::URL& url);

    mutable std::mutex mutex_;
    int lookups_ = 0;
    std::vector<AnyExtensionRequest> requests_;
    std::vector<std::string> envelopeTypes_;
    std::vector<FirstLaunchRequest> firstLaunchRequests_;
    std::vector<orbis::URL> openedURLs_;
    std::vector<bool> deliveryResults_;
    std::function<void()> interruptLast_;
    std::function<void(std::optional<orbis::Error>)> cancelLast_;
};

}  // namespace foliankit::testing
