/*
 * Reads cellular facts from ModemManager over the system bus and offers them as a fixed snapshot.
 * Creating a TelephonyNetworkInfo asks the shared backend once, blocking until the reply or a
 * timeout, and its getters then answer from the stored facts. The default backend is made on first
 * use and can be replaced through setShared. A missing bus, service or modem is no error to
 * callers: the facts just keep their defaults.
 */
#include "Orbis/Telephony.hpp"

#include <gio/gio.h>

#include <mutex>

#include "Orbis/SystemBus.hpp"

namespace orbis {

namespace {

constexpr const char* kService = "org.freedesktop.ModemManager1";
constexpr const char* kModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* k3gppInterface = "org.freedesktop.ModemManager1.Modem.Modem3gpp";

// ModemManager's access-technology bits, most capable first.
struct AccessBit {
    // A mask, not a single bit: technologies that share an identifier are matched together.
    std::uint32_t bits;
    const char* identifier;
};
// The order decides the result, since the first matching entry wins.
constexpr AccessBit kAccessOrder[] = {
    {1u << 15, radioaccess::NR},
    {(1u << 14) | (1u << 16) | (1u << 17), radioaccess::LTE},
    {1u << 13, radioaccess::CDMAEVDORevB},
    {1u << 12, radioaccess::CDMAEVDORevA},
    {1u << 11, radioaccess::CDMAEVDORev0},
    {1u << 10, radioaccess::CDMA1x},
    {(1u << 7) | (1u << 8) | (1u << 9), radioaccess::HSUPA},  // HSUPA, HSPA, HSPA+
    {1u << 6, radioaccess::HSDPA},
    {1u << 5, radioaccess::WCDMA},  // UMTS
    {1u << 4, radioaccess::EDGE},
    {1u << 3, radioaccess::GPRS},
    {(1u << 1) | (1u << 2), radioaccess::GSM},
};

// Owns one reference and drops it at the end of the scope, on the early returns too. Do not copy a
// holder: both copies would release the same value.
struct GVariantHolder {
    GVariant* value = nullptr;
    ~GVariantHolder() {
        if (value) g_variant_unref(value);
    }
};

class ModemManagerBackend final : public TelephonyBackend {
public:
    CellularFacts currentFacts() override {
        CellularFacts facts;
        GError* error = nullptr;
        // A connection of its own, so the bus address is read at every reading.
        GDBusConnection* bus = openPrivateSystemBus();
        if (!bus) return facts;
        // The flag keeps the bus from launching ModemManager just for this question; if it is not
        // running, the call fails and the defaults are returned.
        GVariantHolder reply{g_dbus_connection_call_sync(
            bus, kService, "/org/freedesktop/ModemManager1", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
            nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<int>(telephonyCallTimeout.count()), nullptr, &error)};
        // Closed before the reply is examined, so the failure path cannot leak the connection. The
        // reply is a value of its own and stays valid.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        if (!reply.value) {
            g_clear_error(&error);
            return facts;
        }
        // The reply is a tuple with one member, the dictionary from object path to interfaces.
        GVariantHolder objects{g_variant_get_child_value(reply.value, 0)};
        if (g_variant_n_children(objects.value) == 0) return facts;
        // The first modem object.
        GVariantHolder first{g_variant_get_child_value(objects.value, 0)};
        // Child 0 of the entry is its path, child 1 its interfaces with their properties.
        GVariantHolder interfaces{g_variant_get_child_value(first.value, 1)};
        GVariantHolder modem{g_variant_lookup_value(interfaces.value, kModemInterface, G_VARIANT_TYPE("a{sv}"))};
        // Only the first object is considered; if it has no modem interface, the others are not
        // tried.
        if (!modem.value) return facts;
        guint32 access = 0;
        if (g_variant_lookup(modem.value, "AccessTechnologies", "u", &access)) {
            facts.radioAccessTechnology = radioAccessForModemManagerBits(access);
        }
        GVariantHolder quality{g_variant_lookup_value(modem.value, "SignalQuality", G_VARIANT_TYPE("(ub)"))};
        if (quality.value) {
            guint32 percent = 0;
            gboolean recent = FALSE;
            g_variant_get(quality.value, "(ub)", &percent, &recent);
            // Capped at 100, so a reported 120 becomes 100. Without the property, the strength
            // stays unset, which differs from zero.
            facts.signalStrength = static_cast<std::int32_t>(percent > 100 ? 100 : percent);
        }
        // ModemManager gives the path "/" when there is no SIM, so that counts as no provider. The
        // string is borrowed from the variant and must not be freed.
        const gchar* sim = nullptr;
        if (g_variant_lookup(modem.value, "Sim", "&o", &sim) && sim && std::string(sim) != "/")
            facts.hasProvider = true;
        GVariantHolder gpp{g_variant_lookup_value(interfaces.value, k3gppInterface, G_VARIANT_TYPE("a{sv}"))};
        const gchar* operatorName = nullptr;
        if (gpp.value && g_variant_lookup(gpp.value, "OperatorName", "&s", &operatorName) && operatorName &&
            *operatorName) {
            facts.carrierName = operatorName;
        }
        // A modem can name a network without having a SIM. The name is dropped then, so a carrier
        // name always comes with a provider.
        if (!facts.hasProvider) facts.carrierName.reset();
        return facts;
    }
};

std::mutex sharedMutex;
std::shared_ptr<TelephonyBackend>& sharedSlot() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& backend = *new std::shared_ptr<TelephonyBackend>;
    return backend;
}

}  // namespace

// For bits 5 and 14 together, 32 + 16384 = 16416, the loop reaches the LTE mask before the WCDMA
// one and returns LTE. Zero or unlisted bits give nothing.
std::optional<std::string> radioAccessForModemManagerBits(std::uint32_t bits) {
    for (const auto& entry : kAccessOrder)
        if (bits & entry.bits) return std::string(entry.identifier);
    return std::nullopt;
}

std::shared_ptr<TelephonyBackend> TelephonyBackend::shared() {
    std::lock_guard lock(sharedMutex);
    // Also runs after setShared was given null, which thus brings the default backend back.
    if (!sharedSlot()) sharedSlot() = std::make_shared<ModemManagerBackend>();
    return sharedSlot();
}

void TelephonyBackend::setShared(std::shared_ptr<TelephonyBackend> backend) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(backend);
}

// The shared lock is already released while the facts are read, so a slow reading does not hold up
// other users of shared(). Fresh values need a new object.
TelephonyNetworkInfo::TelephonyNetworkInfo() : facts_(TelephonyBackend::shared()->currentFacts()) {}

std::optional<CellularProvider> TelephonyNetworkInfo::subscriberCellularProvider() const {
    if (!facts_.hasProvider) return std::nullopt;
    return CellularProvider{facts_.carrierName};
}

void TelephonyNetworkInfo::querySignalStrength(std::int32_t*, std::int32_t*, std::int32_t* strength) const {
    // The first two outputs are not written, and the third only when a strength is known, so
    // callers should set their variables beforehand.
    if (strength && facts_.signalStrength) *strength = *facts_.signalStrength;
}

}  // namespace orbis
