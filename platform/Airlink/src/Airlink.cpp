/*
 * Decides which Manager the program gets and holds the two process-wide settings behind its
 * defaults: an optional factory and an optional interface name, both guarded by one mutex. Without
 * a factory, create() falls back to the wpa_supplicant manager; without a configured name, the
 * default interface is looked up under /sys/class/net. The remaining functions keep no state and
 * convert a frequency in MHz to a channel or band, or raw SSID bytes to printable text.
 */
#include "Airlink/Airlink.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "Airlink/WpaControl.hpp"

namespace airlink {

namespace {

std::mutex settingsMutex;
Manager::Factory& factory() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& instance = *new Manager::Factory;
    return instance;
}
std::string& configuredInterface() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& name = *new std::string;
    return name;
}

}  // namespace

std::shared_ptr<Manager> Manager::create(int clientType) {
    Factory current;
    {
        // Only the copy is made under the lock; the factory runs outside it, so it may call the
        // setters here without deadlocking on this non-recursive mutex.
        std::lock_guard lock(settingsMutex);
        current = factory();
    }
    if (current) return current(clientType);
    return makeWpaManager();
}

void Manager::setFactory(Factory newFactory) {
    std::lock_guard lock(settingsMutex);
    factory() = std::move(newFactory);
}

std::string firstWirelessInterface() {
    std::error_code ec;
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        const auto name = entry.path().filename().string();
        if (std::filesystem::exists(entry.path() / "wireless", ec) ||
            std::filesystem::exists(entry.path() / "phy80211", ec)) {
            // Listing order is unspecified, so the smallest name wins: wlan0 is chosen over wlan1
            // whichever comes first.
            if (first.empty() || name < first) first = name;
        }
    }
    return first;
}

std::string defaultInterfaceName() {
    {
        std::lock_guard lock(settingsMutex);
        if (!configuredInterface().empty()) return configuredInterface();
    }
    return firstWirelessInterface();
}

void setDefaultInterfaceName(std::string name) {
    std::lock_guard lock(settingsMutex);
    configuredInterface() = std::move(name);
}

std::optional<std::int32_t> channelForFrequency(std::int32_t mhz) {
    // Channel 14 lies off the 5 MHz grid; the next formula would give (2484 - 2407) / 5 = 15.
    if (mhz == 2484) return 14;
    if (mhz >= 2412 && mhz <= 2472) return (mhz - 2407) / 5;
    if (mhz >= 5955 && mhz <= 7115) return (mhz - 5950) / 5;
    if (mhz >= 4910 && mhz <= 5885) return (mhz - 5000) / 5;
    return std::nullopt;
}

std::int32_t bandForFrequency(std::int32_t mhz) {
    if (mhz >= 2400 && mhz < 2500) return band2GHz;
    if (mhz >= 5955 && mhz <= 7125) return band6GHz;
    if (mhz >= 4900 && mhz < 5950) return band5GHz;
    return 0;
}

std::string escapedForLog(const std::string& bytes) {
    std::string out;
    // Unsigned, because a negative char such as 0xe9 would be widened and print as ffffffe9.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace airlink
