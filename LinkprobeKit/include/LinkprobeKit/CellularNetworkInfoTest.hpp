#pragma once
// The facts of the cellular connection: carrier, radio access technology and
// signal strength, read from the telephony framework. start() answers before
// it returns, on the caller's thread, and never fails; the reading is bounded
// by the telephony framework's call time-out.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"

namespace linkprobekit {

// The names of the cellular radio technologies.
enum class OrbisRadioAccessTechnology {
    GPRS,
    EDGE,
    WCDMA,
    HSDPA,
    HSUPA,
    CDMA1x,
    CDMAEVDORev0,
    CDMAEVDORevA,
    CDMAEVDORevB,
    HRPD,
    LTE,
    Unknown
};
std::string rawValue(OrbisRadioAccessTechnology technology);
// The case whose raw value equals the text exactly.
std::optional<OrbisRadioAccessTechnology> fromRawValue(std::type_identity<OrbisRadioAccessTechnology>,
                                                       std::string_view text);
// The case of a telephony identifier (orbis::radioaccess); Unknown for others.
OrbisRadioAccessTechnology radioAccessTechnologyFromOrbisTelephonyString(std::string_view identifier);

class CellularNetworkInfoTest : public NetworkTestable {
public:
    struct TestResult : SavableNetworkTestResult {
        std::optional<std::string> carrier;
        std::optional<std::string> cellularTechnology;  // an OrbisRadioAccessTechnology raw value
        std::optional<std::int64_t> signalStrength;
        // Stores the run's cellular network (signal clamped to 16 bits).
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    static std::shared_ptr<CellularNetworkInfoTest> make(const CellularNetworkInfoTestOptions& options);

    bool running() const override { return false; }
    bool completed() const override { return false; }
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override {}

    explicit CellularNetworkInfoTest(const CellularNetworkInfoTestOptions& options) : timeout_(options.timeout) {}

private:
    const double timeout_;
    mutable std::mutex mutex_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
};

}  // namespace linkprobekit
