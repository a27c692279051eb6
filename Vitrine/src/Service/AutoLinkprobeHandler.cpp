/*
 * Asks a service whether this device should run network tests, waits or runs them as told, and
 * sends the results back. performLinkprobeRequest makes the local checks and sends the question;
 * handleShouldPerformResponse then starts runTests or arms a timer that asks again. When a suite
 * finishes, its results are saved and submitted, and a successful submission asks the service once
 * more. The handler's state is meant for the main queue, so entry points move themselves there,
 * and callbacks hold the handler weakly. Outcomes and dates are kept in the user defaults.
 */
#include "Vitrine/Service/AutoLinkprobeHandler.hpp"

#include <algorithm>
#include <cmath>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "LinkprobeKit/CellularNetworkInfoTest.hpp"
#include "LinkprobeKit/DualbandTest.hpp"
#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ServiceRequests.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/Logger.hpp"
#include "VitrineCore/ManagedDevice.hpp"

namespace vitrine {

using linkprobekit::NetworkStatus;
using linkprobekit::NetworkTestSuite;
using linkprobekit::TestAndResult;
using linkprobekit::TestResults;
using linkprobekit::TestSuiteOptions;

namespace {

struct RawValue {
    AutomatedCheckResponseType type;
    std::string_view text;
};
// This one table serves both directions, type to text and text to type. The texts are also what
// storeOutcome writes to the user defaults, so changing one changes stored values.
constexpr RawValue kRawValues[] = {
    {AutomatedCheckResponseType::none, "None"},
    {AutomatedCheckResponseType::wait, "Wait"},
    {AutomatedCheckResponseType::run, "Run"},
    {AutomatedCheckResponseType::testsAlreadyRunning, "Tests Already Running"},
    {AutomatedCheckResponseType::deviceUnenrolled, "Device Not Enrolled"},
    {AutomatedCheckResponseType::deviceInfoMissing, "Device Info Missing"},
    {AutomatedCheckResponseType::error, "Error"},
};

orbis::UserDefaults& defaults() {
    return orbis::UserDefaults::standard();
}

// Stored dates and the times they are compared with both come from this clock, so they stay
// comparable.
bedrock::Date now() {
    return orbis::Clock::current().now();
}

// Runs `work` now when on the main thread, else posts it there.
void onMain(std::function<void()> work) {
    // On the main thread the work is finished when this returns; from another thread it is still
    // to come. Callers must not count on either.
    if (orbis::DispatchQueue::isMainThread()) {
        work();
    } else {
        orbis::DispatchQueue::main().async(std::move(work));
    }
}

// The reachability probe of the internet connection.
class InternetReachability final : public ConnectionKindSource {
public:
    explicit InternetReachability(std::shared_ptr<linkprobekit::Reachability> probe) : probe_(std::move(probe)) {}
    NetworkStatus currentReachabilityStatus() override { return probe_->currentReachabilityStatus(); }
    bool startNotifier() override { return probe_->startNotifier(); }
    void stopNotifier() override { probe_->stopNotifier(); }
    // The sender is the wrapped probe, not this object, because handleReachabilityDidChange
    // compares it with the object named in the notification.
    std::shared_ptr<void> notificationSender() override { return probe_; }

private:
    std::shared_ptr<linkprobekit::Reachability> probe_;
};

std::shared_ptr<ConnectionKindSource> makeInternetReachability() {
    auto probe = linkprobekit::Reachability::reachabilityForInternetConnection();
    // Null tells runTests that the kind of connection cannot be determined.
    if (!probe) return nullptr;
    return std::make_shared<InternetReachability>(std::move(probe));
}

// The index is a position in the option list of the given kind. It must lie below that list's
// size, since at() throws otherwise; runTests counts up to exactly that size.
std::shared_ptr<linkprobekit::NetworkTestable> makeLibraryTest(AutomatedTestKind kind, const TestSuiteOptions& options,
                                                               std::size_t index) {
    switch (kind) {
        case AutomatedTestKind::optimizingSpeed:
            return linkprobekit::OptimizingSpeedTest::make(options.optimizingSpeedTestOptions.at(index));
        case AutomatedTestKind::tcpConnect:
            return linkprobekit::TCPConnectTest::make(options.tcpConnectTestOptions.at(index));
        case AutomatedTestKind::latency:
            return linkprobekit::LatencyTest::make(options.latencyTestOptions.at(index));
        case AutomatedTestKind::wirelessNetworkInfo:
            return linkprobekit::WirelessNetworkInfoTest::make(options.wirelessNetworkInfoTestOptions.at(index));
        case AutomatedTestKind::dualband:
            return linkprobekit::DualbandTest::make(options.dualbandTestOptions.at(index));
        case AutomatedTestKind::olvane:
            return linkprobekit::OlvaneTest::make(options.olvaneTestOptions.at(index));
        case AutomatedTestKind::cellularNetworkInfo:
            return linkprobekit::CellularNetworkInfoTest::make(options.cellularNetworkInfoTestOptions.at(index));
    }
    return nullptr;
}

// A wait brought inside the handler's bounds (a value that is not a number
// counts as the minimum).
double boundedWait(double seconds) {
    // Positive infinity becomes the maximum, while NaN and negative infinity fall through to the
    // next test.
    if (!std::isfinite(seconds) && seconds > 0) return AutoLinkprobeHandler::maximumWaitTime;
    // The comparison is negated on purpose: NaN fails every comparison, so it lands here with the
    // values that are too small. A plain less-than would let it pass.
    if (!(seconds >= AutoLinkprobeHandler::minimumWaitTime)) return AutoLinkprobeHandler::minimumWaitTime;
    return std::min(seconds, AutoLinkprobeHandler::maximumWaitTime);
}

}  // namespace

std::string_view rawValue(AutomatedCheckResponseType type) {
    for (const auto& entry : kRawValues)
        if (entry.type == type) return entry.text;
    // Reached only for a type that has no row in the table.
    return "None";
}

// The text must match a row exactly, including case. Outcomes such as "Error: 503" have no row and
// give nullopt.
std::optional<AutomatedCheckResponseType> automatedCheckResponseType(std::string_view text) {
    for (const auto& entry : kRawValues)
        if (entry.text == text) return entry.type;
    return std::nullopt;
}

namespace linkprobeschedule {

std::optional<bedrock::Date> date(const orbis::UserDefaults& defaults, std::string_view key) {
    return defaults.date(key);
}
std::optional<bedrock::Date> nextLinkprobeDate(const orbis::UserDefaults& defaults) {
    return date(defaults, nextLinkprobeDateKey);
}
std::optional<bedrock::Date> lastNetworkRequestCheckDate(const orbis::UserDefaults& defaults) {
    return date(defaults, lastNetworkRequestCheckKey);
}
std::optional<bedrock::Date> lastTestPerformedDate(const orbis::UserDefaults& defaults) {
    return date(defaults, lastTestPerformedKey);
}

}  // namespace linkprobeschedule

// Passes the suite's end to the handler on the main queue; holds it weakly,
// so the suite (which keeps its delegate) does not keep the handler.
class AutoLinkprobeHandler::SuiteObserver final : public linkprobekit::NetworkTestSuiteDelegate {
public:
    explicit SuiteObserver(std::weak_ptr<AutoLinkprobeHandler> handler) : handler_(std::move(handler)) {}

    void testUpdated(linkprobekit::NetworkTestable&, double) override {}
    void testFinished(linkprobekit::NetworkTestable&, const std::any&) override {}
    void testStarted(linkprobekit::NetworkTestable&) override {}
    void testStartedNewTrial(linkprobekit::NetworkTestable&, int) override {}
    void suiteProgressUpdated(double) override {}
    void suiteFinished(NetworkTestSuite& suite, const TestResults& results) override {
        // The suite and a copy of its results are held until the main queue gets to them, so both
        // outlast this callback. If the handler is gone by then, the end of the suite is dropped.
        onMain([handler = handler_, finished = suite.shared_from_this(), results] {
            if (auto self = handler.lock()) self->suiteFinished(*finished, results);
        });
    }

private:
    std::weak_ptr<AutoLinkprobeHandler> handler_;
};

// Keeps the question next to its answer, so that a failure can be logged with the request that
// caused it.
struct AutoLinkprobeHandler::ShouldPerformAnswer {
    linkprobekit::ShouldPerformLinkprobeRequest request;
    fetchwell::JSONResponse<linkprobekit::ShouldPerformLinkprobeResponse> response;
};

const std::shared_ptr<AutoLinkprobeHandler>& AutoLinkprobeHandler::shared() {
    // The pointer is allocated once and not deleted, so the shared handler is not destroyed during
    // static destruction at exit.
    static auto* instance = new std::shared_ptr<AutoLinkprobeHandler>(make());
    return *instance;
}

// The handler must be owned by a shared_ptr: its timers, requests and observers use
// weak_from_this, which would otherwise yield an empty pointer and turn the callbacks into no-ops.
std::shared_ptr<AutoLinkprobeHandler> AutoLinkprobeHandler::make(Parts parts) {
    return std::make_shared<AutoLinkprobeHandler>(std::move(parts));
}

// Parts given by the caller are kept; only the missing ones are filled with the library's probe
// and tests.
AutoLinkprobeHandler::AutoLinkprobeHandler(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.makeConnectionSource) parts_.makeConnectionSource = makeInternetReachability;
    if (!parts_.makeTest) parts_.makeTest = makeLibraryTest;
}

AutoLinkprobeHandler::~AutoLinkprobeHandler() {
    if (nextCheckTimer_) nextCheckTimer_->suspend();
}

void AutoLinkprobeHandler::storeOutcome(std::string_view text) {
    // Callers store the outcome before tellDelegate, so a delegate that reads it during the call
    // finds the new text.
    defaults().set(linkprobeschedule::lastAutomatedCheckResponseKey, std::string(text));
}

void AutoLinkprobeHandler::tellDelegate() {
    if (auto observer = delegate_.lock()) observer->automatedCheckStatusDidChange();
}

// Each check that fails stores its outcome, tells the delegate and returns without a request. A
// manual call skips the scheduled date but none of the other checks.
void AutoLinkprobeHandler::performLinkprobeRequest(bool manual) {
    if (!orbis::DispatchQueue::isMainThread()) {
        std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
        orbis::DispatchQueue::main().async([weak, manual] {
            if (auto self = weak.lock()) self->performLinkprobeRequest(manual);
        });
        return;
    }

    // This comes first so that a second request cannot replace testSuite_ while its tests are
    // still going.
    if (testSuite_ && testSuite_->running()) {
        logger().debug("Already running automated network check, will ignore request");
        storeOutcome(rawValue(AutomatedCheckResponseType::testsAlreadyRunning));
        tellDelegate();
        return;
    }

    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    if (!exhibd || !exhibd->isEnrolled()) {
        logger().debug("Device is not enrolled and thus will not perform automated network check");
        storeOutcome(rawValue(AutomatedCheckResponseType::deviceUnenrolled));
        tellDelegate();
        return;
    }

    if (!manual) {
        // Only a date in the future holds the request back; with no date, or one already reached,
        // the service is asked at once. The date is stored, so a wait also survives a restart:
        // with 600 seconds left, a new timer is armed for 600.
        if (auto next = linkprobeschedule::nextLinkprobeDate(defaults()); next && now() < *next) {
            const double remaining = next->timeIntervalSince(now());
            logger().debug("Automated tests waiting for scheduled check",
                           bedrock::Dictionary{{"waitTime", static_cast<long long>(remaining)}});
            // A date stored further ahead than any wait the service may ask
            // for (a clock set back) is held to the longest wait.
            if (remaining > maximumWaitTime) {
                logger().error("Scheduled automated network check lies too far ahead; waiting the longest wait instead",
                               bedrock::Dictionary{{"waitTime", static_cast<long long>(remaining)},
                                                   {"used", static_cast<long long>(maximumWaitTime)}});
            }
            armWaitTimer(std::min(remaining, maximumWaitTime));
            storeOutcome(rawValue(AutomatedCheckResponseType::wait));
            tellDelegate();
            return;
        }
    }

    const std::optional<std::string> serialNumber = kerrow::DeviceInfo::currentDevice().serialNumber;
    const std::optional<std::string> storeID = exhibd->getStoreID();
    // The request needs both values. The text "nil" stands in for a missing one in the log only.
    if (!serialNumber || !storeID) {
        logger().error("Could not find serial number or store ID for device to perform automated network check.",
                       bedrock::Dictionary{{"Serial Number", serialNumber.value_or("nil")},
                                           {"Store ID", storeID.value_or("nil")}});
        storeOutcome(rawValue(AutomatedCheckResponseType::deviceInfoMissing));
        tellDelegate();
        return;
    }

    // The library's shared object gets the store ID before the request is sent.
    linkprobekit::LinkprobeKit::shared().storeID = storeID;
    linkprobekit::ShouldPerformLinkprobeRequest request(*serialNumber, *storeID);
    std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
    // The request is copied into the callback for the error log there. The answer arrives on the
    // main queue, where the handler's state may be changed.
    fetchwell::send(request, orbis::DispatchQueue::main(),
                    [weak, request](fetchwell::JSONResponse<linkprobekit::ShouldPerformLinkprobeResponse> response) {
                        if (auto self = weak.lock()) self->handleShouldPerformResponse({request, std::move(response)});
                    });
}

void AutoLinkprobeHandler::handleShouldPerformResponse(const ShouldPerformAnswer& answer) {
    // The time of the check is recorded for every answer, including an error.
    defaults().set(linkprobeschedule::lastNetworkRequestCheckKey, now());

    if (bedrock::ErrorRef error = answer.response.result.error()) {
        bedrock::Dictionary info;
        info.set("request", fetchwell::debugDescription(answer.request));
        info.set("response", answer.response.debugDescription());
        logger().error(*error, "Encountered error when asking to perform automated LinkprobeRequest.", std::move(info));
        // The outcome carries the status as a number: a status of 503 is stored as "Error: 503".
        storeOutcome("Error: " + std::to_string(static_cast<int>(answer.response.status)));
    } else if (const auto* body = answer.response.result.body(); body && body->runTest) {
        logger().debug("Running Automated Linkprobe");
        // The token has to be set before the run, because submit and cancelTestsInBackground send
        // it back to name this run to the service.
        networkToken_ = body->token;
        storeOutcome(rawValue(AutomatedCheckResponseType::run));
        // The date marks the start of the run and is set before runTests, so it is also stored
        // when the connection then turns out to be unreachable.
        defaults().set(linkprobeschedule::lastTestPerformedKey, now());
        runTests();
    } else if (body && body->waitTime) {
        storeOutcome(rawValue(AutomatedCheckResponseType::wait));
        const auto given = *body->waitTime;
        logger().debug("Setting timer for Linkprobe automated testing",
                       bedrock::Dictionary{{"waitTime", static_cast<long long>(given)}});
        const double wait = boundedWait(static_cast<double>(given));
        // A difference means that the bounds changed the value. That is logged, and the bounded
        // value is used for both the stored date and the timer.
        if (wait != static_cast<double>(given)) {
            logger().error("Wait time from the service is out of bounds; using the nearest bound",
                           bedrock::Dictionary{{"waitTime", static_cast<long long>(given)},
                                               {"used", static_cast<long long>(wait)}});
        }
        // Date and timer express the same wait. When the timer fires, performLinkprobeRequest
        // compares the date again, and if it is a little early it arms a timer for the rest.
        defaults().set(linkprobeschedule::nextLinkprobeDateKey, now().addingTimeInterval(wait));
        armWaitTimer(wait);
    }
    tellDelegate();
}

void AutoLinkprobeHandler::armWaitTimer(double seconds) {
    // A replaced timer would ask the service a second time.
    if (nextCheckTimer_) nextCheckTimer_->suspend();
    std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
    nextCheckTimer_.emplace(orbis::Seconds(seconds), false, [weak](bedrock::DispatchTimer&) {
        // The timer's callback only posts to the main queue. The handler is looked up there, so it
        // may disappear between the two steps.
        orbis::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->performLinkprobeRequest(false);
        });
    });
}

// The source is made on first use and only once. The flag is kept apart from the pointer so that a
// null result is remembered too and not tried again.
ConnectionKindSource* AutoLinkprobeHandler::reachability() {
    if (!reachabilityMade_) {
        reachabilityMade_ = true;
        reachability_ = parts_.makeConnectionSource();
    }
    return reachability_.get();
}

// Starts a suite suited to the present connection. The order is to observe, start the notifier,
// read the kind of connection, build the tests and only then start; each early return undoes the
// observation.
void AutoLinkprobeHandler::runTests() {
    if (!orbis::DispatchQueue::isMainThread()) {
        std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
        orbis::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->runTests();
        });
        return;
    }

    // The observer is registered before the notifier starts, so the first change is not missed.
    // The check keeps a repeated run from registering a second one.
    if (!reachabilityObserver_.isActive()) {
        std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
        reachabilityObserver_ = orbis::NotificationCenter::defaultCenter().addObserver(
            linkprobekit::kReachabilityChangedNotification, nullptr, orbis::DispatchQueue::main(),
            [weak](const orbis::Notification& notification) {
                if (auto self = weak.lock()) self->handleReachabilityDidChange(notification);
            });
    }
    ConnectionKindSource* source = reachability();
    if (source) source->startNotifier();
    // The kind seen at the start is remembered, because checkForSameConnectionType measures later
    // changes against it.
    testConnectionType_ = source ? std::optional(source->currentReachabilityStatus()) : std::nullopt;

    if (!testConnectionType_) {
        // Without a probe the old suite is not started again.
        logger().error("Unable to determine the connection kind for the automated network check");
        endConnectionObservation();
        return;
    }
    if (*testConnectionType_ == linkprobekit::NetworkStatusUnreachable) {
        logger().error("Unable to perform automated network check test for device due to unreachable network");
        endConnectionObservation();
        return;
    }
    const bool wifi = *testConnectionType_ == linkprobekit::NetworkStatusWiFi;
    auto suite = NetworkTestSuite::make(TestSuiteOptions::defaultTestOptions(wifi));
    const TestSuiteOptions& options = suite->options();
    auto add = [&](AutomatedTestKind kind, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            if (auto test = parts_.makeTest(kind, options, i)) suite->addTest(std::move(test));
    };
    add(AutomatedTestKind::optimizingSpeed, options.optimizingSpeedTestOptions.size());
    add(AutomatedTestKind::tcpConnect, options.tcpConnectTestOptions.size());
    add(AutomatedTestKind::latency, options.latencyTestOptions.size());
    // Wi-Fi runs get the three tests for wireless networks. Every other reachable kind gets the
    // cellular information test instead.
    if (wifi) {
        add(AutomatedTestKind::wirelessNetworkInfo, options.wirelessNetworkInfoTestOptions.size());
        add(AutomatedTestKind::dualband, options.dualbandTestOptions.size());
        add(AutomatedTestKind::olvane, options.olvaneTestOptions.size());
    } else {
        add(AutomatedTestKind::cellularNetworkInfo, options.cellularNetworkInfoTestOptions.size());
    }
    // The suite is stored before it starts: suiteFinished compares against this pointer, and the
    // check for a running suite relies on it.
    testSuite_ = suite;
    // One observer is kept for the handler's lifetime and serves each later suite as well.
    if (!suiteObserver_) suiteObserver_ = std::make_shared<SuiteObserver>(weak_from_this());
    suite->setDelegate(suiteObserver_);

    // The host hears of the start before the suite runs, so the matching call in suiteFinished
    // cannot come first.
    if (auto host = linkprobekit::LinkprobeKit::shared().delegate) host->linkprobeDidStartTests();
    suite->start();
}

void AutoLinkprobeHandler::handleReachabilityDidChange(const orbis::Notification& notification) {
    ConnectionKindSource* source = reachability_.get();
    // The observer was registered without a sender, so changes reported by other probes arrive
    // here too and are dropped. The member is read directly, so that a notification does not
    // create a source.
    if (!source || notification.object != source->notificationSender()) return;
    checkForSameConnectionType(*source);
}

void AutoLinkprobeHandler::checkForSameConnectionType(ConnectionKindSource& source) {
    if (!testConnectionType_) return;
    const NetworkStatus status = source.currentReachabilityStatus();
    // Notifications that leave the kind unchanged must not disturb the run.
    if (status == *testConnectionType_) return;
    if (status == linkprobekit::NetworkStatusUnreachable) {
        logger().error("Network became unreachable over the course of automated testing");
        // A lost connection does not cancel the suite, and the remembered kind stays. If the same
        // kind comes back nothing happens; if Wi-Fi gives way to cellular, the tests start afresh.
        return;
    }
    // The old suite has to be cancelled first, since its tests were chosen for the other kind.
    // Cancelling also removes the observer, which runTests then registers again. The token stays
    // the same, so the new suite belongs to the same run.
    cancelTestSuite();
    runTests();
}

void AutoLinkprobeHandler::endConnectionObservation() {
    if (reachability_) reachability_->stopNotifier();
    reachabilityObserver_.reset();
}

void AutoLinkprobeHandler::cancelTestSuite() {
    if (testSuite_) testSuite_->cancel();
    reachability();
    endConnectionObservation();
}

// The completion handler may be empty. It is called when nothing is running, when no token is
// known, and after the service's answer, whether that is a success or an error; a caller holding
// background time can wait for it.
void AutoLinkprobeHandler::cancelTestsInBackground(std::function<void()> completionHandler) {
    std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
    auto complete = [completionHandler = std::move(completionHandler)] {
        if (completionHandler) completionHandler();
    };
    onMain([weak, complete = std::move(complete)]() mutable {
        // The handler is looked up on the main thread, just before its state is read. If it no
        // longer exists there is nothing to cancel, and the caller is still told.
        auto self = weak.lock();
        if (!self || !self->testSuite_ || !self->testSuite_->running()) {
            complete();
            return;
        }
        // The local tests stop before the service is told, so they end even when no token is known
        // or the request fails.
        self->cancelTestSuite();
        if (!self->networkToken_) {
            logger().error(
                "Unable to cancel the automated network tests because we could not find the corresponding token");
            complete();
            return;
        }
        linkprobekit::CancelLinkprobeRequest request(*self->networkToken_);
        // The log gets this shortened form; the full token goes only into the request.
        const std::string token = linkprobekit::redactedToken(*self->networkToken_);
        fetchwell::send(request, orbis::DispatchQueue::main(),
                        [request, token, complete = std::move(complete)](fetchwell::DataResponse response) mutable {
                            if (bedrock::ErrorRef error = response.result.error()) {
                                bedrock::Dictionary info;
                                info.set("request", fetchwell::debugDescription(request));
                                info.set("response", response.debugDescription());
                                logger().error(*error,
                                               "Encountered error while trying to cancel automated network check.",
                                               std::move(info));
                            } else {
                                logger().info("Successfully cancelled automated network check in background",
                                              bedrock::Dictionary{{"token", token}});
                            }
                            complete();
                        });
    });
}

// Only the current suite ends the observation. A suite that was replaced after a change of
// connection may still report its end, and that must not remove the observer of the new run. The
// results are submitted in either case, before the host is told.
void AutoLinkprobeHandler::suiteFinished(NetworkTestSuite& suite, const TestResults& results) {
    logger().info("Automated Linkprobe Testing finished");
    // The run is over: a later change of connection starts nothing.
    if (&suite == testSuite_.get()) endConnectionObservation();
    submit(results);
    if (auto host = linkprobekit::LinkprobeKit::shared().delegate) host->linkprobeDidFinishTests();
}

void AutoLinkprobeHandler::submit(const TestResults& results) {
    auto store = linkprobekit::ResultsStorageManager::shared();
    // A missing store gives a null record, so the single check below covers both failures.
    auto record = store ? store->newSourceTestResult() : nullptr;
    if (!record) {
        logger().error("Unable to create new source result for automated Linkprobe test");
        return;
    }
    record->setManualTest(false);
    record->setTestDate(now());
    for (const auto& [test, result] : results)
        if (auto* savable = linkprobekit::savableResult(result)) savable->saveResult(*record);
    // The record is complete and saved before the request is built from it, so the results are in
    // the store whatever becomes of the submission.
    store->save();

    linkprobekit::SubmitResultsRequest request(*record, networkToken_);
    std::weak_ptr<AutoLinkprobeHandler> weak = weak_from_this();
    fetchwell::send(request, orbis::DispatchQueue::main(), [weak, request](fetchwell::DataResponse response) {
        if (bedrock::ErrorRef error = response.result.error()) {
            bedrock::Dictionary info;
            info.set("request", fetchwell::debugDescription(request));
            info.set("response", response.debugDescription());
            logger().error(*error, "Error encountered submitting automated Linkprobe results.", std::move(info));
            return;
        }
        logger().debug("Successfully submitted automated Linkprobe results",
                       bedrock::Dictionary{{"response", response.debugDescription()}});
        // After a successful submission the service decides what comes next, a new wait or another
        // run. The call is not manual, so a stored date still in the future is respected. After an
        // error the callback has already returned and asks nothing.
        if (auto self = weak.lock()) self->performLinkprobeRequest(false);
    });
}

}  // namespace vitrine
