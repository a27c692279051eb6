#include "AvahiLibrary.hpp"

#include "../RuntimeLibrary.hpp"

namespace orbis {

// ORBIS_AVAHI_*_SONAME: the sonames of the libraries the build found.
const LoadedLibrary<AvahiClientLibrary>& avahiClientLibrary() {
    static const auto* client = new auto(runtime::load<AvahiClientLibrary>(
        ORBIS_AVAHI_CLIENT_SONAME,
        ORBIS_LIBRARY_LOOKUPS(ORBIS_AVAHI_CLIENT_FUNCTIONS)));  // never destroyed: used until exit
    return *client;
}

const LoadedLibrary<AvahiGLibLibrary>& avahiGLibLibrary() {
    static const auto* glib = new auto(runtime::load<AvahiGLibLibrary>(
        ORBIS_AVAHI_GLIB_SONAME,
        ORBIS_LIBRARY_LOOKUPS(ORBIS_AVAHI_GLIB_FUNCTIONS)));  // never destroyed: used until exit
    return *glib;
}

}  // namespace orbis
