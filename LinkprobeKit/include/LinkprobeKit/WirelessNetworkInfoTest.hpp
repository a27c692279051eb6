#pragma once
// The facts of the joined Wi-Fi network, from the Wi-Fi diagnostics client:
// name, signal, noise, PHY mode, channel, band and transmit rate.
//
// The reply runs on the client's queue and the handler is called there. The
// test has a time-out of its own (its options' time-out) so a client that
// never answers cannot hang a suite: it then fails with timedOut on its
// timer's queue, and a later reply is ignored. cancel() does nothing: a reply
// after it still reaches the handler.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Radiance/Radiance.hpp"

namespace bedrock {
class DispatchTimer;
}

namespace linkprobekit {

// The band text of a Wi-Fi status's channel: "2.4Ghz", "5Ghz", "Unknown", or
// none without a channel.
std::optional<std::string> band(const radiance::R7WiFiStatus& status);

class WirelessNetworkInfoTest : public NetworkTestable {
public:
    enum class TestErrorCase { timedOut };
    class TestError final : public bedrock::EnumError<TestErrorCase> {
    public:
        using EnumError::EnumError;
        std::string message() const override;
    };

    struct TestResult : SavableNetworkTestResult {
        std::shared_ptr<const radiance::R7Status> status;  // success
        bedrock::ErrorRef error;                           // failure

        static TestResult success(std::shared_ptr<const radiance::R7Status> status) { return {std::move(status), {}}; }
        static TestResult failure(bedrock::ErrorRef error) { return {nullptr, std::move(error)}; }
        TestResult(std::shared_ptr<const radiance::R7Status> status, bedrock::ErrorRef error)
            : status(std::move(status)), error(std::move(error)) {}
        bool isSuccess() const { return !error; }
        // Marks the run as having collected internal metrics and, for a status
        // with a Wi-Fi part, stores the run's Wi-Fi network.
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    static std::shared_ptr<WirelessNetworkInfoTest> make(const WirelessNetworkInfoTestOptions& options);
    explicit WirelessNetworkInfoTest(const WirelessNetworkInfoTestOptions& options);
    ~WirelessNetworkInfoTest() override;

    bool running() const override;
    bool completed() const override;
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override {}

private:
    void wifiClientReplyHandler(std::uint64_t run, bedrock::ErrorRef error,
                                std::shared_ptr<const radiance::R7Status> status);

    mutable std::mutex mutex_;
    bool running_ = false;
    bool completed_ = false;
    const double timeout_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    CompletionHandler completionHandler_;
    std::unique_ptr<bedrock::DispatchTimer> timer_;
    std::uint64_t run_ = 0;  // which start a reply or time-out belongs to
};

}  // namespace linkprobekit
