/*
 * Opens the app with a signed first-launch request and waits for a token to come back in another
 * opened URL. Each call registers an exchange under a fresh identifier in a process-wide table,
 * and the router interceptor hands a returned token to the waiting exchanges. An answer, a
 * time-out, an encoding failure or a refused open can end the exchange, and an atomic flag lets
 * only the first of them reach the completion. Each of these paths also removes the table entry.
 */
#include "FolianKit/FolianOpenURL.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianURL.hpp"
#include "FolianKit/OpenURLError.hpp"
#include "Orbis/Apps/AppLauncher.hpp"
#include "Orbis/Apps/OpenURLRouter.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UUID.hpp"

namespace foliankit {
namespace {

using TokenCallback = std::function<void(const std::string& token)>;
using CallbackTable = std::map<std::string, TokenCallback>;

// The exchanges waiting for an answer, by identifier. Every access is one
// synchronous block on the serial queue; callbacks run outside it.
class Completions {
public:
    static Completions& shared() {
        // Never deleted, so a callback that arrives while the process exits still finds a live
        // table.
        static auto* completions = new Completions();
        return *completions;
    }

    // Returns a copy so that callbacks can run after the queue block has ended. They call
    // remove(), which would deadlock inside that block and would invalidate a loop over the live
    // map.
    CallbackTable table() const {
        CallbackTable copy;
        queue_.sync([&] { copy = table_; });
        return copy;
    }
    void add(const std::string& identifier, TokenCallback callback) {
        queue_.sync([&] { table_.insert_or_assign(identifier, std::move(callback)); });
    }
    void remove(const std::string& identifier) {
        // Declared outside the block so that the callback is destroyed after it. Destroying it can
        // release the last Exchange and with it whatever the caller's completion captured, and
        // that code must not run on the queue.
        TokenCallback removed;
        queue_.sync([&] {
            if (auto it = table_.find(identifier); it != table_.end()) {
                removed = std::move(it->second);
                table_.erase(it);
            }
        });
    }

private:
    orbis::DispatchQueue queue_{"com.kelda.vzr.openurl.queue"};
    CallbackTable table_;
};

// One exchange: its completion, called once, and its time-out.
struct Exchange {
    explicit Exchange(Folian::OpenURL::Completion completion) : completion(std::move(completion)) {}

    void finish(const Folian::OpenURL::LaunchResult& result) {
        // The atomic swap returns the old value, so if an answer and the time-out race, just one
        // sees false and goes on.
        if (finished.exchange(true)) return;
        if (completion) completion(result);
    }
    void stopTimer() {
        if (timer) timer->invalidate();
    }

    Folian::OpenURL::Completion completion;
    std::shared_ptr<orbis::Timer> timer;
    std::atomic<bool> finished{false};
};

bool fromCatalogApp(const std::string& sourceApplication) {
    std::string lowered = sourceApplication;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered == Folian::OpenURL::kCatalogAppIdentifier;
}

// The sender is the one the transport names; nothing in the URL is trusted
// for it.
bool catalogAppAnswer(const orbis::URL& url, const orbis::apps::OpenURLOptions& options,
                      const orbis::apps::OpenURLRouter::Handler& next) {
    std::optional<std::string> token = jwt(url);
    // Unless the sender is named, a token is present and the sender matches, the URL goes on to
    // the next handler untouched.
    if (!options.sourceApplication || !token || !fromCatalogApp(*options.sourceApplication)) return next(url, options);
    // The token is not matched to an identifier: with two exchanges waiting, both receive it.
    for (const auto& [identifier, callback] : Completions::shared().table()) callback(*token);
    return true;
}

void installAnswerInterceptor() {
    static std::atomic<bool> installed{false};
    // The first caller installs the interceptor and later ones return, since a second one would
    // serve no purpose.
    if (installed.exchange(true)) return;
    orbis::apps::OpenURLRouter::shared().addInterceptor(catalogAppAnswer);
}

}  // namespace

Folian::OpenURL::OpenURL() {
    if (!orbis::apps::AppLauncher::shared()->canOpenURL(folianURL())) throw Folian::Error(Folian::Error::notInstalled);
}

void Folian::OpenURL::firstLaunch(const FirstLaunchRequest& request, Completion completion) const {
    auto launcher = orbis::apps::AppLauncher::shared();
    // Asked again although the constructor did, because the app may have been removed since; here
    // the failure goes to the completion instead of being thrown.
    if (!launcher->canOpenURL(folianURL())) {
        if (completion) completion(LaunchResult::failure(OpenURLError::canOpenReturnedFalse()));
        return;
    }
    // Done before the URL is opened, so that the interceptor is in place when an answer arrives.
    installAnswerInterceptor();

    const std::string identifier = orbis::makeUUIDString();
    auto exchange = std::make_shared<Exchange>(std::move(completion));
    // The timer is stored before the table callback is added, because that callback reads it in
    // stopTimer().
    exchange->timer = orbis::Timer::scheduledTimer(kTimeout, false, [exchange, identifier](orbis::Timer&) {
        exchange->finish(LaunchResult::failure(OpenURLError::firstLaunchTimeout()));
        Completions::shared().remove(identifier);
    });
    Completions::shared().add(identifier, [exchange, identifier](const std::string& token) {
        exchange->stopTimer();
        try {
            exchange->finish(LaunchResult::success(FirstLaunchResponse::fromJWT(token)));
        } catch (...) {
            // A token that fails to verify or decode also ends the exchange, so a later good token
            // no longer reaches this completion.
            exchange->finish(
                LaunchResult::failure(OpenURLError::responseDecodingFailure(bedrock::ErrorRef::current())));
        }
        Completions::shared().remove(identifier);
    });

    std::string token;
    try {
        token = request.createJWT();
    } catch (...) {
        exchange->stopTimer();
        Completions::shared().remove(identifier);
        exchange->finish(LaunchResult::failure(OpenURLError::requestEncodingFailure(bedrock::ErrorRef::current())));
        return;
    }

    // An empty token opens the bare scheme, without a jwt query item.
    orbis::URL url = token.empty() ? folianURL() : folianURL(token);
    launcher->open(url, [exchange, identifier](bool opened) {
        // A successful open settles nothing yet; the exchange stays in the table until an answer
        // or the time-out.
        if (opened) return;
        exchange->stopTimer();
        exchange->finish(LaunchResult::failure(Folian::Error(Folian::Error::failedToOpen)));
        Completions::shared().remove(identifier);
    });
}

}  // namespace foliankit
