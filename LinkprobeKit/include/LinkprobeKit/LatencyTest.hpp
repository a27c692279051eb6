#pragma once
// Round-trip times to one host with ICMP echo requests, one at a time, until
// a target number is recorded or the overall time-out passes.
//
// Everything runs on the main queue: the probe, both time-outs and the
// completion, so each run reports once. start() and cancel() may be called
// on any thread; they hop to the main queue. Counters saturate at 32767.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/SimplePing.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"

namespace orbis {
class QueueTimer;
}

namespace linkprobekit {

class LatencyTest : public PassableNetworkTest, public SimplePingDelegate {
public:
    struct Result : SavableNetworkTestResult {
        std::string url;
        double timeout = 0;
        std::int16_t packetsLost = 0;
        std::int16_t totalAttempts = 0;
        std::vector<double> latencies;  // milliseconds
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    // A pause after an attempt that failed at once, so a host that cannot be
    // resolved does not spin until the overall time-out.
    static constexpr double failurePause = 0.1;

    static std::shared_ptr<LatencyTest> make(const LatencyTestOptions& options);
    ~LatencyTest() override;

    bool running() const override { return running_; }
    bool completed() const override { return completed_; }
    bool success() const override { return success_; }
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

    const std::string& url() const { return url_; }
    double individualPingTimeout() const { return individualPingTimeout_; }
    const std::shared_ptr<SimplePing>& pinger() const { return pinger_; }

    void didStartWithAddress(SimplePing& pinger, const bedrock::Data& address) override;
    void didSendPacket(SimplePing& pinger, const bedrock::Data& packet, std::uint16_t sequenceNumber) override;
    void didReceivePingResponsePacket(SimplePing& pinger, const bedrock::Data& packet,
                                      std::uint16_t sequenceNumber) override;
    void didFailWithError(SimplePing& pinger, const orbis::Error& error) override;
    void didFailToSendPacket(SimplePing& pinger, const bedrock::Data& packet, std::uint16_t sequenceNumber,
                             const orbis::Error& error) override;

    explicit LatencyTest(const LatencyTestOptions& options);

private:
    void startOnMain(CompletionHandler completionHandler);
    void nextTestAttempt(double delay = 0);
    void finishUpTest();
    void countDropped();
    Result makeResult() const;

    const std::string url_;
    std::atomic<bool> success_{false};
    std::atomic<bool> running_{false};
    const double timeout_;
    std::atomic<bool> completed_{false};
    std::atomic<int> pendingStarts_{0};         // starts posted to the main queue, not yet run
    std::atomic<bool> cancelRequested_{false};  // a cancel that came before its pending start
    std::optional<std::chrono::steady_clock::time_point> packetStartTime_;
    std::optional<std::uint16_t> packetSequence_;
    std::unique_ptr<orbis::QueueTimer> currentPingTimer_;
    std::unique_ptr<orbis::QueueTimer> overallTimer_;
    std::unique_ptr<orbis::QueueTimer> pauseTimer_;
    std::vector<double> latencies_;
    std::int16_t packetsDropped_ = 0;
    const std::int16_t targetRecordedLatencies_;
    std::int16_t testAttempts_ = 0;
    std::shared_ptr<NetworkTestDelegate> delegate_;  // guarded by delegateMutex_
    mutable std::mutex delegateMutex_;
    CompletionHandler completionHandler_;
    std::shared_ptr<SimplePing> pinger_;
    const double individualPingTimeout_;
};

}  // namespace linkprobekit
