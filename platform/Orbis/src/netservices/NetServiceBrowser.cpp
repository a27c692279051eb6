#include "Orbis/NetServiceBrowser.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-watch.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Orbis/DispatchQueue.hpp"
#include "../RuntimeLibrary.hpp"

namespace orbis {

namespace {

// Avahi's client libraries, loaded on the first search: a process that never
// browses maps neither them nor the D-Bus library they need.
struct Avahi {
    decltype(&::avahi_client_new) client_new;
    decltype(&::avahi_client_free) client_free;
    decltype(&::avahi_client_errno) client_errno;
    decltype(&::avahi_service_browser_new) service_browser_new;
    decltype(&::avahi_service_browser_free) service_browser_free;
    decltype(&::avahi_service_browser_get_client) service_browser_get_client;
    decltype(&::avahi_strerror) strerror;
    decltype(&::avahi_glib_poll_new) glib_poll_new;
    decltype(&::avahi_glib_poll_get) glib_poll_get;
    decltype(&::avahi_glib_poll_free) glib_poll_free;
};

using runtime::openLibrary;
using runtime::resolve;

const Avahi& avahi() {
    static const Avahi loaded = [] {
        // The client library brings its common one (avahi_strerror) along.
        void* client = openLibrary("libavahi-client.so.3");
        void* glib = openLibrary("libavahi-glib.so.1");
        Avahi a{};
        resolve(client, "avahi_client_new", a.client_new);
        resolve(client, "avahi_client_free", a.client_free);
        resolve(client, "avahi_client_errno", a.client_errno);
        resolve(client, "avahi_service_browser_new", a.service_browser_new);
        resolve(client, "avahi_service_browser_free", a.service_browser_free);
        resolve(client, "avahi_service_browser_get_client", a.service_browser_get_client);
        resolve(client, "avahi_strerror", a.strerror);
        resolve(glib, "avahi_glib_poll_new", a.glib_poll_new);
        resolve(glib, "avahi_glib_poll_get", a.glib_poll_get);
        resolve(glib, "avahi_glib_poll_free", a.glib_poll_free);
        return a;
    }();
    return loaded;
}

// What the Avahi callbacks of one search get; freed after its Avahi objects.
struct CallbackContext {
    std::weak_ptr<NetServiceBrowser::State> state;
    std::uint64_t search = 0;
};
}  // namespace

// Lives on the main thread only, except the delegate slot.
struct NetServiceBrowser::State {
    std::mutex mutex;
    std::weak_ptr<NetServiceBrowserDelegate> delegate;
    std::weak_ptr<NetServiceBrowser> owner;
    AvahiGLibPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    std::unique_ptr<CallbackContext> context;
    std::uint64_t search = 0;  // which search callbacks belong to

    std::shared_ptr<NetServiceBrowserDelegate> currentDelegate() {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    void release() {
        if (browser) avahi().service_browser_free(browser);
        browser = nullptr;
        if (client) avahi().client_free(client);
        client = nullptr;
        if (poll) avahi().glib_poll_free(poll);
        poll = nullptr;
        context.reset();
    }

    void fail(std::uint64_t forSearch, int error) {
        if (forSearch != search) return;
        ++search;  // one report per search
        release();
        auto self = owner.lock();
        auto d = currentDelegate();
        if (!self || !d) return;
        d->didNotSearch(*self, bedrock::Dictionary{{"errorCode", static_cast<std::int64_t>(error)},
                                                   {"errorDescription", std::string(avahi().strerror(error))}});
    }

    void found(std::uint64_t forSearch, NetService service, bool moreComing) {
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
    const int error = avahi().client_errno(client);
    DispatchQueue::main().async([state = context->state, search = context->search, error] {
        if (auto s = state.lock()) s->fail(search, error);
    });
}

void browseEvent(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                 const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* context = static_cast<CallbackContext*>(userdata);
    auto state = context->state.lock();
    if (!state) return;
    if (event == AVAHI_BROWSER_NEW) {
        state->found(context->search, NetService{name ? name : "", type ? type : "", domain ? domain : "", interface},
                     false);
    } else if (event == AVAHI_BROWSER_FAILURE) {
        const int error = avahi().client_errno(avahi().service_browser_get_client(browser));
        DispatchQueue::main().async([weak = context->state, search = context->search, error] {
            if (auto s = weak.lock()) s->fail(search, error);
        });
    }
}

}  // namespace

void NetServiceBrowser::State::start(const std::string& type, const std::string& domain) {
    release();
    const auto thisSearch = ++search;
    context = std::make_unique<CallbackContext>();
    context->state = owner.lock() ? owner.lock()->state_ : nullptr;
    context->search = thisSearch;
    auto* raw = context.get();

    poll = avahi().glib_poll_new(nullptr, G_PRIORITY_DEFAULT);
    int error = 0;
    client = avahi().client_new(avahi().glib_poll_get(poll), AvahiClientFlags(0), clientChanged, raw, &error);
    if (!client) {
        DispatchQueue::main().async([weak = raw->state, thisSearch, error] {
            if (auto s = weak.lock()) s->fail(thisSearch, error);
        });
        return;
    }
    browser = avahi().service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                          domain.empty() ? nullptr : domain.c_str(), AvahiLookupFlags(0),
                                          browseEvent, raw);
    if (!browser) {
        const int browseError = avahi().client_errno(client);
        DispatchQueue::main().async([weak = raw->state, thisSearch, browseError] {
            if (auto s = weak.lock()) s->fail(thisSearch, browseError);
        });
    }
}

NetServiceBrowser::NetServiceBrowser() : state_(std::make_shared<State>()) {}

std::shared_ptr<NetServiceBrowser> NetServiceBrowser::make() {
    std::shared_ptr<NetServiceBrowser> browser(new NetServiceBrowser);
    browser->state_->owner = browser;
    return browser;
}

NetServiceBrowser::~NetServiceBrowser() {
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
