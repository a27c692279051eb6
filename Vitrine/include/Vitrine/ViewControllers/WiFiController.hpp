#pragma once
// Joins this device to a Wi-Fi network through the store-demo daemon, which
// also keeps the network in the demonstration settings. Shows a progress
// alert while the daemon works, then the outcome; after a join the asking
// screen leaves its navigation stack. Keeps no state.

#include <memory>
#include <optional>
#include <string>

namespace orbis::ui {
class ViewController;
}

namespace vitrine {

class WiFiController {
public:
    WiFiController() = delete;

    // On the main thread; returns at once. The daemon is asked on the global
    // queue with the name and password unchanged; the password goes nowhere
    // else (no log, no alert).
    static void joinWifi(const std::string& ssid, const std::optional<std::string>& password,
                         const std::shared_ptr<orbis::ui::ViewController>& controller);
};

}  // namespace vitrine
