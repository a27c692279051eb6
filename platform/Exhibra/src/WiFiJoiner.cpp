/*
 * Joins a Wi-Fi network by asking NetworkManager over the D-Bus system bus, blocking the caller
 * until the connection is up, has failed or has run out of time. A join checks its input, opens a
 * bus connection, picks the first Wi-Fi device, adds and activates a new profile, then polls the
 * state of the resulting connection; a profile that did not come up is deleted again. The joiner
 * handed to the rest of the program sits in one mutex-guarded slot, which is filled with the
 * NetworkManager joiner on first use unless another was installed.
 */
#include "Exhibra/WiFiJoiner.hpp"

#include <gio/gio.h>

#include <mutex>
#include <thread>
#include <vector>

#include "Orbis/SystemBus.hpp"

namespace exhibra {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kActiveInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kSettingsConnectionInterface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr guint32 kDeviceTypeWiFi = 2;
// States of an active connection. NetworkManager's other two, 0 (unknown) and 1 (activating),
// match none of these, so join() keeps polling on them.
constexpr guint32 kActivated = 2;
constexpr guint32 kDeactivating = 3;
constexpr guint32 kDeactivated = 4;
constexpr int kCallTimeout = 10000;  // ms
constexpr std::size_t kMaximumSSIDLength = 32;

// Owns one reference to a GVariant and drops it at the end of the scope. Copying would take no new
// reference, so values are built in place: call() returns a fresh one that initialises the
// caller's variable directly.
struct Variant {
    GVariant* value = nullptr;
    ~Variant() {
        if (value) g_variant_unref(value);
    }
    explicit operator bool() const { return value != nullptr; }
};

// A connection of its own, so the bus address is read at every join.
class Bus {
public:
    Bus() : connection_(orbis::openPrivateSystemBus()) {}
    ~Bus() {
        if (!connection_) return;
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // A copy would close and release the same connection twice.
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }

    // The reply, or nothing when the call failed.
    Variant call(const char* path, const char* interface, const char* method, GVariant* arguments,
                 const char* replyType) const {
        // The call takes over the floating arguments, so callers don't release them.
        // NetworkManager is not started if it isn't running, and a reply of another type than
        // replyType counts as a failed call.
        return Variant{g_dbus_connection_call_sync(connection_, kService, path, interface, method, arguments,
                                                   replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeout, nullptr, nullptr)};
    }

    // Nothing both when the call fails, for example because the object is gone, and when the
    // property is not a uint32.
    std::optional<guint32> property(const char* path, const char* interface, const char* name) const {
        Variant reply =
            call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
        if (!reply) return std::nullopt;
        Variant boxed{nullptr};
        // "v" hands out a new reference to the boxed value, which boxed releases.
        g_variant_get(reply.value, "(v)", &boxed.value);
        if (!boxed || !g_variant_is_of_type(boxed.value, G_VARIANT_TYPE_UINT32)) return std::nullopt;
        return g_variant_get_uint32(boxed.value);
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// The builder takes over the floating values, and the result is floating too, for the next builder
// or call to take.
GVariant* section(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
    return g_variant_builder_end(&builder);
}

GVariant* profile(const std::string& networkName, const std::optional<std::string>& password) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&builder, "{s@a{sv}}", "connection",
                          section({{"id", g_variant_new_string(networkName.c_str())},
                                   {"type", g_variant_new_string("802-11-wireless")}}));
    g_variant_builder_add(
        &builder, "{s@a{sv}}", "802-11-wireless",
        section({{"ssid", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, networkName.data(), networkName.size(), 1)},
                 {"mode", g_variant_new_string("infrastructure")}}));
    // An empty password counts as none: the security section is left out and the profile describes
    // an open network.
    if (password && !password->empty()) {
        g_variant_builder_add(
            &builder, "{s@a{sv}}", "802-11-wireless-security",
            section({{"key-mgmt", g_variant_new_string("wpa-psk")}, {"psk", g_variant_new_string(password->c_str())}}));
    }
    return g_variant_builder_end(&builder);
}

// Guards the slot behind installed(), which returns a reference, so the lock must be held for as
// long as that reference is used.
std::mutex sharedMutex;
std::shared_ptr<WiFiJoiner>& installed() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& joiner = *new std::shared_ptr<WiFiJoiner>;
    return joiner;
}

}  // namespace

std::shared_ptr<WiFiJoiner> WiFiJoiner::shared() {
    std::lock_guard lock(sharedMutex);
    if (!installed()) installed() = std::make_shared<NetworkManagerWiFiJoiner>();
    // The pointer is copied under the lock, so a caller keeps its joiner alive even if setShared()
    // replaces it meanwhile.
    return installed();
}

void WiFiJoiner::setShared(std::shared_ptr<WiFiJoiner> joiner) {
    std::lock_guard lock(sharedMutex);
    installed() = std::move(joiner);
}

WiFiJoinResult NetworkManagerWiFiJoiner::join(const std::string& networkName,
                                              const std::optional<std::string>& password) {
    // NetworkManager takes names of 1 to 32 bytes; the profile's name must be UTF-8.
    if (networkName.empty() || networkName.size() > kMaximumSSIDLength ||
        !g_utf8_validate(networkName.data(), static_cast<gssize>(networkName.size()), nullptr) ||
        (password && !g_utf8_validate(password->data(), static_cast<gssize>(password->size()), nullptr)) ||
        networkName.find('\0') != std::string::npos || (password && password->find('\0') != std::string::npos)) {
        return WiFiJoinResult::failed;
    }
    // Opened only after the checks, so bad input answers failed even where there is no bus at all.
    Bus bus;
    if (!bus) return WiFiJoinResult::notAvailable;
    Variant devices = bus.call(kManagerPath, kManagerInterface, "GetDevices", nullptr, "(ao)");
    if (!devices) return WiFiJoinResult::notAvailable;

    std::string device;
    {
        GVariantIter* iter = nullptr;
        const gchar* path = nullptr;
        g_variant_get(devices.value, "(ao)", &iter);
        // "&o" borrows the path from the reply, so the match is copied into device. Testing device
        // first ends the loop at the first match.
        while (device.empty() && g_variant_iter_next(iter, "&o", &path)) {
            // A device whose type can't be read compares unequal and is passed over.
            if (bus.property(path, kDeviceInterface, "DeviceType") == kDeviceTypeWiFi) device = path;
        }
        g_variant_iter_free(iter);
    }
    if (device.empty()) return WiFiJoinResult::notAvailable;

    // "/" as the last argument names no access point, which leaves the choice to NetworkManager.
    Variant added =
        bus.call(kManagerPath, kManagerInterface, "AddAndActivateConnection",
                 g_variant_new("(@a{sa{sv}}oo)", profile(networkName, password), device.c_str(), "/"), "(oo)");
    if (!added) return WiFiJoinResult::failed;
    const gchar* settingsPath = nullptr;
    const gchar* activePath = nullptr;
    // Both paths are borrowed from added, which has to outlive the polling and the Delete call
    // below.
    g_variant_get(added.value, "(&o&o)", &settingsPath, &activePath);

    auto result = WiFiJoinResult::failed;
    const auto deadline = std::chrono::steady_clock::now() + activationLimit_;
    for (;;) {
        // Read before the deadline is tested, so even a limit of zero gets one look at the state.
        const auto state = bus.property(activePath, kActiveInterface, "State");
        if (state == kActivated) {
            result = WiFiJoinResult::joined;
            break;
        }
        // Gone, deactivated or out of time: not joined.
        if (!state || *state == kDeactivating || *state == kDeactivated || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Without this, each failed attempt would leave a saved profile behind, perhaps with a wrong
    // password. The outcome of the deletion doesn't change the result.
    if (result != WiFiJoinResult::joined)
        bus.call(settingsPath, kSettingsConnectionInterface, "Delete", nullptr, nullptr);
    return result;
}

}  // namespace exhibra
