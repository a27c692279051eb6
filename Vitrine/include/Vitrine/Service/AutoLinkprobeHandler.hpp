#pragma once
// The scheduler of the automated network check. It asks the device-management
// service whether this device should test now; on "run" it runs the suite for
// the current connection kind, stores the results and submits them with the
// answer's token, then asks again; on "wait" it arms a one-shot timer and
// remembers the date of the next check. Each step stores its outcome in the
// standard user defaults and tells the optional delegate.
//
//   vitrine::LinkprobeScheduling::setShared(vitrine::AutoLinkprobeHandler::shared());
//
// Confined to the main queue: the entry points, the suite's reports, the wait
// timer, connection-change notices and the service's answers all run there;
// whatever arrives on another thread hops to it first.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bedrock/DispatchTimer.hpp"
#include "BedrockValue/Value.hpp"
#include "LinkprobeKit/Reachability.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Vitrine/Shell/Services.hpp"

namespace orbis {
class UserDefaults;
}

namespace linkprobekit {
class NetworkTestable;
class NetworkTestSuite;
struct TestAndResult;
struct TestSuiteOptions;
}  // namespace linkprobekit

namespace vitrine {

// The outcome of one step, stored by its raw text.
enum class AutomatedCheckResponseType {
    none,
    wait,
    run,
    testsAlreadyRunning,
    deviceUnenrolled,
    deviceInfoMissing,
    error
};

std::string_view rawValue(AutomatedCheckResponseType type);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<AutomatedCheckResponseType> automatedCheckResponseType(std::string_view rawValue);

class AutoLinkprobeDelegate {
public:
    virtual ~AutoLinkprobeDelegate() = default;
    // After every step has written its outcome; on the main thread.
    virtual void automatedCheckStatusDidChange() = 0;
};

// The schedule's keys in the standard user defaults and their date readers.
namespace linkprobeschedule {
inline constexpr const char* lastNetworkRequestCheckKey = "kLastNetworkRequestCheckKey";
inline constexpr const char* lastAutomatedCheckResponseKey = "kLastAutomatedCheckResponseKey";
inline constexpr const char* lastTestPerformedKey = "kLastTestPerformedKey";
inline constexpr const char* nextLinkprobeDateKey = "kNextLinkprobeDate";

// The date stored under the key; none when absent or not a date.
std::optional<bedrock::Date> date(const orbis::UserDefaults& defaults, std::string_view key);
std::optional<bedrock::Date> nextLinkprobeDate(const orbis::UserDefaults& defaults);
std::optional<bedrock::Date> lastNetworkRequestCheckDate(const orbis::UserDefaults& defaults);
std::optional<bedrock::Date> lastTestPerformedDate(const orbis::UserDefaults& defaults);
}  // namespace linkprobeschedule

// The connection kind and its change notices, as the handler reads them
// (the reachability probe of the internet connection by default).
class ConnectionKindSource {
public:
    virtual ~ConnectionKindSource() = default;
    virtual linkprobekit::NetworkStatus currentReachabilityStatus() = 0;
    // On the main thread; change notices are kReachabilityChangedNotification.
    virtual bool startNotifier() = 0;
    virtual void stopNotifier() = 0;
    // The object the change notices carry as their sender.
    virtual std::shared_ptr<void> notificationSender() = 0;
};

// The kinds of test an automated run adds, in no particular order.
enum class AutomatedTestKind {
    optimizingSpeed,
    tcpConnect,
    latency,
    wirelessNetworkInfo,
    dualband,
    olvane,
    cellularNetworkInfo,
};

class AutoLinkprobeHandler final : public LinkprobeScheduling,
                                   public std::enable_shared_from_this<AutoLinkprobeHandler> {
public:
    // What the handler makes; each empty member takes the library's own.
    struct Parts {
        // None: no probe could be made (asked once per handler).
        std::function<std::shared_ptr<ConnectionKindSource>()> makeConnectionSource;
        // The test for entry `index` of the kind's option list.
        std::function<std::shared_ptr<linkprobekit::NetworkTestable>(
            AutomatedTestKind kind, const linkprobekit::TestSuiteOptions& options, std::size_t index)>
            makeTest;
    };

    // Bounds of a wait: an answer outside them is brought inside and logged.
    static constexpr double minimumWaitTime = 60;                // seconds
    static constexpr double maximumWaitTime = 7 * 24 * 60 * 60;  // one week

    // The process-wide handler, made on first use and never released.
    static const std::shared_ptr<AutoLinkprobeHandler>& shared();
    static std::shared_ptr<AutoLinkprobeHandler> make(Parts parts = {});
    ~AutoLinkprobeHandler() override;

    // Asks the service unless a run is under way, the device is not enrolled,
    // the next check is not due (manual skips only this) or the serial number
    // or store identifier is missing.
    void performLinkprobeRequest(bool manual) override;
    // Cancels a running suite and tells the service; the completion runs
    // exactly once, on the main queue.
    void cancelTestsInBackground(std::function<void()> completionHandler) override;

    // Starts a suite for the current connection kind (main queue).
    void runTests();
    void handleReachabilityDidChange(const orbis::Notification& notification);
    void checkForSameConnectionType(ConnectionKindSource& source);
    // Cancels the suite and ends the connection-change observation.
    void cancelTestSuite();

    std::shared_ptr<AutoLinkprobeDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AutoLinkprobeDelegate>& delegate) { delegate_ = delegate; }

    // State, for the debug screen and tests.
    const std::shared_ptr<linkprobekit::NetworkTestSuite>& testSuite() const { return testSuite_; }
    bool hasNextCheckTimer() const { return nextCheckTimer_.has_value(); }
    std::optional<linkprobekit::NetworkStatus> testConnectionType() const { return testConnectionType_; }
    const std::optional<std::string>& networkToken() const { return networkToken_; }
    bool isObservingConnection() const { return reachabilityObserver_.isActive(); }

    explicit AutoLinkprobeHandler(Parts parts);

private:
    class SuiteObserver;
    struct ShouldPerformAnswer;

    void handleShouldPerformResponse(const ShouldPerformAnswer& answer);
    void suiteFinished(linkprobekit::NetworkTestSuite& suite, const std::vector<linkprobekit::TestAndResult>& results);
    void submit(const std::vector<linkprobekit::TestAndResult>& results);
    void armWaitTimer(double seconds);
    void endConnectionObservation();
    ConnectionKindSource* reachability();
    void storeOutcome(std::string_view text);
    void tellDelegate();

    Parts parts_;
    std::weak_ptr<AutoLinkprobeDelegate> delegate_;
    std::shared_ptr<linkprobekit::NetworkTestSuite> testSuite_;
    std::optional<bedrock::DispatchTimer> nextCheckTimer_;
    std::optional<linkprobekit::NetworkStatus> testConnectionType_;
    std::shared_ptr<ConnectionKindSource> reachability_;
    bool reachabilityMade_ = false;
    std::optional<std::string> networkToken_;
    orbis::NotificationCenter::ObserverToken reachabilityObserver_;
    std::shared_ptr<SuiteObserver> suiteObserver_;
};

}  // namespace vitrine
