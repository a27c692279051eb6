#pragma once
// Joining a Wi-Fi network for the daemon stand-in. On Linux the network
// service is NetworkManager, asked over the system bus (the bus address is
// read at every join, so DBUS_SYSTEM_BUS_ADDRESS can point elsewhere). Where
// it does not answer, joining is not available.
//
// The password goes to NetworkManager and nowhere else: nothing here logs,
// keeps or returns it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace exhibra {

enum class WiFiJoinResult { joined, failed, notAvailable };

class WiFiJoiner {
public:
    virtual ~WiFiJoiner() = default;
    // Synchronous: the calling thread waits until the network is joined, the
    // join has failed or the time allowed has passed. An empty or absent
    // password joins an open network.
    virtual WiFiJoinResult join(const std::string& networkName, const std::optional<std::string>& password) = 0;

    // NetworkManager unless a joiner was installed (tests); nullptr goes back.
    static std::shared_ptr<WiFiJoiner> shared();
    static void setShared(std::shared_ptr<WiFiJoiner> joiner);
};

// Adds and activates a connection profile on the first Wi-Fi device
// NetworkManager knows, then waits for the activation to end. A profile
// whose activation fails is deleted again, so a wrong password is not kept.
class NetworkManagerWiFiJoiner final : public WiFiJoiner {
public:
    explicit NetworkManagerWiFiJoiner(std::chrono::milliseconds activationLimit = std::chrono::seconds(45))
        : activationLimit_(activationLimit) {}
    WiFiJoinResult join(const std::string& networkName, const std::optional<std::string>& password) override;

private:
    std::chrono::milliseconds activationLimit_;
};

}  // namespace exhibra
