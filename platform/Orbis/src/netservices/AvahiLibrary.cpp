#include "AvahiLibrary.hpp"

#include "../RuntimeLibrary.hpp"

namespace orbis {

// ORBIS_AVAHI_*_SONAME: the sonames of the libraries the build found.
const LoadedLibrary<AvahiClientLibrary>& avahiClientLibrary() {
    static const auto client = runtime::load<AvahiClientLibrary>(ORBIS_AVAHI_CLIENT_SONAME,
                                                                 ORBIS_LIBRARY_LOOKUPS(ORBIS_AVAHI_CLIENT_FUNCTIONS));
    return client;
}

const LoadedLibrary<AvahiGLibLibrary>& avahiGLibLibrary() {
    static const auto glib =
        runtime::load<AvahiGLibLibrary>(ORBIS_AVAHI_GLIB_SONAME, ORBIS_LIBRARY_LOOKUPS(ORBIS_AVAHI_GLIB_FUNCTIONS));
    return glib;
}

}  // namespace orbis
