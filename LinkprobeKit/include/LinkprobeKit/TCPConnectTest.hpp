#pragma once
// Whether a TCP connection to one host and port opens within a time limit.
//
// The attempt (name resolution off the caller's thread, a non-blocking
// connect) is polled every 0.05 s until it is open (reachable) or failed (not
// reachable), or the time-out passes (not reachable). Polls, the time-out and
// their reports run on the test's own serial queue, and each run reports
// once: whichever decides first ends the run, later firings are ignored.
// cancel() reports testCanceled to the delegate on the caller's thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace orbis {
class QueueTimer;
}

namespace linkprobekit {

class SocketStream;

class TCPConnectTest : public PassableNetworkTest {
public:
    enum class TestErrorCase {
        otherReason,
        alreadyRunning,
        couldNotCreateStream,
        couldNotOpenStream,
        timeout,
        testCanceled
    };
    class TestError final : public bedrock::EnumError<TestErrorCase, bedrock::ErrorRef> {
    public:
        using EnumError::EnumError;
        std::string message() const override;
    };

    // reachable / notReachable carry ("TCP", host); failure carries a TestError.
    struct TestResult : SavableNetworkTestResult {
        enum class Kind { reachable, notReachable, failure };
        Kind kind = Kind::failure;
        std::string connectionType;
        std::string host;
        bedrock::ErrorRef error;

        static TestResult reachable(std::string host) { return {Kind::reachable, "TCP", std::move(host), {}}; }
        static TestResult notReachable(std::string host) { return {Kind::notReachable, "TCP", std::move(host), {}}; }
        static TestResult failure(TestErrorCase error) { return {Kind::failure, {}, {}, TestError(error)}; }
        TestResult(Kind kind, std::string connectionType, std::string host, bedrock::ErrorRef error)
            : kind(kind), connectionType(std::move(connectionType)), host(std::move(host)), error(std::move(error)) {}
        // Stores a host reachability record; a failure stores nothing.
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    static std::shared_ptr<TCPConnectTest> make(std::string host, std::uint32_t port);
    static std::shared_ptr<TCPConnectTest> make(const TCPConnectTestOptions& options);
    ~TCPConnectTest() override;

    bool running() const override;
    bool completed() const override;
    bool success() const override;
    double timeout() const override;
    void setTimeout(double seconds);
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

    const std::string& host() const { return host_; }
    std::uint32_t port() const { return port_; }
    const orbis::DispatchQueue& queue() const { return queue_; }

    TCPConnectTest(std::string host, std::uint32_t port, double timeout);

private:
    void checkStreamStatus(std::uint64_t run);
    void timedOut(std::uint64_t run);
    void finish(std::uint64_t run, const TestResult& result, bool logTimeout);
    // Under the lock: stops the attempt; false when it was not running.
    bool cleanUpTest();

    static constexpr double checkInterval = 0.05;

    mutable std::mutex mutex_;
    bool success_ = false;
    bool running_ = false;
    bool completed_ = false;
    double timeout_ = 3.0;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    const std::string host_;
    const std::uint32_t port_;
    std::shared_ptr<SocketStream> inputStream_;
    std::unique_ptr<orbis::QueueTimer> checkTimer_;
    std::unique_ptr<orbis::QueueTimer> timeoutTimer_;
    CompletionHandler completionHandler_;
    std::uint64_t run_ = 0;  // which start the timers belong to
    orbis::DispatchQueue queue_;
};

}  // namespace linkprobekit
