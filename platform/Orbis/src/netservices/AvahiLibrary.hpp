#pragma once
// Avahi's client libraries, loaded on the first search, so that a process
// that never browses maps neither them nor the D-Bus library they need
// (Orbis/LoadedLibrary.hpp).

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-glib/glib-watch.h>

#include "Orbis/LoadedLibrary.hpp"

// The client library brings its common one (avahi_strerror) along.
#define ORBIS_AVAHI_CLIENT_FUNCTIONS(F)   \
    F(avahi_, client_new)                 \
    F(avahi_, client_free)                \
    F(avahi_, client_errno)               \
    F(avahi_, service_browser_new)        \
    F(avahi_, service_browser_free)       \
    F(avahi_, service_browser_get_client) \
    F(avahi_, strerror)

#define ORBIS_AVAHI_GLIB_FUNCTIONS(F) \
    F(avahi_, glib_poll_new)          \
    F(avahi_, glib_poll_get)          \
    F(avahi_, glib_poll_free)

namespace orbis {

struct AvahiClientLibrary {
    ORBIS_AVAHI_CLIENT_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

struct AvahiGLibLibrary {
    ORBIS_AVAHI_GLIB_FUNCTIONS(ORBIS_LIBRARY_FUNCTION)
};

// Loaded on the first call (thread-safe), or why they could not be.
const LoadedLibrary<AvahiClientLibrary>& avahiClientLibrary();
const LoadedLibrary<AvahiGLibLibrary>& avahiGLibLibrary();

}  // namespace orbis
