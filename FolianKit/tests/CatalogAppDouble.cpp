/*
 * Simulates the catalog app behind both channels. For a launch URL, open() records it, reports on
 * the main queue whether it opened, then routes a signed answer back through OpenURLRouter. For an
 * extension request, extension() hands out a CatalogAppExtension, which passes the envelope to
 * receive(), registers its handlers through started() and then acts as extensionBehaviour says.
 * mutex_ guards the records and the two stored handlers, while the behaviour switches are atomics
 * that tests set beforehand.
 */
#include "CatalogAppDouble.hpp"

#include "FolianKit/ExtensionMessages.hpp"
#include "FolianKit/FirstLaunchResponse.hpp"
#include "FolianKit/Folian.hpp"
#include "FolianKit/FolianURL.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/Apps/ItemProvider.hpp"
#include "Orbis/Apps/OpenURLRouter.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace foliankit::testing {
namespace {

using orbis::apps::ExtensionItem;
using orbis::apps::ItemProvider;

// The same claims, signed with a key the application does not share.
std::string forged(const std::string& token) {
    // Segments 0 and 1 of a JWT are its header and claims. Both are kept, so the signing key is
    // what sets this token apart from the real answer.
    return signedToken(bedrock::json::serialize(segmentJSON(token, 0)), bedrock::json::serialize(segmentJSON(token, 1)),
                       kOtherKey);
}

// The declared type is passed apart from the content, so a caller can pair a text token with the
// data type to make loading fail.
ExtensionItem itemWith(orbis::apps::ProvidedItem item, std::string_view type) {
    ExtensionItem returned;
    returned.attachments.push_back(std::make_shared<const ItemProvider>(std::move(item), type));
    return returned;
}

// Holds the app weakly, so a handle does not keep the double alive and a test can drop the app
// while a command still has its extension.
class CatalogAppExtension final : public orbis::apps::AppExtension,
                                  public std::enable_shared_from_this<CatalogAppExtension> {
public:
    explicit CatalogAppExtension(std::weak_ptr<CatalogAppDouble> app)
        : AppExtension(std::string(Folian::extensionIdentifier)), app_(std::move(app)) {}

    // The result is nullopt both when the app is gone and when its version is unset.
    std::optional<std::string> version() const override {
        auto app = app_.lock();
        return app ? app->version : std::nullopt;
    }

    // Loads the first attachment of the first input item as data and does the rest in the load
    // callback. With no item or no attachment it returns without calling connection.
    void instantiateViewController(std::vector<ExtensionItem> inputItems, ConnectionHandler connection) override {
        // The callback keeps this strong reference, so the extension lives until loading has
        // finished even if its caller lets go.
        auto self = shared_from_this();
        // The counter belongs to this handle: its first request is "request-1", its second
        // "request-2". Another handle starts again at "request-1".
        std::string requestIdentifier = "request-" + std::to_string(++requestCount_);
        if (inputItems.empty() || inputItems.front().attachments.empty()) return;
        inputItems.front().attachments.front()->loadItem(
            orbis::apps::typeIdentifier::data,
            [self, requestIdentifier, connection](const std::optional<orbis::apps::ProvidedItem>& item,
                                                  const std::optional<orbis::Error>&) {
                // Null when loading gave no item or the item holds something other than bytes.
                const bedrock::Data* envelope = item ? std::get_if<bedrock::Data>(&*item) : nullptr;
                // Checked before the envelope, so a vanished app is reported even when the
                // envelope could not be read.
                auto app = self->app_.lock();
                if (!app) {
                    // The app went away with the request under way: the
                    // platform ends it with an error rather than never.
                    connection(requestIdentifier, nullptr,
                               orbis::Error("OrbisAppExtensionErrorDomain", 4, "The catalog app is gone."));
                    return;
                }
                if (!envelope) return;
                auto request = app->receive(*envelope);
                if (!request) return;
                // The double stores the two handlers below until the next request replaces them.
                // Strong captures would keep this extension alive for that long.
                std::weak_ptr<CatalogAppExtension> weak = self;
                // Registered before respond() calls connection, so a test that waits for the view
                // controller and then interrupts reaches this request.
                app->started(
                    [weak, requestIdentifier] {
                        if (auto extension = weak.lock()) extension->interruptRequest(requestIdentifier);
                    },
                    [weak, requestIdentifier](std::optional<orbis::Error> error) {
                        if (auto extension = weak.lock()) extension->cancelRequest(requestIdentifier, error);
                    });
                self->respond(*app, *request, requestIdentifier, connection);
            });
    }

private:
    // Reports the view controller, or its absence, through connection first and then ends the
    // request in the chosen way.
    void respond(CatalogAppDouble& app, const AnyExtensionRequest& request, const std::string& id,
                 const ConnectionHandler& connection) {
        // Read once, so a test that changes the switch midway cannot mix two behaviours in one
        // request.
        ExtensionBehaviour behaviour = app.extensionBehaviour;
        if (behaviour == ExtensionBehaviour::noViewController) {
            connection(id, nullptr, std::nullopt);
            // A second report for the same request: the receiver has to treat the missing view
            // controller and this cancellation as one failure.
            cancelRequest(id, std::nullopt);
            return;
        }
        if (behaviour == ExtensionBehaviour::noViewControllerWithError) {
            connection(id, nullptr, orbis::Error("OrbisAppExtensionErrorDomain", 2, "The extension could not start."));
            return;
        }
        connection(id, std::make_shared<orbis::ui::ViewController>(), std::nullopt);

        std::string token = app.answerToken(request);
        switch (behaviour) {
            case ExtensionBehaviour::answer:
                completeRequest(id, std::vector{itemWith(token, plainText())});
                break;
            case ExtensionBehaviour::interrupt:
                interruptRequest(id);
                break;
            case ExtensionBehaviour::cancel:
                cancelRequest(id, std::nullopt);
                break;
            case ExtensionBehaviour::cancelWithError:
                cancelRequest(id, orbis::Error("OrbisAppExtensionErrorDomain", 3, "The user closed the catalog."));
                break;
            case ExtensionBehaviour::noItems:
                // No item list at all, whereas the next case returns one item whose attachment
                // list is empty.
                completeRequest(id, std::nullopt);
                break;
            case ExtensionBehaviour::noAttachments:
                completeRequest(id, std::vector{ExtensionItem{}});
                break;
            case ExtensionBehaviour::dataAttachment:
                // The declared type matches what the receiver asks for, but the value is bytes and
                // not a string.
                completeRequest(id, std::vector{itemWith(bedrock::Data(token.begin(), token.end()), plainText())});
                break;
            case ExtensionBehaviour::unloadableAttachment:
                // The token is text but declared as data, so loading it as plain text fails.
                completeRequest(id, std::vector{itemWith(token, orbis::apps::typeIdentifier::data)});
                break;
            case ExtensionBehaviour::forgedAnswer:
                completeRequest(id, std::vector{itemWith(forged(token), plainText())});
                break;
            // silent ends up here: the view controller has been delivered, and the request stays
            // out until a stored handler ends it.
            default:
                break;
        }
    }

    static std::string_view plainText() { return orbis::apps::typeIdentifier::plainText; }

    std::weak_ptr<CatalogAppDouble> app_;
    std::atomic<int> requestCount_{0};
};

}  // namespace

// Both roles get the same object, so the launcher and the extension host share one set of switches
// and records.
std::shared_ptr<CatalogAppDouble> CatalogAppDouble::install() {
    auto app = std::make_shared<CatalogAppDouble>();
    orbis::apps::AppLauncher::setShared(app);
    orbis::apps::AppExtensionHost::setShared(app);
    return app;
}

void CatalogAppDouble::uninstall() {
    orbis::apps::AppLauncher::setShared(nullptr);
    orbis::apps::AppExtensionHost::setShared(nullptr);
}

// Returns a copy made under the lock, as the getters below do, so a test can read it while another
// thread records.
int CatalogAppDouble::lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
}

std::vector<AnyExtensionRequest> CatalogAppDouble::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> CatalogAppDouble::envelopeTypes() const {
    std::lock_guard lock(mutex_);
    return envelopeTypes_;
}

std::vector<FirstLaunchRequest> CatalogAppDouble::firstLaunchRequests() const {
    std::lock_guard lock(mutex_);
    return firstLaunchRequests_;
}

std::vector<orbis::URL> CatalogAppDouble::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

std::vector<bool> CatalogAppDouble::deliveryResults() const {
    std::lock_guard lock(mutex_);
    return deliveryResults_;
}

// Tries the request types in turn. Whatever matches none of the five checks gets a state
// notification response, so a new request type needs its own check above the last line.
std::string CatalogAppDouble::answerToken(const AnyExtensionRequest& request) const {
    if (request.as<AppExtensionRequest>()) return AppExtensionResponse(AppExitDestination::quit).createJWT();
    if (request.as<AppResetExtensionRequest>()) return AppResetExtensionResponse().createJWT();
    if (request.as<AppPricingReloadExtensionRequest>()) return AppPricingReloadExtensionResponse().createJWT();
    if (request.as<TransitionExtensionRequest>()) return TransitionExtensionResponse(transition).createJWT();
    if (request.as<UserInteractionTimerExtensionRequest>()) return UserInteractionTimerExtensionResponse().createJWT();
    return StateNotificationResponse().createJWT();
}

bool CatalogAppDouble::canOpenURL(const orbis::URL& url) const {
    return installed && isFolianScheme(url);
}

// Records the URL even if it will not open. The outcome is fixed at the time of the call, but the
// completion runs later on the main queue.
void CatalogAppDouble::open(const orbis::URL& url, OpenCompletion completion) {
    {
        std::lock_guard lock(mutex_);
        openedURLs_.push_back(url);
    }
    bool opens = canOpenURL(url) && launchBehaviour != LaunchBehaviour::refuseToOpen;
    // Keeps the double alive until the queued block has run, even if it is uninstalled in between.
    auto self = shared_from_this();
    orbis::DispatchQueue::main().async([self, url, opens, completion = std::move(completion)] {
        // The sender learns that the URL opened before the answer to it is delivered.
        if (completion) completion(opens);
        if (opens) self->answerFirstLaunch(url);
    });
}

// Runs on the main queue, from the block queued by open(). A URL without a token is neither
// recorded nor answered.
void CatalogAppDouble::answerFirstLaunch(const orbis::URL& url) {
    std::optional<std::string> token = jwt(url);
    if (!token) return;
    FirstLaunchRequest request = FirstLaunchRequest::fromJWT(*token);
    {
        // Released before the router is called: delivery runs application code that may read these
        // records, and a std::mutex must not be locked twice by one thread.
        std::lock_guard lock(mutex_);
        firstLaunchRequests_.push_back(request);
    }
    LaunchBehaviour behaviour = launchBehaviour;
    if (behaviour == LaunchBehaviour::stayQuiet) return;

    std::string answer = FirstLaunchResponse(transition).createJWT();
    if (behaviour == LaunchBehaviour::answerForged) answer = forged(answer);
    orbis::apps::OpenURLOptions options;
    // With answerFromOtherApp the token stays valid and just the sender differs, which singles out
    // the receiver's check of the source application.
    options.sourceApplication =
        behaviour == LaunchBehaviour::answerFromOtherApp ? kOtherAppBundleIdentifier : kCatalogAppBundleIdentifier;
    bool handled = orbis::apps::OpenURLRouter::shared().open(vitrineURL(answer), options);
    std::lock_guard lock(mutex_);
    deliveryResults_.push_back(handled);
}

// Counts the lookup before it can fail, so lookups() includes failed ones. A missing extension and
// an unknown identifier throw the same error.
std::shared_ptr<orbis::apps::AppExtension> CatalogAppDouble::extension(std::string_view identifier) {
    {
        std::lock_guard lock(mutex_);
        ++lookups_;
    }
    if (!extensionInstalled || identifier != Folian::extensionIdentifier) {
        throw orbis::Error(kErrorDomain, kNotInstalledError,
                           "No app extension with the identifier \"" + std::string(identifier) + "\" is installed.");
    }
    // Each lookup gives a handle of its own, as the platform does.
    return std::make_shared<CatalogAppExtension>(weak_from_this());
}

// Keeps the handlers of the latest request only; an earlier request can no longer be ended through
// the two functions below.
void CatalogAppDouble::started(std::function<void()> interrupt,
                               std::function<void(std::optional<orbis::Error>)> cancel) {
    std::lock_guard lock(mutex_);
    interruptLast_ = std::move(interrupt);
    cancelLast_ = std::move(cancel);
}

// Copies the handler under the lock and calls it after release, because it leads into the
// command's callbacks, which may use this double again. Does nothing if no request was taken yet.
void CatalogAppDouble::interruptLastRequest() {
    std::function<void()> interrupt;
    {
        std::lock_guard lock(mutex_);
        interrupt = interruptLast_;
    }
    if (interrupt) interrupt();
}

void CatalogAppDouble::cancelLastRequest(std::optional<orbis::Error> error) {
    std::function<void(std::optional<orbis::Error>)> cancel;
    {
        std::lock_guard lock(mutex_);
        cancel = cancelLast_;
    }
    if (cancel) cancel(std::move(error));
}

// Expects a JSON object with the text fields "type" and "jwt"; the type decides which request
// class decodes the token. A missing or non-text field, or an unknown type, gives nullopt and
// records nothing.
std::optional<AnyExtensionRequest> CatalogAppDouble::receive(const bedrock::Data& envelope) {
    bedrock::Value value = bedrock::json::parse(envelope);
    const bedrock::Value* type = value.get("type");
    const bedrock::Value* token = value.get("jwt");
    if (!type || !type->asText() || !token || !token->asText()) return std::nullopt;
    auto kind = ExtensionRequestType::fromRawValue(*type->asText());
    if (!kind) return std::nullopt;
    // Decoded before either list changes, so envelopeTypes_ and requests_ stay paired index by
    // index even if decoding throws.
    AnyExtensionRequest request = kind->associatedRequestType().fromJWT(*token->asText());
    std::lock_guard lock(mutex_);
    envelopeTypes_.push_back(*type->asText());
    requests_.push_back(request);
    return request;
}

}  // namespace foliankit::testing
