// The location back-end over GeoClue2 (org.freedesktop.GeoClue2) on the
// system bus: a client per request, started until its first LocationUpdated
// signal, then stopped and deleted. Each request runs on a thread of its own
// with its own main context, so nothing depends on the main run loop.

#include <gio/gio.h>

#include <string>
#include <thread>

#include "Orbis/Location/LocationProvider.hpp"
#include "Orbis/SystemBus.hpp"

namespace orbis {

namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
// GeoClue knows the asking application by this id, and its configuration can allow or refuse by
// it.
constexpr const char* kDesktopId = "vitrine";
// This limits one D-Bus call, not a whole request: the two calls of the presence check alone may
// take up to 4 seconds.
constexpr int kCallTimeoutMs = 2000;
// GeoClue's accuracy levels.
constexpr guint32 kAccuracyCity = 4;
constexpr guint32 kAccuracyExact = 8;

Error failure(LocationErrorCode code, const std::string& text) {
    return Error(LocationErrorDomain, static_cast<long>(code), text);
}

// Closing cuts the connection for all its users, so pass only a private one. Null is accepted,
// which lets callers clean up without a check.
void closeBus(GDBusConnection* bus) {
    if (!bus) return;
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

// The caller owns the returned reply and must unref it; null means failure. When a reply type is
// given, GDBus fails the call on a mismatch, so unpacking with that same type needs no further
// check. Floating parameters are consumed by the call.
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method, GVariant* parameters,
               const GVariantType* reply, GError** error) {
    return g_dbus_connection_call_sync(bus, kService, path, interface, method, parameters, reply,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
}

bool setClientProperty(GDBusConnection* bus, const char* client, const char* name, GVariant* value) {
    GError* error = nullptr;
    GVariant* reply = call(bus, client, "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", kClientInterface, name, value), nullptr, &error);
    g_clear_error(&error);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// Whether the service owns its name or can be started.
bool serviceIsPresent(GDBusConnection* bus) {
    // The bus itself answers this, so asking does not start the service. A failed call counts as
    // "no owner" and falls through to the second question.
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    gboolean present = FALSE;
    if (owned) {
        g_variant_get(owned, "(b)", &present);
        g_variant_unref(owned);
    }
    if (present) return true;
    // An installed service that is not running has no owner but is listed here; the later
    // CreateClient call then starts it, as the call flags do not forbid that.
    GVariant* names = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!names) return false;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    // "&s" lends the string from the reply, so there is nothing to free per name, but the reply
    // must outlive the loop.
    while (g_variant_iter_next(iter, "&s", &name))
        if (std::string(name) == kService) present = TRUE;
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return present;
}

// Carries the outcome from the two callbacks to locateWith, on whose stack it lives. It needs no
// lock, because the callbacks are dispatched by the loop on that same thread.
struct Wait {
    GMainLoop* loop = nullptr;
    std::string locationPath;
    bool timedOut = false;
};

class GeoClueBackend final : public LocationBackend {
public:
    explicit GeoClueBackend(double timeout) : timeout_(timeout) {}

    LocationAuthorization authorizationStatus() override { return currentStatus(); }

    // Static, so that a detached thread can call it without keeping the back-end alive. It opens
    // and closes a connection of its own and blocks while the bus answers.
    static LocationAuthorization currentStatus() {
        GDBusConnection* bus = openPrivateSystemBus();
        const bool present = bus && serviceIsPresent(bus);
        closeBus(bus);
        // GeoClue decides per request (its agent or configuration); a refusal
        // arrives as a failed request.
        return present ? LocationAuthorization::authorizedWhenInUse : LocationAuthorization::restricted;
    }

    // The check blocks, so it gets its own thread, and the completion runs on that thread too;
    // callers move to their own queue if they need one.
    void requestAuthorization(AuthorizationHandler completion) override {
        std::thread([completion = std::move(completion)] { completion(currentStatus()); }).detach();
    }

    void requestLocation(double desiredAccuracy, LocationHandler completion) override {
        // Copied rather than reached through `this`, since the detached thread may outlive the
        // back-end.
        const double timeout = timeout_;
        std::thread([timeout, desiredAccuracy, completion = std::move(completion)] {
            std::optional<Error> error;
            auto reading = locate(timeout, desiredAccuracy, error);
            // Exactly one of the two is set: locate fills in the error on each path that gives no
            // reading.
            completion(reading, reading ? std::nullopt : error);
        }).detach();
    }

private:
    static std::optional<LocationReading> locate(double timeout, double desiredAccuracy, std::optional<Error>& failed) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers a signal to the context that is the thread's default at the time of
        // subscribing. Without this push the update would go to the main context, and the loop in
        // locateWith would end only by its timer.
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = openPrivateSystemBus();
        std::optional<LocationReading> reading;
        if (!bus || !serviceIsPresent(bus)) {
            failed = failure(LocationErrorCode::notAvailable, "No location service is available.");
        } else {
            reading = locateWith(bus, context, timeout, desiredAccuracy, failed);
        }
        closeBus(bus);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return reading;
    }

    // Runs one client's whole life: create, configure, subscribe, start, wait, read, stop, delete.
    // Once the client exists there is no early return, so the cleanup at the end covers a failed
    // start too.
    static std::optional<LocationReading> locateWith(GDBusConnection* bus, GMainContext* context, double timeout,
                                                     double desiredAccuracy, std::optional<Error>& failed) {
        GError* error = nullptr;
        GVariant* created =
            call(bus, kManagerPath, kManagerInterface, "CreateClient", nullptr, G_VARIANT_TYPE("(o)"), &error);
        if (!created) {
            failed = failure(LocationErrorCode::notAvailable,
                             std::string("The location service refused a client: ") + (error ? error->message : ""));
            g_clear_error(&error);
            return std::nullopt;
        }
        const gchar* clientPath = nullptr;
        g_variant_get(created, "(&o)", &clientPath);
        // Copied because "&o" only lends the path, which dies with the reply below.
        const std::string client = clientPath;
        g_variant_unref(created);

        // From 1000 metres up, city accuracy will do: 1500 asks for city level, 999 for exact.
        const guint32 level = desiredAccuracy >= 1000 ? kAccuracyCity : kAccuracyExact;
        // Has to come before Start, when GeoClue decides by the desktop id whether the client may
        // run.
        setClientProperty(bus, client.c_str(), "DesktopId", g_variant_new_string(kDesktopId));
        setClientProperty(bus, client.c_str(), "RequestedAccuracyLevel", g_variant_new_uint32(level));

        Wait wait;
        wait.loop = g_main_loop_new(context, FALSE);
        // Subscribing before Start means that an update sent at once is not lost; it waits in the
        // context until the loop runs.
        const guint subscription = g_dbus_connection_signal_subscribe(
            // Any sender: the client's object path is this request's own.
            bus, nullptr, kClientInterface, "LocationUpdated", client.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* wait = static_cast<Wait*>(data);
                const gchar* newPath = nullptr;
                g_variant_get(parameters, "(&o&o)", nullptr, &newPath);
                // The path "/" names no location object, so the wait goes on.
                if (newPath && std::string(newPath) != "/") {
                    wait->locationPath = newPath;
                    g_main_loop_quit(wait->loop);
                }
            },
            &wait, nullptr);
        // The countdown begins here, so the blocking Start call uses it up as well: with a timeout
        // of 10 seconds and a Start that takes 1, about 9 remain for the signal.
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout * 1000));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                auto* wait = static_cast<Wait*>(data);
                wait->timedOut = true;
                g_main_loop_quit(wait->loop);
                return G_SOURCE_REMOVE;
            },
            &wait, nullptr);
        // Attached to the request's own context, the only one the loop below runs.
        g_source_attach(timer, context);

        std::optional<LocationReading> reading;
        GVariant* started = call(bus, client.c_str(), kClientInterface, "Start", nullptr, nullptr, &error);
        if (!started) {
            // A refusal by GeoClue comes back as an access error from Start and is reported as
            // denied; other failures count as an unavailable service.
            const bool denied = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
            failed = failure(denied ? LocationErrorCode::denied : LocationErrorCode::notAvailable,
                             std::string("The location service did not start: ") + (error ? error->message : ""));
            g_clear_error(&error);
        } else {
            g_variant_unref(started);
            g_main_loop_run(wait.loop);
            // The path is tried before the timer flag is looked at, so an update that arrives
            // together with the timeout still gives a reading.
            if (!wait.locationPath.empty()) reading = readLocation(bus, wait.locationPath);
            if (!reading)
                failed = failure(LocationErrorCode::locationUnknown,
                                 wait.timedOut ? "No location arrived in time." : "The location could not be read.");
            // A failure here is ignored: the reading is already decided and the client is deleted
            // next.
            if (GVariant* stopped = call(bus, client.c_str(), kClientInterface, "Stop", nullptr, nullptr, nullptr))
                g_variant_unref(stopped);
        }
        // Both callbacks point at `wait`, so they are taken down before it leaves scope.
        // Destroying a timer that has already fired does nothing, and the unref drops the
        // reference held since its creation.
        g_source_destroy(timer);
        g_source_unref(timer);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_main_loop_unref(wait.loop);
        if (GVariant* deleted = call(bus, kManagerPath, kManagerInterface, "DeleteClient",
                                     g_variant_new("(o)", client.c_str()), nullptr, nullptr))
            g_variant_unref(deleted);
        return reading;
    }

    // Fetches all properties in one call, so the coordinates come from the same answer. Latitude
    // and longitude are required; without an accuracy the reading is still given, with -1 in its
    // place.
    static std::optional<LocationReading> readLocation(GDBusConnection* bus, const std::string& path) {
        GVariant* all = call(bus, path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", kLocationInterface), G_VARIANT_TYPE("(a{sv})"), nullptr);
        if (!all) return std::nullopt;
        GVariant* properties = g_variant_get_child_value(all, 0);
        double latitude = 0, longitude = 0, accuracy = -1;
        const bool complete = g_variant_lookup(properties, "Latitude", "d", &latitude) &&
                              g_variant_lookup(properties, "Longitude", "d", &longitude);
        g_variant_lookup(properties, "Accuracy", "d", &accuracy);
        g_variant_unref(properties);
        g_variant_unref(all);
        // The ranges are written as negations so that NaN is refused: it fails each comparison,
        // while a test such as `latitude > 90` would let it through.
        if (!complete || !(latitude >= -90 && latitude <= 90) || !(longitude >= -180 && longitude <= 180))
            return std::nullopt;
        return LocationReading{GeoLocation(latitude, longitude), accuracy};
    }

    // In seconds; it bounds the wait for the first update.
    double timeout_;
};

}  // namespace

std::shared_ptr<LocationBackend> makeGeoClueLocationBackend(double timeout) {
    return std::make_shared<GeoClueBackend>(timeout);
}

}  // namespace orbis
