#pragma once
// Whether the joined Wi-Fi network's name is also offered on the other band:
// scans again and again until the name shows on the other band (its channel
// is the answer) or the time-out passes (-1).
//
// Scan answers run on the main run loop, the time-out on its timer's own
// queue; each run reports once through the completion handler, and answers
// that come after the run has ended are ignored. cancel() ends a run without a
// report.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/AirlinkScanner.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"

namespace bedrock {
class DispatchTimer;
}

namespace linkprobekit {

class DualbandTest : public NetworkTestable {
public:
    enum class DualbandTestErrorCase { wifiError, other, unexpectedData, noCurrentNetworkData };
    struct DualbandTestErrorPayload {
        std::int32_t code = 0;  // wifiError
        std::string text;       // other
        friend bool operator==(const DualbandTestErrorPayload&, const DualbandTestErrorPayload&) = default;
    };
    class DualbandTestError final : public bedrock::EnumError<DualbandTestErrorCase, DualbandTestErrorPayload> {
    public:
        using EnumError::EnumError;
        static DualbandTestError wifiError(std::int32_t code) { return DualbandTestError(Case::wifiError, {code, {}}); }
        static DualbandTestError other(std::string text) {
            return DualbandTestError(Case::other, {0, std::move(text)});
        }
        static DualbandTestError unexpectedData() { return DualbandTestError(Case::unexpectedData); }
        static DualbandTestError noCurrentNetworkData() { return DualbandTestError(Case::noCurrentNetworkData); }
        std::string message() const override;
    };

    struct TestResult : SavableNetworkTestResult {
        bool isSuccess = false;
        std::int64_t channel = -1;  // success: the other band's channel, -1 after the time-out
        bedrock::ErrorRef error;    // failure

        static TestResult success(std::int64_t channel) { return {true, channel, {}}; }
        static TestResult failure(bedrock::ErrorRef error) { return {false, -1, std::move(error)}; }
        TestResult(bool isSuccess, std::int64_t channel, bedrock::ErrorRef error)
            : isSuccess(isSuccess), channel(channel), error(std::move(error)) {}
        // success: the run's Wi-Fi network's dualbandChannel (clamped to 16
        // bits) and collectedDualbandInfo, only when a Wi-Fi network is stored.
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    static std::shared_ptr<DualbandTest> make(const DualbandTestOptions& options);
    // A test with the initial values (time-out 10 s).
    DualbandTest();
    explicit DualbandTest(const DualbandTestOptions& options);
    ~DualbandTest() override;

    bool running() const override { return false; }
    bool completed() const override { return false; }
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

private:
    void handleWiFiScanCompleted(const std::optional<AirlinkScanResults>& results, std::int32_t error);
    void beginWiFiScan();
    void cleanUpTesting();  // under the lock
    void timedOut();
    void report(const TestResult& result);
    AirlinkScanner& scanner();  // under the lock

    mutable std::mutex mutex_;
    double timeout_ = 10.0;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    std::optional<std::int64_t> channelFor2Ghz_;
    std::optional<std::int64_t> channelFor5Ghz_;
    std::unique_ptr<AirlinkScanner> scanner_;
    CompletionHandler completionHandler_;
    std::shared_ptr<AirlinkScanResult> currentNetwork_;
    std::unique_ptr<bedrock::DispatchTimer> timeoutTimer_;
    bool active_ = false;  // a run is scanning and has not reported
};

}  // namespace linkprobekit
