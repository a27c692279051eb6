#pragma once
// The first screen of the manual network check: checks the connection, runs
// the suite of the default options (by connection type), shows the step and
// the download progress, stores the finished run as one manual result and
// moves on to the results screen; a run that ends early moves on to the
// error screen. Main thread, except the suite's callbacks (any thread).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/Reachability.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {
class Label;
class ProgressView;
class StackView;
}  // namespace orbis::ui

namespace linkprobekit {

class NetworkTestResult;

// The connection watch of the screen: a reachability probe for the default route.
class ConnectionProbe {
public:
    virtual ~ConnectionProbe() = default;
    virtual NetworkStatus currentReachabilityStatus() = 0;
    virtual void startNotifier() = 0;
    virtual void stopNotifier() = 0;
};

// What the screen makes and where it stores; the default makes the real
// tests, watches the kernel's routes and stores in ResultsStorageManager::shared().
class ManualCheckEnvironment {
public:
    virtual ~ManualCheckEnvironment() = default;

    virtual std::shared_ptr<NetworkTestable> makeTest(const OptimizingSpeedTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const TCPConnectTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const LatencyTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const WirelessNetworkInfoTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const DualbandTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const OlvaneTestOptions& options);
    virtual std::shared_ptr<NetworkTestable> makeTest(const CellularNetworkInfoTestOptions& options);
    // None when no probe can be made.
    virtual std::shared_ptr<ConnectionProbe> makeConnectionProbe();
    // None when the store cannot make a result.
    virtual std::shared_ptr<NetworkTestResult> newSourceTestResult();
    virtual void save();

    static std::shared_ptr<ManualCheckEnvironment> shared();
    // Null restores the default.
    static void setShared(std::shared_ptr<ManualCheckEnvironment> environment);
};

class TestProgressViewController : public orbis::ui::ViewController, public NetworkTestSuiteDelegate {
public:
    static constexpr const char* resultsSegue = "ProgressToResultsSegue";
    static constexpr const char* errorSegue = "ProgressToErrorScreen";
    static constexpr const char* redoUnwindAction = "unwindAndRedoTesting:";

    TestProgressViewController();
    ~TestProgressViewController() override;

    // The screen's views (made by loadView).
    std::shared_ptr<orbis::ui::StackView> testStepDetails() const { return testStepDetails_; }
    std::shared_ptr<orbis::ui::Label> testStepDescription() const { return testStepDescription_; }
    std::shared_ptr<orbis::ui::ProgressView> testProgressBar() const { return testProgressBar_; }
    std::shared_ptr<orbis::ui::View> cancelButton() const { return cancelButton_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepare(orbis::ui::StoryboardSegue& segue, const void* sender) override;

    void cancelButtonPressed();
    void unwindAndRedoTesting(orbis::ui::StoryboardSegue& segue);

    // Suite callbacks (on the reporting test's thread).
    void testUpdated(NetworkTestable& test, double progress) override;
    void testFinished(NetworkTestable& test, const std::any& result) override;
    void testStarted(NetworkTestable& test) override;
    void testStartedNewTrial(NetworkTestable& test, int trial) override;
    void suiteProgressUpdated(double progress) override;
    void suiteFinished(NetworkTestSuite& suite, const TestResults& results) override;

    // "1st", "2nd", "3rd", "4th" ... by the last decimal digit alone.
    static std::string nthStepName(int n);

    std::shared_ptr<NetworkTestSuite> testSuite() const;
    std::shared_ptr<NetworkTestResult> result() const { return result_; }

private:
    void removeEventObservers();
    void handleReachabilityDidChange(const orbis::Notification& notification);
    void checkForSameConnectionType(ConnectionProbe& probe);
    void removeFromReachabilityNotifications();
    void handleAppDidEnterBackground();
    // Ends the run with an error, once per run: a later end of the same run
    // (another failure, a connection change, the finish) is ignored.
    void errorOccured(std::optional<std::string> title, std::optional<std::string> message);
    void runTests();
    void storeFinishedRun(const TestResults& results);
    void performSegueOnMainQueue(const char* identifier);
    std::shared_ptr<ConnectionProbe> reachability();
    bool isThroughputTest(const NetworkTestable& test) const;

    std::shared_ptr<orbis::ui::StackView> testStepDetails_;
    std::shared_ptr<orbis::ui::Label> testStepDescription_;
    std::shared_ptr<orbis::ui::ProgressView> testProgressBar_;
    std::shared_ptr<orbis::ui::View> cancelButton_;

    mutable std::mutex mutex_;  // the suite and the error texts
    std::shared_ptr<NetworkTestSuite> testSuite_;
    bool suiteUsed_ = false;
    std::vector<const NetworkTestable*> throughputTests_;
    std::shared_ptr<NetworkTestResult> result_;
    std::atomic<bool> cancelTests_{false};
    // Set by whichever end of a run comes first: a failure, a connection
    // change, the background, the cancel or the finish.
    std::atomic<bool> runEnded_{false};
    std::atomic<bool> leftCheck_{false};
    std::optional<std::string> errorTitle_;
    std::optional<std::string> errorMessage_;
    bool reachabilityMade_ = false;
    std::shared_ptr<ConnectionProbe> reachability_;
    std::optional<NetworkStatus> testConnectionType_;
    orbis::NotificationCenter::ObserverToken reachabilityObserver_;
    orbis::NotificationCenter::ObserverToken backgroundObserver_;
};

}  // namespace linkprobekit
