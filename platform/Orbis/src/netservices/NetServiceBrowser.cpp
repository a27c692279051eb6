/*
 * Searches for network services through Avahi and reports finds and failures to a delegate. The
 * Avahi objects live in a State that the browser shares with blocks on the main queue; calls from
 * other threads are passed to that queue. Each search has a number, copied into its callback
 * context and its queued blocks, and whatever arrives with an outdated number is dropped.
 * Starting, stopping, failing and destroying the browser all raise the number. Failures go through
 * the main queue, so cleanup does not run inside the Avahi callback that noticed them.
 */
#include "Orbis/NetServiceBrowser.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "AvahiLibrary.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace orbis {

namespace {

// Avahi's libraries, once the search has found them loaded (no Avahi object
// exists otherwise).
const AvahiClientLibrary& clientLibrary() {
    return *avahiClientLibrary().body();
}
const AvahiGLibLibrary& glibLibrary() {
    return *avahiGLibLibrary().body();
}

// What the Avahi callbacks of one search get; freed after its Avahi objects.
struct CallbackContext {
    // Weak, because the state owns this context and a strong pointer would keep both alive
    // forever.
    std::weak_ptr<NetServiceBrowser::State> state;
    std::uint64_t search = 0;
};
}  // namespace

// Lives on the main thread only, except the delegate slot.
struct NetServiceBrowser::State {
    std::mutex mutex;
    std::weak_ptr<NetServiceBrowserDelegate> delegate;
    // Weak for the same reason: the browser owns its state. It is locked for each report, so the
    // browser lives through the delegate's call.
    std::weak_ptr<NetServiceBrowser> owner;
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::unique_ptr<CallbackContext> context;
    std::uint64_t search = 0;  // which search callbacks belong to

    std::shared_ptr<NetServiceBrowserDelegate> currentDelegate() {
        // The lock ends with this function, so the delegate is called without it and may call
        // setDelegate itself.
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    void release() {
        // The order matters. Freeing the client also frees its browsers, so the browser must go
        // first; the client uses the poll, and both callbacks point into the context, which goes
        // last. Clearing each pointer makes a second release harmless.
        if (browser) clientLibrary().service_browser_free(browser);
        browser = nullptr;
        if (client) clientLibrary().client_free(client);
        client = nullptr;
        if (poll) glibLibrary().glib_poll_free(poll);
        poll = nullptr;
        context.reset();
    }

    // The description defaults to Avahi's for the code.
    void fail(std::uint64_t forSearch, int error, std::optional<std::string> description = std::nullopt) {
        // If search 3 reports two failures, the first raises the number to 4 and the second stops
        // here.
        if (forSearch != search) return;
        ++search;  // one report per search
        // Done before the delegate is told, so a new search begun from didNotSearch is not torn
        // down afterwards. It also happens when nobody is left to tell.
        release();
        auto self = owner.lock();
        auto d = currentDelegate();
        if (!self || !d) return;
        d->didNotSearch(*self, bedrock::Dictionary{
                                   {"errorCode", static_cast<std::int64_t>(error)},
                                   {"errorDescription", description ? *description : clientLibrary().strerror(error)}});
    }

    void found(std::uint64_t forSearch, NetService service, bool moreComing) {
        // Runs directly inside the Avahi callback, without a trip through the queue.
        if (forSearch != search) return;
        auto self = owner.lock();
        auto d = currentDelegate();
        if (self && d) d->didFindService(*self, service, moreComing);
    }

    void start(const std::string& type, const std::string& domain);
};

namespace {

void clientChanged(AvahiClient* client, AvahiClientState clientState, void* userdata) {
    auto* context = static_cast<CallbackContext*>(userdata);
    if (clientState != AVAHI_CLIENT_FAILURE) return;
    // Read now, while the client still exists; by the time the queued block runs it may have been
    // freed. The block takes copies from the context for the same reason.
    const int error = clientLibrary().client_errno(client);
    DispatchQueue::main().async([state = context->state, search = context->search, error] {
        if (auto s = state.lock()) s->fail(search, error);
    });
}

void browseEvent(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                 const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<CallbackContext*>(userdata);
    auto state = context->state.lock();
    // The locked pointer also keeps the state alive while the delegate handles the find.
    if (!state) return;
    // Removals and the notices that the cache or the first round is done are ignored, which is why
    // every find is reported with moreComing false.
    if (event == AVAHI_BROWSER_NEW) {
        state->found(context->search, NetService{name ? name : "", type ? type : "", domain ? domain : "", interface},
                     false);
    } else if (event == AVAHI_BROWSER_FAILURE) {
        const int error = clientLibrary().client_errno(clientLibrary().service_browser_get_client(browser));
        DispatchQueue::main().async([weak = context->state, search = context->search, error] {
            if (auto s = weak.lock()) s->fail(search, error);
        });
    }
}

}  // namespace

void NetServiceBrowser::State::start(const std::string& type, const std::string& domain) {
    // Frees the previous search, so a browser runs one search at a time.
    release();
    const auto thisSearch = ++search;
    context = std::make_unique<CallbackContext>();
    // With the owner already gone this stays empty, and later callbacks find no state to report
    // to.
    context->state = owner.lock() ? owner.lock()->state_ : nullptr;
    context->search = thisSearch;
    auto* raw = context.get();

    // The GLib library is asked for only if the client library loaded. An empty text means both
    // are usable, which clientLibrary() and glibLibrary() depend on below.
    const std::string unavailable =
        avahiClientLibrary().isFailure() ? avahiClientLibrary().error() : avahiGLibLibrary().error();
    if (!unavailable.empty()) {
        DispatchQueue::main().async([weak = raw->state, thisSearch, unavailable] {
            // The text has to be passed along here: without it, fail would ask the client library
            // for one, and that may be what is missing.
            if (auto s = weak.lock()) s->fail(thisSearch, AVAHI_ERR_NOT_SUPPORTED, unavailable);
        });
        return;
    }
    // The null context is GLib's default one, so Avahi's events arrive only while that context's
    // loop runs.
    poll = glibLibrary().glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    client =
        clientLibrary().client_new(glibLibrary().glib_poll_get(poll), AvahiClientFlags(0), clientChanged, raw, &error);
    if (!client) {
        DispatchQueue::main().async([weak = raw->state, thisSearch, error] {
            if (auto s = weak.lock()) s->fail(thisSearch, error);
        });
        return;
    }
    // Browses on all interfaces and protocols. An empty domain is passed as null, which lets Avahi
    // use its default domain.
    browser = clientLibrary().service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                                  domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                                  browseEvent, raw);
    if (!browser) {
        const int browseError = clientLibrary().client_errno(client);
        DispatchQueue::main().async([weak = raw->state, thisSearch, browseError] {
            if (auto s = weak.lock()) s->fail(thisSearch, browseError);
        });
    }
}

NetServiceBrowser::NetServiceBrowser() : state_(std::make_shared<State>()) {}

std::shared_ptr<NetServiceBrowser> NetServiceBrowser::make() {
    std::shared_ptr<NetServiceBrowser> browser(new NetServiceBrowser);
    // Set only now because a weak pointer needs the finished shared one. Without it, reports would
    // find no owner and be dropped.
    browser->state_->owner = browser;
    return browser;
}

NetServiceBrowser::~NetServiceBrowser() {
    // The last reference may go on any thread, but Avahi's objects belong to the main one. The
    // block's copy keeps the state alive until they are freed there.
    auto state = state_;
    DispatchQueue::main().async([state] {
        ++state->search;
        state->release();
    });
}

void NetServiceBrowser::setDelegate(std::weak_ptr<NetServiceBrowserDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

void NetServiceBrowser::searchForServices(const std::string& type, const std::string& domain) {
    auto state = state_;
    auto run = [state, type, domain] { state->start(type, domain); };
    if (DispatchQueue::isMainThread()) {
        run();
    } else {
        DispatchQueue::main().async(run);
    }
}

void NetServiceBrowser::stop() {
    auto state = state_;
    // Resources are freed on a later pass, not inside an Avahi callback that
    // may be what is stopping the search.
    auto run = [state] {
        // Raising the number silences the search at once. If stop makes it 5 and a new search
        // makes it 6 before the inner block runs, the block sees 6 and leaves the new search's
        // objects alone; start has already freed the old ones.
        const auto stopped = ++state->search;
        DispatchQueue::main().async([state, stopped] {
            if (state->search == stopped) state->release();
        });
    };
    if (DispatchQueue::isMainThread()) {
        run();
    } else {
        DispatchQueue::main().async(run);
    }
}

}  // namespace orbis
