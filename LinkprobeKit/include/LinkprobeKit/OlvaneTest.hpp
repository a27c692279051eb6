#pragma once
// Whether a zero-configuration HTTP service ("_http._tcp") can be found on the
// local network within a time limit.
//
// The browser reports on the main run loop; the time-out runs on its timer's
// own queue. Each run reports once, through the completion handler: the
// first service found, a search failure, or the time-out. cancel() stops a
// run without a report. A second start during a run is refused at once with
// alreadyRunning; the running browse goes on.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "Orbis/NetServiceBrowser.hpp"

namespace bedrock {
class DispatchTimer;
}

namespace linkprobekit {

class OlvaneTest : public NetworkTestable, public orbis::NetServiceBrowserDelegate {
public:
    enum class OlvaneErrorCase { alreadyRunning, generic };
    class OlvaneError final : public bedrock::EnumError<OlvaneErrorCase> {
    public:
        using EnumError::EnumError;
        std::string message() const override;
    };

    struct Result : SavableNetworkTestResult {
        enum class Kind { failed, deviceFound, noDevicesFound };
        Kind kind = Kind::noDevicesFound;
        bedrock::ErrorRef error;  // for failed

        static Result failed(bedrock::ErrorRef error) { return {Kind::failed, std::move(error)}; }
        static Result deviceFound() { return {Kind::deviceFound, {}}; }
        static Result noDevicesFound() { return {Kind::noDevicesFound, {}}; }
        Result(Kind kind, bedrock::ErrorRef error) : kind(kind), error(std::move(error)) {}
        // Stores an OlvaneTestResult and saves the store; failed stores nothing.
        void saveResult(NetworkTestResult& sourceResult) const override;
    };

    static std::shared_ptr<OlvaneTest> make(const OlvaneTestOptions& options);
    ~OlvaneTest() override;

    bool running() const override;
    bool completed() const override;
    double timeout() const override { return timeout_; }
    std::shared_ptr<NetworkTestDelegate> delegate() const override;
    void setDelegate(std::shared_ptr<NetworkTestDelegate> delegate) override;
    using NetworkTestable::start;
    void start(CompletionHandler completionHandler) override;
    void cancel() override;

    void didFindService(orbis::NetServiceBrowser& browser, const orbis::NetService& service, bool moreComing) override;
    void didNotSearch(orbis::NetServiceBrowser& browser, const bedrock::Dictionary& errorInfo) override;

    explicit OlvaneTest(const OlvaneTestOptions& options);

private:
    void timedOut();
    void finishTest();

    mutable std::mutex mutex_;
    bool running_ = false;
    bool completed_ = false;
    const double timeout_;
    std::shared_ptr<NetworkTestDelegate> delegate_;
    CompletionHandler completionHandler_;
    bedrock::ErrorRef error_;
    std::shared_ptr<orbis::NetServiceBrowser> browser_;
    bool didFindService_ = false;
    std::unique_ptr<bedrock::DispatchTimer> timer_;
};

}  // namespace linkprobekit
