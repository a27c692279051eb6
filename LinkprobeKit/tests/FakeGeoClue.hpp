/*
 * Answers location requests over D-Bus with fixed values, so that a GeoClue client can be tested
 * without the real service. The constructor starts run on the service thread and waits on state_
 * until the setup has worked or failed; ready tells which. After that, GDBus calls the static
 * handlers on the service thread, and they reach the object through their user data pointer. The
 * start mode and coordinates are set before the thread starts and don't change, while the call log
 * is shared between threads and needs its mutex.
 */
#pragma once
// A small GeoClue2 on a private bus: a manager that makes one client, a
// client whose Start answers with one location (or refuses, or stays
// silent), and that location's properties. Runs on a thread and main
// context of its own.

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceLoop.hpp"

namespace linkprobetest {

class FakeGeoClue {
public:
    // What happens on the client's Start: locate replies and then announces a location, refuse
    // returns an access-denied error, and silent replies with success but announces nothing, which
    // leaves the caller waiting.
    enum class Start { locate, refuse, silent };

    FakeGeoClue(const std::string& busAddress, Start start, double latitude, double longitude, double accuracy)
        : start_(start), latitude_(latitude), longitude_(longitude), accuracy_(accuracy) {
        // The address is captured by value, because run works on another thread and must not
        // depend on the caller's string. The loop below holds the constructor until state_ leaves
        // 0, so a test never calls a half-registered service.
        service_.start([this, busAddress] { run(busAddress); });
        while (state_ == 0) std::this_thread::yield();
    }
    bool ready() const { return state_ == 1; }
    // Method calls in order ("CreateClient", "Start", ...) and client properties set.
    std::vector<std::string> calls() const {
        // Returns a copy made under the lock, so the caller can go through it while the service
        // thread adds more.
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static constexpr const char* clientPath = "/org/freedesktop/GeoClue2/Client/1";
    static constexpr const char* locationPath = "/org/freedesktop/GeoClue2/Location/1";

    void note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    // Handles the methods of all the registered interfaces and tells them apart by name alone. The
    // call is noted before it is answered, so a test that has seen the reply also finds the call
    // in the log.
    static void method(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* fake = static_cast<FakeGeoClue*>(data);
        const std::string call = name;
        fake->note(call);
        if (call == "CreateClient") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", clientPath));
        } else if (call == "Start" && fake->start_ == Start::refuse) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "not allowed");
        } else {
            // A null value is an empty reply, enough for Start, Stop and DeleteClient. It is sent
            // before the signal, so the client learns that Start worked before the location
            // arrives. The signal carries the old and the new location path, with "/" for no
            // earlier one.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (call == "Start" && fake->start_ == Start::locate)
                g_dbus_connection_emit_signal(bus, nullptr, clientPath, "org.freedesktop.GeoClue2.Client",
                                              "LocationUpdated", g_variant_new("(oo)", "/", locationPath), nullptr);
        }
    }
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                              gpointer data) {
        auto* fake = static_cast<FakeGeoClue*>(data);
        const std::string key = name;
        if (key == "Latitude") return g_variant_new_double(fake->latitude_);
        if (key == "Longitude") return g_variant_new_double(fake->longitude_);
        if (key == "Accuracy") return g_variant_new_double(fake->accuracy_);
        return nullptr;
    }
    static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                GVariant*, GError**, gpointer data) {
        // Only the property's name is logged, as in "set DesktopId"; the value is not kept.
        static_cast<FakeGeoClue*>(data)->note(std::string("set ") + name);
        return TRUE;
    }

    void run(const std::string& address) {
        // Must come before the objects are registered: GDBus delivers their calls in the context
        // that is the thread's default at registration. Without it they would go to the global
        // context, which this thread's loop doesn't run.
        g_main_context_push_thread_default(service_.context());
        GDBusConnection* bus = ServiceLoop::connect(address);
        std::vector<guint> registrations;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node>"
            "<interface name='org.freedesktop.GeoClue2.Manager'>"
            "<method name='CreateClient'><arg type='o' direction='out'/></method>"
            "<method name='DeleteClient'><arg type='o' direction='in'/></method></interface>"
            "<interface name='org.freedesktop.GeoClue2.Client'>"
            "<method name='Start'/><method name='Stop'/>"
            "<property name='DesktopId' type='s' access='readwrite'/>"
            "<property name='RequestedAccuracyLevel' type='u' access='readwrite'/>"
            "<signal name='LocationUpdated'><arg type='o'/><arg type='o'/></signal></interface>"
            "<interface name='org.freedesktop.GeoClue2.Location'>"
            "<property name='Latitude' type='d' access='read'/><property name='Longitude' type='d' access='read'/>"
            "<property name='Accuracy' type='d' access='read'/></interface>"
            "</node>",
            nullptr);
        bool owned = false;
        if (bus && node) {
            static const GDBusInterfaceVTable vtable = {method, property, setProperty, {}};
            // The paths follow the order of the interfaces in the XML above, as both are indexed
            // by i: manager, client, location. A change to one order needs the same change to the
            // other.
            const char* paths[] = {"/org/freedesktop/GeoClue2/Manager", clientPath, locationPath};
            for (int i = 0; i < 3; ++i)
                registrations.push_back(g_dbus_connection_register_object(bus, paths[i], node->interfaces[i], &vtable,
                                                                          this, nullptr, nullptr));
            // The name is requested after the objects are registered, so whoever sees it on the
            // bus can already call them. The call is synchronous and needs no running loop.
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", "org.freedesktop.GeoClue2", 0u),
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            owned = reply != nullptr;
            if (reply) g_variant_unref(reply);
        }
        if (node) g_dbus_node_info_unref(node);
        // Set on success and failure alike, since the constructor would otherwise wait forever.
        // The loop is entered in both cases and the thread then ends in the same way, when the
        // service stops it.
        state_ = owned ? 1 : 2;
        g_main_loop_run(service_.loop());
        ServiceLoop::disconnect(bus, registrations);
        g_main_context_pop_thread_default(service_.context());
    }

    Start start_;
    double latitude_, longitude_, accuracy_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    // 0 while setting up, 1 when ready, 2 when the setup failed. It is atomic because the
    // constructor reads it while the service thread writes it.
    std::atomic<int> state_{0};
    ServiceLoop service_;  // last: stops first
};

}  // namespace linkprobetest
