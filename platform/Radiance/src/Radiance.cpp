/*
 * Answers Wi-Fi status queries by asking wpa_supplicant two questions and merging its text replies
 * into one status. The default client does the socket work on its own queue and passes both texts
 * to statusFromWpaReplies(), which uses no shared state and can therefore run on recorded text.
 * The shared client lives in one slot guarded by a mutex; an empty slot stands for the default,
 * which the next sharedClient() call creates.
 */
#include "Radiance/Radiance.hpp"

#include <cmath>
#include <mutex>

#include "Airlink/WpaControl.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace radiance {

std::string R7Error::message() const {
    switch (errorCase()) {
        case Case::notAvailable:
            return "Wi-Fi diagnostics are not available on this device";
        case Case::timedOut:
            return "The Wi-Fi diagnostics did not answer in time";
    }
    return {};
}

namespace {

// The whole text must be a number. std::stoll stops at the first foreign character, so "-52dBm"
// uses 3 of 6 characters and gives none; for empty or out-of-range text it throws, which also ends
// as none.
std::optional<std::int64_t> integerValue(const std::map<std::string, std::string>& values, const char* key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    try {
        std::size_t used = 0;
        const auto value = std::stoll(it->second, &used);
        if (used != it->second.size()) return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

class WpaStatusClient final : public R7Client {
public:
    void queryStatusForPeer(const std::optional<std::string>&, Reply reply) override {
        queue_.async([reply = std::move(reply)] {
            const auto interfaceName = airlink::defaultInterfaceName();
            std::unique_ptr<airlink::WpaControl> control;
            // A name with a slash, such as "../wlt0", would lead out of the control directory once
            // joined to the path, so it is treated like a missing interface.
            if (!interfaceName.empty() && interfaceName.find('/') == std::string::npos) {
                control =
                    airlink::WpaControl::open(std::filesystem::path(airlink::defaultControlDirectory) / interfaceName);
            }
            if (!control) return reply(R7Error(R7ErrorCase::notAvailable), nullptr);
            auto status = control->request("STATUS");
            if (!status) return reply(R7Error(R7ErrorCase::timedOut), nullptr);
            // Only STATUS is essential. Without a signal reply the query still succeeds, and the
            // signal values stay 0.
            auto signal = control->request("SIGNAL_POLL").value_or("");
            reply({}, std::make_shared<R7Status>(statusFromWpaReplies(*status, signal)));
        });
    }

private:
    orbis::DispatchQueue queue_{"com.kelda.vzr.radiance.client"};
};

// Guards the slot below. sharedSlot() does not lock by itself, so callers must hold this mutex
// while they use the reference.
std::mutex sharedMutex;
std::shared_ptr<R7Client>& sharedSlot() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& client = *new std::shared_ptr<R7Client>;
    return client;
}

}  // namespace

R7Status statusFromWpaReplies(const std::string& statusReply, const std::string& signalReply) {
    R7Status status;
    auto network = airlink::parseStatus(statusReply);
    if (!network) return status;
    const auto signal = airlink::parseKeyValues(signalReply);
    R7WiFiStatus wifi;
    wifi.ssid = network->ssid;
    wifi.phyMode = network->phyMode;
    wifi.rssi = integerValue(signal, "RSSI").value_or(0);
    // wpa_supplicant reports 9999 when the driver gives no noise figure.
    if (auto noise = integerValue(signal, "NOISE"); noise && *noise != 9999) wifi.noise = *noise;
    if (auto speed = integerValue(signal, "LINKSPEED")) wifi.txRate = static_cast<double>(*speed);
    auto frequency = network->frequency;
    // The polled frequency wins because it is read after STATUS and the device may have roamed:
    // 5180 there and 2437 here gives channel 6.
    if (auto polled = integerValue(signal, "FREQUENCY")) frequency = static_cast<std::int32_t>(*polled);
    if (frequency) {
        if (auto channel = airlink::channelForFrequency(*frequency)) {
            const auto band = airlink::bandForFrequency(*frequency);
            // The flags stay 0 for a band other than these two, so 5955 MHz gives channel 1
            // without a flag.
            R7Channel c{*channel, 0};
            if (band == airlink::band2GHz) c.flags = channelFlag2GHz;
            if (band == airlink::band5GHz) c.flags = channelFlag5GHz;
            wifi.channel = c;
        }
    }
    status.wifi = std::move(wifi);
    return status;
}

std::shared_ptr<R7Client> R7Client::sharedClient() {
    std::lock_guard lock(sharedMutex);
    // Created under the lock, so two first callers get the same client.
    if (!sharedSlot()) sharedSlot() = std::make_shared<WpaStatusClient>();
    return sharedSlot();
}

void R7Client::setSharedClient(std::shared_ptr<R7Client> client) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(client);
}

}  // namespace radiance
