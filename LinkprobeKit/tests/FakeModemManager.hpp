/*
 * Lets the ModemManager back-end read a modem tree chosen by the test. The constructor stores the
 * text, starts run on the service thread and waits until state_ says whether the object and the
 * name are in place. From then on each GetManagedObjects call is answered on that thread from
 * objects_, which nothing changes after construction, so it needs no lock.
 */
#pragma once
// A small ModemManager on a private bus: owns its well-known name and answers
// GetManagedObjects with a fixed object tree (GVariant text), on a thread and
// main context of its own.

#include <gio/gio.h>

#include <atomic>
#include <string>
#include <thread>

#include "ServiceLoop.hpp"

namespace linkprobetest {

class FakeModemManager {
public:
    FakeModemManager(const std::string& busAddress, std::string objects) : objects_(std::move(objects)) {
        service_.start([this, busAddress] { run(busAddress); });
        while (state_ == 0) std::this_thread::yield();  // until registered or failed
    }
    bool ready() const { return state_ == 1; }

private:
    void run(const std::string& address) {
        // GDBus delivers calls in the context that is the thread's default at registration, so
        // this has to come first.
        g_main_context_push_thread_default(service_.context());
        GDBusConnection* bus = ServiceLoop::connect(address);
        guint registration = 0;
        if (bus) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.DBus.ObjectManager'>"
                "<method name='GetManagedObjects'><arg type='a{oa{sa{sv}}}' direction='out'/></method>"
                "</interface></node>",
                nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer self) {
                    auto* fake = static_cast<FakeModemManager*>(self);
                    // The tree is parsed anew for each call, because the reply takes over the
                    // value. The text must be valid and free of % placeholders: GLib treats it as
                    // a format and aborts on a mistake.
                    GVariant* tree = g_variant_new_parsed(fake->objects_.c_str());
                    // A D-Bus reply body is a tuple, so even a single value has to be wrapped in
                    // one.
                    g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&tree, 1));
                },
                nullptr,
                nullptr,
                {}};
            registration = g_dbus_connection_register_object(bus, "/org/freedesktop/ModemManager1", node->interfaces[0],
                                                             &vtable, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", "org.freedesktop.ModemManager1", 0u),
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            // Both are needed: a name without the object, or an object without the name, would
            // leave the client with nothing to read. A registration id of 0 means failure.
            state_ = owned && registration ? 1 : 2;
            if (owned) g_variant_unref(owned);
        } else {
            state_ = 2;
        }
        g_main_loop_run(service_.loop());
        ServiceLoop::disconnect(bus, {registration});
        g_main_context_pop_thread_default(service_.context());
    }

    std::string objects_;
    std::atomic<int> state_{0};
    ServiceLoop service_;  // last: stops first
};

}  // namespace linkprobetest
