/*
 * Runs the network test suite while showing its progress, then moves on to the results or the
 * error screen. viewDidAppear opens a run: it resets the flags, starts watching the connection and
 * the app's state, and calls runTests, which fills a suite and starts it. The suite reports back
 * through SuiteForwarder, and screen changes are queued on the main queue. runEnded_ ensures that
 * a run ends once, by error, cancel or stored results. ManualCheckEnvironment supplies the tests,
 * the connection probe and the storage, and can be replaced as a whole.
 */
#include "LinkprobeKit/TestProgressViewController.hpp"

#include <algorithm>

#include "LinkprobeKit/CellularNetworkInfoTest.hpp"
#include "LinkprobeKit/DualbandTest.hpp"
#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeKit/TestConstants.hpp"
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/ApplicationNotifications.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"

namespace linkprobekit {

namespace {

constexpr const char* gatheringText = "Gathering Network Info";

std::string text(const char* key) {
    return LinkprobeKit::localizedString(key);
}

// The lists come from TestConstants, which builds each of them once, so a configuration changed
// after the first use does not alter the options of later runs.
TestSuiteOptions defaultSuiteOptions() {
    return TestSuiteOptions{
        TestConstants::olvaneTestDefaultOptions(),      TestConstants::cellularTestDefaultOptions(),
        TestConstants::dualbandTestDefaultOptions(),    TestConstants::latencyTestDefaultOptions(),
        TestConstants::optimizingSpeedTestOptions(),    TestConstants::tcpConnectTestDefaultOptions(),
        TestConstants::wirelessNetworkInfoTestOptions()};
}

// Adapts Reachability to the ConnectionProbe interface, so the screen works with whatever probe
// the environment hands out. It forwards without a null check; makeConnectionProbe makes sure
// there is an object first.
class ReachabilityProbe : public ConnectionProbe {
public:
    explicit ReachabilityProbe(std::shared_ptr<Reachability> reachability) : reachability_(std::move(reachability)) {}
    NetworkStatus currentReachabilityStatus() override { return reachability_->currentReachabilityStatus(); }
    void startNotifier() override { reachability_->startNotifier(); }
    void stopNotifier() override { reachability_->stopNotifier(); }

private:
    std::shared_ptr<Reachability> reachability_;
};

// The suite holds its delegate strongly; this keeps the screen out of that cycle.
class SuiteForwarder : public NetworkTestSuiteDelegate {
public:
    explicit SuiteForwarder(std::weak_ptr<NetworkTestSuiteDelegate> screen) : screen_(std::move(screen)) {}
    // Each call locks the weak pointer: the screen stays alive while it handles the event, and
    // events arriving after it is gone are dropped.
    void testUpdated(NetworkTestable& test, double progress) override {
        if (auto s = screen_.lock()) s->testUpdated(test, progress);
    }
    void testFinished(NetworkTestable& test, const std::any& result) override {
        if (auto s = screen_.lock()) s->testFinished(test, result);
    }
    void testStarted(NetworkTestable& test) override {
        if (auto s = screen_.lock()) s->testStarted(test);
    }
    void testStartedNewTrial(NetworkTestable& test, int trial) override {
        if (auto s = screen_.lock()) s->testStartedNewTrial(test, trial);
    }
    void suiteProgressUpdated(double progress) override {
        if (auto s = screen_.lock()) s->suiteProgressUpdated(progress);
    }
    void suiteFinished(NetworkTestSuite& suite, const TestResults& results) override {
        if (auto s = screen_.lock()) s->suiteFinished(suite, results);
    }

private:
    std::weak_ptr<NetworkTestSuiteDelegate> screen_;
};

std::mutex environmentMutex;
// Hold environmentMutex while using the returned reference, since it refers to the shared slot
// itself and callers read and replace its content.
std::shared_ptr<ManualCheckEnvironment>& installedEnvironment() {
    static std::shared_ptr<ManualCheckEnvironment> environment;
    return environment;
}

// The error a failed result carries and the message it is logged with; none when it is no failure.
std::optional<std::pair<bedrock::ErrorRef, const char*>> failureOf(const std::any& result) {
    // any_cast on a pointer gives null for a different type instead of throwing, so the chain
    // simply tries one result type after another. The match is on the exact stored type.
    if (auto* r = std::any_cast<OptimizingSpeedTest::TestResult>(&result)) {
        if (r->error) return std::pair{r->error, "Error completing throughput test."};
    } else if (auto* r = std::any_cast<OlvaneTest::Result>(&result)) {
        if (r->kind == OlvaneTest::Result::Kind::failed) return std::pair{r->error, "Error completing olvane test."};
    } else if (auto* r = std::any_cast<WirelessNetworkInfoTest::TestResult>(&result)) {
        if (!r->isSuccess()) return std::pair{r->error, "Error completing wirelessInfo test."};
    } else if (auto* r = std::any_cast<TCPConnectTest::TestResult>(&result)) {
        // A host that cannot be reached is a normal outcome of this test. Only Kind::failure, such
        // as a stream that could not be created, ends the whole check.
        if (r->kind == TCPConnectTest::TestResult::Kind::failure)
            return std::pair{r->error, "Error completing connectivity test."};
    } else if (auto* r = std::any_cast<DualbandTest::TestResult>(&result)) {
        if (!r->isSuccess) return std::pair{r->error, "Error completing dualband test."};
    }
    // Reached by successful results and by types without a branch above, such as latency and
    // cellular results, which therefore cannot end a run from testFinished.
    return std::nullopt;
}

}  // namespace

// The environment

std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const OptimizingSpeedTestOptions& options) {
    // The type of the options selects the overload, so runTests can loop over each option list
    // with the same call. An environment that overrides these can hand out other tests.
    return OptimizingSpeedTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const TCPConnectTestOptions& options) {
    return TCPConnectTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const LatencyTestOptions& options) {
    return LatencyTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const WirelessNetworkInfoTestOptions& options) {
    return WirelessNetworkInfoTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const DualbandTestOptions& options) {
    return DualbandTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const OlvaneTestOptions& options) {
    return OlvaneTest::make(options);
}
std::shared_ptr<NetworkTestable> ManualCheckEnvironment::makeTest(const CellularNetworkInfoTestOptions& options) {
    return CellularNetworkInfoTest::make(options);
}
std::shared_ptr<ConnectionProbe> ManualCheckEnvironment::makeConnectionProbe() {
    auto reachability = Reachability::reachabilityForInternetConnection();
    // Null is a legitimate answer: viewDidAppear then runs the tests without a known connection
    // type.
    if (!reachability) return nullptr;
    return std::make_shared<ReachabilityProbe>(std::move(reachability));
}
std::shared_ptr<NetworkTestResult> ManualCheckEnvironment::newSourceTestResult() {
    return ResultsStorageManager::shared()->newSourceTestResult();
}
void ManualCheckEnvironment::save() {
    ResultsStorageManager::shared()->save();
}

// The default environment is created on the first request. Callers get their own shared_ptr, so
// one they already hold stays valid after setShared installs another; setting null brings back a
// new default on the next call.
std::shared_ptr<ManualCheckEnvironment> ManualCheckEnvironment::shared() {
    std::lock_guard lock(environmentMutex);
    auto& installed = installedEnvironment();
    if (!installed) installed = std::make_shared<ManualCheckEnvironment>();
    return installed;
}

void ManualCheckEnvironment::setShared(std::shared_ptr<ManualCheckEnvironment> environment) {
    std::lock_guard lock(environmentMutex);
    installedEnvironment() = std::move(environment);
}

// The screen

TestProgressViewController::TestProgressViewController() : testSuite_(NetworkTestSuite::make(defaultSuiteOptions())) {
    addUnwindAction(redoUnwindAction, [this](orbis::ui::StoryboardSegue& segue) { unwindAndRedoTesting(segue); });
}

// The suite is picked up under the lock but cancelled after it is released, because cancelling can
// trigger delegate calls that take the same lock. By now the forwarder's weak pointer has expired,
// so those calls no longer reach this object. A suite that was never started is left alone.
TestProgressViewController::~TestProgressViewController() {
    std::shared_ptr<NetworkTestSuite> suite;
    {
        std::lock_guard lock(mutex_);
        if (suiteUsed_) suite = testSuite_;
    }
    if (suite) suite->cancel();
    if (reachability_) reachability_->stopNotifier();
}

std::shared_ptr<NetworkTestSuite> TestProgressViewController::testSuite() const {
    std::lock_guard lock(mutex_);
    return testSuite_;
}

void TestProgressViewController::loadView() {
    using namespace orbis::ui;
    auto root = std::make_shared<View>();
    root->setBackgroundColor(Color::systemBackground());

    testStepDescription_ = std::make_shared<Label>();
    testStepDescription_->setText(gatheringText);
    testStepDescription_->setTextAlignment(TextAlignment::center);
    testProgressBar_ = std::make_shared<ProgressView>();
    // Hidden until a throughput trial begins; the other tests are shown by the text alone.
    testProgressBar_->setHidden(true);
    testStepDetails_ =
        std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{testStepDescription_, testProgressBar_});
    testStepDetails_->setAxis(StackView::Axis::vertical);
    testStepDetails_->setSpacing(16);
    testStepDetails_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(testStepDetails_);

    auto cancel = std::make_shared<Button>(ButtonType::system);
    cancel->setTitle(text("CancelTestAction"));
    cancel->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Plain this is captured because the button belongs to the view of this screen.
    cancel->addAction(
        ControlEvent::touchUpInside, [this](Control&) { cancelButtonPressed(); }, "cancelButtonPressed:");
    cancelButton_ = cancel;
    root->addSubview(cancel);

    LayoutConstraint::activate({
        testStepDetails_->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        testStepDetails_->leadingAnchor().constraintEqualTo(root->layoutMarginsGuide().leadingAnchor(), 16),
        testStepDetails_->trailingAnchor().constraintEqualTo(root->layoutMarginsGuide().trailingAnchor(), -16),
        cancel->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        cancel->bottomAnchor().constraintEqualTo(root->safeAreaLayoutGuide().bottomAnchor(), -24),
    });
    setView(root);
}

void TestProgressViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, true);
}

void TestProgressViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Keeps the device from going to sleep in the middle of a measurement; viewWillDisappear
    // switches the idle timer back on.
    orbis::ui::Application::shared().setIdleTimerDisabled(true);
    // Has to happen before the observers and the tests start: with runEnded_ still true from an
    // earlier run, errorOccured and storeFinishedRun would both return at once and the new run
    // could never end.
    runEnded_ = false;
    leftCheck_ = false;

    // The observers are stored in this screen, so callbacks that held it strongly would keep it
    // alive through its own members.
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    auto& center = orbis::NotificationCenter::defaultCenter();
    reachabilityObserver_ = center.addObserver(kReachabilityChangedNotification, nullptr, std::nullopt,
                                               [weak](const orbis::Notification& notification) {
                                                   if (auto self = weak.lock())
                                                       self->handleReachabilityDidChange(notification);
                                               });
    backgroundObserver_ = center.addObserver(orbis::ui::applicationDidEnterBackgroundNotification, nullptr,
                                             std::nullopt, [weak](const orbis::Notification&) {
                                                 if (auto self = weak.lock()) self->handleAppDidEnterBackground();
                                             });

    auto probe = reachability();
    // Without a probe testConnectionType_ stays unset, so runTests adds neither the Wi-Fi nor the
    // cellular tests and a change of connection cannot be noticed.
    if (!probe) {
        runTests();
        return;
    }
    // The notifier starts before the status is read, so a change right after the reading is still
    // announced and compared with it. In the opposite order, a change between the two steps could
    // go unseen.
    probe->startNotifier();
    testConnectionType_ = probe->currentReachabilityStatus();
    if (*testConnectionType_ == NetworkStatusUnreachable) {
        errorOccured(text("NotConnectedToInternetTitle"), text("NotConnectedToInternetDescription"));
        return;
    }
    runTests();
}

void TestProgressViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    removeEventObservers();
    orbis::ui::Application::shared().setIdleTimerDisabled(false);
}

// The environment is asked only once. The separate flag is needed because a null probe is a
// possible answer and would otherwise be requested again on each call.
std::shared_ptr<ConnectionProbe> TestProgressViewController::reachability() {
    if (!reachabilityMade_) {
        reachabilityMade_ = true;
        reachability_ = ManualCheckEnvironment::shared()->makeConnectionProbe();
    }
    return reachability_;
}

void TestProgressViewController::removeEventObservers() {
    if (reachability_) reachability_->stopNotifier();
    reachabilityObserver_.reset();
    backgroundObserver_.reset();
}

// Unlike removeEventObservers, this leaves the background observer in place until the screen
// disappears. Going to the background in that interval has no effect, as runEnded_ is already set
// by then.
void TestProgressViewController::removeFromReachabilityNotifications() {
    if (reachability_) reachability_->stopNotifier();
    reachabilityObserver_.reset();
}

void TestProgressViewController::handleReachabilityDidChange(const orbis::Notification& notification) {
    // Any probe's change is a change of the default route: read it from this screen's probe.
    if (!notification.object || !reachability_) return;
    checkForSameConnectionType(*reachability_);
}

// The type read at the start of the run is the reference. A run begun on Wi-Fi fails once the
// probe reports cellular or unreachable, while a notification that leaves the type at Wi-Fi is
// ignored.
void TestProgressViewController::checkForSameConnectionType(ConnectionProbe& probe) {
    if (!testConnectionType_) return;
    if (probe.currentReachabilityStatus() != *testConnectionType_) {
        errorOccured(text("WifiDisconnectedErrorTitle"), text("WifiDisconnectedErrorDescription"));
    }
}

void TestProgressViewController::handleAppDidEnterBackground() {
    errorOccured(text("AppClosedErrorTitle"), text("AppClosedErrorDescription"));
}

// Showing the question does not pause anything: the tests go on behind the alert, and only its
// destructive action stops them.
void TestProgressViewController::cancelButtonPressed() {
    using orbis::ui::AlertAction;
    auto alert = std::make_shared<orbis::ui::AlertController>(text("CancelTestTitle"), text("CancelTestDescription"),
                                                              orbis::ui::AlertController::Style::alert);
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    alert->addAction(
        std::make_shared<AlertAction>(text("CancelTestAction"), AlertAction::Style::destructive, [weak](AlertAction&) {
            if (auto self = weak.lock()) {
                self->removeFromReachabilityNotifications();
                // The flags are set before the suite is cancelled. Cancelling makes tests report
                // failures, such as TCPConnectTest's testCanceled, and cancelTests_ makes
                // testFinished ignore them. runEnded_ blocks errors and results that come later,
                // and leftCheck_ stops an error transition that is already queued.
                self->cancelTests_ = true;
                self->runEnded_ = true;
                self->leftCheck_ = true;
                if (auto suite = self->testSuite()) suite->cancel();
            }
            // Stands outside the check on purpose of the exit: the host is returned to its origin
            // view even if this screen no longer exists.
            LinkprobeKit::shared().unwindToOriginView();
        }));
    alert->addAction(std::make_shared<AlertAction>(text("ReturnToTestAction"), AlertAction::Style::cancel));
    present(alert, true);
}

// Clears just this flag; the new run itself starts from viewDidAppear, which resets the others.
void TestProgressViewController::unwindAndRedoTesting(orbis::ui::StoryboardSegue&) {
    cancelTests_ = false;
}

void TestProgressViewController::errorOccured(std::optional<std::string> title, std::optional<std::string> message) {
    if (runEnded_.exchange(true)) return;  // this run has ended already: one way out only
    std::shared_ptr<NetworkTestSuite> suite;
    {
        std::lock_guard lock(mutex_);
        // The texts are only parked here. prepare reads them later on the way to the error screen,
        // under the same lock, because a test may report its failure on another thread.
        errorTitle_ = std::move(title);
        errorMessage_ = std::move(message);
        if (suiteUsed_) suite = testSuite_;
    }
    // Set before cancel so that the failures reported by the cancelled tests are not logged as
    // errors of their own.
    cancelTests_ = true;
    if (suite) suite->cancel();
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->removeFromReachabilityNotifications();
        // Checked here and not when the error was raised, since the user may confirm the cancel
        // while this block is waiting in the queue. Both transitions would otherwise run.
        if (!self->leftCheck_) self->performSegue(errorSegue, self.get());
    });
}

void TestProgressViewController::runTests() {
    cancelTests_ = false;
    auto environment = ManualCheckEnvironment::shared();
    std::shared_ptr<NetworkTestSuite> suite;
    {
        std::lock_guard lock(mutex_);
        // A suite serves for one run. The first run takes the one made in the constructor, and a
        // redo gets a fresh one, so tests added earlier are not run again.
        if (suiteUsed_) testSuite_ = NetworkTestSuite::make(defaultSuiteOptions());
        suiteUsed_ = true;
        suite = testSuite_;
    }
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    suite->setDelegate(std::make_shared<SuiteForwarder>(weak));

    const auto& options = suite->options();
    std::vector<std::shared_ptr<NetworkTestable>> throughput;
    for (const auto& o : options.optimizingSpeedTestOptions) throughput.push_back(environment->makeTest(o));
    {
        std::lock_guard lock(mutex_);
        // These raw pointers serve only to recognise tests by address and are not dereferenced.
        // The list is emptied for each run and filled before the suite starts, so testStarted can
        // already rely on it.
        throughputTests_.clear();
        for (const auto& t : throughput) throughputTests_.push_back(t.get());
    }
    suite->addTests(throughput);
    for (const auto& o : options.tcpConnectTestOptions) suite->addTest(environment->makeTest(o));
    for (const auto& o : options.latencyTestOptions) suite->addTest(environment->makeTest(o));
    // An unset connection type equals neither value, so only the throughput, TCP and latency tests
    // run in that case. A cellular run leaves out the wireless, dualband and olvane tests.
    if (testConnectionType_ == NetworkStatusWiFi) {
        for (const auto& o : options.wirelessNetworkInfoTestOptions) suite->addTest(environment->makeTest(o));
        for (const auto& o : options.dualbandTestOptions) suite->addTest(environment->makeTest(o));
        for (const auto& o : options.olvaneTestOptions) suite->addTest(environment->makeTest(o));
    } else if (testConnectionType_ == NetworkStatusCellular) {
        for (const auto& o : options.cellularNetworkInfoTestOptions) suite->addTest(environment->makeTest(o));
    }

    // The host is told before start, so its notice comes ahead of anything the tests report.
    if (auto delegate = LinkprobeKit::shared().delegate) delegate->linkprobeDidStartTests();
    suite->start();
}

bool TestProgressViewController::isThroughputTest(const NetworkTestable& test) const {
    std::lock_guard lock(mutex_);
    return std::find(throughputTests_.begin(), throughputTests_.end(), &test) != throughputTests_.end();
}

void TestProgressViewController::testStarted(NetworkTestable& test) {
    // Throughput tests are skipped because testStartedNewTrial sets their text and shows the bar;
    // handling them here as well would put the gathering text back.
    if (isThroughputTest(test)) return;
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak] {
        // The label and bar are created in loadView and are null before it, which is why each of
        // these updates checks that the view is loaded.
        if (auto self = weak.lock(); self && self->isViewLoaded()) {
            self->testStepDescription_->setText(gatheringText);
            self->testProgressBar_->setHidden(true);
        }
    });
}

void TestProgressViewController::testStartedNewTrial(NetworkTestable& test, int trial) {
    if (!isThroughputTest(test)) return;
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak, trial] {
        if (auto self = weak.lock(); self && self->isViewLoaded()) {
            self->testStepDescription_->setText(nthStepName(trial) + " Download Test");
            // The bar returns to zero before it is shown, so a new trial does not start with the
            // last trial's progress.
            self->testProgressBar_->setProgress(0);
            self->testProgressBar_->setHidden(false);
        }
    });
}

// Accepts progress from any test; for those without a visible bar the value is set but not seen.
void TestProgressViewController::testUpdated(NetworkTestable&, double progress) {
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak, progress] {
        if (auto self = weak.lock(); self && self->isViewLoaded()) {
            self->testProgressBar_->setProgress(static_cast<float>(progress));
        }
    });
}

// The bar follows the test in progress, so the overall figure is not displayed.
void TestProgressViewController::suiteProgressUpdated(double) {}

std::string TestProgressViewController::nthStepName(int n) {
    const char* suffix = "th";
    switch ((n < 0 ? -n : n) % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
    }
    return std::to_string(n) + suffix;
}

void TestProgressViewController::testFinished(NetworkTestable&, const std::any& result) {
    // Tests stopped by a cancel or by an earlier error also finish with failures, which must not
    // be taken for new ones.
    if (cancelTests_) return;
    auto failure = failureOf(result);
    if (!failure) return;
    // A failed result may come without an error object, in which case only the message is logged.
    if (failure->first) {
        logError(*failure->first, failure->second);
    } else {
        logger().error(failure->second);
    }
    // A single failed test ends the entire run: the remaining tests are cancelled and nothing is
    // stored.
    errorOccured(text("TestingFailedTitle"), text("TestingFailedGeneric"));
}

void TestProgressViewController::suiteFinished(NetworkTestSuite&, const TestResults& results) {
    std::weak_ptr<TestProgressViewController> weak =
        std::static_pointer_cast<TestProgressViewController>(shared_from_this());
    // The block takes its own copy of the results, because the reference may no longer be valid
    // when the main queue gets to it.
    orbis::DispatchQueue::main().async([weak, results] {
        if (auto self = weak.lock()) self->storeFinishedRun(results);
    });
}

void TestProgressViewController::storeFinishedRun(const TestResults& results) {
    if (leftCheck_ || runEnded_.exchange(true)) return;  // an error or a cancel ended this run first
    if (reachability_) reachability_->stopNotifier();
    auto environment = ManualCheckEnvironment::shared();
    auto run = environment->newSourceTestResult();
    if (!run) {
        // Nothing can be stored: the error screen with its own texts.
        logger().error("The finished network check could not be stored: the results store made no result.");
        {
            // Texts from an earlier failed run may still be present. Once they are cleared,
            // prepare leaves the error screen's own texts untouched.
            std::lock_guard lock(mutex_);
            errorTitle_.reset();
            errorMessage_.reset();
        }
        cancelTests_ = true;
        performSegue(errorSegue, this);
        return;
    }
    // Kept in the member because prepare passes it to the results screen during performSegue at
    // the end.
    result_ = run;
    run->setManualTest(true);
    run->setTestDate(orbis::Clock::current().now());
    for (const auto& [test, value] : results) {
        // Results that cannot be saved are skipped. Each of the others writes its own part into
        // the run, so no type needs to be known here.
        if (auto* savable = savableResult(value)) savable->saveResult(*run);
    }
    // One save after the loop covers the whole run. It precedes the host's notice and the
    // transition, so both find the results already stored.
    environment->save();
    if (auto delegate = LinkprobeKit::shared().delegate) delegate->linkprobeDidFinishTests();
    performSegue(resultsSegue, this);
}

// Called on the way to the next screen. A destination of an unexpected type is left as it is, and
// an error text that was not set keeps that screen's default.
void TestProgressViewController::prepare(orbis::ui::StoryboardSegue& segue, const void*) {
    if (segue.identifier() == resultsSegue) {
        if (auto results = std::dynamic_pointer_cast<ResultsViewController>(segue.destination())) {
            results->result = result_;
            results->shouldTagLocationOnTransition = true;
        }
    } else if (segue.identifier() == errorSegue) {
        if (auto error = std::dynamic_pointer_cast<ErrorViewController>(segue.destination())) {
            std::lock_guard lock(mutex_);
            if (errorTitle_) error->errorTitle = *errorTitle_;
            if (errorMessage_) error->errorMessage = *errorMessage_;
        }
    }
}

}  // namespace linkprobekit
