#pragma once
// A main context and loop on a thread of their own, where a fake bus service
// answers. The thread runs the body given to start(), which runs the loop;
// stop() (and the destructor) quits the loop and joins. Declare it last in the
// fake, so it stops before the fake's other members go.

#include <gio/gio.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace linkprobetest {

class ServiceLoop {
public:
    ServiceLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}
    ~ServiceLoop() {
        stop();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    template <class Body>
    void start(Body body) {
        thread_ = std::thread(std::move(body));
    }
    // A source on the loop's context, so a quit sent before the loop runs still lands.
    void stop() {
        if (!thread_.joinable()) return;
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    GMainContext* context() const { return context_; }

    // A connection of the service's own to the bus at `address`; null when it fails.
    static GDBusConnection* connect(const std::string& address) {
        return g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    }
    // Unregisters the objects and closes the connection.
    static void disconnect(GDBusConnection* bus, const std::vector<guint>& registrations) {
        if (!bus) return;
        for (guint id : registrations)
            if (id) g_dbus_connection_unregister_object(bus, id);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    GMainLoop* loop() const { return loop_; }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    std::thread thread_;
};

}  // namespace linkprobetest
