/*
 * Opens a system bus connection of its own, apart from GIO's shared one, and blocks until it is
 * ready. The caller owns the result, which is null when the address lookup or the connection
 * fails; the error is dropped.
 */
#include "Orbis/SystemBus.hpp"

#include <gio/gio.h>

namespace orbis {

GDBusConnection* openPrivateSystemBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GDBusConnection* bus = nullptr;
    if (address) {
        bus =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
    }
    g_clear_error(&error);
    return bus;
}

}  // namespace orbis
