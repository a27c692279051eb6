/*
 * Plays the NetworkManager service for a client under test, so that joining a Wi-Fi network can be
 * tried without real hardware. The constructor starts a thread that connects to the given bus,
 * registers the objects and claims the service name, and it returns once that has succeeded or
 * failed. From then on D-Bus calls are answered on that thread, while the test reads the results
 * from its own, so the shared state is either atomic or guarded by a mutex.
 * AddAndActivateConnection decides whether the join will work, and later reads of the State
 * property report that decision.
 */
#pragma once
// A small NetworkManager on a private bus, on a thread and main context of its
// own: an Ethernet and a Wi-Fi device, AddAndActivateConnection that records
// the profile it is given, an active connection that reports "activating"
// once and then "activated" when the password is the accepted one
// ("deactivated" otherwise), and Delete on the added profile.

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ServiceLoop.hpp"

namespace vitrine::testing {

class FakeNetworkManager {
public:
    struct Added {
        std::string ssid;  // the profile's SSID bytes
        std::string id;
        // Stays empty when the profile has no security section or no key in it, which keeps an
        // open network apart from an empty password.
        std::optional<std::string> psk;
        std::string device;
    };

    // Waits until run() has moved state_ away from 0, so ready() has its final answer as soon as
    // the object exists. Both branches of run() set the state, so a failed connection ends the
    // wait too.
    FakeNetworkManager(const std::string& busAddress, std::string acceptedPassword)
        : accepted_(std::move(acceptedPassword)) {
        service_.start([this, busAddress] { run(busAddress); });
        while (state_ == 0) std::this_thread::yield();
    }
    // False means that the bus connection, the interface description or the claim to the service
    // name failed, and a test should stop there.
    bool ready() const { return state_ == 1; }

    // Hands out a copy made under the lock, because the service thread may store a new profile at
    // the same time. Empty until a profile has been added.
    std::optional<Added> added() const {
        std::lock_guard lock(mutex_);
        return added_;
    }
    bool deleted() const { return deleted_; }

    static constexpr const char* wifiDevice = "/org/freedesktop/NetworkManager/Devices/2";

private:
    // The order of the interfaces matters, since run() picks them by position from 0 to 3. Method
    // calls that don't fit this description are turned down by GDBus before they reach methodCall.
    static constexpr const char* kXML =
        "<node>"
        "<interface name='org.freedesktop.NetworkManager'>"
        " <method name='GetDevices'><arg type='ao' direction='out'/></method>"
        " <method name='AddAndActivateConnection'><arg type='a{sa{sv}}' direction='in'/>"
        "  <arg type='o' direction='in'/><arg type='o' direction='in'/>"
        "  <arg type='o' direction='out'/><arg type='o' direction='out'/></method>"
        "</interface>"
        "<interface name='org.freedesktop.NetworkManager.Device'>"
        " <property name='DeviceType' type='u' access='read'/>"
        "</interface>"
        "<interface name='org.freedesktop.NetworkManager.Connection.Active'>"
        " <property name='State' type='u' access='read'/>"
        "</interface>"
        "<interface name='org.freedesktop.NetworkManager.Settings.Connection'>"
        " <method name='Delete'/>"
        "</interface>"
        "</node>";

    // Runs on the service thread. The names of the three methods differ, so the method name alone
    // selects the branch and the interface isn't looked at.
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNetworkManager*>(data);
        const std::string name = method;
        if (name == "GetDevices") {
            // The Wi-Fi device comes second, so a client that takes the first device without
            // reading DeviceType ends up with the Ethernet one.
            const gchar* devices[] = {"/org/freedesktop/NetworkManager/Devices/1", wifiDevice};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", g_variant_new_objv(devices, 2)));
        } else if (name == "AddAndActivateConnection") {
            GVariant* profile = nullptr;
            const gchar* device = nullptr;
            const gchar* specific = nullptr;
            // The @ form returns a new reference to the profile, released below. The &o forms only
            // point into parameters and are not freed.
            g_variant_get(parameters, "(@a{sa{sv}}&o&o)", &profile, &device, &specific);
            Added added;
            added.device = device;
            GVariant* wireless = g_variant_lookup_value(profile, "802-11-wireless", G_VARIANT_TYPE("a{sv}"));
            if (wireless) {
                if (GVariant* ssid = g_variant_lookup_value(wireless, "ssid", G_VARIANT_TYPE("ay"))) {
                    gsize size = 0;
                    // An SSID is a run of bytes with no terminator and may contain zeros, so it is
                    // copied by its length and not as a C string.
                    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(ssid, &size, 1));
                    added.ssid.assign(bytes, size);
                    g_variant_unref(ssid);
                }
                g_variant_unref(wireless);
            }
            if (GVariant* connection = g_variant_lookup_value(profile, "connection", G_VARIANT_TYPE("a{sv}"))) {
                const gchar* id = nullptr;
                // The &s form borrows the text from the dictionary, so it is copied into the
                // record before the dictionary is released.
                if (g_variant_lookup(connection, "id", "&s", &id)) added.id = id;
                g_variant_unref(connection);
            }
            if (GVariant* security =
                    g_variant_lookup_value(profile, "802-11-wireless-security", G_VARIANT_TYPE("a{sv}"))) {
                const gchar* psk = nullptr;
                if (g_variant_lookup(security, "psk", "&s", &psk)) added.psk = psk;
                g_variant_unref(security);
            }
            g_variant_unref(profile);
            {
                // Both fields change under one lock, so the decision always belongs to the
                // recorded profile. The inner block releases the lock before the reply is sent.
                std::lock_guard lock(self->mutex_);
                // This has to come before the move on the next line, which empties the record. A
                // missing password counts as an empty one, so an open network joins only if the
                // accepted password is empty, and the Ethernet device never joins.
                self->joins_ = added.psk.value_or("") == self->accepted_ && added.device == wifiDevice;
                self->added_ = std::move(added);
            }
            // The reply goes out after the record is stored, so a client that has its answer can
            // already find the profile through added().
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(oo)", "/org/freedesktop/NetworkManager/Settings/1",
                                                                "/org/freedesktop/NetworkManager/ActiveConnection/1"));
        } else if (name == "Delete") {
            self->deleted_ = true;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Answers property reads for both device objects and the active connection. The devices share
    // one interface, so the object path tells them apart.
    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                                 GError**, gpointer data) {
        auto* self = static_cast<FakeNetworkManager*>(data);
        const std::string name = property;
        if (name == "DeviceType") return g_variant_new_uint32(std::string(path) == wifiDevice ? 2 : 1);
        std::lock_guard lock(self->mutex_);
        // The count covers the whole life of the object, so only the very first read of State says
        // activating. This makes the client wait for a change instead of trusting its first
        // reading.
        if (self->stateReads_++ == 0) return g_variant_new_uint32(1);  // activating
        // In NetworkManager's numbering 2 is activated and 4 is deactivated.
        return g_variant_new_uint32(self->joins_ ? 2 : 4);
    }

    // The body of the service thread. The context is pushed first because GDBus delivers calls on
    // the context that was the thread's default when the object was registered, and here that must
    // be the one this loop runs.
    void run(const std::string& address) {
        g_main_context_push_thread_default(service_.context());
        GDBusConnection* bus = linkprobetest::ServiceLoop::connect(address);
        std::vector<guint> registrations;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXML, nullptr);
        if (bus && node) {
            static const GDBusInterfaceVTable vtable = {methodCall, getProperty, nullptr, {}};
            auto add = [&](const char* path, int interface) {
                registrations.push_back(g_dbus_connection_register_object(bus, path, node->interfaces[interface],
                                                                          &vtable, this, nullptr, nullptr));
            };
            // All objects are registered before the name is requested, so a client that sees the
            // name appear finds them in place.
            add("/org/freedesktop/NetworkManager", 0);
            add("/org/freedesktop/NetworkManager/Devices/1", 1);
            add(wifiDevice, 1);
            add("/org/freedesktop/NetworkManager/ActiveConnection/1", 2);
            add("/org/freedesktop/NetworkManager/Settings/1", 3);
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.NetworkManager", 0u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            // Stays 0 if the request fails or takes longer than 2 seconds, which then counts as
            // not ready.
            guint32 reply = 0;
            if (owned) {
                g_variant_get(owned, "(u)", &reply);
                g_variant_unref(owned);
            }
            state_ = reply == 1 ? 1 : 2;  // primary owner
        } else {
            state_ = 2;
        }
        if (node) g_dbus_node_info_unref(node);
        // The loop runs even after a failed setup, so the thread ends in the same way in both
        // cases, when the loop is told to quit.
        g_main_loop_run(service_.loop());
        linkprobetest::ServiceLoop::disconnect(bus, registrations);
        g_main_context_pop_thread_default(service_.context());
    }

    const std::string accepted_;
    // 0 while starting, 1 when the name is owned, 2 when the setup failed.
    std::atomic<int> state_{0};
    // Guards added_, joins_ and stateReads_. The two atomics can be read without it.
    mutable std::mutex mutex_;
    std::optional<Added> added_;
    bool joins_ = false;
    int stateReads_ = 0;
    std::atomic<bool> deleted_{false};
    linkprobetest::ServiceLoop service_;  // last: stops first
};

}  // namespace vitrine::testing
