#include "Orbis/Apps/DistributedNotificationCenter.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "Bedrock/TextFormats.hpp"

namespace orbis::apps {

struct DistributedNotificationCenter::Bus {
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::string uniqueName;
    std::vector<std::string> knownSenders;

    ~Bus() {
        if (subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }

    // The current owner of a bus name, if any.
    std::optional<std::string> ownerOf(const std::string& name) const {
        if (!g_dbus_is_name(name.c_str())) return std::nullopt;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
            &error);
        if (!reply) {
            g_clear_error(&error);  // no owner
            return std::nullopt;
        }
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        std::string result = owner ? owner : "";
        g_variant_unref(reply);
        return result;
    }
};

namespace {

std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    // The user's bus of a systemd session; never a bus started on demand.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer) {
    if (!sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)"))) return;
    const gchar* name = nullptr;
    const gchar* userInfo = nullptr;
    g_variant_get(parameters, "(&s&s)", &name, &userInfo);
    DistributedNotificationCenter::shared().receiveFromBus(sender, name, userInfo);
}

}  // namespace

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    static auto* center = new DistributedNotificationCenter();
    return *center;
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(std::string name,
                                                                                        Observer observer) {
    return center_.addObserver(std::move(name), nullptr, std::nullopt,
                               [observer = std::move(observer)](const Notification& notification) {
                                   auto sender = std::static_pointer_cast<std::optional<std::string>>(
                                       notification.object);
                                   observer(DistributedNotification{notification.name,
                                                                    sender ? *sender : std::nullopt,
                                                                    notification.userInfo});
                               });
}

void DistributedNotificationCenter::post(const DistributedNotification& notification) {
    center_.post(notification.name, std::make_shared<std::optional<std::string>>(notification.sender),
                 notification.userInfo);
    std::shared_ptr<Bus> bus;
    {
        std::lock_guard lock(busMutex_);
        bus = bus_;
    }
    if (!bus) return;
    std::string userInfo;
    try {
        const bedrock::Data data = bedrock::plist::serialize(bedrock::Value(notification.userInfo));
        userInfo.assign(data.begin(), data.end());
    } catch (const std::exception&) {
        return;  // not writable as a property list: stays in this process
    }
    if (userInfo.size() > maximumUserInfoBytes || !g_utf8_validate(notification.name.c_str(), -1, nullptr)) return;
    g_dbus_connection_emit_signal(bus->connection, nullptr, busPath, busInterface, busSignal,
                                  g_variant_new("(ss)", notification.name.c_str(), userInfo.c_str()), nullptr);
}

void DistributedNotificationCenter::receiveFromBus(const std::string& busSender, const std::string& name,
                                                   const std::string& userInfo) {
    std::shared_ptr<Bus> bus;
    {
        std::lock_guard lock(busMutex_);
        bus = bus_;
    }
    if (!bus || busSender == bus->uniqueName) return;  // our own posts were delivered here already
    if (name.empty() || userInfo.size() > maximumUserInfoBytes) return;
    bedrock::Dictionary info;
    try {
        bedrock::Value value = bedrock::plist::parse(std::string_view(userInfo));
        if (auto* dictionary = value.asDictionary()) info = std::move(*dictionary);
    } catch (const std::exception&) {
        return;  // not a property list
    }
    std::optional<std::string> sender = busSender;
    for (const auto& known : bus->knownSenders) {
        if (bus->ownerOf(known) == busSender) {
            sender = known;
            break;
        }
    }
    center_.post(name, std::make_shared<std::optional<std::string>>(sender), info);
}

bool DistributedNotificationCenter::connectToSessionBus(const std::string& identifier,
                                                        std::vector<std::string> knownSenders) {
    disconnect();
    const auto address = sessionBusAddress();
    if (!address) return false;
    auto bus = std::make_shared<Bus>();
    GError* error = nullptr;
    bus->connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus->connection) {
        g_clear_error(&error);
        return false;
    }
    g_dbus_connection_set_exit_on_close(bus->connection, FALSE);
    if (const gchar* unique = g_dbus_connection_get_unique_name(bus->connection)) bus->uniqueName = unique;
    bus->knownSenders = std::move(knownSenders);
    // This application's identifier as its bus name, so that others can tell its posts apart.
    if (g_dbus_is_name(identifier.c_str()) && !g_dbus_is_unique_name(identifier.c_str())) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", identifier.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
        } else {
            g_clear_error(&error);
        }
    }
    bus->subscription = g_dbus_connection_signal_subscribe(bus->connection, nullptr, busInterface, busSignal, busPath,
                                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal, nullptr,
                                                           nullptr);
    std::lock_guard lock(busMutex_);
    bus_ = std::move(bus);
    return true;
}

void DistributedNotificationCenter::disconnect() {
    std::shared_ptr<Bus> bus;
    {
        std::lock_guard lock(busMutex_);
        bus = std::move(bus_);
        bus_.reset();
    }
}

bool DistributedNotificationCenter::isConnected() const {
    std::lock_guard lock(busMutex_);
    return bus_ != nullptr;
}

}  // namespace orbis::apps
